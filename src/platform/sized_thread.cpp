/*
 * Starts threads over pthreads with a chosen stack size, raised to at least least_stack(). The
 * body is moved to the heap and handed to run_body, which owns and frees it. SizedThread owns an
 * Impl holding the pthread_t until join or detach deletes it. Destroying or move-assigning over a
 * thread that is still owned joins it first.
 */
#include "platform/sized_thread.hpp"

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

namespace vantrel::platform {
namespace {

// The least stack a thread is given (glibc's PTHREAD_STACK_MIN is a call).
std::size_t least_stack() {
    // With 64 KiB as the floor, a request of 16 KiB still gets 64 KiB.
    constexpr std::size_t kFloor = 64 * 1024;
#ifdef PTHREAD_STACK_MIN
    return std::max<std::size_t>(PTHREAD_STACK_MIN, kFloor);
#else
    return kFloor;
#endif
}

void* run_body(void* argument) {
    // Takes ownership of the heap copy made in start, so it is freed when the body returns.
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    try {
        (*body)();
    } catch (...) {
        std::terminate();
    }
    return nullptr;
}

}  // namespace

struct SizedThread::Impl {
    pthread_t thread{};
};

SizedThread SizedThread::start(std::size_t stack_bytes, std::function<void()> body) {
    pthread_attr_t attributes;
    if (const int error = ::pthread_attr_init(&attributes); error != 0) {
        throw std::system_error(error, std::generic_category(), "pthread_attr_init");
    }
    ::pthread_attr_setstacksize(&attributes, std::max(stack_bytes, least_stack()));
    auto impl = std::make_unique<Impl>();
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    const int error = ::pthread_create(&impl->thread, &attributes, run_body, owned.get());
    ::pthread_attr_destroy(&attributes);
    if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
    // Released only after pthread_create succeeds; on failure the unique_ptr still frees the body.
    owned.release();  // the thread's now
    return SizedThread(impl.release());
}

SizedThread::SizedThread(SizedThread&& other) noexcept
    : impl_(std::exchange(other.impl_, nullptr)) {}

SizedThread& SizedThread::operator=(SizedThread&& other) noexcept {
    if (this != &other) {
        // Joining first can block until the thread held here finishes.
        if (impl_ != nullptr) join();
        impl_ = std::exchange(other.impl_, nullptr);
    }
    return *this;
}

SizedThread::~SizedThread() {
    if (impl_ != nullptr) join();
}

void SizedThread::join() {
    if (impl_ == nullptr) return;
    ::pthread_join(impl_->thread, nullptr);
    // Freed only after the join, because pthread_join reads impl_->thread.
    delete impl_;
    impl_ = nullptr;
}

void SizedThread::detach() {
    if (impl_ == nullptr) return;
    ::pthread_detach(impl_->thread);
    delete impl_;
    impl_ = nullptr;
}

}  // namespace vantrel::platform
