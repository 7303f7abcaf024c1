#include "platform/places.hpp"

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

}  // namespace vantrel::platform
