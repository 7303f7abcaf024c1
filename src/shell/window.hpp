#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/answer_limit.hpp"
#include "host/window.hpp"
#include "support/json_writer.hpp"

namespace vantrel::shell {

// The window, its events and the JSON value type are the host layer's, which
// the commands see (host/window.hpp); the shell implements the window.
using host::emit_event;
using host::is_valid_event_name;
using host::Json;
using host::to_json_text;
using host::Window;
using host::WindowHost;

// What a call's arguments are read from. Incoming messages are parsed into this
// form, whose key insertion is logarithmic: a page can send a message with a
// hundred thousand keys, and an insertion-ordered object takes quadratic time.
using CallArgs = nlohmann::json;

// Where the one answer of a call goes. Move-only: answering consumes it.
class ReplyChannel {
  public:
    ReplyChannel(Window window, std::uint32_t callback_id, std::uint32_t error_id)
        : window_(std::move(window)), callback_id_(callback_id), error_id_(error_id) {}
    ReplyChannel(ReplyChannel&&) noexcept = default;
    ReplyChannel& operator=(ReplyChannel&&) noexcept = default;
    ReplyChannel(const ReplyChannel&) = delete;
    ReplyChannel& operator=(const ReplyChannel&) = delete;

  private:
    friend void respond_to_invoke_text(ReplyChannel&& reply,
                                       std::expected<std::string, std::string> json);
    Window window_;
    std::uint32_t callback_id_;
    std::uint32_t error_id_;
};

// One call handed to the dispatcher: the name, the arguments exactly as the page
// sent them (without the shell's own fields), the invoking window and the reply.
struct InvokeCall {
    std::string cmd;
    CallArgs args;
    Window window;
    ReplyChannel reply;
};

// A command's answer: its JSON value, or its error text.
using Answer = std::expected<Json, std::string>;

// The answer limit and its failure text are the host layer's, so that a
// command gathering records can stop at the same limit (host/answer_limit.hpp).
using host::answer_too_large_text;
using host::max_answer_bytes;

// Sends the answer of a call. A channel answers at most once; later calls do nothing.
void respond_to_invoke(ReplyChannel&& reply, Answer answer);

// The same with the answer already written as JSON text, or its error text.
void respond_to_invoke_text(ReplyChannel&& reply, std::expected<std::string, std::string> json);

// Answers with `value` (a described record, a list, a text, a number...)
// written straight to JSON text. An answer that would pass `max_bytes` is not
// written further: the call is rejected with answer_too_large_text.
template <typename T>
void respond_with(ReplyChannel&& reply, const T& value, std::size_t max_bytes = max_answer_bytes) {
    support::JsonOut out{{}, max_bytes};
    support::write_json(out, value);
    if (out.over()) {
        out = {};
        return respond_to_invoke_text(std::move(reply),
                                      std::unexpected(answer_too_large_text(max_bytes)));
    }
    respond_to_invoke_text(std::move(reply), std::move(out.text));
}

// Rejects a call with a failure text.
void reject_invoke(ReplyChannel&& reply, std::string text);

}  // namespace vantrel::shell
