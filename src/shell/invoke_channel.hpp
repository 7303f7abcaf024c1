#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app_config.hpp"
#include "shell/page_window.hpp"
#include "shell/serial_worker.hpp"
#include "shell/window.hpp"

namespace vantrel::shell {

// The shell's own fields of a call message; every other key is an argument.
inline constexpr std::string_view field_cmd = "cmd";
inline constexpr std::string_view field_callback = "callback";
inline constexpr std::string_view field_error = "error";
inline constexpr std::string_view field_invoke_key = "__invokeKey";
inline constexpr std::string_view field_module = "__module";
inline constexpr std::string_view field_document = "__document";

// Every shell field; the arguments are the message without them. The key
// field must come first in the message text: it is checked before parsing.
inline constexpr std::string_view shell_fields[] = {field_invoke_key, field_document, field_cmd,
                                                    field_callback,   field_error,    field_module};

// The page's notice that it has loaded.
inline constexpr std::string_view initialized_cmd = "__initialized";

// The one host API module offered to the page.
inline constexpr std::string_view event_module = "event";

// How the console error about a message that is not a call begins.
inline constexpr std::string_view message_error_prefix = "[vantrel] invalid invoke message: ";

// Limits that keep a hostile message from exhausting the shell.
inline constexpr std::size_t max_message_bytes = 64u * 1024u * 1024u;
inline constexpr std::size_t max_message_depth = 256;
inline constexpr std::size_t max_document_id_bytes = 64;
// Messages up to this size are read on the main thread (in well under a
// millisecond); bigger ones on the channel's reader, when it has one.
inline constexpr std::size_t max_inline_read_bytes = 16u * 1024u;

// Receives the invoke handler's calls: the program's dispatcher in production.
using InvokeHandler = std::function<void(InvokeCall&&)>;

// Hands a task to the main thread's loop.
using MainThreadPoster = std::function<void(std::function<void()>)>;

struct CallMessage;

// True when brackets and braces outside strings nest deeper than `limit`.
bool nests_deeper_than(std::string_view json_text, std::size_t limit);

// True when a string of the JSON text holds the escape of a lone UTF-16
// surrogate ("\udcff", or a high one without its low half).
bool has_lone_surrogate_escape(std::string_view json_text);
// The text with each such escape replaced by "\uFFFD" (of the same length).
std::string with_lone_surrogates_replaced(std::string_view json_text);

// "plugin {} not found" for a plug-in call name: the name without every
// "plugin:" in it, cut at its first "|".
std::string plugin_not_found_text(std::string_view name);

// The path of a message from one window's page to the handler. Every check of
// the shell runs here before any program code sees the call.
//
// A message is the JSON text of one call object whose first member is the
// invoke key: {"__invokeKey":"<key>","__document":"<id>","cmd":...}. The
// document id names the document that sent it (the page's bridge makes a new
// one for every document), and its replies and events carry it back.
class InvokeChannel {
  public:
    // `own_origin` is the origin our own pages are served from.
    InvokeChannel(std::string invoke_key, std::shared_ptr<PageWindow> window, InvokeHandler handler,
                  std::function<void()> on_page_ready = {},
                  std::string own_origin = std::string(asset_origin));

    // Handles one message posted by the page's bridge. Main thread only.
    void receive(std::string_view message);

    // From now on, messages bigger than max_inline_read_bytes that pass the
    // cheap checks are parsed on `reader` and their calls handled back on the
    // main thread through `to_main`, in the order they came, so a big message
    // never holds the main thread.
    // Without this, receive() does everything at once (as the tests use it).
    void read_messages_on(std::shared_ptr<SerialWorker> reader, MainThreadPoster to_main);

  private:
    bool carries_key(std::string_view message) const;
    void handle(std::expected<CallMessage, std::string>& call);
    void run_event_module(std::string_view cmd, const std::string& document, CallArgs& message,
                          ReplyChannel reply);

    std::string key_;
    std::shared_ptr<PageWindow> window_;
    InvokeHandler handler_;
    std::function<void()> on_page_ready_;
    std::string own_origin_;
    std::shared_ptr<SerialWorker> reader_;
    MainThreadPoster to_main_;
    std::size_t pending_reads_ = 0;  // handed to the reader, not yet handled
};

}  // namespace vantrel::shell
