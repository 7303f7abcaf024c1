#pragma once

#include <cstddef>
#include <string>

#include "support/json_writer.hpp"

namespace vantrel::support {

// Counts the JSON text of the records a command gathers for its answer, as it
// gathers them, so that a tree with more records than any answer can carry
// costs no more memory than that answer would: once the records alone pass
// `max_bytes`, the answer is sure to pass it too, and no record is taken any
// more.
class AnswerBudget {
  public:
    explicit AnswerBudget(std::size_t max_bytes) : max_bytes_(max_bytes) {}

    // Counts `record` as one element of an answer's list (its text and the
    // comma after it); false, and counted no further, once the total passes
    // the limit: then the record is not to be kept.
    template <typename T>
    bool take(const T& record) {
        if (over_) return false;
        scratch_.text.clear();
        write_json(scratch_, record);
        used_ += scratch_.text.size() + 1;
        if (used_ <= max_bytes_) return true;
        over_ = true;
        std::string().swap(scratch_.text);
        return false;
    }

    // Whether the limit was passed.
    bool over() const { return over_; }
    std::size_t max_bytes() const { return max_bytes_; }

  private:
    std::size_t max_bytes_;
    std::size_t used_ = 0;
    bool over_ = false;
    JsonOut scratch_;  // one record's text, written to be measured
};

}  // namespace vantrel::support
