#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::shell::loopback {

// The paths the shell itself answers; every other path is an asset.
inline constexpr std::string_view start_path = "/__vantrel/start";
inline constexpr std::string_view bridge_path = "/__vantrel/bridge.js";
inline constexpr std::string_view stream_path = "/__vantrel/stream";
inline constexpr std::string_view invoke_path = "/__vantrel/invoke";

// The start address's query field that carries the per-run key.
inline constexpr std::string_view start_key_field = "key";
// The cookie the key is exchanged for.
inline constexpr std::string_view key_cookie_name = "vantrel_key";

// What the guard looks at in one request: its head only, before any body is read.
struct RequestHead {
    std::string_view method;
    std::string_view target;
    std::vector<std::string_view> hosts;    // every Host field
    std::vector<std::string_view> origins;  // every Origin field
    std::vector<std::string_view> cookies;  // every Cookie field
    std::string_view content_type;
};

enum class Route {
    start,   // the one-time start address: exchange the key for the cookie
    asset,   // an embedded asset (GET or HEAD)
    bridge,  // the page-side interface script (GET or HEAD)
    stream,  // the page's long-lived stream of replies and events (POST)
    invoke,  // one call message (POST)
};

struct Admitted {
    Route route;
    std::string path;   // the target without its query
    std::string query;  // what follows "?", if anything
};

// Decides, from the head of a request, whether it comes from our own page.
// Every request must name exactly our address and port as its Host and carry
// the key cookie; an Origin, when sent, must be exactly ours, and the POST
// routes (calls and the stream) must send it. The key itself is handed over
// once, in the start address, and a second use of that address is refused.
// There is no CORS: a preflight, like every other method, is refused.
//
// Not thread-safe: the server calls it from its one I/O thread.
class RequestGuard {
  public:
    RequestGuard(std::string key, std::uint16_t port);

    // "127.0.0.1:<port>"
    const std::string& host() const { return host_; }
    // "http://127.0.0.1:<port>"
    const std::string& origin() const { return origin_; }
    // The address the browser opens first; it carries the key.
    std::string start_address() const;
    // The Set-Cookie value the start address answers with.
    std::string key_cookie() const;

    // The route of an admitted request, or the reason it is refused. Admitting
    // the start address uses it up.
    std::expected<Admitted, std::string> check(const RequestHead& head);

  private:
    std::string key_;
    std::string host_;
    std::string origin_;
    bool start_used_ = false;
};

// Value of `name` in a Cookie field ("a=b; c=d"); every value when it repeats.
std::vector<std::string_view> cookie_values(std::string_view field, std::string_view name);

// Value of `name` in a query ("a=b&c=d"); nothing when absent.
std::vector<std::string_view> query_values(std::string_view query, std::string_view name);

// True when an Accept-Encoding field value admits "br": listed (any letter
// case) with no quality or a quality above zero. "*" does not count: the
// browsers that show the page name "br" when they decode it.
bool accepts_brotli(std::string_view accept_encoding);

}  // namespace vantrel::shell::loopback
