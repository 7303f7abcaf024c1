#include "platform/places.hpp"

#include "platform/env.hpp"
#include "platform/path.hpp"

namespace vantrel::platform {

// Fixed texts: the program lists these two folders on drive C whatever the
// system's known folders or environment say.
std::vector<std::string> all_users_startup_folders() {
    return {"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
            "C:\\Users\\Public\\Start Menu\\Programs\\Startup"};
}

// The recycle bin of the system drive, as a fixed text too.
std::optional<std::string> recycle_bin_folder() {
    return std::string("C:\\$Recycle.Bin");
}

// The local application data of the user, as the window's shell places its
// data there.
std::optional<std::string> app_data_folder(std::string_view identifier) {
    const EnvValue local_app_data = read_env("LOCALAPPDATA");
    if (local_app_data.state != EnvState::text || local_app_data.text.empty()) {
        return std::nullopt;
    }
    return join_path(local_app_data.text, identifier);
}

}  // namespace vantrel::platform
