#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app_config.hpp"
#include "shell/page_window.hpp"
#include "shell/window.hpp"

namespace vantrel::shell {

// The shell's own fields of a call message; every other key is an argument.
inline constexpr std::string_view field_cmd = "cmd";
inline constexpr std::string_view field_callback = "callback";
inline constexpr std::string_view field_error = "error";
inline constexpr std::string_view field_invoke_key = "__invokeKey";
inline constexpr std::string_view field_module = "__module";

// The page's notice that it has loaded.
inline constexpr std::string_view initialized_cmd = "__initialized";

// The one host API module offered to the page.
inline constexpr std::string_view event_module = "event";

// Limits that keep a hostile message from exhausting the shell.
inline constexpr std::size_t max_message_bytes = 64u * 1024u * 1024u;
inline constexpr std::size_t max_message_depth = 256;

// Receives the invoke handler's calls: the program's dispatcher in production.
using InvokeHandler = std::function<void(InvokeCall&&)>;

// True when brackets and braces outside strings nest deeper than `limit`.
bool nests_deeper_than(std::string_view json_text, std::size_t limit);

// "plugin {} not found" for a plug-in call name: the name without every
// "plugin:" in it, cut at its first "|".
std::string plugin_not_found_text(std::string_view name);

// The path of a message from one window's page to the handler. Every check of
// the shell runs here before any program code sees the call.
class InvokeChannel {
  public:
    // `own_origin` is the origin our own pages are served from.
    InvokeChannel(std::string invoke_key, std::shared_ptr<PageWindow> window, InvokeHandler handler,
                  std::function<void()> on_page_ready = {},
                  std::string own_origin = std::string(asset_origin))
        : key_(std::move(invoke_key)),
          window_(std::move(window)),
          handler_(std::move(handler)),
          on_page_ready_(std::move(on_page_ready)),
          own_origin_(std::move(own_origin)) {}

    // Handles one message posted by the page (its JSON text). Main thread only.
    void receive(std::string_view message);

  private:
    void run_event_module(std::string_view cmd, Json& message, ReplyChannel reply);

    std::string key_;
    std::shared_ptr<PageWindow> window_;
    InvokeHandler handler_;
    std::function<void()> on_page_ready_;
    std::string own_origin_;
};

}  // namespace vantrel::shell
