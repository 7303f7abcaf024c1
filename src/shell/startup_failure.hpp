#pragma once

#include <string>
#include <string_view>

namespace vantrel::shell {

// Ends start-up: `text` on standard error and, on Windows, in a message box as
// well (a program started from the desktop or a shortcut has no standard error
// anyone sees); then the process ends at once, without clean-up.
[[noreturn]] void end_startup(const std::string& text);

// Ends start-up when the shell or its window cannot be made: the start-up
// failure text and `description`, as `end_startup` shows them.
[[noreturn]] void fail_startup(const std::string& description);

// True when the environment variable `name` holds exactly `value`.
bool env_is(std::string_view name, std::string_view value);

}  // namespace vantrel::shell
