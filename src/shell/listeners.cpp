/*
 * Keeps one window's page listeners in a vector guarded by a single mutex. add appends an entry
 * with a fresh id, remove and clear drop entries, and matching copies out the listeners an event
 * should reach, so a sender on another thread works on its own snapshot without holding the lock
 * while it sends.
 */
#include "shell/listeners.hpp"

#include <algorithm>

namespace vantrel::shell {

std::uint32_t ListenerRegistry::add(std::string event, std::optional<std::string> window_label,
                                    std::uint32_t handler, std::string document) {
    std::lock_guard lock(mutex_);
    // Ids start at 1 and only grow, so a removed id is not handed out again until the 32-bit
    // counter wraps.
    std::uint32_t id = next_id_++;
    listeners_.push_back(
        {id, std::move(event), std::move(window_label), handler, std::move(document)});
    return id;
}

bool ListenerRegistry::remove(std::string_view event, std::uint32_t id) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& listener) {
        // Both the id and the event name must match: a right id given with another event name
        // removes nothing and returns false.
        return listener.id == id && listener.event == event;
    });
    if (it == listeners_.end()) return false;
    listeners_.erase(it);
    return true;
}

void ListenerRegistry::clear() {
    std::lock_guard lock(mutex_);
    listeners_.clear();
}

std::vector<Listener> ListenerRegistry::matching(std::string_view event,
                                                 std::string_view source_label,
                                                 std::string_view document) const {
    std::lock_guard lock(mutex_);
    std::vector<Listener> out;
    for (const auto& listener : listeners_) {
        // Documents are compared exactly, so the default empty document only reaches listeners
        // that were registered with an empty document.
        if (listener.event != event || listener.document != document) continue;
        if (listener.window_label && *listener.window_label != source_label) continue;
        out.push_back(listener);
    }
    return out;
}

}  // namespace vantrel::shell
