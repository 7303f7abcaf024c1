#include "shell/loopback/loopback_shell.hpp"

#include <boost/asio/post.hpp>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/env.hpp"
#include "shell/invoke_key.hpp"
#include "shell/loopback/server.hpp"
#include "support/console.hpp"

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
#if defined(_WIN32)
    auto base = env_text("LOCALAPPDATA");
    if (!base) return std::nullopt;
    // The text is UTF-8; a path made from a plain string would read it in the ANSI code page.
    return std::filesystem::path(std::u8string(base->begin(), base->end())) / identifier;
#else
    if (auto xdg = env_text("XDG_DATA_HOME"); xdg && xdg->starts_with('/')) {
        return std::filesystem::path(*xdg) / identifier;
    }
    auto home = env_text("HOME");
    if (!home) return std::nullopt;
    return std::filesystem::path(*home) / ".local" / "share" / identifier;
#endif
}

std::uint16_t remembered_port(const std::filesystem::path& folder) {
    std::ifstream in(folder / port_file_name);
    long port = 0;
    if (!(in >> port) || port < 1024 || port > 65535) return 0;
    return static_cast<std::uint16_t>(port);
}

void remember_port(const std::filesystem::path& folder, std::uint16_t port) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::ofstream out(folder / port_file_name, std::ios::trunc);
    out << port << '\n';  // a port not remembered only costs the next run its storage
}

LoopbackShell::~LoopbackShell() = default;

std::expected<std::unique_ptr<LoopbackShell>, std::string> LoopbackShell::build(
    const AppConfig& config, InvokeHandler handler, const AssetMap& assets, WindowOpener opener) {
    std::unique_ptr<LoopbackShell> shell(new LoopbackShell());
    shell->opener_ = std::move(opener);
    ServerSetup setup;
    setup.assets = &assets;
    setup.handler = std::move(handler);
    setup.invoke_key = invoke_key_or_exit();
    setup.cookie_key = invoke_key_or_exit();
    setup.on_pages_gone = [] { end_process(); };

    auto folder = data_folder(config.identifier);
    std::uint16_t preferred = folder ? remembered_port(*folder) : 0;
    auto server = LoopbackServer::open(shell->io_, std::move(setup), preferred);
    if (!server) return std::unexpected(server.error());
    shell->server_ = std::move(*server);
    if (folder) remember_port(*folder, shell->server_->port());
    return shell;
}

std::expected<void, std::string> LoopbackShell::create_window(const WindowConfig& config) {
    server_->start();
    if (!opener_) {
        support::print_out(server_->start_address());
        return {};
    }
    return opener_(server_->start_address(), config,
                   [this] { boost::asio::post(io_, [] { end_process(); }); });
}

void LoopbackShell::run() {
    io_.run();
    end_process();
}

}  // namespace vantrel::shell::loopback
