/*
 * Turns a Windows error code into UTF-8 message text: the system's own wording with trailing white
 * space removed, or a fallback, always followed by the code.
 */
#include "platform/sys_error.hpp"

#include <windows.h>

#include "platform/windows/wide.hpp"

namespace vantrel::platform {
namespace {

bool is_white_space(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f';
}

}  // namespace

std::string system_error_text(int code) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // `buffer`, which is why that pointer's address is passed, cast.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message;
    if (length > 0 && buffer != nullptr) message.assign(buffer, length);
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!message.empty() && is_white_space(message.back())) message.pop_back();
    // A code the system has no text for, say 12345, gives "Unknown error 12345 (os error 12345)".
    std::string text =
        message.empty() ? "Unknown error " + std::to_string(code) : windows::from_wide(message);
    return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace vantrel::platform
