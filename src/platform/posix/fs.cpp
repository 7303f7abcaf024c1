#include "platform/fs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/file_info.hpp"
#include "platform/sys_error.hpp"

namespace vantrel::platform {
namespace {

bool holds_nul(std::string_view path) {
    return path.find('\0') != std::string_view::npos;
}

std::expected<Metadata, std::string> stat_path(std::string_view path, bool follow) {
    if (holds_nul(path)) return std::unexpected(std::string(kNulInPathMessage));
    const std::string owned(path);
    struct stat info {};
    const int rc = follow ? ::stat(owned.c_str(), &info) : ::lstat(owned.c_str(), &info);
    if (rc != 0) return std::unexpected(system_error_text(errno));
    return posix::metadata_from_stat(info);
}

}  // namespace

std::expected<Metadata, std::string> metadata(std::string_view path) {
    return stat_path(path, true);
}

std::expected<Metadata, std::string> symlink_metadata(std::string_view path) {
    return stat_path(path, false);
}

std::expected<void, std::string> remove_file(std::string_view path) {
    if (holds_nul(path)) return std::unexpected(std::string(kNulInPathMessage));
    const std::string owned(path);
    // A link to a folder is a folder entry on Windows, where file deletion
    // refuses it; it is refused here too, with the error a folder gives.
    struct stat info {};
    if (::lstat(owned.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
        ::stat(owned.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return std::unexpected(system_error_text(EISDIR));
    }
    // unlink removes a link itself, never its target, and refuses folders
    // (EISDIR on Linux).
    if (::unlink(owned.c_str()) != 0) return std::unexpected(system_error_text(errno));
    return {};
}

std::expected<void, std::string> remove_empty_folder(std::string_view path) {
    if (holds_nul(path)) return std::unexpected(std::string(kNulInPathMessage));
    const std::string owned(path);
    // rmdir removes a link's own name only if it is a folder: a link is refused.
    if (::rmdir(owned.c_str()) != 0) return std::unexpected(system_error_text(errno));
    return {};
}

}  // namespace vantrel::platform
