/*
 * Escapes control and separator characters in a console line. It scans bytes and finds C1 controls
 * and U+2028/U+2029 by their UTF-8 encodings. Every other byte, invalid UTF-8 included, is copied
 * unchanged.
 */
#include "platform/console_line.hpp"

#include <cstdint>

namespace vantrel::platform {
namespace {

void append_escape(std::string& out, std::uint32_t code_point) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(code_point >> shift) & 0xF];
}

}  // namespace

std::string console_line_text(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte < 0x20 || byte == 0x7F) {
            append_escape(out, byte);
            continue;
        }
        // C1 controls are U+0080 to U+009F: C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < line.size()) {
            const auto next = static_cast<unsigned char>(line[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                append_escape(out, next);
                ++i;
                continue;
            }
        }
        // U+2028 and U+2029: E2 80 A8 and E2 80 A9.
        if (byte == 0xE2 && i + 2 < line.size() && line[i + 1] == '\x80' &&
            (line[i + 2] == '\xA8' || line[i + 2] == '\xA9')) {
            append_escape(out, line[i + 2] == '\xA8' ? 0x2028 : 0x2029);
            i += 2;
            continue;
        }
        out += line[i];
    }
    return out;
}

}  // namespace vantrel::platform
