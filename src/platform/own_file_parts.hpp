#pragma once

// What both sides of own_file share: the bounded read and the name of the new
// file written beside the old one.

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/random.hpp"

namespace vantrel::platform::own_file_parts {

inline constexpr std::string_view too_large = "the file is too large";
inline constexpr std::string_view another_owner = "the file belongs to another user";

// Reads until the end through `read_some(buffer, wanted)`, which gives the
// count read (0 at the end) or an error text; more than `max_bytes` fails.
template <class ReadSome>
std::expected<std::string, std::string> read_at_most(std::size_t max_bytes, ReadSome read_some) {
    std::string content(max_bytes + 1, '\0');
    std::size_t held = 0;
    while (held < content.size()) {
        std::expected<std::size_t, std::string> got =
            read_some(content.data() + held, content.size() - held);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        held += *got;
    }
    if (held > max_bytes) return std::unexpected(std::string(too_large));
    content.resize(held);
    return content;
}

// ".<16 hex digits>" from the random source: a name no earlier run left behind.
inline std::expected<std::string, std::string> temporary_suffix() {
    std::array<std::byte, 8> bytes{};
    if (auto drawn = random_bytes(bytes); !drawn) return std::unexpected(drawn.error());
    std::string suffix = ".";
    for (std::byte b : bytes) {
        constexpr char digits[] = "0123456789abcdef";
        suffix += digits[std::to_integer<unsigned>(b) >> 4];
        suffix += digits[std::to_integer<unsigned>(b) & 15];
    }
    return suffix;
}

}  // namespace vantrel::platform::own_file_parts
