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
// session storage and replaces itself with the application's page.
std::string start_page(std::string_view credential);

// The page with the bridge loaded before any of its own scripts: a classic
// script element placed right after the opening head tag (or first, when the
// page has none), so it runs before the page's deferred module scripts; with it
// a link to "/icon.png" as the page's icon, which the browser's window shows.
std::string with_bridge(std::string_view html);

// One Server-Sent Events message carrying `text` (each line its own "data:").
std::string event_stream_frame(std::string_view text);

}  // namespace vantrel::shell::loopback
