#include <optional>

#include "commands/cleaner/cleaner.hpp"
#include "platform/env.hpp"

namespace vantrel::commands::cleaner {
namespace {

// A variable's value when it is set to valid Unicode text (empty included).
std::optional<std::string> readable(std::string_view name) {
    platform::EnvValue value = platform::read_env(name);
    if (value.state != platform::EnvState::text) return std::nullopt;
    return std::move(value.text);
}

}  // namespace

std::vector<std::string> get_temp_dirs() {
    std::vector<std::string> dirs;
    if (auto temp = readable("TEMP")) dirs.push_back(std::move(*temp));
    return dirs;
}

std::vector<std::string> get_browser_cache_dirs() {
    std::vector<std::string> dirs;
    // Chrome and Brave keep their user data under the local application data,
    // as Firefox keeps its cached data there (disk cache, start-up cache,
    // thumbnails); Firefox's bookmarks, history, passwords, cookies and
    // settings live in the profile under APPDATA, which stays untouched.
    const auto local_app_data = readable("LOCALAPPDATA");
    if (!local_app_data) return dirs;
    dirs.push_back(*local_app_data + "\\Google\\Chrome\\User Data\\Default\\Cache");
    dirs.push_back(*local_app_data + "\\Mozilla\\Firefox\\Profiles");
    dirs.push_back(*local_app_data + "\\BraveSoftware\\Brave-Browser\\User Data\\Default\\Cache");
    return dirs;
}

std::vector<std::string> get_log_dirs() {
    std::vector<std::string> dirs;
    if (auto local_app_data = readable("LOCALAPPDATA")) dirs.push_back(*local_app_data + "\\Logs");
    return dirs;
}

std::vector<std::string> get_app_cache_dirs() {
    std::vector<std::string> dirs;
    if (auto app_data = readable("APPDATA")) dirs.push_back(std::move(*app_data));
    if (auto local_app_data = readable("LOCALAPPDATA")) dirs.push_back(std::move(*local_app_data));
    return dirs;
}

}  // namespace vantrel::commands::cleaner
