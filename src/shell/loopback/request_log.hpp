#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vantrel::shell::loopback {

// The server's lines about single requests (refusals, assets it cannot
// serve): anyone on the machine can send requests, so a flood of them must not
// become a flood on standard error. Up to `burst` lines at once, then
// `per_second`; the lines left out are counted, and the count is written
// before the next line that goes out or when flush() is called.
class RequestLog {
  public:
    using Clock = std::chrono::steady_clock;
    using Sink = std::function<void(std::string_view)>;

    RequestLog(std::size_t burst, std::size_t per_second, Sink sink = {});

    void write(std::string_view line, Clock::time_point now = Clock::now());
    // Writes the count of the lines left out, if there are any.
    void flush();
    bool holds_count() const { return left_out_ != 0; }

  private:
    void emit(std::string_view line);

    double burst_;
    double per_second_;
    double tokens_;
    Clock::time_point last_;
    std::size_t left_out_ = 0;
    Sink sink_;
};

// The line that stands for `count` lines left out.
std::string left_out_line(std::size_t count);

}  // namespace vantrel::shell::loopback
