#pragma once

#include <string_view>

namespace vantrel::shell {

// Shows the text of a start-up failure to the user, and returns once it has
// been seen. Windows: a message box (what a program without a console has to
// show it). POSIX: nothing; the text on standard error is what a start from a
// terminal or a desktop file's log shows.
void show_startup_message(std::string_view text);

}  // namespace vantrel::shell
