#pragma once

#include <coroutine>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// How a command waits for blocking work without holding a thread. The shell's
// runtime (shell/runtime.*) implements the two pools.
namespace vantrel::host {

// Starts `task` as a detached task on the worker pool. The pool is created on
// first use with one worker per logical processor; a task that blocks holds its
// worker, and later tasks wait for a free one.
void spawn_task(std::function<void()> task);

// Runs `work` on the separate pool kept for blocking calls (created on first
// use), so that a command waiting for it does not hold a worker.
void spawn_blocking(std::function<void()> work);

// `co_await on_blocking_pool(work)` in a coroutine (host/task.hpp): `work`
// runs on the blocking pool, and the coroutine then resumes on the worker pool
// with its result. No thread is held while it waits.
template <typename Work>
class BlockingCall {
  public:
    using Result = std::invoke_result_t<Work&>;

    explicit BlockingCall(Work work) : work_(std::move(work)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        spawn_blocking([this, waiting] {
            result_.emplace(work_());
            spawn_task([waiting] { waiting.resume(); });
        });
    }
    Result await_resume() { return std::move(*result_); }

  private:
    Work work_;
    std::optional<Result> result_;
};

template <typename Work>
BlockingCall<Work> on_blocking_pool(Work work) {
    return BlockingCall<Work>(std::move(work));
}

}  // namespace vantrel::host
