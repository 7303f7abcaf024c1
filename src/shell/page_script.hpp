#pragma once

#include <string>
#include <string_view>

namespace vantrel::shell {

// The page side of the invoke channel is two scripts, both run at document
// start in the top frame of the application's own pages only.
//
// The bridge holds this run's invoke key and the way to the shell, adds the key
// and the document's id to every call, and hands answers and events back. It
// drops answers and events meant for another document. In the built-in web view
// it runs in a script world of its own (bridge_world_name), which page script
// cannot reach, and posts to the view's message handler.
std::string bridge_script(std::string_view invoke_key);

// The page interface runs in the page's own world and defines the one global
// `window.__VANTREL__`:
//   invoke(cmd, args)  -> promise of the command's JSON answer, rejected with its error text
//   listen(event, fn)  -> promise of a function that ends the listening; `fn` gets
//                         {event, windowLabel, payload, id}
// It speaks to the bridge through DOM events and knows neither key nor handler.
std::string page_api_script();

// DOM event types from the page interface to the bridge (a call) and back (an
// answer); another transport's loader may hold or answer calls with them.
inline constexpr std::string_view page_call_event = "vantrel:call";
inline constexpr std::string_view page_reply_event = "vantrel:reply";

// The name of the bridge's script world.
inline constexpr std::string_view bridge_world_name = "vantrel-bridge";

// The origin of the application's own pages, as the scripts check it.
struct PageOrigin {
    std::string_view scheme;  // without ":"
    std::string_view host;    // with the port, when it has one
};

// Both scripts for pages of `origin` over another transport: `transport` is
// script text that defines `function send(text)`, which carries one message
// text to the shell and may return a promise that rejects when it could not
// (the call is then rejected with that error). It may `return` to leave the
// page without a bridge.
std::string bridge_script(std::string_view invoke_key, PageOrigin origin,
                          std::string_view transport);
std::string page_api_script(PageOrigin origin);

// Replaces every `from` in `text` with `to`: how the script templates are filled.
void replace_all(std::string& text, std::string_view from, std::string_view to);

}  // namespace vantrel::shell
