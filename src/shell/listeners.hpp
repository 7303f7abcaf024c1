#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::shell {

// One event listener that a page registered through the event module.
struct Listener {
    std::uint32_t id = 0;                     // the registry's own id, used to remove it
    std::string event;                        // the event name
    std::optional<std::string> window_label;  // only events sent by this window; none = any
    std::uint32_t handler = 0;                // the page's handler id
    std::string document;                     // the document that registered it
};

// The listeners of one window's page. Registration happens on the main thread,
// events are sent from worker threads, so every member takes the lock.
class ListenerRegistry {
  public:
    // Registers a listener and returns its id.
    std::uint32_t add(std::string event, std::optional<std::string> window_label,
                      std::uint32_t handler, std::string document = {});

    // Removes the listener `id` of `event`; false when there is none.
    bool remove(std::string_view event, std::uint32_t id);

    // Forgets every listener (the page was replaced).
    void clear();

    // The listeners of `document` that get `event` sent by the window
    // `source_label`: those registered without a window label or for that label.
    std::vector<Listener> matching(std::string_view event, std::string_view source_label,
                                   std::string_view document = {}) const;

  private:
    mutable std::mutex mutex_;
    std::vector<Listener> listeners_;
    std::uint32_t next_id_ = 1;
};

}  // namespace vantrel::shell
