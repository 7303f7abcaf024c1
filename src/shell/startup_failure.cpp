/*
 * Start-up failures go to standard error, then to show_startup_message, which returns once the
 * text has been seen; only then does _Exit end the process with status 1, running no destructors
 * or atexit handlers.
 */
#include "shell/startup_failure.hpp"

#include <cstdlib>

#include "platform/env.hpp"
#include "shell/startup_message.hpp"
#include "platform/console.hpp"

namespace vantrel::shell {

void end_startup(const std::string& text) {
    platform::print_err(text);
    show_startup_message(text);
    std::_Exit(1);
}

void fail_startup(const std::string& description) {
    end_startup("error while running the Vantrel application: " + description);
}

bool env_is(std::string_view name, std::string_view value) {
    auto read = platform::read_env(name);
    // A variable that is unset, or not readable as text, never matches, whatever value is asked
    // for.
    return read.state == platform::EnvState::text && read.text == value;
}

}  // namespace vantrel::shell
