#pragma once

// clang-format off
// Boost 1.74's awaitable uses std::exchange without including its header.
#include <utility>
#include <boost/asio/awaitable.hpp>
// clang-format on
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "shell/assets.hpp"
#include "shell/invoke_channel.hpp"
#include "shell/loopback/guard.hpp"

namespace vantrel::shell::loopback {

class PageStream;

// Bounds that keep any client, hostile or stuck, from holding the server.
struct ServerLimits {
    std::chrono::milliseconds read_timeout{15'000};   // a request head, then its body
    std::chrono::milliseconds write_timeout{15'000};  // one response, or one stream chunk
    std::size_t max_connections = 128;
    std::size_t max_pages = 8;  // open streams at once
    std::size_t header_limit = 16 * 1024;
    std::size_t max_queued_bytes = 256u * 1024 * 1024;  // unsent on one page's stream
    // How long the last page's stream may be gone before `on_pages_gone` runs.
    std::chrono::milliseconds page_gone_grace{5'000};
};

struct ServerSetup {
    const AssetMap* assets = nullptr;
    InvokeHandler handler;
    std::string invoke_key;  // placed in the page script, checked by the invoke channel
    std::string cookie_key;  // carried by the start address, exchanged for the key cookie
    std::string window_label = "main";
    ServerLimits limits{};
    // Runs on the server's thread when a page had been open and every page's
    // stream has been gone for the grace time.
    std::function<void()> on_pages_gone;
};

// The loopback HTTP server of the shell: the embedded assets, the page script
// and the invoke channel on 127.0.0.1, behind the request guard. Everything it
// does runs on the thread that runs its I/O context (the main thread in the
// program), and no request can hold that thread: all I/O is asynchronous, with
// time-outs and size limits.
class LoopbackServer : public std::enable_shared_from_this<LoopbackServer> {
  public:
    // Listens on 127.0.0.1:`preferred_port`, or on a port the system picks when
    // that is 0 or taken.
    static std::expected<std::shared_ptr<LoopbackServer>, std::string> open(
        boost::asio::io_context& io, ServerSetup setup, std::uint16_t preferred_port);

    std::uint16_t port() const { return port_; }
    const std::string& origin() const { return guard_.origin(); }
    std::string start_address() const { return guard_.start_address(); }

    // Starts accepting connections.
    void start();
    // Stops accepting and ends every page's stream.
    void stop();

    LoopbackServer(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor acceptor,
                   ServerSetup setup, std::uint16_t port);

  private:
    boost::asio::awaitable<void> accept_loop();
    boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket);
    std::shared_ptr<PageStream> make_page(boost::asio::ip::tcp::socket socket, std::string id);
    void page_closed(const std::string& id);

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    ServerSetup setup_;
    std::uint16_t port_;
    RequestGuard guard_;
    std::string bridge_;
    std::size_t connections_ = 0;
    bool had_page_ = false;
    bool stopped_ = false;
    std::map<std::string, std::shared_ptr<PageStream>> pages_;
    boost::asio::steady_timer pages_gone_timer_;
};

}  // namespace vantrel::shell::loopback
