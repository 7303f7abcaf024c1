/*
 * A request body built from text parts and served as one byte run: size sums the parts, and
 * read_at copies from any offset across the parts' boundaries.
 */
#include <algorithm>

#include "platform/https.hpp"

namespace vantrel::platform {

// Only the views are kept, not their text, so each part's text must outlive the body.
TextBody::TextBody(std::vector<std::string_view> parts) : parts_(std::move(parts)) {}

std::uint64_t TextBody::size() const {
    std::uint64_t total = 0;
    for (auto part : parts_) total += part.size();
    return total;
}

std::expected<std::size_t, std::string> TextBody::read_at(std::uint64_t offset,
                                                          std::span<char> out) const {
    std::size_t written = 0;
    // Parts that lie wholly before the offset are skipped by subtracting their sizes. For example,
    // with parts of 3 and 5 bytes and an offset of 4, the first part is skipped and copying starts
    // at byte 1 of the second; the count may be below out.size() at the end.
    for (auto part : parts_) {
        if (written == out.size()) break;
        if (offset >= part.size()) {
            offset -= part.size();
            continue;
        }
        const std::size_t take =
            std::min<std::size_t>(out.size() - written, part.size() - static_cast<std::size_t>(offset));
        std::copy_n(part.data() + offset, take, out.data() + written);
        written += take;
        offset = 0;
    }
    return written;
}

}  // namespace vantrel::platform
