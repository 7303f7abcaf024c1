#pragma once

#include <string>
#include <string_view>

namespace vantrel::shell::loopback {

// The page-side interface over the loopback channel: the same global
// `window.__VANTREL__` (`invoke`, `listen`) and the same bridge as in the
// built-in web view, with calls sent by fetch and replies and events read from
// one long-lived stream. `host` is the server's "127.0.0.1:<port>".
//
// The script every request may fetch, at the bridge path: the page interface,
// then a loader that fetches the channel script with the credential the page
// keeps in its session storage. It holds no secret.
std::string bridge_script(std::string_view host);

// The bridge itself, served at the channel path only to a request with the
// credential: it holds this run's invoke key and sends the credential with
// every call and with the page's stream.
std::string channel_script(std::string_view invoke_key, std::string_view credential,
                           std::string_view host);

// The answer to the start address: a page that keeps the credential in its
// session storage and replaces itself with the application's page, unless it
// runs under a service worker, in a frame or with an opener: then it keeps
// nothing, unregisters the service workers of our address and shows
// `service_worker_sentence`.
std::string start_page(std::string_view credential);

// What a page shows instead of the interface when it is refused: it runs under
// a service worker (which another server on our port left in the profile), or
// it holds no credential the guard admits (a second tab, a window reopened
// after its run).
inline constexpr std::string_view service_worker_sentence =
    "Vantrel refused to open in this window: another program had put a service worker on its "
    "address. It has been removed; close this window and start Vantrel again.";
inline constexpr std::string_view disconnected_sentence =
    "This window is not connected to Vantrel: Vantrel shows its interface only in the window it "
    "opened itself. Close this window, and start Vantrel again if it is not running.";

// The answer to a start address the guard refuses (used already, or not a
// top-level navigation): a page with `disconnected_sentence`, which also
// unregisters the service workers of our address and, when there were any,
// opens the address again.
std::string refused_start_page();

// The page with the bridge loaded before any of its own scripts: a classic
// script element, with `bridge_integrity` as its integrity attribute, placed
// right after the opening head tag (or first, when the page has none), so it
// runs before the page's deferred module scripts; with it a link to
// "/icon.png" as the page's icon, which the browser's window shows.
std::string with_bridge(std::string_view html, std::string_view bridge_integrity);

// One Server-Sent Events message carrying `text` (each line its own "data:").
std::string event_stream_frame(std::string_view text);

}  // namespace vantrel::shell::loopback
