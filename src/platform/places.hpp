#pragma once

#include <optional>
#include <string>

// Places the program names as fixed Windows paths, with their counterparts on
// other systems. Each is a native path (bytes on POSIX).
namespace vantrel::platform {

// The recycle bin of the system drive.
// Windows: "C:\$Recycle.Bin".
// POSIX: the user's trash folder of the XDG trash rules, read afresh at each
// call: "$XDG_DATA_HOME/Trash", or "<profile folder>/.local/share/Trash" when
// XDG_DATA_HOME is unset, empty or not an absolute path. Its "files" and "info"
// folders alike are the recycle bin's content. Nothing when there is no profile
// folder to build it from.
std::optional<std::string> recycle_bin_folder();

}  // namespace vantrel::platform
