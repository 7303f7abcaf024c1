#pragma once

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// The XDG autostart folders that stand in for the Windows startup entries.
namespace vantrel::tools {

inline std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

inline std::string home_folder() {
    std::string home = env_text("HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
        return entry->pw_dir;
    }
    return "";
}

// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when that variable is
// unset, empty or not an absolute path.
inline std::string user_autostart_folder() {
    std::string config = env_text("XDG_CONFIG_HOME");
    if (config.empty() || config.front() != '/') config = home_folder() + "/.config";
    return config + "/autostart";
}

// <entry>/autostart for each absolute entry of $XDG_CONFIG_DIRS (default
// /etc/xdg), in order.
inline std::vector<std::string> system_autostart_folders() {
    std::string dirs = env_text("XDG_CONFIG_DIRS");
    if (dirs.empty()) dirs = "/etc/xdg";
    std::vector<std::string> folders;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string entry = dirs.substr(start, end - start);
        if (!entry.empty() && entry.front() == '/') folders.push_back(entry + "/autostart");
        start = end + 1;
    }
    return folders;
}

}  // namespace vantrel::tools
