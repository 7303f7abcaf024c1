#pragma once

#include <span>
#include <string>
#include <string_view>

// The command line that hands a list of arguments to a Windows program. Windows
// passes one string; the program's C runtime splits it again at blanks and tabs,
// where double quotes group and back-slashes escape a double quote. Pure text
// work, so it is tested on every platform.
namespace vantrel::platform {

// One argument as the runtime will read it back: enclosed in double quotes when
// it is empty or holds a blank or a tab; each double quote escaped with a
// back-slash, and the back-slashes right before a double quote (or before the
// closing quote) doubled. Other back-slashes stay as they are.
std::string quote_windows_argument(std::string_view argument);

// The whole command line: the program path in double quotes (the runtime reads
// the first word without back-slash escapes), then each argument quoted, all
// separated by one blank.
std::string windows_command_line(std::string_view program, std::span<const std::string> args);

}  // namespace vantrel::platform
