#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/read_file.hpp"

namespace vantrel::testing {

// The whole content of a regular file, read through the online check's own
// open: what that check would send, or the open's or a read's error text.
inline std::expected<std::string, std::string> regular_file_text(std::string_view path) {
    auto file = platform::RegularFile::open(path);
    if (!file) return std::unexpected(file.error());
    std::string text(file->size(), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        auto read = file->read_at(done, std::span<char>(text.data() + done, text.size() - done));
        if (!read) return std::unexpected(read.error());
        if (*read == 0) break;
        done += *read;
    }
    text.resize(done);
    return text;
}

}  // namespace vantrel::testing
