/*
 * Opens a regular file for positioned reads: the descriptor and the size seen at open go into a
 * RegularFile, and read_at reads at a given offset with pread.
 */
#include "platform/read_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/open_file.hpp"

namespace vantrel::platform {

std::expected<RegularFile, std::string> RegularFile::open_native(std::string_view path) {
    // O_NONBLOCK: a FIFO without a writer opens at once, and is refused below.
    auto file = posix::open_for_reading(path);
    if (!file) return std::unexpected(system_error_text(file.error()));
    const mode_t mode = file->info.st_mode;
    // Directories and other non-regular files are refused with distinct codes, so the message says
    // which.
    if (S_ISDIR(mode)) return std::unexpected(system_error_text(EISDIR));
    if (!S_ISREG(mode)) return std::unexpected(system_error_text(ENOTSUP));
    const auto size = static_cast<std::uint64_t>(file->info.st_size);
    // release hands ownership of the descriptor to the RegularFile.
    return RegularFile(file->fd.release(), size);
}

void RegularFile::close_native(Native native) { ::close(static_cast<int>(native)); }

std::expected<std::size_t, std::string> RegularFile::read_at(std::uint64_t offset,
                                                             std::span<char> out) const {
    for (;;) {
        // pread leaves the descriptor's file offset alone, so reads at different offsets do not
        // depend on each other.
        const ssize_t got = ::pread(static_cast<int>(native_), out.data(), out.size(),
                                    static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return std::unexpected(system_error_text(errno));
    }
}

}  // namespace vantrel::platform
