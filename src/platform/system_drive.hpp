#pragma once

#include <string>

namespace vantrel::platform {

// The root of the volume that holds the operating system: "C:\" on Windows, "/"
// on POSIX.
std::string system_drive();

}  // namespace vantrel::platform
