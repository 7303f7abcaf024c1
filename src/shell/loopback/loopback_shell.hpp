#pragma once

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_config.hpp"
#include "shell/assets.hpp"
#include "shell/invoke_channel.hpp"
#include "shell/loopback/server.hpp"

namespace vantrel::shell::loopback {

// The shell's data folder for the loopback form: LOCALAPPDATA\com.vantrel.app
// on Windows, the XDG data folder's com.vantrel.app elsewhere. Nothing when the
// environment names no such place.
std::optional<std::filesystem::path> data_folder(std::string_view identifier);

// The port remembered in `folder` from an earlier run, so the page keeps its
// origin (and with it its local storage); 0 when there is none, or when what
// is there is anything but a small regular file holding a port from 1024 to
// 65535 (a link is not followed and nothing is waited for).
std::uint16_t remembered_port(const std::filesystem::path& folder);
// Writes the port as a new file put in place of whatever the name held.
void remember_port(const std::filesystem::path& folder, std::uint16_t port);

// The port a remembered-port file's text names: digits and one optional line
// end, 1024 to 65535.
std::optional<std::uint16_t> port_from_text(std::string_view text);

// How long the program waits for its first page before it ends: 60 seconds,
// or fewer when the environment variable below holds a whole number of seconds
// from 1 to 60 (tests that expect no page use it).
inline constexpr std::string_view first_page_wait_variable = "VANTREL_FIRST_PAGE_SECONDS";
std::chrono::milliseconds first_page_wait();

// How long a page's connection may be gone before the page counts as gone, and
// the program ends when no page is left and no long command runs: 60 seconds
// (a reload after a renderer crash fits in it), or fewer when the environment
// variable below holds a whole number of seconds from 1 to 60 (tests use it).
inline constexpr std::string_view page_gone_wait_variable = "VANTREL_PAGE_GONE_SECONDS";
std::chrono::milliseconds page_gone_wait();

// What the user is told when the program ends while the window it opened may
// still be open; nothing when that window is surely closed.
std::optional<std::string> ending_message(PagesGone why, std::chrono::milliseconds wait);

// Opens the window that shows `start_address` (the browser's application
// window on Windows). Whether that window's process lives on does not matter:
// the program lives as long as its page is connected.
using WindowOpener = std::function<std::expected<void, std::string>(
    const std::string& start_address, const WindowConfig& config)>;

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
    // `asset_digests` gives the integrity attributes of the page's scripts.
    // Before it returns, the browser profile in the data folder is cleaned of
    // what another server on our port can have left there.
    static std::expected<std::unique_ptr<LoopbackShell>, std::string> build(
        const AppConfig& config, InvokeHandler handler, const AssetMap& assets,
        const AssetDigests& asset_digests, WindowOpener opener = {});

    // Starts serving and hands the start address to the opener, or prints it
    // on standard output.
    std::expected<void, std::string> create_window(const WindowConfig& config);

    // Runs the I/O on the main thread. Does not return: the process ends when
    // every page has been gone for page_gone_wait() and no long command runs,
    // or when no page has come within first_page_wait() of the start. When the
    // window it opened may still be open then, it says so (on Windows in a
    // message box) before it ends.
    [[noreturn]] void run();

  private:
    LoopbackShell() = default;

    boost::asio::io_context io_{1};
    std::shared_ptr<LoopbackServer> server_;
    WindowOpener opener_;
};

}  // namespace vantrel::shell::loopback
