#include "shell/loopback/server.hpp"

#include "shell/asset_decode.hpp"

// GCC 12 takes Asio's recycled coroutine frames for a new/delete mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <optional>
#include <utility>

#include "platform/console.hpp"
#include "shell/invoke_key.hpp"
#include "shell/log_text.hpp"
#include "shell/loopback/bridge_script.hpp"
#include "shell/loopback/page_integrity.hpp"
#include "shell/loopback/page_stream.hpp"

namespace vantrel::shell::loopback {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t stream_request_limit = 4 * 1024;
constexpr std::string_view page_header = "X-Vantrel-Page";

using Request = http::request<http::string_body>;

template <class Name>
std::vector<std::string_view> fields(const Request& request, Name name) {
    std::vector<std::string_view> out;
    auto [first, last] = request.equal_range(name);
    for (auto it = first; it != last; ++it) out.push_back(it->value());
    return out;
}

RequestHead head_of(const Request& request) {
    return RequestHead{
        request.method_string(),
        request.target(),
        fields(request, http::field::host),
        fields(request, http::field::origin),
        fields(request, credential_field),
        request[http::field::content_type],
        fields(request, "Sec-Fetch-Mode"),
        fields(request, "Sec-Fetch-Dest"),
    };
}

// A request parser that never keeps a Cookie field: the server asks for no
// cookie, so whatever other servers of 127.0.0.1 set for it is read past and
// dropped, however large. Every other field is held to the field limits, and
// every field counts toward their number; a head beyond them fails as one
// over the head limit.
class RequestParser : public http::request_parser<http::string_body> {
  public:
    explicit RequestParser(const ServerLimits& limits) : limits_(limits) {
        header_limit(static_cast<std::uint32_t>(limits.header_limit));
        body_limit(max_message_bytes);  // a call message; the stream's request takes less
    }

  private:
    void on_field_impl(http::field name, beast::string_view name_string, beast::string_view value,
                       boost::system::error_code& ec) override {
        if (++fields_ > limits_.max_fields) {
            ec = http::error::header_limit;
            return;
        }
        if (name == http::field::cookie) return;
        if (name_string.size() + value.size() > limits_.field_limit) {
            ec = http::error::header_limit;
            return;
        }
        get().insert(name, name_string, value);
    }

