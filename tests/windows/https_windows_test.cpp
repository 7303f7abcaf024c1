// The WinHTTP client against a scripted HTTP service on 127.0.0.1: the exact
// request, the redirect loop and its origin-only headers, proxies from the
// environment, time-outs and the client error texts.
#include <gtest/gtest.h>
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.hpp"
#include "platform/https.hpp"
#include "scoped_env.hpp"

namespace vantrel::platform {
namespace {

// This holds one request as the service read it: the head up to and including its blank line, and
// the body as the bytes after it.
struct Received {
    std::string head;
    std::string body;

    // The request line is everything before the first CRLF.
    std::string request_line() const { return head.substr(0, head.find("\r\n")); }
    std::optional<std::string> header(std::string_view name) const {
        // The loop starts after the request line and walks the CRLF-ended lines. The check end >
        // start stops it at the empty line that ends the head.
        for (std::size_t start = head.find("\r\n") + 2, end;
             (end = head.find("\r\n", start)) != std::string::npos && end > start;
             start = end + 2) {
            const std::string line = head.substr(start, end - start);
            const auto colon = line.find(':');
            // A name matches only when the colon comes right after it, compared without case. For
            // example, "apikey" does not match an "apikey2:" line, since its colon sits at 7, not
            // 6. Only the first match is returned.
            if (colon == name.size() && _strnicmp(line.data(), name.data(), name.size()) == 0) {
                // Spaces after the colon are skipped. A value of nothing or only spaces gives an
                // empty string, as "x-empty" expects.
                return line.substr(line.find_first_not_of(' ', colon + 1) == std::string::npos
                                       ? line.size()
                                       : line.find_first_not_of(' ', colon + 1));
            }
        }
        return std::nullopt;
    }
};

// Serves one connection at a time on 127.0.0.1, records each request and answers
// with the raw bytes the handler gives (nothing at all: the connection is held
// until the service ends), then, when a stream is given, goes on sending what
// it sends for as long as it likes.
class Service {
  public:
    using Handler = std::function<std::optional<std::string>(const Received&)>;
    // Its argument sends bytes: false once the client is gone or the service stops.
    using Stream = std::function<void(const std::function<bool(std::string_view)>&)>;

