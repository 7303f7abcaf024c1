#include "shell/window.hpp"

namespace vantrel::shell {

std::string to_json_text(const Json& value) {
    // Invalid UTF-8 never reaches the page as is: it becomes U+FFFD.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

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
        window->deliver_reply(reply.callback_id_, reply.error_id_, false,
                              to_json_text(Json(json.error())));
    }
}

std::string answer_too_large_text(std::size_t max_bytes) {
    return "the answer is larger than the page can take: more than " + std::to_string(max_bytes) +
           " bytes of JSON text";
}

void reject_invoke(ReplyChannel&& reply, std::string text) {
    respond_to_invoke_text(std::move(reply), std::unexpected(std::move(text)));
}

bool is_valid_event_name(std::string_view name) {
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::expected<void, std::string> emit_event(const Window& window, std::string_view event,
                                            const Json& payload) {
    if (!is_valid_event_name(event)) {
        return std::unexpected("invalid event name");
    }
    if (!window) return std::unexpected("window is gone");
    return window->deliver_event(event, window->label(), to_json_text(payload));
}

}  // namespace vantrel::shell
