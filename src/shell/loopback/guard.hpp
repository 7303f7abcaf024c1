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
inline constexpr std::string_view channel_path = "/__vantrel/channel.js";
inline constexpr std::string_view stream_path = "/__vantrel/stream";
inline constexpr std::string_view invoke_path = "/__vantrel/invoke";

// The start address's query field that carries the one-time start value.
inline constexpr std::string_view start_key_field = "key";
// The request field in which the page's own script sends the run's credential.
// A page of another origin cannot send it without a preflight, which is refused.
inline constexpr std::string_view credential_field = "X-Vantrel-Credential";
// The page's session storage item that holds the credential (browsers keep
// session storage per origin and per window).
inline constexpr std::string_view credential_item = "vantrel.credential";

// What the guard looks at in one request: its head only, before any body is read.
// Cookies are not among it: the server never asked for one, so none counts.
struct RequestHead {
    std::string_view method;
    std::string_view target;
    std::vector<std::string_view> hosts;        // every Host field
    std::vector<std::string_view> origins;      // every Origin field
    std::vector<std::string_view> credentials;  // every credential field
    std::string_view content_type;
    std::vector<std::string_view> fetch_modes;  // every Sec-Fetch-Mode field
    std::vector<std::string_view> fetch_dests;  // every Sec-Fetch-Dest field
};

enum class Route {
    start,    // the one-time start address: hands the credential to the page
    asset,    // an embedded asset (GET or HEAD)
    bridge,   // the page interface and the loader of the channel script (GET or HEAD)
    channel,  // the bridge with the invoke key (GET, with the credential)
    stream,   // the page's long-lived stream of replies and events (POST)
    invoke,   // one call message (POST)
};

struct Admitted {
    Route route;
    std::string path;   // the target without its query
    std::string query;  // what follows "?", if anything
    bool proven = false;  // the request carried the credential
};

// Decides, from the head of a request, whether it may be served. Every request
// must name exactly our address and port as its Host; an Origin, when sent,
// must be exactly ours. The start address is good once, and only for the
// browser's own top-level navigation (its fetch metadata says "navigate" and
// "document"; a service worker's fetch or a frame says otherwise, and does not
// use it up): its value only lets the first page fetch the run's credential,
// which appears in no address. The
// channel script, the stream and calls need that credential in its own request
// field; the POST routes must also send our Origin and JSON. The page and its
// assets hold no secret and need no credential. There is no CORS: a preflight,
// like every other method, is refused.
//
// Not thread-safe: the server calls it from its one I/O thread.
class RequestGuard {
  public:
    RequestGuard(std::string start_key, std::string credential, std::uint16_t port);

    // "127.0.0.1:<port>"
    const std::string& host() const { return host_; }
    // "http://127.0.0.1:<port>"
    const std::string& origin() const { return origin_; }
    // The address the browser opens first; it carries the one-time value.
    std::string start_address() const;
    const std::string& credential() const { return credential_; }

    // The route of an admitted request, or the reason it is refused. Admitting
    // the start address uses it up.
    std::expected<Admitted, std::string> check(const RequestHead& head);

  private:
    std::string start_key_;
    std::string credential_;
    std::string host_;
    std::string origin_;
    bool start_used_ = false;
};

// Value of `name` in a query ("a=b&c=d"); every value when it repeats.
std::vector<std::string_view> query_values(std::string_view query, std::string_view name);

// True when an Accept-Encoding field value admits "br": listed (any letter
// case) with no quality or a quality above zero. "*" does not count: the
// browsers that show the page name "br" when they decode it.
bool accepts_brotli(std::string_view accept_encoding);

}  // namespace vantrel::shell::loopback
