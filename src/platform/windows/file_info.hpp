#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fs.hpp"

// Shared by the Windows files: entry kinds, sizes and times from what the
// system reports, and path texts for its wide calls.
namespace vantrel::platform::windows {

// Symbolic links, junctions and every other name-surrogate reparse point.
inline constexpr DWORD kNameSurrogateBit = 0x20000000;

inline EntryKind kind_from_attributes(DWORD attributes, DWORD reparse_tag) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (reparse_tag & kNameSurrogateBit) != 0) {
        return EntryKind::link;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::folder;
    return EntryKind::file;
}

inline std::uint64_t combine(DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// A FILETIME counts 100 ns intervals since 1601-01-01T00:00:00Z.
inline FileTime from_file_time(const FILETIME& time) {
    constexpr std::int64_t kIntervalsPerSecond = 10'000'000;
    constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
    const auto intervals =
        static_cast<std::int64_t>(combine(time.dwHighDateTime, time.dwLowDateTime));
    FileTime out;
    out.seconds = intervals / kIntervalsPerSecond - kSecondsFrom1601To1970;
    out.nanoseconds = static_cast<std::uint32_t>(intervals % kIntervalsPerSecond) * 100;
    return out;
}

// True when `path` holds a NUL character, which no wide call can take.
bool holds_nul(std::string_view path);

// The system error text of the calling thread's last error.
std::string last_error_text();

}  // namespace vantrel::platform::windows
