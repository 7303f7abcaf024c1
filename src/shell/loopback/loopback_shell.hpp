#pragma once

#include <boost/asio/io_context.hpp>
#include <expected>
#include <filesystem>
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
    static std::expected<std::unique_ptr<LoopbackShell>, std::string> build(const AppConfig& config,
                                                                            InvokeHandler handler,
                                                                            const AssetMap& assets);

    // Starts serving and hands the start address to the window: under
    // VANTREL_AUTOMATION=1 (and, for development, on every system without a
    // browser launcher yet) it is printed on standard output.
    std::expected<void, std::string> create_window(const WindowConfig& config);

    // Runs the I/O on the main thread. Does not return: the process ends when
    // every page has been gone for a few seconds.
    [[noreturn]] void run();

  private:
    LoopbackShell() = default;

    boost::asio::io_context io_{1};
    std::shared_ptr<LoopbackServer> server_;
};

}  // namespace vantrel::shell::loopback
