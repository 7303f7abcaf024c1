#pragma once

#include <string>
#include <string_view>

namespace vantrel::shell {

// The script injected at document start into the top frame of every page. It
// defines the one global `window.__VANTREL__`:
//   invoke(cmd, args)  -> promise of the command's JSON answer, rejected with its error text
//   listen(event, fn)  -> promise of a function that ends the listening; `fn` gets
//                         {event, windowLabel, payload, id}
// and posts "__initialized" once the page has loaded. `invoke_key` is this run's key.
std::string page_script(std::string_view invoke_key);

}  // namespace vantrel::shell
