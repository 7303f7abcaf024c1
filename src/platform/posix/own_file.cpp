/*
 * Reads, checks and replaces files that must belong to the effective user. read_own_file opens
 * without following a last link and judges the descriptor's type, owner and size before reading.
 * check_own_folder judges a folder by lstat. replace_own_file writes a new file beside the target
 * and renames it over it, so the target holds either the old content or the whole new one.
 */
#include "platform/own_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/handle.hpp"
#include "platform/posix/open_file.hpp"
#include "platform/own_file_parts.hpp"
#include "platform/sys_error.hpp"

namespace vantrel::platform {
namespace {

bool write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t wrote = ::write(fd, content.data(), content.size());
        if (wrote < 0 && errno == EINTR) continue;
        // A write of zero bytes makes no progress, so it counts as a failure instead of looping
        // forever.
        if (wrote <= 0) return false;
        content.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

}  // namespace

std::expected<std::string, std::string> read_own_file(std::string_view path,
                                                      std::size_t max_bytes) {
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string(kNulInPathMessage));
    }
    const std::string owned(path);
    posix::Fd fd(
        ::open(owned.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(system_error_text(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(system_error_text(errno));
    if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("not a regular file"));
    // Ownership is judged against the effective user ID, the one the process's file accesses run
    // as.
    if (info.st_uid != ::geteuid()) {
        return std::unexpected(std::string(own_file_parts::another_owner));
    }
    // The reported size refuses a file that is too large before any byte is read.
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        return std::unexpected(std::string(own_file_parts::too_large));
    }
    return own_file_parts::read_at_most(
        max_bytes, [&](char* buffer, std::size_t wanted) -> std::expected<std::size_t, std::string> {
            auto got = posix::read_some(fd.get(), buffer, wanted);
            if (!got) return std::unexpected(system_error_text(got.error()));
            return *got;
        });
}

std::expected<void, std::string> check_own_folder(std::string_view folder) {
    if (folder.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string(kNulInPathMessage));
    }
    struct stat info {};
    // lstat, not stat, so a link in place of the folder is reported as a link instead of being
    // judged by its target.
    if (::lstat(std::string(folder).c_str(), &info) != 0) {
        return std::unexpected(system_error_text(errno));
    }
    if (S_ISLNK(info.st_mode)) return std::unexpected(std::string("the folder is a link"));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(std::string("not a folder"));
    if (info.st_uid != ::geteuid()) {
        return std::unexpected(std::string("the folder belongs to another user"));
    }
    // Write permission for group or others would let other users add or replace entries in the
    // folder.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return std::unexpected(std::string("the folder is writable by other users"));
    }
    return {};
}

std::expected<void, std::string> replace_own_file(std::string_view path,
                                                  std::string_view content) {
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string(kNulInPathMessage));
    }
    auto suffix = own_file_parts::temporary_suffix();
    if (!suffix) return std::unexpected(suffix.error());
    // The temporary file lies in the same folder as the target, since rename cannot move a file
    // across file systems.
    const std::string temporary = std::string(path) + *suffix;
    posix::Fd fd(::open(temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    if (!fd.valid()) return std::unexpected(system_error_text(errno));
    // errno is taken at once, before closing the descriptor can change it.
    int error = write_all(fd.get(), content) ? 0 : errno;
    fd.reset();
    // The rename happens only after everything was written and the descriptor let go, and it
    // replaces any file at path in one step.
    if (error == 0 && ::rename(temporary.c_str(), std::string(path).c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return std::unexpected(system_error_text(error));
    }
    return {};
}

}  // namespace vantrel::platform
