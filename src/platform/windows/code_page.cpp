/*
 * Converts bytes of the given code page to UTF-16 in two MultiByteToWideChar passes, one to size
 * the output and one to fill it; empty input gives an empty string, and any failure gives nothing.
 */
#include "platform/windows/code_page.hpp"

#include <windows.h>

#include <climits>

namespace vantrel::platform::windows {

std::optional<std::u16string> read_code_page(std::string_view bytes, unsigned code_page) {
    if (bytes.empty()) return std::u16string();
    // The call takes an int length, so a longer input cannot be passed at all.
    if (bytes.size() > INT_MAX) return std::nullopt;
    const int length = static_cast<int>(bytes.size());
    const int units = ::MultiByteToWideChar(code_page, 0, bytes.data(), length, nullptr, 0);
    if (units <= 0) return std::nullopt;
    std::u16string out(static_cast<std::size_t>(units), u'\0');
    if (::MultiByteToWideChar(code_page, 0, bytes.data(), length,
                              reinterpret_cast<wchar_t*>(out.data()), units) != units) {
        return std::nullopt;
    }
    return out;
}

}  // namespace vantrel::platform::windows
