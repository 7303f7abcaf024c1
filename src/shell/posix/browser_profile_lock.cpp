// Whether a browser runs on a profile, as Chromium marks it on POSIX systems:
// while it runs, its user data folder holds the symbolic link "SingletonLock",
// whose target is "<host name>-<process id>".
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <string>

#include "shell/loopback/browser_profile.hpp"

namespace vantrel::shell::loopback {

bool browser_profile_in_use(std::string_view profile) {
    const std::string lock = std::string(profile) + "/SingletonLock";
    char target[PATH_MAX];
    const ssize_t length = ::readlink(lock.c_str(), target, sizeof target);
    if (length < 0) return errno != ENOENT;  // no lock: no browser; anything else is unclear
    std::string_view text(target, static_cast<std::size_t>(length));
    const std::size_t dash = text.rfind('-');
    if (dash == std::string_view::npos) return true;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || text.substr(0, dash) != host) {
        return true;  // another machine's browser (a shared home folder), or unknown
    }
    long pid = 0;
    std::string_view digits = text.substr(dash + 1);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return true;
    // A lock left by a browser that has ended holds a process id nobody has.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace vantrel::shell::loopback
