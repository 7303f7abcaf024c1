/*
 * Shows the startup text to the user in an error message box with only an OK button.
 */
#include "shell/startup_message.hpp"

#include <windows.h>

#include "platform/windows/wide.hpp"

namespace vantrel::shell {

// The box has no owner window and is forced to the foreground.
void show_startup_message(std::string_view text) {
    ::MessageBoxW(nullptr, platform::windows::to_wide(text).c_str(), L"Vantrel",
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace vantrel::shell
