#pragma once

#include <windows.h>

#include <utility>

namespace vantrel::platform::windows {

// A kernel handle closed when it goes out of scope. Both "no handle" values of
// the Win32 calls (INVALID_HANDLE_VALUE and null) count as invalid.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE value) : value_(value) {}
    Handle(Handle&& other) noexcept : value_(std::exchange(other.value_, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept {
        reset(std::exchange(other.value_, INVALID_HANDLE_VALUE));
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    HANDLE get() const { return value_; }
    bool valid() const { return value_ != INVALID_HANDLE_VALUE && value_ != nullptr; }
    // Hands the handle over: the caller closes it.
    HANDLE release() { return std::exchange(value_, INVALID_HANDLE_VALUE); }
    void reset(HANDLE value = INVALID_HANDLE_VALUE) {
        if (valid()) ::CloseHandle(value_);
        value_ = value;
    }

  private:
    HANDLE value_ = INVALID_HANDLE_VALUE;
};

}  // namespace vantrel::platform::windows
