#pragma once

#include <coroutine>
#include <exception>
#include <future>
#include <optional>
#include <utility>

// Coroutines for commands that wait on the blocking pool (host/blocking.hpp)
// without holding a worker thread.
namespace vantrel::host {

// An asynchronous operation with a result of type T. It starts when it is
// awaited and resumes its awaiter when it ends. An exception escaping it is a
// broken invariant and ends the process.
template <typename T>
class Task {
  public:
    struct promise_type {
        std::optional<T> value;
        std::coroutine_handle<> awaiter = std::noop_coroutine();

        Task get_return_object() {
            return Task(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept {
            struct ResumeAwaiter {
                bool await_ready() noexcept { return false; }
                std::coroutine_handle<> await_suspend(
                    std::coroutine_handle<promise_type> self) noexcept {
                    return self.promise().awaiter;
                }
                void await_resume() noexcept {}
            };
            return ResumeAwaiter{};
        }
        void return_value(T result) { value.emplace(std::move(result)); }
        void unhandled_exception() noexcept { std::terminate(); }
    };

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    Task& operator=(Task&&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiter) noexcept {
        handle_.promise().awaiter = awaiter;
        return handle_;
    }
    T await_resume() { return std::move(*handle_.promise().value); }

  private:
    explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    std::coroutine_handle<promise_type> handle_;
};

// A coroutine that nobody awaits: it runs at once on the calling thread up to
// its first wait, and its frame is freed when it ends.
struct DetachedTask {
    struct promise_type {
        DetachedTask get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

// Runs `task` to its end and hands its result to `then` (on the thread where
// the task ends).
template <typename T, typename Then>
DetachedTask run_detached(Task<T> task, Then then) {
    // A named result, not a temporary: g++ 12 may destroy a temporary of a
    // co_await expression twice.
    auto result = co_await task;
    then(std::move(result));
}

// Blocks the calling thread until `task` ends; for callers outside the runtime
// (tests, tools), never for command code.
template <typename T>
T wait_for(Task<T> task) {
    std::promise<T> promise;
    auto result = promise.get_future();
    run_detached(std::move(task), [promise = std::move(promise)](T value) mutable {
        promise.set_value(std::move(value));
    });
    return result.get();
}

}  // namespace vantrel::host
