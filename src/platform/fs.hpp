#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vantrel::platform {

// What a folder listing or a metadata read says an entry is. A symbolic link
// (on Windows also a junction: any name-surrogate reparse point) is a link,
// whatever it points at; a folder is a folder that is not a link; everything
// else (regular files, devices, pipes, sockets) counts as a file.
enum class EntryKind : std::uint8_t { file, folder, link };

// A last-write time: whole seconds since 1970-01-01T00:00:00Z (negative before)
// and the nanoseconds within that second (0 to 999,999,999).
struct FileTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
};

struct Metadata {
    EntryKind kind = EntryKind::file;
    std::uint64_t size = 0;  // bytes; for folders and links what the system reports for them
    FileTime modified;
};

// Errors of these calls are whole texts: "<system message> (os error N)", or
// kNulInPathMessage for a path that holds a NUL character. No call opens a file
// for reading, so devices and pipes never block them.

// Metadata of what `path` names, links followed (a link to a file gives the
// file's size).
std::expected<Metadata, std::string> metadata(std::string_view path);

// Metadata of `path` itself: a link is reported as a link.
std::expected<Metadata, std::string> symlink_metadata(std::string_view path);

// Removes `path` as a file: a link to a file is removed itself, never its
// target; a folder, and a link to a folder (a folder entry on Windows), is never
// removed: that is an error, on POSIX EISDIR's text.
//
// Windows refuses to delete a read-only file with "access denied"; there the
// removal makes a second attempt that opens the path itself (not a link's
// target, never a folder) for deletion and deletes it ignoring the read-only
// attribute, and reports the first attempt's error when both fail. POSIX has no
// such refusal (unlink asks nothing of the file's own mode), so the POSIX
// backend makes one attempt.
//
// The system resolves every folder of `path`, links and junctions included: a
// path that someone else may change while it is removed goes through
// remove_file_beneath (remove_beneath.hpp) instead.
std::expected<void, std::string> remove_file(std::string_view path);

// Removes `path` when it is an empty folder (never through a link).
std::expected<void, std::string> remove_empty_folder(std::string_view path);

}  // namespace vantrel::platform
