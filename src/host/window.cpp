/*
 * Turns JSON values into page text and sends named events through a window. The event name is
 * checked before the window. The payload is serialized only after both checks pass.
 */
#include "host/window.hpp"

namespace vantrel::host {

std::string to_json_text(const Json& value) {
    // Invalid UTF-8 never reaches the page as is: it becomes U+FFFD.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool is_valid_event_name(std::string_view name) {
    // An empty name passes, since the loop finds no character to reject.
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
    // A null handle fails here instead of being dereferenced.
    if (!window) return std::unexpected("window is gone");
    return window->deliver_event(event, window->label(), to_json_text(payload));
}

}  // namespace vantrel::host