    const ServerLimits& limits_;
    std::size_t fields_ = 0;
};

// A request path as a diagnostic line shows it: quoted, without its query
// (the start address carries the key there) and cut to a sensible length.
std::string shown_path(std::string_view target) {
    return quoted_for_log(target.substr(0, target.find('?')));
}

template <class Response>
void set_common_fields(Response& response) {
    response.set(http::field::server, "vantrel");
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    // No other page may frame ours or keep a handle on its window.
    response.set("Content-Security-Policy", "frame-ancestors 'none'");
    response.set("X-Frame-Options", "DENY");
    response.set("Cross-Origin-Opener-Policy", "same-origin");
}

http::response<http::string_body> text_response(http::status status, const Request& request,
                                                std::string_view content_type, std::string body) {
    http::response<http::string_body> response{status, request.version()};
    set_common_fields(response);
    response.set(http::field::content_type, content_type);
    response.keep_alive(request.keep_alive());
    response.body() = std::move(body);
    response.prepare_payload();
    if (request.method() == http::verb::head) response.body().clear();  // the length stays
    return response;
}

http::response<http::string_body> plain(http::status status, const Request& request,
                                        std::string text) {
    return text_response(status, request, "text/plain", std::move(text));
}

// An answer after which the connection ends.
http::response<http::string_body> closing(http::status status, const Request& request,
                                          std::string text,
                                          std::string_view content_type = "text/plain") {
    auto response = text_response(status, request, content_type, std::move(text));
    response.keep_alive(false);
    return response;
}

template <class Response>
asio::awaitable<bool> write_response(beast::tcp_stream& stream, Response response,
                                     std::chrono::milliseconds timeout) {
    boost::system::error_code ec;
    stream.expires_after(timeout);
    co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
}

// Reads the next request head; false when the connection ends there: closed,
// timed out, or refused for a head over the limits.
asio::awaitable<bool> read_head(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                RequestParser& parser, const ServerLimits& limits,
                                const std::function<void(std::string_view)>& log) {
    boost::system::error_code ec;
    stream.expires_after(limits.head_timeout);
    co_await http::async_read_header(stream, buffer, parser,
                                     asio::redirect_error(asio::use_awaitable, ec));
    if (ec != http::error::header_limit) co_return !ec;
    log("refused a loopback request: its head is over the server's limits (size, "
        "number of fields or a field's size)");
    http::response<http::string_body> refusal{http::status::request_header_fields_too_large, 11};
    set_common_fields(refusal);
    refusal.set(http::field::content_type, "text/plain");
    refusal.keep_alive(false);
    refusal.body() = "request head too large";
    refusal.prepare_payload();
    co_await write_response(stream, std::move(refusal), limits.write_timeout);
    co_return false;
}

// The whole number `name` holds in a query, if it holds exactly one.
std::optional<std::uint64_t> number_in(std::string_view query, std::string_view name) {
    auto values = query_values(query, name);
    if (values.size() != 1 || values[0].empty() || values[0].size() > 19) return std::nullopt;
    std::uint64_t number = 0;
    for (char c : values[0]) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return number;
}

struct Refusal {
    http::status status;
    std::string text;    // the answer's body
    std::string reason;  // for the diagnostic line
    std::string_view content_type = "text/plain";
};

// Whether a request whose head has been read may be served, and on which route.
std::expected<Admitted, Refusal> admit(RequestGuard& guard, const ServerLimits& limits,
                                       const Request& request) {
    if (request.target().size() > limits.field_limit) {
        return std::unexpected(Refusal{http::status::request_header_fields_too_large,
                                       "request head too large", "the target is too long"});
    }
    auto admitted = guard.check(head_of(request));
    if (!admitted) {
        // The start address is what a window reopened after its run, or a
        // restored tab, comes back to: it is told so in a sentence.
        if (request.target().substr(0, request.target().find('?')) == start_path) {
            return std::unexpected(Refusal{http::status::forbidden, refused_start_page(),
                                           admitted.error(), "text/html; charset=utf-8"});
        }
        return std::unexpected(Refusal{http::status::forbidden, "forbidden", admitted.error()});
    }
    return std::move(*admitted);
}

// Reads the body of a route that takes one; false when the connection ends there.
asio::awaitable<bool> read_body(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                RequestParser& parser, Route route, const ServerLimits& limits) {
    if (route != Route::stream && route != Route::invoke) co_return true;
    if (route == Route::stream) parser.body_limit(stream_request_limit);
    boost::system::error_code ec;
    stream.expires_after(limits.read_timeout);
    co_await http::async_read(stream, buffer, parser,
                              asio::redirect_error(asio::use_awaitable, ec));
    if (ec == http::error::body_limit) {
        co_await write_response(stream,
                                closing(http::status::payload_too_large, parser.get(), "too large"),
                                limits.write_timeout);
        co_return false;
    }
    co_return !ec;
}

}  // namespace

LoopbackServer::LoopbackServer(asio::io_context& io, tcp::acceptor acceptor, ServerSetup setup,
                               std::uint16_t port)
    : io_(io),
      acceptor_(std::move(acceptor)),
      setup_(std::move(setup)),
      port_(port),
      guard_(setup_.start_key, setup_.credential, port),
      bridge_(bridge_script(guard_.host())),
      bridge_integrity_(integrity_of(bridge_)),
      channel_(channel_script(setup_.invoke_key, setup_.credential, guard_.host())),
      pages_gone_timer_(io),
      log_(setup_.limits.log_burst, setup_.limits.log_per_second),
      log_timer_(io) {}

