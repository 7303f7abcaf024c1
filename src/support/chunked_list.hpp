#pragma once

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace vantrel::support {

// A list that only grows at its end, kept in chunks of a fixed number of
// elements. Growing never moves what is already there, so a list of millions
// of records costs one allocation per chunk, no copy of the earlier ones and no
// moment where the old and the new storage are both held, as a vector's
// doubling has.
template <typename T, std::size_t kChunk = 16384>
class ChunkedList {
  public:
    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        const_iterator(const ChunkedList* list, std::size_t at) : list_(list), at_(at) {}

        reference operator*() const { return (*list_)[at_]; }
        pointer operator->() const { return &(*list_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

      private:
        const ChunkedList* list_ = nullptr;
        std::size_t at_ = 0;
    };

    void push_back(T value) {
        if (chunks_.empty() || chunks_.back().size() == kChunk) {
            chunks_.emplace_back();
            chunks_.back().reserve(kChunk);
        }
        chunks_.back().push_back(std::move(value));
        ++size_;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    T& operator[](std::size_t at) { return chunks_[at / kChunk][at % kChunk]; }
    const T& operator[](std::size_t at) const { return chunks_[at / kChunk][at % kChunk]; }

    T& back() { return chunks_.back().back(); }
    const T& back() const { return chunks_.back().back(); }

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

  private:
    std::vector<std::vector<T>> chunks_;
    std::size_t size_ = 0;
};

}  // namespace vantrel::support
