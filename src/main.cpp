// The start-up routine: the whole life of the process.
#include <cstdlib>
#include <string>

#include "app/dispatch.hpp"
#include "platform/env.hpp"
#include "shell/app_config.hpp"
#include "shell/assets.hpp"
#include "shell/gtk/app_shell.hpp"
#include "shell/loopback/loopback_shell.hpp"
#include "support/console.hpp"
#include "support/dotenv.hpp"

namespace {

[[noreturn]] void fail(const std::string& description) {
    vantrel::support::print_err("error while running the Vantrel application: " + description);
    std::_Exit(1);
}

// VANTREL_SHELL=loopback selects the loopback shell (the form Windows uses), for
// development and tests on this system.
bool loopback_requested() {
    auto value = vantrel::platform::read_env("VANTREL_SHELL");
    return value.state == vantrel::platform::EnvState::text && value.text == "loopback";
}

template <class Shell>
[[noreturn]] void run_shell(std::expected<std::unique_ptr<Shell>, std::string> shell) {
    if (!shell) fail(shell.error());
    if (auto window = (*shell)->create_window(vantrel::shell::main_window_config); !window) {
        fail(window.error());
    }
    (*shell)->run();
}

}  // namespace

int main() {
    using namespace vantrel;
    support::load_dotenv();
    support::print_out("✓ Environment variables loaded from .env");

    if (loopback_requested()) {
        run_shell(shell::loopback::LoopbackShell::build(
            shell::app_config, &app::invoke_handler_shim, shell::embedded_assets()));
    }
    run_shell(shell::gtk::AppShell::build(shell::app_config, &app::invoke_handler_shim));
}
