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
#include <list>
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
    // A request head must be complete this soon after the server waits for it
    // (on a new connection, or on a kept one after its last answer).
    std::chrono::milliseconds head_timeout{5'000};
    std::chrono::milliseconds read_timeout{15'000};   // a request's body
    std::chrono::milliseconds write_timeout{15'000};  // one response, or one stream chunk
    // Connections that have not shown the credential, at once. A new one beyond
    // this ends the oldest of them, so idle or trickling connections of other
    // programs cannot keep our page's connections out.
    std::size_t max_unproven_connections = 128;
    std::size_t max_pages = 8;  // open streams at once
    // A whole request head. Browsers send every cookie of 127.0.0.1 (set by
    // any server on any port, up to 180 of 4 KB each in Chromium) in one Cookie
    // field, which the server drops unread but must read past.
    std::size_t header_limit = 1024 * 1024;
    std::size_t max_fields = 100;        // fields in one head
    std::size_t field_limit = 8 * 1024;  // the target, and every field but Cookie
    std::size_t max_queued_bytes = 256u * 1024 * 1024;  // unsent on one page's stream
    // How long the last page's stream may be gone before `on_pages_gone` runs.
    std::chrono::milliseconds page_gone_grace{5'000};
    // How long after `start` the first page may take to open its stream.
    std::chrono::milliseconds first_page_wait{60'000};
};

struct ServerSetup {
    const AssetMap* assets = nullptr;
    // The digests behind the integrity attributes of the page's scripts and
    // style sheets; an asset without one is named without.
    const AssetDigests* asset_digests = nullptr;
    InvokeHandler handler;
    std::string invoke_key;  // placed in the bridge, checked by the invoke channel
    std::string start_key;   // carried by the start address, good once
    std::string credential;  // handed to the first page, sent by its script
    std::string window_label = "main";
    ServerLimits limits{};
    // Runs on the server's thread when no page's stream is open, either since
    // `start` for the first page's wait, or since the last page's stream went
    // for the grace time.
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
    struct Connection;
    struct Exchange;  // one admitted request on a connection

    boost::asio::awaitable<void> accept_loop();
    // Reads each request's head, lets the guard decide, and hands what it
    // admits to the function of its route.
    boost::asio::awaitable<void> serve(std::shared_ptr<Connection> connection);
    // Each answers one admitted request; false when the connection ends with it.
    boost::asio::awaitable<bool> answer(Exchange& exchange);
    boost::asio::awaitable<bool> answer_start(Exchange& exchange);
    boost::asio::awaitable<bool> answer_script(Exchange& exchange, const std::string& script);
    boost::asio::awaitable<bool> answer_asset(Exchange& exchange);
    boost::asio::awaitable<bool> answer_invoke(Exchange& exchange);
    // Turns the connection into a new page's stream.
    boost::asio::awaitable<bool> open_stream(Exchange& exchange);
    void leave_pool(Connection& connection);
    // A page as served: integrity on its scripts, the bridge first.
    std::string page_with_scripts(std::string_view html) const;
    std::shared_ptr<PageStream> make_page(boost::asio::ip::tcp::socket socket, std::string id);
    void page_closed(const std::string& id);
    void end_when_no_page(std::chrono::milliseconds wait);

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    ServerSetup setup_;
    std::uint16_t port_;
    RequestGuard guard_;
    std::string bridge_;
    std::string bridge_integrity_;
    std::string channel_;
    std::list<Connection*> unproven_;  // oldest first
    bool had_page_ = false;
    bool stopped_ = false;
    std::map<std::string, std::shared_ptr<PageStream>> pages_;
    boost::asio::steady_timer pages_gone_timer_;
};

}  // namespace vantrel::shell::loopback
