#include "platform/places.hpp"

#include "platform/env.hpp"
#include "platform/path.hpp"
#include "platform/profile.hpp"

namespace vantrel::platform {

std::optional<std::string> recycle_bin_folder() {
    // A value that is not valid Unicode is still a path: POSIX paths are bytes.
    const EnvValue data_home = read_env("XDG_DATA_HOME");
    if (data_home.state != EnvState::unset && !data_home.text.empty() &&
        data_home.text.front() == '/') {
        return join_path(data_home.text, "Trash");
    }
    const auto home = profile_folder();
    if (!home) return std::nullopt;
    return join_path(*home, ".local/share/Trash");
}

}  // namespace vantrel::platform
