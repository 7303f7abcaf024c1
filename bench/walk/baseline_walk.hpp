#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

// The yardstick of the walk benchmarks: the least a depth-first walk of a tree
// can do on POSIX. One readdir and one fstatat per entry, folders opened with
// openat relative to their parent, plain recursion, nothing kept, single
// threaded.
namespace vantrel::bench {

struct BaselineLimits {
    std::uint32_t max_listed_depth;  // a folder is listed when its depth is at most this
    std::uint32_t descent_bound;  // a folder is entered while the counter is below this (0: none)
};

struct BaselineTotals {
    std::uint64_t entries = 0;
    std::uint64_t large_count = 0;
    std::uint64_t large_size = 0;
    std::uint64_t bytes = 0;
};

inline void baseline_list(int dir_fd, std::uint32_t depth, const BaselineLimits& limits,
                          BaselineTotals& totals) {
    DIR* dir = ::fdopendir(dir_fd);
    if (dir == nullptr) {
        ::close(dir_fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        ++totals.entries;
        totals.bytes += static_cast<std::uint64_t>(info.st_size);
        if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > 100'000'000) {
            ++totals.large_count;
            totals.large_size += static_cast<std::uint64_t>(info.st_size);
        }
        if (!S_ISDIR(info.st_mode) || depth + 1 > limits.max_listed_depth) continue;
        if (limits.descent_bound != 0 && totals.entries >= limits.descent_bound) continue;
        const int child =
            ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) baseline_list(child, depth + 1, limits, totals);
    }
    ::closedir(dir);
}

inline BaselineTotals baseline_walk(const char* root, const BaselineLimits& limits) {
    BaselineTotals totals;
    const int fd = ::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) baseline_list(fd, 0, limits, totals);
    return totals;
}

}  // namespace vantrel::bench
