#pragma once

#include <string>
#include <string_view>

namespace vantrel::platform {

// The text a console line shows for `line`: each control character (C0, DEL,
// C1) and each line or paragraph separator written as "\uXXXX" (upper-case
// hex), so that text taken from the file system, such as a file name holding
// a line break or a terminal escape, stays inside its one line. Anything else
// is kept byte for byte, back-slashes of Windows paths included.
std::string console_line_text(std::string_view line);

}  // namespace vantrel::platform
