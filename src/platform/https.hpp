#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One HTTP(S) exchange at a time: a request with custom headers and a body
// given in segments, and the whole response. libcurl on POSIX, WinHTTP on
// Windows.
namespace vantrel::platform {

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
    // The body, sent as these segments in order without copying them; the
    // caller keeps them alive during `send` and gives the content-length itself.
    std::vector<std::string_view> body;
};

struct HttpTimeouts {
    // Connecting (name lookup, TCP, proxy and TLS set-up) must end within this.
    std::chrono::milliseconds connect{std::chrono::seconds(30)};
    // The exchange fails once no byte has been sent or received for this long.
    std::chrono::seconds stall{120};
};

struct HttpResponse {
    int status = 0;  // of the last response, after redirects
    // The whole body, or the client error text when it broke off.
    std::expected<std::string, std::string> body;
};

// Error texts take the form: the kind, " for url (URL)" where a URL is
// concerned, then ": " and the cause. The kinds are "builder error" (the URL or
// a header cannot be used), "error sending request" (connecting, proxy, TLS,
// sending, or no response head in time), "error following redirect" and, for
// the body, "request or response body error".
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
