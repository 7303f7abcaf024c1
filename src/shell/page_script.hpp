#pragma once

#include <string>
#include <string_view>

namespace vantrel::shell {

// The page side of the invoke channel is two scripts, both injected at document
// start into the top frame of the application's own pages only.
//
// The bridge runs in a script world of its own (bridge_world_name), which page
// script cannot reach: it alone holds this run's invoke key and the message
// handler, adds both to every call, and hands answers and events back. It
// drops answers and events meant for another document.
std::string bridge_script(std::string_view invoke_key);

// The page interface runs in the page's own world and defines the one global
// `window.__VANTREL__`:
//   invoke(cmd, args)  -> promise of the command's JSON answer, rejected with its error text
//   listen(event, fn)  -> promise of a function that ends the listening; `fn` gets
//                         {event, windowLabel, payload, id}
// It speaks to the bridge through DOM events and knows neither key nor handler.
std::string page_api_script();

// The name of the bridge's script world.
inline constexpr std::string_view bridge_world_name = "vantrel-bridge";

}  // namespace vantrel::shell
