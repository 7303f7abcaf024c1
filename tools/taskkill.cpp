// Stand-in for `taskkill /PID n /F`: ends process n with SIGKILL. Only a
// decimal pid from 1 to 2147483647 is accepted: on Linux, 0 would reach the
// caller's whole process group and -1 every process the caller may signal.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr long long kLargestPid = 2'147'483'647;

// The pid of a text of ASCII digits only, or 0 when it is not one in range.
pid_t read_pid(std::string_view text) {
    if (text.empty()) return 0;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
        if (value > kLargestPid) return 0;
    }
    return static_cast<pid_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::string_view(argv[1]) != "/PID" || std::string_view(argv[3]) != "/F") {
        std::fputs("usage: taskkill /PID <pid> /F\n", stderr);
        return 2;
    }
    const pid_t pid = read_pid(argv[2]);
    if (pid == 0) {
        std::fprintf(stderr, "taskkill: refused pid \"%s\": not a decimal number from 1 to %lld\n",
                     argv[2], kLargestPid);
        return 1;
    }
    if (::kill(pid, SIGKILL) != 0) {
        std::fprintf(stderr, "taskkill: cannot end process %d: %s\n", static_cast<int>(pid),
                     std::strerror(errno));
        return 1;
    }
    std::printf("ended process %d\n", static_cast<int>(pid));
    return 0;
}
