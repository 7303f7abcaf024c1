/*
 * The system drive here is the root of the file system.
 */
#include "platform/system_drive.hpp"

namespace vantrel::platform {

std::string system_drive() {
    return "/";
}

}  // namespace vantrel::platform
