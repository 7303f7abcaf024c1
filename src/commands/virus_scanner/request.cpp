/*
 * Builds a multipart form upload of one file for the scanning service. It covers the service's
 * base address from the environment, a random boundary, the head and tail that frame the file, and
 * a body that serves those three pieces as one continuous byte range. The boundary from
 * new_boundary goes into multipart_frame. MultipartFileBody then joins that frame with an open
 * file and hands out bytes by offset, so the whole body is never held in memory at once.
 */
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <algorithm>

#include "commands/virus_scanner/parts.hpp"
#include "platform/env.hpp"
#include "platform/random.hpp"

namespace vantrel::commands::virus_scanner {

std::string service_base_url() {
    auto base = platform::read_env("CLOUDMERSIVE_BASE_URL");
    // An unset variable, a value that is not text, and an empty value all fall back to
    // kDefaultBaseUrl.
    if (base.state != platform::EnvState::text || base.text.empty()) {
        return std::string(kDefaultBaseUrl);
    }
    return base.text;
}

// Each number becomes 16 zero-padded lowercase hex digits, and the four are joined by '-', giving
// 67 characters. For example, the number 1 is written as 0000000000000001.
std::string boundary_text(const std::array<std::uint64_t, 4>& numbers) {
    std::string text;
    for (std::uint64_t number : numbers) {
        // The seventeenth byte holds the null terminator that snprintf writes; only the 16 digits
        // are appended.
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(number));
        if (!text.empty()) text.push_back('-');
        text.append(digits, 16);
    }
    return text;
}

std::expected<std::string, std::string> new_boundary() {
    std::array<std::byte, 32> bytes{};
    // A failure of the random source is passed on as this function's error text.
    if (auto filled = platform::random_bytes(bytes); !filled) {
        return std::unexpected(filled.error());
    }
    std::array<std::uint64_t, 4> numbers{};
    // The 32 random bytes exactly fill the four 64-bit numbers.
    std::memcpy(numbers.data(), bytes.data(), bytes.size());
    return boundary_text(numbers);
}

MultipartFrame multipart_frame(std::string_view boundary, std::string_view file_name) {
    // A back-slash is doubled; a double quote, CR and LF are written as percent
    // escapes, as browsers write them in form uploads, so that no byte of the
    // name can end the quoted text or the header line.
    std::string escaped;
    for (char c : file_name) {
        switch (c) {
            case '\\':
                escaped.append("\\\\");
                break;
            case '"':
                escaped.append("%22");
                break;
            case '\r':
                escaped.append("%0D");
                break;
            case '\n':
                escaped.append("%0A");
                break;
            default:
                escaped.push_back(c);
        }
    }
    MultipartFrame frame;
    // The head is the opening delimiter line followed by the part header and the blank line that
    // ends it.
    frame.head.append("--").append(boundary).append("\r\n");
    frame.head.append("Content-Disposition: form-data; name=\"file\"; filename=\"")
        .append(escaped)
        .append("\"\r\n\r\n");
    // The tail's leading CRLF ends the file's data before the delimiter, and the trailing "--"
    // closes the whole form.
    frame.tail.append("\r\n--").append(boundary).append("--\r\n");
    return frame;
}

MultipartFileBody::MultipartFileBody(const MultipartFrame& frame, const platform::RegularFile& file)
    : frame_(frame), file_(file) {}

std::uint64_t MultipartFileBody::size() const {
    // The total length of the body that read_at serves; it stays correct only while the file keeps
    // the size it had when opened.
    return frame_.head.size() + file_.size() + frame_.tail.size();
}

// The body is treated as head, then file, then tail, and `out` is filled starting at `offset`. It
// returns less than out.size() only when the body ends first. For example, with a 100-byte head, a
// 1000-byte file, offset 90 and a 50-byte `out`, it copies the last 10 head bytes and then reads
// up to 40 bytes from file offset 0.
std::expected<std::size_t, std::string> MultipartFileBody::read_at(std::uint64_t offset,
                                                                   std::span<char> out) const {
    const std::uint64_t head = frame_.head.size();
    const std::uint64_t file_end = head + file_.size();
    std::size_t written = 0;
    // The head, then the file, then the tail, as far as `out` reaches.
    while (written < out.size() && offset < size()) {
        const auto room = out.subspan(written);
        std::size_t got = 0;
        if (offset < head) {
            got = std::min<std::size_t>(room.size(), head - offset);
            std::copy_n(frame_.head.data() + offset, got, room.data());
        } else if (offset < file_end) {
            const auto wanted = std::min<std::uint64_t>(room.size(), file_end - offset);
            const auto read = file_.read_at(offset - head, room.first(wanted));
            if (!read) return std::unexpected(read.error());
            // A read of zero bytes inside the file's range means the file has shrunk; returning an
            // error here stops the loop from spinning forever without progress.
            if (*read == 0) {
                return std::unexpected("the file is shorter than the " +
                                       std::to_string(file_.size()) + " bytes it had when opened");
            }
            got = *read;
        } else {
            // The tail range runs from file_end to size(), so offset - file_end indexes into the
            // tail.
            got = std::min<std::size_t>(room.size(), size() - offset);
            std::copy_n(frame_.tail.data() + (offset - file_end), got, room.data());
        }
        written += got;
        offset += got;
    }
    return written;
}

}  // namespace vantrel::commands::virus_scanner
