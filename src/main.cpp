// The start-up routine: the whole life of the process.
#include <string>

#include "app/dispatch.hpp"
#include "shell/app_config.hpp"
#include "shell/assets.hpp"
#include "shell/gtk/app_shell.hpp"
#include "shell/loopback/loopback_shell.hpp"
#include "shell/startup_failure.hpp"
#include "platform/console.hpp"
#include "platform/dotenv.hpp"

namespace {

template <class Shell>
[[noreturn]] void run_shell(std::expected<std::unique_ptr<Shell>, std::string> shell) {
    if (!shell) vantrel::shell::fail_startup(shell.error());
    if (auto window = (*shell)->create_window(vantrel::shell::main_window_config); !window) {
        vantrel::shell::fail_startup(window.error());
    }
    (*shell)->run();
}

}  // namespace

int main() {
    using namespace vantrel;
    platform::load_dotenv();
    platform::print_out("✓ Environment variables loaded from .env");

    // VANTREL_SHELL=loopback selects the loopback shell (the form Windows uses),
    // for development and tests on this system.
    if (shell::env_is("VANTREL_SHELL", "loopback")) {
        run_shell(shell::loopback::LoopbackShell::build(shell::app_config, &app::dispatch_command,
                                                        shell::embedded_assets(),
                                                        shell::embedded_asset_digests()));
    }
    run_shell(shell::gtk::AppShell::build(shell::app_config, &app::dispatch_command));
}
