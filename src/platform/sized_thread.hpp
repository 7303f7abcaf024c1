#pragma once

#include <cstddef>
#include <functional>

namespace vantrel::platform {

// A thread whose stack is the size its work needs rather than the system's
// default (8 MiB of address space per thread on Linux), so that a program with
// many pool and walk threads does not reserve gigabytes it never touches:
// under an address-space limit those reservations are what runs out first.
// std::thread cannot be given a stack size; this is the same over pthreads
// (glibc on POSIX, winpthreads in the Windows build).
class SizedThread {
  public:
    // Starts `body` on a new thread with a stack of at least `stack_bytes`
    // (raised to the system's least). `body` must not throw: an exception
    // leaving it ends the process, as it would from a std::thread. Throws
    // std::system_error when no thread can be made, as std::thread does.
    static SizedThread start(std::size_t stack_bytes, std::function<void()> body);

    SizedThread(SizedThread&& other) noexcept;
    SizedThread& operator=(SizedThread&& other) noexcept;
    SizedThread(const SizedThread&) = delete;
    SizedThread& operator=(const SizedThread&) = delete;
    // Joins a thread that has not been joined or detached.
    ~SizedThread();

    void join();
    // Lets the thread run on by itself until its body returns.
    void detach();

  private:
    struct Impl;
    explicit SizedThread(Impl* impl) : impl_(impl) {}
    Impl* impl_ = nullptr;
};

}  // namespace vantrel::platform