    // The zeroed address has port 0, so the system picks a free loopback port, which getsockname
    // reads back. The serving thread starts last, after listener_ and port_ are set.
    explicit Service(Handler handler, Stream stream = {})
        : handler_(std::move(handler)), stream_(std::move(stream)) {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        int size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // stopping_ is set first so that a held connection or a running stream sees it. Closing the
    // listener then makes the blocked accept fail, which ends serve(), and join waits for that
    // before WSACleanup.
    ~Service() {
        stopping_ = true;
        ::closesocket(listener_);
        thread_.join();
        ::WSACleanup();
    }

    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    std::vector<Received> requests() const {
        // This returns a copy taken under the lock, since the serving thread may append at the
        // same time.
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    // Connections are served one at a time: a second one waits in the listen backlog until the
    // current one is closed.
    void serve() {
        for (;;) {
            const SOCKET client = ::accept(listener_, nullptr, nullptr);
            // accept fails once the destructor closes listener_, which is the only way out of this
            // loop.
            if (client == INVALID_SOCKET) return;
            // A client that stops reading (and a connection WinHTTP keeps
            // open) fails a send instead of holding the service for good.
            DWORD send_limit = 2000;
            ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&send_limit),
                         sizeof send_limit);
            Received request;
            // The request is recorded before the handler runs, so requests() shows it by the time
            // the client has its answer. A connection that closes before a whole request arrives
            // is dropped without a record.
            if (read_request(client, request)) {
                {
                    std::lock_guard lock(mutex_);
                    requests_.push_back(request);
                }
                if (auto answer = handler_(request)) {
                    ::send(client, answer->data(), static_cast<int>(answer->size()), 0);
                    if (stream_) {
                        // The stream's callback reports false as soon as the service is stopping
                        // or a send moves fewer bytes than asked, which ends the stream.
                        stream_([&](std::string_view bytes) {
                            return !stopping_ &&
                                   ::send(client, bytes.data(), static_cast<int>(bytes.size()),
                                          0) == static_cast<int>(bytes.size());
                        });
                    }
                } else {
                    while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
            ::shutdown(client, SD_BOTH);
            ::closesocket(client);
        }
    }

    // Bytes are gathered until the head's blank line is seen. Content-Length then says how many
    // body bytes to wait for; without it the body is empty. For example, a blank line at index 100
    // with Content-Length 3 gives wanted = 107. The read returns false if recv fails or the peer
    // closes first.
    static bool read_request(SOCKET client, Received& out) {
        std::string data;
        char buffer[65536];
        std::size_t head_end = std::string::npos;
        std::size_t wanted = 0;
        for (;;) {
            if (head_end == std::string::npos &&
                (head_end = data.find("\r\n\r\n")) != std::string::npos) {
                out.head = data.substr(0, head_end + 4);
                const auto length = out.header("content-length");
                wanted = head_end + 4 + (length ? std::stoull(*length) : 0);
            }
            if (head_end != std::string::npos && data.size() >= wanted) {
                // Any bytes beyond `wanted` that arrived in the same receive are kept in the body
                // as well.
                out.body = data.substr(head_end + 4);
                return true;
            }
            const int got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) return false;
            data.append(buffer, static_cast<std::size_t>(got));
        }
    }

    Handler handler_;
    Stream stream_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    // This is atomic because the destructor sets it on the test's thread while the serving thread
    // reads it.
    std::atomic<bool> stopping_{false};
    // The mutex is mutable so that the const requests() can lock it; it guards requests_.
    mutable std::mutex mutex_;
    std::vector<Received> requests_;
    std::thread thread_;
};

// This builds a whole response with Content-Length taken from the body and Connection: close, so
// the client does not reuse the connection. `extra` must end each of its header lines with CRLF
// itself. For example, answer("200 OK", "there") gives a head with "Content-Length: 5" and then
// "there".
std::string answer(std::string_view status, std::string_view body, std::string_view extra = "") {
    return "HTTP/1.1 " + std::string(status) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
           std::string(extra) + "\r\n" + std::string(body);
}

using ScopedEnv = testing::WindowsScopedEnv;

class WindowsHttps : public ::testing::Test {
  protected:
    // Whatever proxy the machine running the tests names is not used here.
    std::vector<std::unique_ptr<ScopedEnv>> no_proxies_ = [] {
        std::vector<std::unique_ptr<ScopedEnv>> cleared;
        for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                 "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"}) {
            // Each of the eight names is set to absent for the length of the test, through a
            // ScopedEnv held in this member.
            cleared.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
        }
        return cleared;
    }();

