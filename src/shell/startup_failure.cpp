#include "shell/startup_failure.hpp"

#include <cstdlib>

#include "platform/env.hpp"
#include "support/console.hpp"

namespace vantrel::shell {

void fail_startup(const std::string& description) {
    support::print_err("error while running the Vantrel application: " + description);
    std::_Exit(1);
}

bool env_is(std::string_view name, std::string_view value) {
    auto read = platform::read_env(name);
    return read.state == platform::EnvState::text && read.text == value;
}

}  // namespace vantrel::shell
