#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <string_view>

#include "platform/posix/handle.hpp"

namespace vantrel::platform::posix {

// What `path` names, opened for reading, links followed, with what fstat says
// of the opened file itself.
struct OpenedFile {
    Fd fd;
    struct stat info {};
};

// Opens `path` for reading without waiting: a FIFO with no writer or a device
// opens at once (O_NONBLOCK), never becomes the controlling terminal, and is
// closed on exec. The caller decides from `info` what it accepts. The error is
// the errno value (EINVAL for a path holding NUL, which no call can take).
std::expected<OpenedFile, int> open_for_reading(std::string_view path);

// Finds what `path` names (links followed) without opening its content: an
// O_PATH descriptor, which no pipe, device or socket notices, with what fstat
// says of it. The caller judges `info` before anything is opened for reading.
std::expected<OpenedFile, int> find_file(std::string_view path);

// Opens the very file `found` refers to for reading, as open_for_reading
// opens, without looking up any path again (through /proc/self/fd), and
// checks that it is the same device and inode (ESTALE otherwise).
std::expected<OpenedFile, int> open_found_for_reading(const OpenedFile& found);

// Reads up to `wanted` bytes, retrying interrupted reads: the count read (0 at
// the end), or the errno value.
std::expected<std::size_t, int> read_some(int fd, void* buffer, std::size_t wanted);

}  // namespace vantrel::platform::posix