    // This makes a client with the given time-outs and sends once. A creation failure is prefixed
    // with "create: " so it can be told apart from an error of the exchange.
    static std::expected<HttpResponse, std::string> send(HttpRequest request,
                                                         HttpTimeouts timeouts = {}) {
        auto client = HttpsClient::create(timeouts);
        if (!client) return std::unexpected("create: " + client.error());
        return client->send(request);
    }
};

TEST_F(WindowsHttps, TheRequestArrivesExactlyAndTheWholeAnswerComesBack) {
    Service service([](const Received&) { return answer("401 Unauthorized", "{\"no\":1}"); });
    const std::string body = "head-middle-tail";
    HttpRequest request;
    request.url = service.url("/virus/scan/file");
    request.headers = {{"apikey", "k3y value", true},
                       {"content-type", "multipart/form-data; boundary=b"},
                       {"content-length", std::to_string(body.size())},
                       {"x-empty", ""}};
    // The body is given as three pieces, 5, 7 and 4 bytes of the 16-byte text, and must arrive
    // joined in order.
    const TextBody parts({std::string_view(body).substr(0, 5), std::string_view(body).substr(5, 7),
                          std::string_view(body).substr(12)});
    request.body = &parts;
    const auto response = send(request);
    ASSERT_TRUE(response.has_value()) << response.error();
    // A 401 still comes back as a response with its status and body, not as an error.
    EXPECT_EQ(response->status, 401);
    EXPECT_EQ(response->body, "{\"no\":1}");
    const auto received = service.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].request_line(), "POST /virus/scan/file HTTP/1.1");
    EXPECT_EQ(received[0].header("apikey"), "k3y value");
    EXPECT_EQ(received[0].header("content-type"), "multipart/form-data; boundary=b");
    EXPECT_EQ(received[0].header("content-length"), std::to_string(body.size()));
    // The client adds this header itself; it is not among request.headers.
    EXPECT_EQ(received[0].header("accept"), "*/*");
    EXPECT_EQ(received[0].header("x-empty"), "");
    EXPECT_EQ(received[0].body, body);
}

TEST_F(WindowsHttps, RedirectsKeepOriginOnlyHeadersAtTheirOrigin) {
    Service elsewhere([](const Received&) { return answer("200 OK", "there"); });
    // home's handler captures elsewhere by reference. elsewhere is declared first, so it is
    // destroyed after home and outlives home's serving thread.
    Service home([&](const Received& request) -> std::optional<std::string> {
        const std::string line = request.request_line();
        if (line.starts_with("POST /start "))
            return answer("307 Temporary Redirect", "", "Location: /same\r\n");
        if (line.starts_with("POST /same "))
            return answer("303 See Other", "", "Location: next\r\n");
        if (line.starts_with("GET /next ")) {
            return answer("302 Found", "", "Location: " + elsewhere.url("/far") + "\r\n");
        }
        return answer("500 Internal Server Error", "");
    });
    HttpRequest request;
    request.url = home.url("/start");
    // Only apikey carries true in its third field. The checks below show that it reaches every
    // request at home and none elsewhere, while x-kept travels everywhere.
    request.headers = {{"apikey", "secret", true}, {"content-length", "3"}, {"x-kept", "1"}};
    const TextBody abc({"abc"});
    request.body = &abc;
    const auto response = send(request);
    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "there");

    const auto at_home = home.requests();
    // The three requests at home are /start, /same and /next.
    ASSERT_EQ(at_home.size(), 3u);
    EXPECT_EQ(at_home[1].request_line(), "POST /same HTTP/1.1");  // 307 keeps method and body
    EXPECT_EQ(at_home[1].body, "abc");
    EXPECT_EQ(at_home[2].request_line(), "GET /next HTTP/1.1");  // 303 goes on as GET
    EXPECT_EQ(at_home[2].body, "");
    for (const auto& received : at_home) EXPECT_EQ(received.header("apikey"), "secret");
    const auto remote = elsewhere.requests();
    ASSERT_EQ(remote.size(), 1u);
    EXPECT_EQ(remote[0].request_line(), "GET /far HTTP/1.1");
    EXPECT_EQ(remote[0].header("apikey"), std::nullopt);  // another port is another origin
    EXPECT_EQ(remote[0].header("x-kept"), "1");
}

TEST_F(WindowsHttps, TenRedirectsInARowAtTheMost) {
    Service loop([](const Received&) {
        return answer("307 Temporary Redirect", "", "Location: /loop\r\n");
    });
    HttpRequest request;
    request.url = loop.url("/loop");
    const auto response = send(request);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error(),
              "error following redirect for url (" + loop.url("/loop") + "): too many redirects");
    // The first request plus ten followed redirects make eleven. The eleventh 307 is refused, and
    // the error names the URL first asked for.
    EXPECT_EQ(loop.requests().size(), 11u);
}

