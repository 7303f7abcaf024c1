#include "shell/page_window.hpp"

namespace vantrel::shell {
namespace {

std::string quoted(std::string_view text) {
    return to_json_text(Json(std::string(text)));
}

// bridge.<function>("<document>",<id>,"<json text>")
std::string bridge_call(std::string_view function, std::string_view document, std::uint32_t id,
                        std::string_view json) {
    std::string script = "window.__VANTREL_BRIDGE__.";
    script += function;
    script += '(';
    script += quoted(document);
    script += ',';
    script += std::to_string(id);
    script += ',';
    script += quoted(json);
    script += ')';
    return script;
}

}  // namespace

std::string reply_script(std::string_view document, std::uint32_t function_id,
                         std::string_view json) {
    return bridge_call("reply", document, function_id, json);
}

std::string event_script(std::string_view document, std::uint32_t handler,
                         std::string_view event_object_json) {
    return bridge_call("event", document, handler, event_object_json);
}

std::string console_error_script(std::string_view text) {
    return "console.error(" + quoted(text) + ")";
}

void PageWindow::console_error(std::string_view text) {
    (void)page_->run_script(console_error_script(text));
}

void DocumentWindow::deliver_reply(std::uint32_t callback_id, std::uint32_t error_id, bool success,
                                   std::string json) {
    // A page that is gone loses the answer; the command's effects stay.
    (void)window_->page().run_script(
        reply_script(document_, success ? callback_id : error_id, json));
}

std::expected<void, std::string> DocumentWindow::deliver_event(std::string_view event,
                                                               std::string_view source_label,
                                                               const std::string& payload_json) {
    const std::string head = "{\"event\":" + quoted(event) +
                             ",\"windowLabel\":" + quoted(source_label) +
                             ",\"payload\":" + payload_json + ",\"id\":";
    for (const auto& listener : window_->listeners().matching(event, source_label, document_)) {
        std::string object = head + std::to_string(listener.id) + "}";
        if (auto sent =
                window_->page().run_script(event_script(document_, listener.handler, object));
            !sent) {
            return sent;
        }
    }
    return {};
}

}  // namespace vantrel::shell
