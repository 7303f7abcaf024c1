#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// What a command needs of the program that hosts it: the JSON value type of
// events and the window it sends them to. The shell implements the window
// (shell/window.hpp); the commands see nothing else of it.
namespace vantrel::host {

// Events are written with their keys in declaration order.
using Json = nlohmann::ordered_json;

// The native side of one window: the real desktop window, or a recorder in tests.
// Both methods may be called from any thread; the host carries the work to its page.
class WindowHost {
  public:
    virtual ~WindowHost() = default;

    virtual std::string_view label() const = 0;

    // Runs the page's one-shot function for this call: `callback_id` with the JSON
    // value on success, `error_id` with the JSON string on failure.
    virtual void deliver_reply(std::uint32_t callback_id, std::uint32_t error_id, bool success,
                               std::string json) = 0;

    // Hands an event to every listener of `event` on this window's page.
    // `source_label` is the label of the window that sends it.
    virtual std::expected<void, std::string> deliver_event(std::string_view event,
                                                           std::string_view source_label,
                                                           const std::string& payload_json) = 0;
};

// A handle to a window. Copies refer to the same window.
using Window = std::shared_ptr<WindowHost>;

// JSON text of a value; invalid UTF-8 in strings becomes U+FFFD.
std::string to_json_text(const Json& value);

// True when an event name holds only letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

// Sends an event from `window` to every listener of its name; returns the first
// delivery failure. Callers ignore the result.
std::expected<void, std::string> emit_event(const Window& window, std::string_view event,
                                            const Json& payload);

}  // namespace vantrel::host
