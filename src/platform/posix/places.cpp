#include "platform/places.hpp"

#include <cstddef>
#include <string_view>

#include "platform/env.hpp"
#include "platform/path.hpp"
#include "platform/profile.hpp"

// The POSIX place table: where each Windows place of the program lies here.
namespace vantrel::platform {
namespace {

constexpr std::string_view kDefaultConfigDirs = "/etc/xdg";
constexpr std::size_t kStartupFolderCount = 2;

// The user's data folder of the XDG base directory rules.
std::optional<std::string> xdg_data_home() {
    // A value that is not valid Unicode is still a path: POSIX paths are bytes.
    const EnvValue data_home = read_env("XDG_DATA_HOME");
    if (data_home.state != EnvState::unset && !data_home.text.empty() &&
        data_home.text.front() == '/') {
        return data_home.text;
    }
    const auto home = profile_folder();
    if (!home) return std::nullopt;
    return join_path(*home, ".local/share");
}

}  // namespace

std::vector<std::string> all_users_startup_folders() {
    const EnvValue dirs = read_env("XDG_CONFIG_DIRS");
    // A value that is not Unicode is still a list of paths: its bytes are used.
    const std::string_view list = dirs.text.empty() ? kDefaultConfigDirs : dirs.text;
    std::vector<std::string> folders;
    std::size_t start = 0;
    while (folders.size() < kStartupFolderCount && start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string_view::npos) end = list.size();
        const std::string_view entry = list.substr(start, end - start);
        if (!entry.empty() && entry.front() == '/')
            folders.push_back(join_path(entry, "autostart"));
        start = end + 1;
    }
    return folders;
}

std::optional<std::string> recycle_bin_folder() {
    const auto data_home = xdg_data_home();
    if (!data_home) return std::nullopt;
    return join_path(*data_home, "Trash");
}

std::optional<std::string> app_data_folder(std::string_view identifier) {
    const auto data_home = xdg_data_home();
    if (!data_home) return std::nullopt;
    return join_path(*data_home, identifier);
}

}  // namespace vantrel::platform
