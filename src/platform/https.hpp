#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One HTTP(S) exchange at a time: a request with custom headers and a body
// read piece by piece, and the whole (bounded) response. libcurl on POSIX,
// WinHTTP on Windows.
namespace vantrel::platform {

// The longest response body a client takes by default: 1 MiB.
inline constexpr std::size_t kMaxResponseBytes = std::size_t{1} << 20;

// A request body the client reads piece by piece as it sends, so it is never
// held whole; a redirect that keeps the body reads it from the start again.
class HttpBody {
  public:
    virtual ~HttpBody() = default;
    // The exact length sent.
    virtual std::uint64_t size() const = 0;
    // Copies bytes from `offset` on into `out`: the count, which is 0 only at
    // or past `size()`, or the cause that ends the exchange.
    virtual std::expected<std::size_t, std::string> read_at(std::uint64_t offset,
                                                            std::span<char> out) const = 0;
};

// A body of texts in memory, sent one after the other without being copied
// into one; the caller keeps them alive while the body is in use.
class TextBody final : public HttpBody {
  public:
    explicit TextBody(std::vector<std::string_view> parts);
    std::uint64_t size() const override;
    std::expected<std::size_t, std::string> read_at(std::uint64_t offset,
                                                    std::span<char> out) const override;

  private:
    std::vector<std::string_view> parts_;
};

struct HttpHeader {
    std::string name;
    std::string value;
    // Sent only to the scheme, host and port of the request's own URL: a
    // redirect that leaves them drops this header (a key must never reach
    // another host).
    bool origin_only = false;
};

struct HttpRequest {
    std::string method = "POST";
    std::string url;
    std::vector<HttpHeader> headers;
    // The body, or none; the caller keeps it alive during `send` and gives
    // the content-length header itself.
    const HttpBody* body = nullptr;
    // A response body longer than this fails as a body error.
    std::size_t max_response_bytes = kMaxResponseBytes;
};

struct HttpTimeouts {
    // Connecting (name lookup, TCP, proxy and TLS set-up) must end within this.
    std::chrono::milliseconds connect{std::chrono::seconds(30)};
    // The exchange fails once no byte has been sent or received for this long.
    std::chrono::seconds stall{120};
    // Once the request (its body included) is sent, the whole response must
    // arrive within this, however steadily its bytes come.
    std::chrono::milliseconds answer{std::chrono::seconds(120)};
};

struct HttpResponse {
    int status = 0;  // of the last response, after redirects
    // The whole body, or the client error text when it broke off.
    std::expected<std::string, std::string> body;
};

// Error texts take the form: the kind, " for url (URL)" where a URL is
// concerned, then ": " and the cause. The kinds are "builder error" (the URL or
// a header cannot be used), "error sending request" (connecting, proxy, TLS,
// sending, reading the body, or no response head in time), "error following
// redirect" and, for the response body (broken off, longer than the request's
// bound, or not whole within the answer time), "request or response body error".
class HttpsClient {
  public:
    // The client's defaults: redirects followed, at most 10 in a row (303, and
    // 301/302 after a POST, continue as GET without the body); "accept: */*"
    // unless the request gives its own; proxies from HTTP_PROXY, HTTPS_PROXY,
    // ALL_PROXY and NO_PROXY, each also in lower case (the upper-case one wins);
    // the system's certificate store, or the file SSL_CERT_FILE names.
    static std::expected<HttpsClient, std::string> create(HttpTimeouts timeouts = {});

    HttpsClient(HttpsClient&&) noexcept;
    HttpsClient& operator=(HttpsClient&&) noexcept;
    ~HttpsClient();

    // Sends the request and waits for the whole response. Blocks the calling
    // thread: run it on the blocking pool.
    std::expected<HttpResponse, std::string> send(const HttpRequest& request);

    struct State;

  private:
    explicit HttpsClient(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The client error text: `kind`, then " for url (`url`)" when `url` is not
// empty, then ": " and `cause` when it is not empty.
std::string http_error_text(std::string_view kind, std::string_view url, std::string_view cause);

// The standard reason phrase of an HTTP status code, or "<unknown status code>".
std::string_view http_reason_phrase(int status);

}  // namespace vantrel::platform
