#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

// A reproducible benchmark tree: the same names, kinds and sizes for the same
// entry count on every machine. Shape: root / 10 / 10 / 10 folders, each of the
// 1,000 leaf folders holding the files (depth 4, where the profile walks stop);
// a few leaves hold a folder with files one level deeper, and links to files
// and to folders. Sizes are set with ftruncate, so files are holes: about one in
// a thousand is above 100,000,000 bytes, none takes disk space. One in fifty
// names is hidden, and extensions vary in letter case.
namespace vantrel::bench {

// SplitMix64: a fixed generator whose sequence does not depend on the library.
struct SplitMix {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

struct TreeInfo {
    std::uint64_t entries = 0;  // below the root
    std::uint64_t large_files_within_depth4 = 0;
};

inline bool make_sized_file(int dir_fd, const std::string& name, std::uint64_t size) {
    const int fd = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = size == 0 || ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    return ok;
}

inline int make_folder(int parent_fd, const std::string& name) {
    ::mkdirat(parent_fd, name.c_str(), 0755);
    return ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Builds the tree under `root` (which must not hold one yet). False on failure.
inline bool generate_tree(const std::string& root, std::uint64_t target_entries, TreeInfo& info) {
    static const char* const kExtensions[] = {
        ".txt", ".jpg",  ".JPG",    ".png", ".pdf", ".docx",  ".mp4", ".log",
        ".tmp", ".json", ".tar.gz", ".cpp", ".h",   ".zip",   ".iso", ".mkv",
        ".Mp3", ".csv",  ".xml",    ".bin", "",     ".cache", ".bak", ".DS",
    };
    constexpr int kFan = 10;
    constexpr std::uint64_t kLeaves = kFan * kFan * kFan;
    const std::uint64_t folders = kFan + kFan * kFan + kLeaves;
    const std::uint64_t files_per_leaf =
        target_entries > folders ? (target_entries - folders) / kLeaves : 1;

    ::mkdir(root.c_str(), 0755);
    const int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) return false;
    SplitMix random{20'240'301};
    std::uint64_t leaf = 0;
    bool ok = true;
    for (int a = 0; a < kFan && ok; ++a) {
        const int a_fd = make_folder(root_fd, "a" + std::to_string(a));
        ++info.entries;
        for (int b = 0; b < kFan && ok; ++b) {
            const int b_fd = make_folder(a_fd, "b" + std::to_string(b));
            ++info.entries;
            for (int c = 0; c < kFan && ok; ++c, ++leaf) {
                const int c_fd =
                    make_folder(b_fd, (leaf % 37 == 5 ? ".c" : "c") + std::to_string(c));
                ++info.entries;
                if (c_fd < 0) {
                    ok = false;
                    break;
                }
                std::string first_file;
                for (std::uint64_t i = 0; i < files_per_leaf && ok; ++i) {
                    const std::uint64_t r = random.next();
                    std::string name = (r % 50 == 0 ? ".f" : "f") + std::to_string(i) +
                                       kExtensions[(r >> 8) % std::size(kExtensions)];
                    std::uint64_t size = (r >> 16) % 65'536;
                    if ((r >> 40) % 1000 == 0) {
                        size = 100'000'001 + (r >> 20) % 4'000'000'000ull;
                        ++info.large_files_within_depth4;
                    }
                    ok = make_sized_file(c_fd, name, size);
                    if (i == 0) first_file = name;
                    ++info.entries;
                }
                if (leaf % 100 == 7) {  // one level deeper than the profile walks go
                    const int deep_fd = make_folder(c_fd, "deep");
                    ++info.entries;
                    for (int i = 0; i < 20 && deep_fd >= 0; ++i) {
                        make_sized_file(deep_fd, "d" + std::to_string(i) + ".bin", 200'000'000);
                        ++info.entries;
                    }
                    if (deep_fd >= 0) ::close(deep_fd);
                }
                if (leaf % 20 == 3) {  // links are listed and never entered
                    ok = ok && ::symlinkat(first_file.c_str(), c_fd, "link_to_file") == 0;
                    ok = ok && ::symlinkat("../../../a0/b0/c0", c_fd, "link_to_folder") == 0;
                    info.entries += 2;
                }
                ::close(c_fd);
            }
            ::close(b_fd);
        }
        ::close(a_fd);
    }
    ::close(root_fd);
    return ok;
}

}  // namespace vantrel::bench
