#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <string_view>

#include "platform/windows/handle.hpp"

namespace vantrel::platform::windows {

// A file on a disk opened for reading, links followed as any open follows them.
struct OpenedFile {
    Handle handle;
    std::uint64_t size = 0;
};

// Opens what `path` names for reading, with every kind of sharing so no other
// program is locked out. Only a file on a disk is accepted: a pipe, a console or
// another device would make a read wait or never end, so it is refused with
// ERROR_NOT_SUPPORTED once the open (which does not wait) tells its type; a
// folder cannot be opened this way and gives the open's own error. The error is
// the Win32 error code.
std::expected<OpenedFile, DWORD> open_disk_file_for_reading(std::string_view path);

// Reads up to `wanted` bytes at the file's position; the count read (0 at the
// end), or the Win32 error code.
std::expected<DWORD, DWORD> read_some(HANDLE file, void* buffer, DWORD wanted);

}  // namespace vantrel::platform::windows
