#pragma once

#include <sys/stat.h>

#include "platform/fs.hpp"

// Shared by the POSIX files: the entry kind, size and time a stat result gives.
namespace vantrel::platform::posix {

inline EntryKind kind_from_mode(mode_t mode) {
    if (S_ISLNK(mode)) return EntryKind::link;
    if (S_ISDIR(mode)) return EntryKind::folder;
    return EntryKind::file;
}

inline Metadata metadata_from_stat(const struct stat& info) {
    Metadata out;
    out.kind = kind_from_mode(info.st_mode);
    out.size = static_cast<std::uint64_t>(info.st_size);
    out.modified.seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    out.modified.nanoseconds = static_cast<std::uint32_t>(info.st_mtim.tv_nsec);
    return out;
}

}  // namespace vantrel::platform::posix
