#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "scoped_env.hpp"

// Fixture trees in a temporary folder, and small process-level helpers for the
// disk tests: sizes above 100,000,000 bytes are sparse files, so no disk is used.
namespace vantrel::testing {

class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/vantrel-disk-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        // rm copes with trees deeper than PATH_MAX allows.
        std::string command = "rm -rf '" + path_ + "'";
        (void)std::system(command.c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline void make_dir(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + path);
}

// A file of `size` bytes; holes, not data, past the first few bytes.
inline void make_file(const std::string& path, std::uint64_t size = 0) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("create " + path);
    const int rc = ::ftruncate(fd, static_cast<off_t>(size));
    ::close(fd);
    if (rc != 0) throw std::runtime_error("truncate " + path);
}

inline void make_link(const std::string& target, const std::string& path) {
    if (::symlink(target.c_str(), path.c_str()) != 0) throw std::runtime_error("symlink " + path);
}

inline void make_fifo(const std::string& path) {
    if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path);
}

inline void set_mtime(const std::string& path, std::int64_t seconds, long nanoseconds) {
    timespec times[2];
    times[0] = {static_cast<time_t>(seconds), nanoseconds};
    times[1] = {static_cast<time_t>(seconds), nanoseconds};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("utimensat " + path);
    }
}

inline bool exists_itself(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The names of a folder in the order the system lists them.
inline std::vector<std::string> listing_order(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) throw std::runtime_error("opendir " + folder);
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Sends one of the process's standard streams to a file while it lives.
class CapturedFd {
  public:
    explicit CapturedFd(int fd) : fd_(fd) {
        char pattern[] = "/tmp/vantrel-capture-XXXXXX";
        file_fd_ = ::mkstemp(pattern);
        if (file_fd_ < 0) throw std::runtime_error("mkstemp failed");
        file_ = pattern;
        saved_ = ::dup(fd_);
        ::dup2(file_fd_, fd_);
    }
    ~CapturedFd() {
        restore();
        ::close(file_fd_);
        ::unlink(file_.c_str());
    }
    CapturedFd(const CapturedFd&) = delete;
    CapturedFd& operator=(const CapturedFd&) = delete;

    // Restores the stream and gives what was written meanwhile.
    std::string text() {
        restore();
        std::ifstream in(file_, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::vector<std::string> lines() {
        std::vector<std::string> out;
        std::string all = text();
        std::size_t start = 0;
        while (start < all.size()) {
            const auto end = all.find('\n', start);
            if (end == std::string::npos) {
                out.push_back(all.substr(start));
                break;
            }
            out.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        ::dup2(saved_, fd_);
        ::close(saved_);
        saved_ = -1;
    }

    int fd_;
    int saved_ = -1;
    int file_fd_ = -1;
    std::string file_;
};

// The mount point that holds `path` as util-linux's findmnt sees it.
inline std::optional<std::string> findmnt_target(const std::string& path) {
    const std::string command = "findmnt -n -o TARGET -T '" + path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    char buffer[4096];
    std::string out;
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    if (::pclose(pipe) != 0 || out.empty()) return std::nullopt;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace vantrel::testing
