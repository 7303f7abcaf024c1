#pragma once

#include <cstddef>

namespace vantrel::platform {

// The processors this process may run on: POSIX, those of its affinity mask
// (sched_getaffinity); Windows, those of its process affinity mask. A process
// started on two of eight processors gets 2. At least 1; the machine's count
// when the mask cannot be read.
std::size_t usable_processors();

}  // namespace vantrel::platform
