#include "platform/processors.hpp"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

namespace vantrel::platform {

std::size_t usable_processors() {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) &&
        process_mask != 0) {
        // One processor group's mask: on a machine of several groups this is
        // the group the process runs in, which is what its threads get.
        return static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(process_mask)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace vantrel::platform
