#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

// This process's resident memory as Linux reports it in /proc/self/status.
namespace vantrel::testing {

// A "Vm…" field of /proc/self/status in KiB (VmRSS now, VmHWM the peak), or 0.
inline std::uint64_t resident_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::stoull(line.substr(field.size() + 1));
        }
    }
    return 0;
}

// Starts the peak (VmHWM) again from the resident memory of now.
inline void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace vantrel::testing
