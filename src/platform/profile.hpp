#pragma once

#include <optional>
#include <string>

namespace vantrel::platform {

// The profile (home) folder of the user the process runs as, as a native path:
// UTF-16 converted to UTF-8 on Windows; the bytes of $HOME, else of the password
// database entry, on POSIX. Nothing when the system has none.
std::optional<std::string> profile_folder();

}  // namespace vantrel::platform
