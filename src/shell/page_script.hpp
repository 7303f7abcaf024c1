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

// The same script over another transport: `transport` is script text that
// defines `function send(message)`, which carries one message object to the
// shell and may return a promise that rejects when it could not.
std::string page_script(std::string_view invoke_key, std::string_view transport);

}  // namespace vantrel::shell
