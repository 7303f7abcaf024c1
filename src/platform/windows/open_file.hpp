#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

#include "platform/windows/handle.hpp"

namespace vantrel::platform::windows {

// Attribute bits of files whose data is not (all) on the disk: an offline
// file, and the placeholders of cloud storage (OneDrive and the like), which
// are fetched when opened or when their data is read. The two recall bits are
// newer than some SDK headers.
inline constexpr DWORD kRecallOnOpen = 0x00040000;        // FILE_ATTRIBUTE_RECALL_ON_OPEN
inline constexpr DWORD kRecallOnDataAccess = 0x00400000;  // FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS

// True when `attributes` say that reading the file would first fetch its data
// from elsewhere (a download that can take long, or fail, or cost the user).
constexpr bool data_is_elsewhere(DWORD attributes) {
    return (attributes & (FILE_ATTRIBUTE_OFFLINE | kRecallOnOpen | kRecallOnDataAccess)) != 0;
}

// What to do with a file whose data is elsewhere.
enum class DataElsewhere {
    fetch,   // open and read it like any file
    refuse,  // ERROR_NOT_SUPPORTED, from its attributes before it is opened
};

// A file on a disk opened for reading, links followed as any open follows them.
struct OpenedFile {
    Handle handle;
    std::uint64_t size = 0;
};

// Opens what `path` names for reading, with every kind of sharing so no other
// program is locked out. Only a file on a disk is accepted: a pipe, a console or
// another device would make a read wait or never end, so it is refused with
// ERROR_NOT_SUPPORTED. The path is opened first as itself (a link not
// followed) with no right to read, and judged on that handle: its type, a
// folder (ERROR_ACCESS_DENIED), data elsewhere; a plain file is then read
// through a second handle of that same file, never the path again, so what is
// read is what was judged. A link (any reparse point) is followed after that
// by one open of the path, judged the same way on the handle it gives before
// anything is read. With DataElsewhere::refuse, a file whose data is
// elsewhere is refused with ERROR_NOT_SUPPORTED, also by the attributes of the
// path before anything is opened. `before_read` (tests) runs once the first
// handle has been judged. The error is the Win32 error code.
std::expected<OpenedFile, DWORD> open_disk_file_for_reading(
    std::string_view path, DataElsewhere elsewhere = DataElsewhere::fetch,
    const std::function<void()>& before_read = {});

// Reads up to `wanted` bytes at the file's position; the count read (0 at the
// end), or the Win32 error code.
std::expected<DWORD, DWORD> read_some(HANDLE file, void* buffer, DWORD wanted);

}  // namespace vantrel::platform::windows
