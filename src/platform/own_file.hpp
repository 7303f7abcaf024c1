#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace vantrel::platform {

// A small file the program keeps for itself in its data folder (a remembered
// setting), read and written so that nothing else put at its path can take
// the program elsewhere or hold it.

// The content of the regular file at `path`, which is opened without following
// a link (on Windows, without following a reparse point) and without waiting: a
// link, a FIFO, a device or a folder there fails, as does a file larger than
// `max_bytes`, and a file that belongs to anyone but the user the process runs
// as (POSIX: its owner is the effective user; Windows: its owner is the
// process' user, or the default owner of what the process creates, which is
// the Administrators group for an elevated process). The error is the system
// error text or a short reason.
std::expected<std::string, std::string> read_own_file(std::string_view path,
                                                      std::size_t max_bytes);

// Whether `folder` may hold such files: on POSIX, a folder itself (not a
// link), owned by the effective user and writable by no group and no one else,
// so no other user can put a file of theirs at a name in it. Windows asks
// nothing more of the folder than its files' owner. The error is the reason.
std::expected<void, std::string> check_own_folder(std::string_view folder);

// Writes `content` to a new file beside `path` and renames it to `path`, so
// whatever was there (a file, or a link, which is replaced and never written
// through) gives way to it whole. The error is the system error text.
std::expected<void, std::string> replace_own_file(std::string_view path,
                                                  std::string_view content);

}  // namespace vantrel::platform
