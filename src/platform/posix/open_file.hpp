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

// Reads up to `wanted` bytes, retrying interrupted reads: the count read (0 at
// the end), or the errno value.
std::expected<std::size_t, int> read_some(int fd, void* buffer, std::size_t wanted);

}  // namespace vantrel::platform::posix
