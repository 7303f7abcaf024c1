#include "shell/loopback/loopback_shell.hpp"

#include <chrono>
#include <cstdlib>
#include <system_error>

#include "platform/console.hpp"
#include "platform/env.hpp"
#include "platform/own_file.hpp"
#include "platform/places.hpp"
#include "shell/invoke_key.hpp"
#include "shell/loopback/browser_profile.hpp"
#include "shell/loopback/server.hpp"
#include "shell/runtime.hpp"
#include "shell/startup_message.hpp"

namespace vantrel::shell::loopback {
namespace {

constexpr std::string_view port_file_name = "loopback-port";

std::optional<std::string> env_text(std::string_view name) {
    auto value = platform::read_env(name);
    if (value.state != platform::EnvState::text || value.text.empty()) return std::nullopt;
    return value.text;
}

[[noreturn]] void end_process() {
    std::_Exit(0);
}

}  // namespace

std::optional<std::filesystem::path> data_folder(std::string_view identifier) {
    // The same place the cleaner leaves alone, from the one function that names it.
    auto folder = platform::app_data_folder(identifier);
    if (!folder) return std::nullopt;
#if defined(_WIN32)
    // The text is UTF-8; a path made from a plain string would read it in the ANSI code page.
    return std::filesystem::path(std::u8string(folder->begin(), folder->end()));
#else
    return std::filesystem::path(*folder);  // bytes, as the system names it
#endif
}

std::string port_file(const std::filesystem::path& folder) {
    auto text = (folder / port_file_name).u8string();
    return std::string(text.begin(), text.end());
}

std::optional<std::uint16_t> port_from_text(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.ends_with('\r')) text.remove_suffix(1);
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port < 1024 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::uint16_t remembered_port(const std::filesystem::path& folder) {
    // Only our own small regular file counts: a link, a FIFO, a folder, a
    // large file or another user's file there (or a folder that another user
    // can write in) gives a fresh port rather than a wait or a detour.
    std::u8string folder_text = folder.u8string();
    if (!platform::check_own_folder(std::string(folder_text.begin(), folder_text.end()))) return 0;
    auto text = platform::read_own_file(port_file(folder), 16);
    if (!text) return 0;
    return port_from_text(*text).value_or(0);
}

void remember_port(const std::filesystem::path& folder, std::uint16_t port) {
    std::error_code ec;
    // A folder made here is the user's alone, as remembered_port requires.
    if (std::filesystem::create_directories(folder, ec)) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    }
    // A port not remembered only costs the next run its storage.
    (void)platform::replace_own_file(port_file(folder), std::to_string(port) + "\n");
}

// Seconds from 1 to 60 in the variable `name`, else 60.
std::chrono::milliseconds seconds_from(std::string_view name) {
    auto text = env_text(name);
    if (text && text->size() <= 2 && text->find_first_not_of("0123456789") == std::string::npos) {
        int seconds = std::stoi(*text);
        if (seconds >= 1 && seconds <= 60) return std::chrono::seconds(seconds);
    }
    return std::chrono::seconds(60);
}

std::chrono::milliseconds first_page_wait() {
    return seconds_from(first_page_wait_variable);
}

std::chrono::milliseconds page_gone_wait() {
    return seconds_from(page_gone_wait_variable);
}

std::optional<std::string> ending_message(PagesGone why, std::chrono::milliseconds wait) {
    const std::string seconds =
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
    switch (why) {
        case PagesGone::closed:
            return std::nullopt;
        case PagesGone::no_first_page:
            return "Vantrel has ended: its window did not connect within " + seconds +
                   " seconds of the start. Close the window and start Vantrel again.";
        case PagesGone::lost:
            return "Vantrel has ended: its window lost its connection and did not come back "
                   "within " +
                   seconds + " seconds. Close the window and start Vantrel again.";
    }
    return std::nullopt;
}

LoopbackShell::~LoopbackShell() = default;

std::expected<std::unique_ptr<LoopbackShell>, std::string> LoopbackShell::build(
    const AppConfig& config, InvokeHandler handler, const AssetMap& assets,
    const AssetDigests& asset_digests, WindowOpener opener) {
    std::unique_ptr<LoopbackShell> shell(new LoopbackShell());
    shell->opener_ = std::move(opener);
    ServerSetup setup;
    setup.assets = &assets;
    setup.asset_digests = &asset_digests;
    setup.handler = std::move(handler);
    setup.invoke_key = invoke_key_or_exit();
    setup.start_key = invoke_key_or_exit();
    setup.credential = invoke_key_or_exit();
    setup.limits.first_page_wait = first_page_wait();
    setup.limits.page_gone_grace = page_gone_wait();
    setup.long_work_running = [] { return running_long_work() > 0; };
    // Only a window the program opened itself is its user's to be told about.
    setup.on_pages_gone = [told = static_cast<bool>(shell->opener_),
                           limits = setup.limits](PagesGone why) {
        auto wait =
            why == PagesGone::no_first_page ? limits.first_page_wait : limits.page_gone_grace;
        if (auto text = ending_message(why, wait)) {
            platform::print_err(*text);
            if (told) show_startup_message(*text);
        }
        end_process();
    };

    auto folder = data_folder(config.identifier);
    std::uint16_t preferred = folder ? remembered_port(*folder) : 0;
    auto server = LoopbackServer::open(shell->io_, std::move(setup), preferred);
    if (!server) return std::unexpected(server.error());
    shell->server_ = std::move(*server);
    if (folder) remember_port(*folder, shell->server_->port());
    // Before any browser opens our address: what another server on our port
    // left in the profile goes.
    if (folder) clean_browser_profile_before_start(*folder / browser_profile_name);
    return shell;
}

std::expected<void, std::string> LoopbackShell::create_window(const WindowConfig& config) {
    server_->start();
    if (!opener_) {
        platform::print_out(server_->start_address());
        return {};
    }
    // The program lives as long as a page of its own is connected, not as long
    // as the browser process: a browser may hand the window to a process it
    // already runs, or start itself again, and end the one started at once.
    return opener_(server_->start_address(), config);
}

void LoopbackShell::run() {
    io_.run();
    end_process();
}

}  // namespace vantrel::shell::loopback
