#pragma once

#include <windows.h>

#include <expected>
#include <string_view>

#include "platform/windows/handle.hpp"

// Opening entries relative to an open folder and deleting them through their
// own handle: the clean walks' removals, which no link may redirect.
namespace vantrel::platform::windows {

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the entry `name` of the folder `folder` (NtCreateFile with the folder as
// RootDirectory), the entry itself and never a reparse point's target. `name`
// is one name; a separator in it would be resolved as a path, through the
// reparse points on the way, so callers check it first. `options` adds
// FILE_DIRECTORY_FILE or FILE_NON_DIRECTORY_FILE. The error is the Win32 code.
std::expected<Handle, DWORD> open_in_folder(HANDLE folder, std::wstring_view name,
                                            ACCESS_MASK access, DWORD share, ULONG options);

// As open_in_folder, but a link at `name` is followed to what it names (for a
// read of a link's target; never for a removal).
std::expected<Handle, DWORD> open_following_in_folder(HANDLE folder, std::wstring_view name,
                                                      ACCESS_MASK access, DWORD share,
                                                      ULONG options);

// A second handle to the very object `file` refers to, with other rights and
// sharing (a relative open with an empty name: no path is looked up again).
std::expected<Handle, DWORD> reopen(HANDLE file, ACCESS_MASK access, DWORD share, ULONG options);

// The attributes and reparse tag of an open entry.
std::expected<FILE_ATTRIBUTE_TAG_INFO, DWORD> attribute_tag(HANDLE file);

// Deletes the entry `file` refers to by setting its disposition: the extended
// form with POSIX semantics (the name goes at once, even while others hold the
// entry open with delete sharing), ignoring the read-only attribute when
// `ignore_read_only`. Where the system refuses the extended form (Wine does),
// the plain one; a read-only entry then has the attribute cleared through a
// second handle first and put back if the deletion still fails. `file` must
// have DELETE access. 0, or the Win32 code of the first refusal.
DWORD delete_through_handle(HANDLE file, bool ignore_read_only);

}  // namespace vantrel::platform::windows
