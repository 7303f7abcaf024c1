#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace vantrel::platform {

struct PhysicalMemory {
    std::uint64_t total = 0;      // bytes of physical memory
    std::uint64_t available = 0;  // bytes available for new work without swapping
};

// POSIX: MemTotal and MemAvailable of /proc/meminfo. Windows:
// GlobalMemoryStatusEx (ullTotalPhys, ullAvailPhys). The error says why the
// figures could not be had.
std::expected<PhysicalMemory, std::string> physical_memory();

}  // namespace vantrel::platform
