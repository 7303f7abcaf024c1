#pragma once

#include <boost/asio/io_context.hpp>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/app_config.hpp"
#include "shell/assets.hpp"
#include "shell/invoke_channel.hpp"

namespace vantrel::shell::loopback {

class LoopbackServer;

// The shell's data folder for the loopback form: LOCALAPPDATA\com.vantrel.app
// on Windows, the XDG data folder's com.vantrel.app elsewhere. Nothing when the
// environment names no such place.
std::optional<std::filesystem::path> data_folder(std::string_view identifier);

// The port remembered in `folder` from an earlier run, so the page keeps its
// origin (and with it its local storage); 0 when there is none.
std::uint16_t remembered_port(const std::filesystem::path& folder);
void remember_port(const std::filesystem::path& folder, std::uint16_t port);

// Opens the window that shows `start_address` (the browser's application
// window on Windows). `window_gone` may run on any thread, once the window has
// ended.
using WindowOpener = std::function<std::expected<void, std::string>(
    const std::string& start_address, const WindowConfig& config,
    std::function<void()> window_gone)>;

// The desktop shell as a loopback server that a browser window shows: the page,
// the commands and the contract are those of the built-in web view. The I/O
// runs on the main thread, which calls the invoke handler.
class LoopbackShell {
  public:
    LoopbackShell(const LoopbackShell&) = delete;
    LoopbackShell& operator=(const LoopbackShell&) = delete;
    ~LoopbackShell();

    // Creates the per-run keys (a failure ends the process) and listens on
    // 127.0.0.1, on the port of the last run when it is free.
    // Without an opener, the start address is printed for whoever opens it
    // (a test driver under VANTREL_AUTOMATION=1, or a developer).
    static std::expected<std::unique_ptr<LoopbackShell>, std::string> build(
        const AppConfig& config, InvokeHandler handler, const AssetMap& assets,
        WindowOpener opener = {});

    // Starts serving and hands the start address to the opener, or prints it
    // on standard output. The process ends when the opened window ends.
    std::expected<void, std::string> create_window(const WindowConfig& config);

    // Runs the I/O on the main thread. Does not return: the process ends when
    // every page has been gone for a few seconds.
    [[noreturn]] void run();

  private:
    LoopbackShell() = default;

    boost::asio::io_context io_{1};
    std::shared_ptr<LoopbackServer> server_;
    WindowOpener opener_;
};

}  // namespace vantrel::shell::loopback
