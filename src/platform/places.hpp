#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Places the program names as fixed Windows paths, with their counterparts on
// other systems. Each is a native path (bytes on POSIX).
namespace vantrel::platform {

// The all-users startup folders, in the order they are listed.
// Windows: "C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Startup", then
// "C:\Users\Public\Start Menu\Programs\Startup".
// POSIX: "<entry>/autostart" for the first two entries of XDG_CONFIG_DIRS, a
// ":"-separated list read afresh at each call ("/etc/xdg" when it is unset or
// empty); entries that are not absolute paths are passed over, as the XDG base
// directory rules ask.
std::vector<std::string> all_users_startup_folders();

// The recycle bin of the system drive.
// Windows: "C:\$Recycle.Bin".
// POSIX: the user's trash folder of the XDG trash rules, read afresh at each
// call: "$XDG_DATA_HOME/Trash", or "<profile folder>/.local/share/Trash" when
// XDG_DATA_HOME is unset, empty or not an absolute path. Its "files" and "info"
// folders alike are the recycle bin's content. Nothing when there is no profile
// folder to build it from.
std::optional<std::string> recycle_bin_folder();

// The folder where the application named `identifier` keeps its own data (the
// window's web profile and the remembered port among it), read afresh at each
// call.
// Windows: LOCALAPPDATA joined with `identifier`; nothing when the variable is
// unset, empty or not valid Unicode.
// POSIX: "$XDG_DATA_HOME/<identifier>", or
// "<profile folder>/.local/share/<identifier>" when XDG_DATA_HOME is unset,
// empty or not an absolute path; nothing when there is no profile folder.
std::optional<std::string> app_data_folder(std::string_view identifier);

}  // namespace vantrel::platform