std::expected<std::shared_ptr<LoopbackServer>, std::string> LoopbackServer::open(
    asio::io_context& io, ServerSetup setup, std::uint16_t preferred_port) {
    auto bind = [&](std::uint16_t port) -> std::expected<tcp::acceptor, std::string> {
        boost::system::error_code ec;
        tcp::acceptor acceptor(io);
        tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
        acceptor.open(endpoint.protocol(), ec);
#if defined(_WIN32)
        // Windows lets another socket bind a port taken with SO_REUSEADDR: claim it alone.
        if (!ec) {
            acceptor.set_option(
                asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
        }
#else
        // Elsewhere the option only lets a new run take its port back while old
        // connections linger; it never admits a second listener.
        if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
        if (!ec) acceptor.bind(endpoint, ec);
        if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) return std::unexpected(ec.message());
        return acceptor;
    };
    auto acceptor = preferred_port != 0 ? bind(preferred_port) : std::unexpected(std::string());
    if (!acceptor) acceptor = bind(0);
    if (!acceptor) {
        return std::unexpected("cannot listen on 127.0.0.1: " + acceptor.error());
    }
    boost::system::error_code ec;
    auto port = acceptor->local_endpoint(ec).port();
    if (ec) return std::unexpected("cannot read the listening port: " + ec.message());
    return std::make_shared<LoopbackServer>(io, std::move(*acceptor), std::move(setup), port);
}

struct LoopbackServer::Connection {
    explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
    beast::tcp_stream stream;
    beast::flat_buffer buffer;  // bytes read ahead of the parser, kept across requests
    std::optional<std::list<Connection*>::iterator> slot;  // while unproven
};

void LoopbackServer::start() {
    asio::co_spawn(io_, accept_loop(), [self = shared_from_this()](std::exception_ptr) {});
    end_when_no_page(setup_.limits.first_page_wait);
}

void LoopbackServer::stop() {
    stopped_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    pages_gone_timer_.cancel();
    log_timer_.cancel();
    for (auto& [id, page] : pages_) {
        page.stream->close();
        page.expiry->cancel();
    }
    pages_.clear();
}

void LoopbackServer::log(std::string_view line) {
    log_.write(line);
    if (!log_.holds_count() || log_timer_armed_ || stopped_) return;
    // The count of what was left out goes out a second later at the latest.
    log_timer_armed_ = true;
    log_timer_.expires_after(std::chrono::seconds(1));
    log_timer_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
        auto self = weak.lock();
        if (!self) return;
        self->log_timer_armed_ = false;
        if (!ec) self->log_.flush();
    });
}

void LoopbackServer::leave_pool(Connection& connection) {
    if (!connection.slot) return;
    unproven_.erase(*connection.slot);
    connection.slot.reset();
}

asio::awaitable<void> LoopbackServer::accept_loop() {
    asio::steady_timer pause(io_);
    while (!stopped_) {
        boost::system::error_code ec;
        tcp::socket socket =
            co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            if (ec == asio::error::operation_aborted || stopped_) co_return;
            // Out of descriptors, for example: wait a little instead of spinning.
            pause.expires_after(std::chrono::milliseconds(50));
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        // The newest connection is the one most likely to send its head at
        // once: a full pool gives up its oldest, passing over those whose
        // request waits to be read (our page's among them, when a flood of
        // connections keeps the server busy).
        while (!unproven_.empty() && unproven_.size() >= setup_.limits.max_unproven_connections) {
            Connection* evicted = unproven_.front();
            for (Connection* candidate : unproven_) {
                boost::system::error_code unread;
                if (candidate->stream.socket().available(unread) == 0 && !unread) {
                    evicted = candidate;
                    break;
                }
            }
            leave_pool(*evicted);
            evicted->stream.close();
        }
        // Replies are small and every one is awaited: send each at once.
        socket.set_option(tcp::no_delay(true), ec);
        auto connection = std::make_shared<Connection>(std::move(socket));
        connection->slot = unproven_.insert(unproven_.end(), connection.get());
        asio::co_spawn(io_, serve(connection),
                       [self = shared_from_this(), connection](std::exception_ptr) {
                           self->leave_pool(*connection);
                       });
    }
}