TEST_F(WindowsHttps, ClientErrorTexts) {
    HttpRequest request;
    request.url = "ftp://127.0.0.1/x";
    // The scheme is refused before any connection is attempted.
    EXPECT_EQ(send(request).error(),
              "builder error for url (ftp://127.0.0.1/x): URL scheme is not allowed: ftp");
    request.url = "not a url";
    EXPECT_TRUE(
        send(request).error().starts_with("builder error for url (not a url): invalid URL"));

    Service service([](const Received&) { return answer("200 OK", ""); });
    request.url = service.url("/x");
    request.headers = {{"apikey", "line\nfeed", true}};
    // A line feed in a header value is refused while the request is built.
    EXPECT_EQ(send(request).error(), "builder error: failed to parse header value");
    EXPECT_TRUE(service.requests().empty());  // nothing was sent

    std::string closed_url;
    {
        Service gone([](const Received&) { return answer("200 OK", ""); });
        closed_url = gone.url("/x");
    }
    request.url = closed_url;
    request.headers.clear();
    EXPECT_TRUE(
        send(request).error().starts_with("error sending request for url (" + closed_url + "): "));
}

TEST_F(WindowsHttps, AStalledServiceEndsTheExchange) {
    // The service holds the connection without answering, so only the 1 s stall time-out can end
    // the exchange. The 20 s bound only catches a client that waits far longer.
    Service silent([](const Received&) { return std::nullopt; });
    HttpRequest request;
    request.url = silent.url("/x");
    const auto start = std::chrono::steady_clock::now();
    const auto stalled =
        send(request, {.connect = std::chrono::seconds(5), .stall = std::chrono::seconds(1)});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ASSERT_FALSE(stalled.has_value());
    EXPECT_EQ(stalled.error(),
              "error sending request for url (" + silent.url("/x") + "): operation timed out");
}

// Wine's own ntdll exports wine_get_version; Windows' does not.
bool under_wine() {
    // GetModuleHandleW does not load ntdll.dll; it is already in every process.
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// An exchange with a service that answers `head` and then sends `piece` every
// `every_ms` (for at most 15 s, so a client that misses its bound fails the
// case instead of holding the test), with an answer bound of 2 s; it must end
// long before the stall time-out.
std::expected<HttpResponse, std::string> bounded_exchange(const std::string& head,
                                                          const std::string& piece, int every_ms,
                                                          std::string& url) {
    // head and piece are captured by reference, which holds because the service is destroyed
    // before this function returns.
    Service service([&](const Received&) { return head; },
                    [&](const auto& send) {
                        const auto until =
                            std::chrono::steady_clock::now() + std::chrono::seconds(15);
                        while (std::chrono::steady_clock::now() < until && send(piece)) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
                        }
                    });
    // url is given back through the parameter, since the service and its port exist only inside
    // this function.
    url = service.url("/x");
    // The stall time-out is 30 s, far above the 2 s answer bound, so an error here comes from the
    // answer bound. The 14 s check below stays under the stream's 15 s.
    auto client = HttpsClient::create({.connect = std::chrono::seconds(5),
                                       .stall = std::chrono::seconds(30),
                                       .answer = std::chrono::seconds(2)});
    if (!client) return std::unexpected("create: " + client.error());
    HttpRequest request;
    request.url = url;
    const auto start = std::chrono::steady_clock::now();
    auto response = client->send(request);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(14));
    return response;
}

