#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/app_config.hpp"

namespace vantrel::shell::windows {

// Finds Microsoft Edge, else Google Chrome (App Paths entries of the current
// user and of the machine, then the usual install folders), and starts it with
// `start_address` as an application window of the configured size, on a
// profile of its own below LOCALAPPDATA\<identifier>. The started process is
// not waited for: it may hand the window to another and end at once.
//
// With no such browser the result is an error (start-up shows it).
std::expected<void, std::string> open_browser_window(const std::string& start_address,
                                                     const WindowConfig& window,
                                                     std::string_view identifier);

}  // namespace vantrel::shell::windows
