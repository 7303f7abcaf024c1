#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// The parallel yardstick: the same listing and metadata on `threads` threads,
// in no order, nothing visited. Folders wait in one shared stack by path; the
// descent bound is read from one shared counter, so it is only as exact as the
// threads' interleaving allows.
inline BaselineTotals parallel_baseline_walk(const char* root, const BaselineLimits& limits,
                                             unsigned threads) {
    struct Folder {
        std::string path;
        std::uint32_t depth;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Folder> waiting{{root, 0}};
    unsigned busy = 0;
    std::atomic<std::uint64_t> entries{0}, large_count{0}, large_size{0}, bytes{0};
    auto work = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return !waiting.empty() || busy == 0; });
            if (waiting.empty()) return;
            Folder folder = std::move(waiting.back());
            waiting.pop_back();
            ++busy;
            lock.unlock();
            std::vector<Folder> found;
            if (DIR* dir = ::opendir(folder.path.c_str())) {
                while (const dirent* entry = ::readdir(dir)) {
                    const char* name = entry->d_name;
                    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                        continue;
                    }
                    struct stat info {};
                    if (::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    const std::uint64_t seen = ++entries;
                    const auto size = static_cast<std::uint64_t>(info.st_size);
                    bytes += size;
                    if (S_ISREG(info.st_mode) && size > 100'000'000) {
                        ++large_count;
                        large_size += size;
                    }
                    if (!S_ISDIR(info.st_mode) || folder.depth + 1 > limits.max_listed_depth) continue;
                    if (limits.descent_bound != 0 && seen >= limits.descent_bound) continue;
                    found.push_back({folder.path + "/" + name, folder.depth + 1});
                }
                ::closedir(dir);
            }
            lock.lock();
            --busy;
            for (Folder& next : found) waiting.push_back(std::move(next));
            wake.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();
    return {entries, large_count, large_size, bytes};
}

}  // namespace vantrel::bench
