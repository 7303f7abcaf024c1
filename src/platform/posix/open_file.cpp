/*
 * Opens files for reading in two ways: directly by path, or first as an O_PATH descriptor that can
 * be judged and then reopened through /proc/self/fd as the same file. Each open pairs the
 * descriptor with fstat of that descriptor, and errors are errno values.
 */
#include "platform/posix/open_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vantrel::platform::posix {

std::expected<OpenedFile, int> open_for_reading(std::string_view path) {
    // A C string ends at the first NUL, so such a path would name a shorter one.
    if (path.find('\0') != std::string_view::npos) return std::unexpected(EINVAL);
    const std::string owned(path);
    OpenedFile opened;
    opened.fd.reset(::open(owned.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!opened.fd.valid()) return std::unexpected(errno);
    // fstat on the descriptor, not the path, so info describes exactly what was opened even if the
    // path changes afterwards.
    if (::fstat(opened.fd.get(), &opened.info) != 0) return std::unexpected(errno);
    return opened;
}

std::expected<OpenedFile, int> find_file(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return std::unexpected(EINVAL);
    const std::string owned(path);
    OpenedFile found;
    found.fd.reset(::open(owned.c_str(), O_PATH | O_CLOEXEC));
    if (!found.fd.valid()) return std::unexpected(errno);
    if (::fstat(found.fd.get(), &found.info) != 0) return std::unexpected(errno);
    return found;
}

std::expected<OpenedFile, int> open_found_for_reading(const OpenedFile& found) {
    // The descriptor's entry names the file itself, not a path to it: what
    // the path names by now plays no part.
    auto opened = open_for_reading("/proc/self/fd/" + std::to_string(found.fd.get()));
    if (!opened) return opened;
    // Device and inode together identify a file, so a mismatch means the reopen reached something
    // else.
    if (opened->info.st_dev != found.info.st_dev || opened->info.st_ino != found.info.st_ino) {
        return std::unexpected(ESTALE);
    }
    return opened;
}

std::expected<std::size_t, int> read_some(int fd, void* buffer, std::size_t wanted) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, wanted);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return std::unexpected(errno);
    }
}

}  // namespace vantrel::platform::posix
