#include "shell/page_window.hpp"

namespace vantrel::shell {

std::string reply_script(std::uint32_t function_id, std::string_view json) {
    std::string script = "window.__VANTREL__._reply(";
    script += std::to_string(function_id);
    script += ',';
    script += json;
    script += ')';
    return script;
}

std::string event_script(std::uint32_t handler, std::string_view event_object_json) {
    std::string script = "window.__VANTREL__._event(";
    script += std::to_string(handler);
    script += ',';
    script += event_object_json;
    script += ')';
    return script;
}

std::string console_error_script(std::string_view text) {
    return "console.error(" + to_json_text(Json(std::string(text))) + ")";
}

void PageWindow::deliver_reply(std::uint32_t callback_id, std::uint32_t error_id, bool success,
                               std::string json) {
    // A page that is gone loses the answer; the command's effects stay.
    (void)page_->run_script(reply_script(success ? callback_id : error_id, json));
}

std::expected<void, std::string> PageWindow::deliver_event(std::string_view event,
                                                           std::string_view source_label,
                                                           const std::string& payload_json) {
    const std::string head = "{\"event\":" + to_json_text(Json(std::string(event))) +
                             ",\"windowLabel\":" + to_json_text(Json(std::string(source_label))) +
                             ",\"payload\":" + payload_json + ",\"id\":";
    for (const auto& listener : listeners_.matching(event, source_label)) {
        std::string object = head + std::to_string(listener.id) + "}";
        if (auto sent = page_->run_script(event_script(listener.handler, object)); !sent) {
            return sent;
        }
    }
    return {};
}

void PageWindow::console_error(std::string_view text) {
    (void)page_->run_script(console_error_script(text));
}

}  // namespace vantrel::shell
