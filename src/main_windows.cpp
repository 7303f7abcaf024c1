// The Windows start-up routine: the whole life of the process. The window is
// the system browser's application window over the loopback shell.
#include <functional>
#include <string>

#include "app/dispatch.hpp"
#include "platform/windows/dll_search.hpp"
#include "shell/app_config.hpp"
#include "shell/assets.hpp"
#include "shell/loopback/loopback_shell.hpp"
#include "shell/startup_failure.hpp"
#include "shell/windows/browser_window.hpp"
#include "platform/console.hpp"
#include "platform/dotenv.hpp"

namespace {

vantrel::shell::loopback::WindowOpener browser_window() {
    return [](const std::string& start_address, const vantrel::shell::WindowConfig& window) {
        return vantrel::shell::windows::open_browser_window(start_address, window,
                                                            vantrel::shell::app_config.identifier);
    };
}

}  // namespace

int main() {
    using namespace vantrel;
    // Before anything loads a DLL that is not a Known DLL (winhttp.dll,
    // bcrypt.dll, mswsock.dll): a DLL of that name planted in the program's
    // folder is then never loaded.
    if (auto limited = platform::windows::limit_dll_search_to_system_folder(); !limited) {
        shell::fail_startup("the DLL search cannot be limited to the system folder: " +
                            limited.error());
    }
    platform::load_dotenv();
    platform::print_out("✓ Environment variables loaded from .env");

    auto loopback = shell::loopback::LoopbackShell::build(
        shell::app_config, &app::dispatch_command, shell::embedded_assets(),
        shell::embedded_asset_digests(),
        // VANTREL_AUTOMATION=1: no browser; the start address goes to standard
        // output for a test driver to open.
        shell::env_is("VANTREL_AUTOMATION", "1") ? shell::loopback::WindowOpener{}
                                                 : browser_window());
    if (!loopback) shell::fail_startup(loopback.error());
    if (auto window = (*loopback)->create_window(shell::main_window_config); !window) {
        shell::fail_startup(window.error());
    }
    (*loopback)->run();
}
