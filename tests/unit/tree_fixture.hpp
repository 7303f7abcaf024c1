#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/path.hpp"
#include "platform/random.hpp"
#include "recording_window.hpp"
#ifdef _WIN32
#include "../windows/std_capture.hpp"
#else
#include "disk_fixture.hpp"
#endif

// Fixture trees made through std::filesystem, so that one test serves both
// backends. Paths are the UTF-8 texts the commands take and print; a test
// writes the folders below its own with '/', and `native_separators` turns
// them into the platform's joins.
namespace vantrel::testing::tree {

namespace fs = std::filesystem;

inline fs::path native(const std::string& text) {
#ifdef _WIN32
    return fs::path(std::u8string(text.begin(), text.end()));
#else
    return fs::path(text);  // names are bytes: no conversion
#endif
}

inline std::string text(const fs::path& path) {
#ifdef _WIN32
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
#else
    return path.string();
#endif
}

inline std::string native_separators(std::string relative) {
    for (char& c : relative) {
        if (c == '/') c = platform::path_separator();
    }
    return relative;
}

// `folder`, then each name below the one before, joined as the walks join.
template <class... Names>
std::string below(std::string folder, const Names&... names) {
    ((folder = platform::join_path(folder, names)), ...);
    return folder;
}

// `prefix` and random letters.
inline std::string fresh_name(const std::string& prefix) {
    std::array<std::byte, 6> bytes{};
    (void)platform::random_bytes(bytes);
    std::string name = prefix;
    for (std::byte b : bytes) name += static_cast<char>('a' + std::to_integer<int>(b) % 26);
    return name;
}

// Removes a fixture folder with everything in it, read-only entries included.
inline void remove_tree(const std::string& path) {
#ifdef _WIN32
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(native(path), ignored)) {
        ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(native(path), ignored);
#else
    // rm copes with trees deeper than PATH_MAX allows.
    const std::string command = "rm -rf '" + path + "'";
    (void)std::system(command.c_str());
#endif
}

// A fresh folder below the system's temporary folder, removed afterwards.
class TempFolder {
  public:
    TempFolder() {
        const fs::path base = fs::temp_directory_path();
        for (int attempt = 0; attempt < 10 && path_.empty(); ++attempt) {
            const fs::path candidate = base / fresh_name("vantrel-disk-");
            if (fs::create_directory(candidate)) path_ = text(candidate);
        }
        if (path_.empty()) throw std::runtime_error("no temporary folder could be made");
    }
    ~TempFolder() { remove_tree(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // `relative` is written with '/'.
    std::string operator/(const std::string& relative) const {
        return platform::join_path(path_, native_separators(relative));
    }

  private:
    std::string path_;
};

// The folder and any missing folders above it.
inline void make_dir(const std::string& path) {
    std::error_code error;
    fs::create_directories(native(path), error);
    if (error || !fs::is_directory(native(path), error)) {
        throw std::runtime_error("create folder " + path);
    }
}

// A file of `size` bytes (on POSIX, holes past what is written).
inline void make_file(const std::string& path, std::uintmax_t size = 0) {
    {
        std::ofstream out(native(path), std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("create " + path);
    }
    std::error_code error;
    fs::resize_file(native(path), size, error);
    if (error) throw std::runtime_error("resize " + path);
}

// The last-write time, to the nanosecond where the file system keeps it.
inline void set_mtime(const std::string& path, std::int64_t seconds, long nanoseconds) {
#ifdef _WIN32
    // std::filesystem on mingw sets whole seconds only.
    HANDLE file = ::CreateFileW(native(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("open " + path);
    // 100-nanosecond intervals since 1601-01-01.
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(seconds) + 11'644'473'600ull) * 10'000'000ull +
        static_cast<std::uint64_t>(nanoseconds) / 100;
    FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    const bool set = ::SetFileTime(file, nullptr, &time, &time);
    ::CloseHandle(file);
    if (!set) throw std::runtime_error("set time " + path);
#else
    const std::chrono::sys_time<std::chrono::nanoseconds> at{std::chrono::seconds(seconds) +
                                                             std::chrono::nanoseconds(nanoseconds)};
    std::error_code error;
    fs::last_write_time(native(path), std::chrono::file_clock::from_sys(at), error);
    if (error) throw std::runtime_error("set time " + path);
#endif
}

// True when an entry of this name is there (a link counts as itself).
inline bool exists_itself(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(native(path), error));
}

// The names of a folder in the order the system lists them.
inline std::vector<std::string> listing_order(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(native(folder))) {
        names.push_back(text(entry.path().filename()));
    }
    return names;
}

// Runs `command` through the real dispatcher and gives the lines it wrote to
// standard output. Where the capture needs a file, it is `beside` with a
// suffix of its own, outside every folder the command walks.
inline RecordingWindow::Reply invoke_capturing_output(const std::shared_ptr<RecordingWindow>& window,
                                                      const std::string& command,
                                                      shell::Json args, const std::string& beside,
                                                      std::vector<std::string>& lines) {
#ifdef _WIN32
    return invoke_capturing(window, command, std::move(args), STD_OUTPUT_HANDLE,
                            native(beside + ".capture"), lines);
#else
    (void)beside;  // the capture file is made in /tmp
    CapturedFd out(1);
    auto reply = invoke(window, command, std::move(args));
    lines = out.lines();
    return reply;
#endif
}

}  // namespace vantrel::testing::tree