struct LoopbackServer::Exchange {
    Connection& connection;
    const Request& request;
    const Admitted& admitted;
    std::chrono::milliseconds write_timeout;

    template <class Response>
    asio::awaitable<bool> write(Response response) {
        return write_response(connection.stream, std::move(response), write_timeout);
    }
};

asio::awaitable<void> LoopbackServer::serve(std::shared_ptr<Connection> connection) {
    const ServerLimits& limits = setup_.limits;
    beast::tcp_stream& stream = connection->stream;
    for (;;) {
        RequestParser parser(limits);
        // Only the head is read before the guard decides: a refused party never
        // gets to send a body.
        if (!co_await read_head(stream, connection->buffer, parser, limits,
                                [this](std::string_view line) { log(line); })) {
            co_return;
        }
        const Request& request = parser.get();
        auto admitted = admit(guard_, limits, request);
        if (!admitted) {
            log("refused loopback request " + std::string(request.method_string()) + " " +
                shown_path(request.target()) + ": " + admitted.error().reason);
            co_await write_response(
                stream,
                closing(admitted.error().status, request, std::move(admitted.error().text),
                        admitted.error().content_type),
                limits.write_timeout);
            co_return;
        }
        // The start value is good once: its exchange must not be cut by the
        // connections of others before its answer is out, or the page never
        // gets in. A proven connection stays out of the pool.
        if (admitted->proven || admitted->route == Route::start) leave_pool(*connection);
        if (!co_await read_body(stream, connection->buffer, parser, admitted->route, limits)) {
            co_return;
        }
        Exchange exchange{*connection, request, *admitted, limits.write_timeout};
        if (!co_await answer(exchange)) co_return;
        if (!request.keep_alive()) {
            boost::system::error_code ignored;
            stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            co_return;
        }
    }
}

asio::awaitable<bool> LoopbackServer::answer(Exchange& exchange) {
    switch (exchange.admitted.route) {
        case Route::start:
            return answer_start(exchange);
        case Route::bridge:
            return answer_script(exchange, bridge_);
        case Route::channel:
            return answer_script(exchange, channel_);
        case Route::asset:
            return answer_asset(exchange);
        case Route::invoke:
            return answer_invoke(exchange);
        case Route::stream:
            return open_stream(exchange);
    }
    std::unreachable();  // the guard gives no other route
}

