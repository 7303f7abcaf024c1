/*
 * Converts a console tool's raw output bytes to UTF-8. It tries these in order: a UTF-16
 * byte-order mark, UTF-16LE guessed from its NUL bytes, valid UTF-8 kept as it is, the caller's
 * code-page reader, and finally a lossy UTF-8 repair. The UTF-16 branches share utf16_units, which
 * pairs bytes into code units, and utf16_as_utf8, which joins surrogate pairs.
 */
#include "platform/console_text.hpp"

#include "support/unicode.hpp"

namespace vantrel::platform {

bool utf16le_without_mark(std::string_view bytes) {
    if (bytes.empty() || bytes.size() % 2 != 0) return false;
    std::size_t ascii_like = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        if (bytes[i + 1] != '\0') continue;
        // A unit whose two bytes are both NUL rules UTF-16LE out at once.
        if (bytes[i] == '\0') return false;
        ++ascii_like;
    }
    // At least half the units need a NUL high byte: 6 bytes make 3 units, so 2 such units are
    // needed (2 × 2 ≥ 3).
    return ascii_like * 2 >= bytes.size() / 2;
}

std::u16string utf16_units(std::string_view bytes, bool big_endian) {
    std::u16string units;
    units.reserve(bytes.size() / 2 + 1);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(
            static_cast<char16_t>(big_endian ? first << 8 | second : second << 8 | first));
    }
    if (bytes.size() % 2 != 0) units.push_back(u'\uFFFD');
    return units;
}

std::string console_output_as_utf8(std::string_view bytes, unsigned code_page,
                                   CodePageReader read) {
    // The two mark bytes are dropped before decoding.
    if (bytes.starts_with("\xFF\xFE")) return utf16_as_utf8(utf16_units(bytes.substr(2), false));
    if (bytes.starts_with("\xFE\xFF")) return utf16_as_utf8(utf16_units(bytes.substr(2), true));
    if (utf16le_without_mark(bytes)) return utf16_as_utf8(utf16_units(bytes, false));
    if (support::is_valid_utf8(bytes)) return std::string(bytes);
    if (auto utf16 = read(bytes, code_page)) return utf16_as_utf8(*utf16);
    return support::utf8_lossy(bytes);
}

std::string utf16_as_utf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            // A high unit followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = U+1F600.
            support::append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) +
                                          (char32_t(utf16[i + 1]) - 0xDC00));
            ++i;
        } else if (high || low) {
            support::append_utf8(out, U'\uFFFD');
        } else {
            support::append_utf8(out, unit);
        }
    }
    return out;
}

}  // namespace vantrel::platform
