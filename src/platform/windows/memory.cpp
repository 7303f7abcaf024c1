/*
 * Reports total and available physical memory from GlobalMemoryStatusEx, or the system's error
 * text when the call fails.
 */
#include "platform/memory.hpp"

#include <windows.h>

#include "platform/windows/file_info.hpp"

namespace vantrel::platform {

std::expected<PhysicalMemory, std::string> physical_memory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status)) return std::unexpected(windows::last_error_text());
    return PhysicalMemory{status.ullTotalPhys, status.ullAvailPhys};
}

}  // namespace vantrel::platform
