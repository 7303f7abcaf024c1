#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/dispatch.hpp"
#include "shell/window.hpp"

namespace vantrel::testing {

// A window that records every reply and event, for driving commands through the
// real dispatcher.
class RecordingWindow : public shell::WindowHost {
  public:
    struct Reply {
        std::uint32_t callback_id;
        std::uint32_t error_id;
        bool success;
        shell::Json value;
    };
    struct Event {
        std::string name;
        std::string source_label;
        shell::Json payload;
    };

    std::string_view label() const override { return "main"; }

    void deliver_reply(std::uint32_t callback_id, std::uint32_t error_id, bool success,
                       std::string json) override {
        std::lock_guard lock(mutex_);
        replies_.push_back({callback_id, error_id, success, shell::Json::parse(json)});
        changed_.notify_all();
    }

    std::expected<void, std::string> deliver_event(std::string_view event,
                                                   std::string_view source_label,
                                                   const std::string& payload_json) override {
        std::lock_guard lock(mutex_);
        events_.push_back(
            {std::string(event), std::string(source_label), shell::Json::parse(payload_json)});
        if (fail_events_) return std::unexpected("delivery refused");
        return {};
    }

    // Makes every later event delivery fail (the event is still recorded).
    void fail_events() {
        std::lock_guard lock(mutex_);
        fail_events_ = true;
    }

    // Waits until `count` replies have arrived; false on timeout.
    bool wait_for_replies(std::size_t count,
                          std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return replies_.size() >= count; });
    }

    std::vector<Reply> replies() const {
        std::lock_guard lock(mutex_);
        return replies_;
    }
    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Reply> replies_;
    std::vector<Event> events_;
    bool fail_events_ = false;
};

// Dispatches one call through the real dispatcher and waits for its one answer.
// Returns the reply; fails the calling test when none arrives.
inline RecordingWindow::Reply invoke(const std::shared_ptr<RecordingWindow>& window,
                                     const std::string& cmd,
                                     shell::Json args = shell::Json::object()) {
    static std::atomic<std::uint32_t> next_id{1};
    std::uint32_t id = next_id.fetch_add(2);
    std::size_t before = window->replies().size();
    app::dispatch_command(
        shell::InvokeCall{cmd, std::move(args), window, shell::ReplyChannel(window, id, id + 1)});
    if (!window->wait_for_replies(before + 1)) {
        return {0, 0, false, shell::Json("no reply within the timeout")};
    }
    return window->replies().at(before);
}

}  // namespace vantrel::testing
