#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

// Waiting a bounded time for a call that the system gives no time limit of its
// own (COM calls into a service that is busy or still starting, say).
namespace vantrel::platform {

enum class BoundedFailure {
    timed_out,      // the call did not end within its limit
    still_overdue,  // an earlier call that passed its limit has not ended yet
    no_thread,      // no thread could be started for the call
};

// Runs each call on a thread of its own and waits for it at most its limit. A
// call that passes its limit goes on alone and its result is dropped; while
// one does, further calls are refused at once, so that a hung service never
// holds more than one thread.
template <typename T>
class BoundedCalls {
  public:
    std::expected<T, BoundedFailure> call(std::chrono::milliseconds limit,
                                          std::function<T()> work) {
        if (overdue_->load() > 0) return std::unexpected(BoundedFailure::still_overdue);
        auto state = std::make_shared<State>();
        try {
            std::thread([state, overdue = overdue_, work = std::move(work)] {
                T value = work();
                std::lock_guard lock(state->mutex);
                if (state->abandoned) {
                    overdue->fetch_sub(1);
                    return;
                }
                state->result.emplace(std::move(value));
                state->ended.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            return std::unexpected(BoundedFailure::no_thread);
        }
        std::unique_lock lock(state->mutex);
        if (state->ended.wait_for(lock, limit, [&] { return state->result.has_value(); })) {
            return std::move(*state->result);
        }
        // Under the lock, so that the call either sees itself abandoned and
        // counts itself out, or had already handed over its result.
        state->abandoned = true;
        overdue_->fetch_add(1);
        return std::unexpected(BoundedFailure::timed_out);
    }

    // The calls that passed their limit and still run.
    int overdue() const { return overdue_->load(); }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        std::optional<T> result;
        bool abandoned = false;
    };
    std::shared_ptr<std::atomic<int>> overdue_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace vantrel::platform