asio::awaitable<bool> LoopbackServer::answer_start(Exchange& exchange) {
    auto response = text_response(http::status::ok, exchange.request, "text/html",
                                  start_page(guard_.credential()));
    response.set("Referrer-Policy", "no-referrer");
    // Whatever another server on our port left in this profile's cache (a page,
    // a script under our paths) is dropped before the page loads from us; it
    // matters when the profile was in use and could not be cleaned beforehand.
    response.set("Clear-Site-Data", "\"cache\"");
    // One exchange: the connection ends with the answer, and is never back in
    // the pool with the answer not yet read.
    response.keep_alive(false);
    if (co_await exchange.write(std::move(response))) {
        boost::system::error_code ignored;
        exchange.connection.stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
    co_return false;
}

asio::awaitable<bool> LoopbackServer::answer_script(Exchange& exchange, const std::string& script) {
    co_return co_await exchange.write(
        text_response(http::status::ok, exchange.request, "text/javascript", script));
}

asio::awaitable<bool> LoopbackServer::answer_asset(Exchange& exchange) {
    const Request& request = exchange.request;
    const std::string& path = exchange.admitted.path;
    auto served = serve_asset(*setup_.assets, path);
    if (!served) {
        log("cannot serve " + shown_path(path) + ": " + served.error());
        co_return co_await exchange.write(plain(http::status::not_found, request, "not found"));
    }
    if (served->brotli_encoded && !accepts_brotli(request[http::field::accept_encoding])) {
        log("cannot serve " + shown_path(path) + ": the browser does not accept Brotli bodies");
        co_return co_await exchange.write(
            plain(http::status::not_acceptable, request, "not acceptable"));
    }
    std::string body = served->mime_type == "text/html" ? page_with_scripts(served->body)
                                                        : std::move(served->body);
    auto response = text_response(http::status::ok, request, served->mime_type, std::move(body));
    if (served->brotli_encoded) response.set(http::field::content_encoding, "br");
    co_return co_await exchange.write(std::move(response));
}

std::string LoopbackServer::page_with_scripts(std::string_view html) const {
    const AssetDigests* digests = setup_.asset_digests;
    auto lookup = [digests](std::string_view path) -> std::optional<std::string> {
        if (!digests) return std::nullopt;
        auto found = digests->find(path);
        if (found == digests->end()) return std::nullopt;
        return integrity_from_hex(found->second);
    };
    return with_bridge(with_integrity(html, lookup), bridge_integrity_);
}

asio::awaitable<bool> LoopbackServer::answer_invoke(Exchange& exchange) {
    const Request& request = exchange.request;
    const std::string& query = exchange.admitted.query;
    auto ids = query_values(query, "page");
    auto found = ids.size() == 1 ? pages_.find(std::string(ids[0])) : pages_.end();
    if (found == pages_.end()) {
        // The page has gone (or never was): nothing is dispatched.
        co_return co_await exchange.write(plain(http::status::not_found, request, "no such page"));
    }
    // Keep the page alive while its channel runs: a reply may end it.
    std::shared_ptr<PageStream> target = found->second.stream;
    // Besides calls, the page's bridge sends here the last frame it has run,
    // and that it is leaving (its document unloads), each with an empty body.
    if (auto seen = number_in(query, "seen")) target->confirm(*seen);
    if (query_values(query, "leaving").size() == 1) {
        page_left(target->id());
    } else if (!request.body().empty()) {
        target->channel().receive(request.body());
    }
    http::response<http::empty_body> response{http::status::no_content, request.version()};
    set_common_fields(response);
    response.keep_alive(request.keep_alive());
    co_return co_await exchange.write(std::move(response));
}

asio::awaitable<bool> LoopbackServer::open_stream(Exchange& exchange) {
    const ServerLimits& limits = setup_.limits;
    const Request& request = exchange.request;
    auto named = query_values(exchange.admitted.query, "page");
    std::string id;
    if (named.size() == 1) {
        // A page coming back: its frames after the last one it ran go again.
        id = std::string(named[0]);
        if (!pages_.contains(id)) {
            co_await exchange.write(closing(http::status::not_found, request, "no such page"));
            co_return false;
        }
    } else {
        if (pages_.size() >= limits.max_pages) {
            // Room for a new page: the one that has waited longest for its return goes.
            auto oldest = pages_.end();
            for (auto it = pages_.begin(); it != pages_.end(); ++it) {
                if (it->second.stream->connected()) continue;
                if (oldest == pages_.end() || it->second.lost_at < oldest->second.lost_at)
                    oldest = it;
            }
            if (oldest == pages_.end()) {
                co_await exchange.write(
                    closing(http::status::service_unavailable, request, "too many pages"));
                co_return false;
            }
            drop_page(std::string(oldest->first));
        }
        auto made = make_invoke_key();
        if (!made) {
            log("cannot open a page's stream: " + made.error());
            co_return false;
        }
        id = std::move(*made);
    }
    http::response<http::empty_body> response{http::status::ok, request.version()};
    set_common_fields(response);
    response.set(http::field::content_type, "text/event-stream");
    response.set(page_header, id);
    response.keep_alive(false);
    response.chunked(true);
    http::response_serializer<http::empty_body> serializer{response};
    beast::tcp_stream& stream = exchange.connection.stream;
    boost::system::error_code ec;
    stream.expires_after(limits.write_timeout);
    co_await http::async_write_header(stream, serializer,
                                      asio::redirect_error(asio::use_awaitable, ec));
    if (ec || stopped_) co_return false;
    // The connection is the page's stream from here on, with no time-out.
    stream.expires_never();
    auto page = pages_.find(id);
    if (page == pages_.end()) {
        if (named.size() == 1) co_return false;  // dropped while the head went out
        make_page(id);
        page = pages_.find(id);
        // A page of ours is there: whatever was lost before, the window works.
        lost_pages_.clear();
    }
    attach(page->second, stream.release_socket(),
           number_in(exchange.admitted.query, "seen").value_or(0));
    co_return false;
}

std::shared_ptr<PageStream> LoopbackServer::make_page(std::string id) {
    auto page = std::make_shared<LoopbackPage>(io_.get_executor(), origin() + "/");
    auto window = std::make_shared<PageWindow>(setup_.window_label, page);
    InvokeChannel channel(setup_.invoke_key, window, setup_.handler, {}, origin());
    auto stream = std::make_shared<PageStream>(
        id, page, window, std::move(channel),
        StreamLimits{setup_.limits.max_queued_bytes, setup_.limits.max_unconfirmed_bytes});
    pages_[id] = Page{stream, std::make_unique<asio::steady_timer>(io_), {}};
    had_page_ = true;
    return stream;
}

void LoopbackServer::attach(Page& page, tcp::socket socket, std::uint64_t seen) {
    page.expiry->cancel();
    lost_pages_.erase(page.stream->id());
    pages_gone_timer_.cancel();
    std::weak_ptr<LoopbackServer> weak = weak_from_this();
    page.stream->attach(std::move(socket), seen, [weak, id = page.stream->id()] {
        if (auto self = weak.lock()) self->connection_lost(id);
    });
}

bool LoopbackServer::any_connected() const {
    for (const auto& [id, page] : pages_) {
        if (page.stream->connected()) return true;
    }
    return false;
}

void LoopbackServer::connection_lost(const std::string& id) {
    auto found = pages_.find(id);
    if (found == pages_.end() || stopped_) return;
    Page& page = found->second;
    // Until it says so, a page without its connection may be in an open window.
    lost_pages_.insert(id);
    page.lost_at = std::chrono::steady_clock::now();
    page.expiry->expires_after(setup_.limits.page_gone_grace);
    page.expiry->async_wait([weak = weak_from_this(), id](boost::system::error_code ec) {
        auto self = weak.lock();
        if (ec || !self) return;
        auto still = self->pages_.find(id);
        if (still != self->pages_.end() && !still->second.stream->connected()) self->drop_page(id);
    });
    if (!any_connected()) end_when_no_page(setup_.limits.page_gone_grace);
}

void LoopbackServer::page_left(const std::string& id) {
    lost_pages_.erase(id);
    drop_page(id);
    if (!any_connected()) end_when_no_page(setup_.limits.page_gone_grace);
}

void LoopbackServer::drop_page(const std::string& id) {
    auto found = pages_.find(id);
    if (found == pages_.end()) return;
    found->second.stream->close();
    found->second.expiry->cancel();
    pages_.erase(found);
}

void LoopbackServer::end_when_no_page(std::chrono::milliseconds wait) {
    if (stopped_ || !setup_.on_pages_gone) return;
    pages_gone_timer_.expires_after(wait);
    pages_gone_timer_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
        auto self = weak.lock();
        if (ec || !self || self->stopped_ || self->any_connected()) return;
        // A scan, a clean or a deletion goes on with the window closed, and
        // the program with it.
        if (self->setup_.long_work_running && self->setup_.long_work_running()) {
            self->end_when_no_page(self->setup_.limits.long_work_poll);
            return;
        }
        PagesGone why = PagesGone::closed;
        if (!self->had_page_) {
            why = PagesGone::no_first_page;
            self->log_.flush();
            platform::print_err("no page opened its stream within " +
                                std::to_string(self->setup_.limits.first_page_wait.count()) +
                                " ms of the start: ending");
        } else if (!self->lost_pages_.empty()) {
            why = PagesGone::lost;
        }
        self->setup_.on_pages_gone(why);
    });
}

}  // namespace vantrel::shell::loopback
