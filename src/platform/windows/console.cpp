#include "platform/console.hpp"

#include <windows.h>

#include <string>

#include "platform/console_line.hpp"
#include "platform/windows/wide.hpp"

namespace vantrel::platform {
namespace {

// A GUI-subsystem program started from the desktop has no standard handles: a
// line for a missing handle is dropped, as is one that cannot be written. A
// console gets the line as UTF-16 (its code page may not be UTF-8); a file or
// pipe gets the UTF-8 bytes.
void write_whole(DWORD which, std::string buffer) {
    HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    buffer.push_back('\n');
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode)) {
        const std::wstring wide = platform::windows::to_wide(buffer);
        DWORD written = 0;
        ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::string_view rest = buffer;
    while (!rest.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
            written == 0) {
            return;  // dropped
        }
        rest.remove_prefix(written);
    }
}

}  // namespace

void print_out(std::string_view line) {
    write_whole(STD_OUTPUT_HANDLE, console_line_text(line));
}
void print_err(std::string_view line) {
    write_whole(STD_ERROR_HANDLE, console_line_text(line));
}
void print_out_verbatim(std::string_view text) {
    write_whole(STD_OUTPUT_HANDLE, std::string(text));
}

}  // namespace vantrel::platform
