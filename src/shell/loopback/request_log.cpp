#include "shell/loopback/request_log.hpp"

#include <algorithm>

#include "platform/console.hpp"

namespace vantrel::shell::loopback {

RequestLog::RequestLog(std::size_t burst, std::size_t per_second, Sink sink)
    : burst_(static_cast<double>(std::max<std::size_t>(burst, 1))),
      per_second_(static_cast<double>(per_second)),
      tokens_(burst_),
      last_(Clock::now()),
      sink_(std::move(sink)) {}

std::string left_out_line(std::size_t count) {
    return "left out " + std::to_string(count) + " more " + (count == 1 ? "line" : "lines") +
           " about loopback requests";
}

void RequestLog::emit(std::string_view line) {
    if (sink_) {
        sink_(line);
    } else {
        platform::print_err(line);
    }
}

void RequestLog::write(std::string_view line, Clock::time_point now) {
    if (now > last_) {
        std::chrono::duration<double> elapsed = now - last_;
        tokens_ = std::min(burst_, tokens_ + elapsed.count() * per_second_);
        last_ = now;
    }
    if (tokens_ < 1.0) {
        ++left_out_;
        return;
    }
    tokens_ -= 1.0;
    flush();
    emit(line);
}

void RequestLog::flush() {
    if (left_out_ == 0) return;
    emit(left_out_line(left_out_));
    left_out_ = 0;
}

}  // namespace vantrel::shell::loopback
