/*
 * Gives the system drive's root as the fixed text "C:\", without asking the system.
 */
#include "platform/system_drive.hpp"

namespace vantrel::platform {

std::string system_drive() {
    return "C:\\";
}

}  // namespace vantrel::platform
