#pragma once

#include <expected>
#include <string>

namespace vantrel::platform::windows {

// From now on, DLLs loaded by name come from the system folder (System32)
// only, never from the program's folder, the working folder or PATH. The DLLs
// that are not Known DLLs are loaded at their first call (see
// cmake/windows_delay_load.cmake), so this must run before anything calls
// them: first thing in `main`. The error is the system error text.
std::expected<void, std::string> limit_dll_search_to_system_folder();

}  // namespace vantrel::platform::windows
