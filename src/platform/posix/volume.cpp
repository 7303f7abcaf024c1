/*
 * Reports a volume's total and free bytes through statvfs, and finds the mount point that holds a
 * path. volume_root cuts the path at its first NUL, then resolves it, or its nearest ancestor that
 * resolves, to an absolute path. It then takes the longest matching mount point from
 * /proc/self/mountinfo. When that table cannot be opened or gives no match, it walks up the
 * folders while the device number stays the same.
 */
#include "platform/volume.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "platform/sys_error.hpp"

namespace vantrel::platform {
namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

// Takes absolute paths: "/a/b" gives "/a"; "/a" gives "/" because its slash is at 0.
std::string parent_of(const std::string& absolute) {
    const auto slash = absolute.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return absolute.substr(0, slash);
}

// The resolved form of `path`, or of its nearest ancestor that resolves.
std::string resolve_existing(std::string path) {
    for (;;) {
        // realpath with a null buffer allocates its result with malloc, so FreeDeleter releases it
        // with free.
        if (std::unique_ptr<char, FreeDeleter> resolved{::realpath(path.c_str(), nullptr)}) {
            return resolved.get();
        }
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        const auto slash = path.find_last_of('/');
        if (slash == std::string::npos)
            return ".";  // a relative name: its folder is the working one
        if (slash == 0) return "/";
        path.resize(slash);
    }
}

// Undoes the octal escapes (\040 for a blank...) of a mount table field.
std::string unescape_mount_field(const std::string& field) {
    const auto is_octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three octal digits must follow the backslash: "\040" gives 0*64 + 4*8 + 0 = 32. A
        // shorter or non-octal sequence is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() && is_octal(i + 1) && is_octal(i + 2) &&
            is_octal(i + 3)) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

bool is_at_or_below(const std::string& path, const std::string& point) {
    // Beyond "/", the match must end at a name boundary: "/mnt/data" holds "/mnt/data/x" but not
    // "/mnt/database".
    if (point == "/") return true;
    return path.compare(0, point.size(), point) == 0 &&
           (path.size() == point.size() || path[point.size()] == '/');
}

// The longest mount point of /proc/self/mountinfo at or above `absolute` (a
// resolved path); the later of two equal ones, as it hides the earlier.
std::optional<std::string> mount_point_from_table(const std::string& absolute) {
    std::ifstream table("/proc/self/mountinfo");
    if (!table) return std::nullopt;
    std::optional<std::string> best;
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        // The fifth field is the mount point; a line with fewer fields is skipped.
        if (!(fields >> id >> parent >> device >> root >> point)) continue;
        point = unescape_mount_field(point);
        if (!is_at_or_below(absolute, point)) continue;
        // ">=" lets a later mount of the same length replace an earlier one.
        if (!best || point.size() >= best->size()) best = point;
    }
    return best;
}

// Without a mount table: up from `absolute` while the device stays the same.
std::string mount_point_by_device(std::string current) {
    struct stat here {};
    // A path that cannot be stat'ed falls back to "/".
    if (::stat(current.c_str(), &here) != 0) return "/";
    while (current != "/") {
        const std::string parent = parent_of(current);
        struct stat above {};
        // A parent on another device, or one that cannot be stat'ed, ends the walk: current is
        // then the mount's root.
        if (::stat(parent.c_str(), &above) != 0 || above.st_dev != here.st_dev) break;
        current = parent;
    }
    return current;
}

}  // namespace

std::expected<VolumeSpace, std::string> volume_space(std::string_view path) {
    const std::string owned(path);
    struct statvfs info {};
    if (::statvfs(owned.c_str(), &info) != 0) return std::unexpected(system_error_text(errno));
    // f_frsize is the unit of f_blocks and f_bfree: 1000 blocks of 4096 give 4096000 bytes.
    // f_bfree also counts blocks kept for privileged users.
    const auto unit = static_cast<std::uint64_t>(info.f_frsize);
    return VolumeSpace{static_cast<std::uint64_t>(info.f_blocks) * unit,
                       static_cast<std::uint64_t>(info.f_bfree) * unit};
}

std::string volume_root(std::string_view path) {
    std::string current(path.substr(0, path.find('\0')));
    // An empty path stands for the working folder.
    if (current.empty()) current = ".";
    current = resolve_existing(std::move(current));
    // resolve_existing gives "." for a relative name, so it is resolved once more; if that fails,
    // the answer is "/".
    if (current.empty() || current.front() != '/') {
        std::unique_ptr<char, FreeDeleter> resolved{::realpath(current.c_str(), nullptr)};
        if (!resolved) return "/";
        current = resolved.get();
    }
    if (auto point = mount_point_from_table(current)) return *point;
    return mount_point_by_device(std::move(current));
}

}  // namespace vantrel::platform
