#pragma once

#include <string>
#include <string_view>

namespace vantrel::platform {

// The text a failed system call contributes to a message: the system's message
// for `code` with trailing white space removed, then " (os error <code>)".
// On POSIX the code is an errno value and the message is strerror's.
std::string system_error_text(int code);

// The text of an error that has no system code: a path holding a NUL character
// cannot be handed to the system at all.
inline constexpr std::string_view kNulInPathMessage = "file name contained an unexpected NUL byte";

}  // namespace vantrel::platform
