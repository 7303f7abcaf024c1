#include "support/text_arena.hpp"

#include <algorithm>

namespace vantrel::support {

std::string_view TextArena::keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > free_bytes_) {
        // A long text gets a block of its own; the free end of the current
        // block stays for the texts that follow.
        if (text.size() > kBlockBytes / 4) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
            char* own = blocks_.back().get();
            std::copy(text.begin(), text.end(), own);
            return {own, text.size()};
        }
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
        free_ = blocks_.back().get();
        free_bytes_ = kBlockBytes;
    }
    char* at = free_;
    std::copy(text.begin(), text.end(), at);
    free_ += text.size();
    free_bytes_ -= text.size();
    return {at, text.size()};
}

}  // namespace vantrel::support
