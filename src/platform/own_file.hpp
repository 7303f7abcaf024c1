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
// `max_bytes`. The error is the system error text or a short reason.
std::expected<std::string, std::string> read_own_file(std::string_view path,
                                                      std::size_t max_bytes);

// Writes `content` to a new file beside `path` and renames it to `path`, so
// whatever was there (a file, or a link, which is replaced and never written
// through) gives way to it whole. The error is the system error text.
std::expected<void, std::string> replace_own_file(std::string_view path,
                                                  std::string_view content);

}  // namespace vantrel::platform
