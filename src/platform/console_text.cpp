#include "platform/console_text.hpp"

#include "support/unicode.hpp"

namespace vantrel::platform {

std::string console_output_as_utf8(std::string_view bytes, unsigned code_page,
                                   CodePageReader read) {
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
