#pragma once

#include <array>
#include <string_view>

#include "shell/window.hpp"

namespace vantrel::app {

// The invoke handler: matches the name exactly against the command table, in
// table order, and starts that command as a detached task; a name that matches
// none is rejected at once with "command <name> not found".
void dispatch_command(shell::InvokeCall call);

// The 21 command names in the order the dispatcher compares them.
extern const std::array<std::string_view, 21> command_names;

}  // namespace vantrel::app
