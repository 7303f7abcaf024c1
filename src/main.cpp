// The start-up routine: the whole life of the process.
#include <cstdlib>
#include <string>

#include "app/dispatch.hpp"
#include "shell/app_config.hpp"
#include "shell/gtk/app_shell.hpp"
#include "support/console.hpp"
#include "support/dotenv.hpp"

namespace {

[[noreturn]] void fail(const std::string& description) {
    vantrel::support::print_err("error while running the Vantrel application: " + description);
    std::_Exit(1);
}

}  // namespace

int main() {
    using namespace vantrel;
    support::load_dotenv();
    support::print_out("✓ Environment variables loaded from .env");

    auto shell = shell::gtk::AppShell::build(shell::app_config, &app::invoke_handler_shim);
    if (!shell) fail(shell.error());
    if (auto window = (*shell)->create_window(shell::main_window_config); !window) {
        fail(window.error());
    }
    (*shell)->run();
}
