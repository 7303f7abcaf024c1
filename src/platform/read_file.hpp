#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/sys_error.hpp"

namespace vantrel::platform {

// Reads the whole content of what `path` names (links followed) into one
// buffer. The open never blocks: a FIFO without a writer reads as empty, and
// one whose writer has nothing ready fails with the system's "try again" text.
//
// At most `max_bytes` are ever held: a file whose size is already larger when
// it is opened fails before a byte is read, and one that grows past it (or a
// device without end) fails once one byte more has arrived. That failure's text
// is kFileTooLargeMessage followed by the limit and " bytes".
//
// Other errors are the system error text ("<message> (os error N)"), for
// example a folder's "Is a directory (os error 21)", or kNulInPathMessage.
std::expected<std::string, std::string> read_whole_file(std::string_view path,
                                                        std::uint64_t max_bytes);

inline constexpr std::string_view kFileTooLargeMessage =
    "the file is too large to hold in memory: the limit is ";

}  // namespace vantrel::platform
