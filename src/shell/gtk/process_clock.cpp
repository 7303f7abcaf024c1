/*
 * Reports milliseconds since the process started by subtracting its start time in /proc/self/stat
 * from CLOCK_BOOTTIME, since both count from boot. If either cannot be read, or the difference is
 * negative, it falls back to a steady clock counted from the first call.
 */
#include "shell/gtk/process_clock.hpp"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace vantrel::shell::gtk {
namespace {

// The process's start time in seconds after boot: field 22 of /proc/self/stat,
// counted after the command name, which may itself hold blanks and ')'.
bool process_start_after_boot(double& seconds) {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Searching from the last ')' skips a command name that itself holds ')'. The first field
    // after it is field 3, so the loop ends holding field 22.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i) {
        if (!(fields >> field)) return false;
    }
    long ticks_per_second = ::sysconf(_SC_CLK_TCK);
    if (ticks_per_second <= 0) return false;
    // Field 22 is in clock ticks: with 100 ticks a second, 250 ticks gives 2.5 seconds after boot.
    seconds = std::stod(field) / static_cast<double>(ticks_per_second);
    return true;
}

}  // namespace

double milliseconds_since_process_start() {
    static const auto first_call = std::chrono::steady_clock::now();
    double started = 0;
    timespec now{};
    if (process_start_after_boot(started) && ::clock_gettime(CLOCK_BOOTTIME, &now) == 0) {
        double elapsed = static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - started;
        if (elapsed >= 0) return elapsed * 1000.0;
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first_call)
        .count();
}

}  // namespace vantrel::shell::gtk
