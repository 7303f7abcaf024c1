#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vantrel::platform {

struct VolumeSpace {
    std::uint64_t total = 0;  // size of the volume as reported to the calling user
    std::uint64_t free = 0;   // free bytes in total, not only those the caller may use
};

// Space of the volume that holds `path`. The path goes to the system as a
// NUL-terminated string, exactly as given, so the system reads it up to its first
// NUL character. POSIX: statvfs, total = f_blocks * f_frsize and
// free = f_bfree * f_frsize. Windows: GetDiskFreeSpaceExW (second and third
// figures). The error is the system error text.
std::expected<VolumeSpace, std::string> volume_space(std::string_view path);

// The root of the volume that holds `path`, as a native path. POSIX: the mount
// point, the longest one of /proc/self/mountinfo at or above the resolved path
// (links followed; without a mount table, going up while the device stays the
// same); a path that does not resolve uses its nearest ancestor that does, and
// "/" when none does. Windows: the drive or share prefix with one
// back-slash appended ("C:\" for a path without one).
std::string volume_root(std::string_view path);

}  // namespace vantrel::platform
