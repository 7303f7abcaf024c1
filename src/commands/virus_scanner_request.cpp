/*
 * Builds the parts of the service request: the base address, the multipart boundary and the
 * framing around the file's bytes. The address comes from CLOUDMERSIVE_BASE_URL when that variable
 * holds non-empty text, and kDefaultBaseUrl otherwise. Each boundary is made from 32 fresh random
 * bytes. The frame's head and tail are written around the file body, which is not part of the
 * frame.
 */
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "commands/virus_scanner_parts.hpp"
#include "platform/env.hpp"
#include "platform/random.hpp"

namespace vantrel::commands::virus_scanner {

std::string service_base_url() {
    auto base = platform::read_env("CLOUDMERSIVE_BASE_URL");
    // An unset variable, a variable that is not text and an empty one all fall back to the default
    // address.
    if (base.state != platform::EnvState::text || base.text.empty()) {
        return std::string(kDefaultBaseUrl);
    }
    return base.text;
}

std::string boundary_text(const std::array<std::uint64_t, 4>& numbers) {
    std::string text;
    for (std::uint64_t number : numbers) {
        char digits[17];
        // Each number becomes exactly 16 zero-padded lower-case hex digits (0x1f gives
        // 000000000000001f). The 17th char is room for snprintf's terminator, which the append
        // leaves out.
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(number));
        if (!text.empty()) text.push_back('-');
        text.append(digits, 16);
    }
    return text;
}

std::expected<std::string, std::string> new_boundary() {
    std::array<std::byte, 32> bytes{};
    if (auto filled = platform::random_bytes(bytes); !filled) {
        return std::unexpected(filled.error());
    }
    std::array<std::uint64_t, 4> numbers{};
    // The 32 bytes fill the four 64-bit numbers exactly, so the boundary is 4 × 16 digits plus 3
    // dashes, 67 characters.
    std::memcpy(numbers.data(), bytes.data(), bytes.size());
    return boundary_text(numbers);
}

MultipartFrame multipart_frame(std::string_view boundary, std::string_view file_name) {
    std::string escaped;
    for (char c : file_name) {
        // A backslash goes before each backslash, quote, CR and LF, so the name cannot close the
        // quoted filename or break the header line.
        if (c == '\\' || c == '"' || c == '\r' || c == '\n') escaped.push_back('\\');
        escaped.push_back(c);
    }
    MultipartFrame frame;
    frame.head.append("--").append(boundary).append("\r\n");
    frame.head.append("Content-Disposition: form-data; name=\"file\"; filename=\"")
        .append(escaped)
        .append("\"\r\n\r\n");
    frame.tail.append("\r\n--").append(boundary).append("--\r\n");
    return frame;
}

}  // namespace vantrel::commands::virus_scanner