// A body larger than the bound, and one that drips without end.
TEST_F(WindowsHttps, TheAnswerBodyIsBoundedInSizeAndTime) {
    struct Case {
        const char* head;
        std::string piece;
        int every_ms;
        const char* error;
    };
    for (const auto& c : {
             // First case: a Content-Length of 3221225472 (3 × 2^30) with 64 KiB pieces sent
             // without pause, so the 1 MiB size bound trips. Second case: 100 bytes are promised
             // but one space comes every 500 ms, which would take 50 s, so the 2 s bound trips.
             Case{"HTTP/1.1 200 OK\r\nContent-Length: 3221225472\r\n\r\n", std::string(65536, ' '),
                  0, "request or response body error: the body is longer than 1048576 bytes"},
             Case{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", " ", 500,
                  "request or response body error: the whole answer did not arrive within 2 s"},
         }) {
        SCOPED_TRACE(c.head);
        std::string url;
        const auto response = bounded_exchange(c.head, c.piece, c.every_ms, url);
        ASSERT_TRUE(response.has_value()) << response.error();
        // Both cases come back as responses whose status was read; only the body carries the
        // error.
        ASSERT_FALSE(response->body.has_value());
        EXPECT_EQ(response->body.error(), c.error);
    }
}

// The head's wait is bounded by WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, which
// Windows documents as the time to receive all response headers.
TEST_F(WindowsHttps, AHeadThatNeverEndsIsBoundedByTheAnswerTime) {
    if (under_wine()) {
        GTEST_SKIP() << "Wine bounds each receive of the head, not the whole head";
    }
    std::string url;
    // A header line every 500 ms keeps each receive short, but the head's blank line never comes.
    // With no status read, the error belongs to sending the request, not to the body.
    const auto response = bounded_exchange("HTTP/1.1 200 OK\r\n", "X-Wait: 1\r\n", 500, url);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error(), "error sending request for url (" + url +
                                    "): the whole answer did not arrive within 2 s");
}

TEST_F(WindowsHttps, ABodyThatBreaksOffIsABodyError) {
    HttpRequest request;
    Service broken([](const Received&) {
        // "only ten.." is 10 of the 100 promised bytes. The service then closes the connection, so
        // the client sees the body end early while its status is already known.
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..");
    });
    request.url = broken.url("/x");
    const auto response = send(request);
    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(response->status, 200);
    ASSERT_FALSE(response->body.has_value());
    EXPECT_TRUE(response->body.error().starts_with("request or response body error: "))
        << response->body.error();
}

TEST_F(WindowsHttps, ProxiesFromTheEnvironmentAndNoProxy) {
    Service proxy([](const Received&) { return answer("200 OK", "via proxy"); });
    HttpRequest request;
    // A name under .invalid cannot resolve, so this request can only succeed through the proxy.
    request.url = "http://scanner.invalid/virus/scan/file";
    request.headers = {{"apikey", "k", true}};
    {
        // The lower-case http_proxy is set for this http URL and points at the local service.
        ScopedEnv env("http_proxy", proxy.url("/"));
        const auto response = send(request);
        ASSERT_TRUE(response.has_value()) << response.error();
        EXPECT_EQ(response->body, "via proxy");
    }
    {
        // ALL_PROXY is given as host:port without a scheme, using the port after the last colon of
        // the service's URL. NO_PROXY exempts this host through its ".invalid" suffix, so the
        // client goes direct and fails to resolve the name.
        ScopedEnv upper("ALL_PROXY",
                        "127.0.0.1:" + proxy.url("").substr(proxy.url("").rfind(':') + 1));
        ScopedEnv exempt("NO_PROXY", "example.org, .invalid");
        EXPECT_TRUE(send(request).error().starts_with("error sending request for url ("));
    }
    const auto received = proxy.requests();
    // Only the first block's request reached the proxy, which shows the exempted one went direct.
    ASSERT_EQ(received.size(), 1u);
    // The absolute form a proxy gets (Wine writes the default port into it).
    const std::string line = received[0].request_line();
    EXPECT_TRUE(line == "POST http://scanner.invalid/virus/scan/file HTTP/1.1" ||
                line == "POST http://scanner.invalid:80/virus/scan/file HTTP/1.1")
        << line;
    EXPECT_EQ(received[0].header("apikey"), "k");
}

}  // namespace
}  // namespace vantrel::platform
