/*
 * Restricts the process's default DLL search to System32 through SetDefaultDllDirectories, and
 * reports a refusal as the system error text.
 */
#include "platform/windows/dll_search.hpp"

#include <windows.h>

#include "platform/sys_error.hpp"

namespace vantrel::platform::windows {

std::expected<void, std::string> limit_dll_search_to_system_folder() {
    if (!::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        return std::unexpected(system_error_text(static_cast<int>(::GetLastError())));
    }
    return {};
}

}  // namespace vantrel::platform::windows
