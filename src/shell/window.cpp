/*
 * Answers a page's call. Every path ends in respond_to_invoke_text, which moves the window out of
 * the channel, so a second answer finds it empty and does nothing. It replaces JSON text larger
 * than max_answer_bytes with the too-large error, then delivers a success or an error reply.
 */
#include "shell/window.hpp"

namespace vantrel::shell {

void respond_to_invoke(ReplyChannel&& reply, Answer answer) {
    if (!answer) return reject_invoke(std::move(reply), std::move(answer.error()));
    respond_to_invoke_text(std::move(reply), to_json_text(*answer));
}

void respond_to_invoke_text(ReplyChannel&& reply, std::expected<std::string, std::string> json) {
    Window window = std::move(reply.window_);
    if (!window) return;  // already answered
    if (json && json->size() > max_answer_bytes) {
        json = std::unexpected(answer_too_large_text(max_answer_bytes));
    }
    if (json) {
        window->deliver_reply(reply.callback_id_, reply.error_id_, true, std::move(*json));
    } else {
        // The error text is wrapped as a Json value and written as JSON text before it is
        // delivered.
        window->deliver_reply(reply.callback_id_, reply.error_id_, false,
                              to_json_text(Json(json.error())));
    }
}

void reject_invoke(ReplyChannel&& reply, std::string text) {
    respond_to_invoke_text(std::move(reply), std::unexpected(std::move(text)));
}

}  // namespace vantrel::shell
