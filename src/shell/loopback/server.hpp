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
#include <set>
#include <string>
#include <utility>

#include "shell/assets.hpp"
#include "shell/invoke_channel.hpp"
#include "shell/loopback/guard.hpp"
#include "shell/loopback/request_log.hpp"

namespace vantrel::shell::loopback {

class PageStream;

// Bounds that keep any client, hostile or stuck, from holding the server.
struct ServerLimits {
    // A request head must be complete this soon after the server waits for it
    // (on a new connection, or on a kept one after its last answer).
    std::chrono::milliseconds head_timeout{5'000};
    std::chrono::milliseconds read_timeout{15'000};  // a request's body
    // One response. A page's stream has none: a page that does not read for a
    // while (its main thread busy, a slow machine) is waited for.
    std::chrono::milliseconds write_timeout{15'000};
    // Connections that have not shown the credential, at once. A new one beyond
    // this ends the oldest of them, so idle or trickling connections of other
    // programs cannot keep our page's connections out. A connection whose
    // request carries the valid start value is out of their number.
    std::size_t max_unproven_connections = 128;
    std::size_t max_pages = 8;  // pages at once, with or without their connection
    // A whole request head. Browsers send every cookie of 127.0.0.1 (set by
    // any server on any port, up to 180 of 4 KB each in Chromium) in one Cookie
    // field, which the server drops unread but must read past.
    std::size_t header_limit = 1024 * 1024;
    std::size_t max_fields = 100;                      // fields in one head
    std::size_t field_limit = 8 * 1024;                // the target, and every field but Cookie
    std::size_t max_queued_bytes = 16u * 1024 * 1024;  // events waiting for one page
    std::size_t max_unconfirmed_bytes = 64u * 1024 * 1024;  // kept for a page's return
    // How long a page whose connection has ended is kept for its return, and
    // how long no page may be connected before `on_pages_gone` runs (once no
    // long command runs either).
    std::chrono::milliseconds page_gone_grace{60'000};
    // How long after `start` the first page may take to open its stream.
    std::chrono::milliseconds first_page_wait{60'000};
    // How often the server looks again whether the long commands have ended.
    std::chrono::milliseconds long_work_poll{250};
    // Lines about single requests on standard error: at once, and then a second.
    std::size_t log_burst = 20;
    std::size_t log_per_second = 5;
};

// Why the server has no page left.
enum class PagesGone {
    no_first_page,  // no page came within the first-page wait
    closed,         // every page said it was leaving (its window closed, or it left)
    lost,           // a page's connection ended without that: its window may be open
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
    // True while a long command (a scan, a clean, a deletion, an online check)
    // runs; none counts as never.
    std::function<bool()> long_work_running;
    // Runs on the server's thread when no page is connected and no long command
    // runs: since `start` for the first page's wait, or since the last page's
    // connection ended for the grace time.
    std::function<void(PagesGone)> on_pages_gone;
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
    // Turns the connection into a page's stream: a new page's, or the one
    // of the page that the request names, coming back.
    boost::asio::awaitable<bool> open_stream(Exchange& exchange);
    void leave_pool(Connection& connection);
    void log(std::string_view line);

    struct Page {
        std::shared_ptr<PageStream> stream;
        std::unique_ptr<boost::asio::steady_timer> expiry;  // while it has no connection
        std::chrono::steady_clock::time_point lost_at{};
    };
    std::shared_ptr<PageStream> make_page(std::string id);
    void attach(Page& page, boost::asio::ip::tcp::socket socket, std::uint64_t seen);
    void connection_lost(const std::string& id);
    void page_left(const std::string& id);
    void drop_page(const std::string& id);
    bool any_connected() const;
    // A page as served: integrity on its scripts, the bridge first.
    std::string page_with_scripts(std::string_view html) const;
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
    std::map<std::string, Page> pages_;
    // Pages whose connection ended without their saying they were leaving,
    // since a page last opened its stream.
    std::set<std::string> lost_pages_;
    boost::asio::steady_timer pages_gone_timer_;
    RequestLog log_;
    boost::asio::steady_timer log_timer_;
    bool log_timer_armed_ = false;
};

}  // namespace vantrel::shell::loopback
