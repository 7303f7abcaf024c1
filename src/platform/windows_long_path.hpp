#pragma once

#include <string>
#include <string_view>

// The verbatim ("\\?\") form of a Windows path. An ordinary path is limited to
// MAX_PATH (260) characters in most file calls, and the system normalises it
// first: it strips a trailing dot or blank from every component, so "x." and
// "x " both name "x". A path that starts with "\\?\" is handed to the file
// system as it is: no length limit short of 32,767 units, no normalisation,
// back-slashes only. Pure text work, so it is tested on every platform.
namespace vantrel::platform {

// How a path is anchored, which says what a relative one is resolved against.
enum class WindowsPathKind {
    verbatim,        // "\\?\..." or "\??\...": already final
    device,          // "\\.\..." or a bare reserved device name ("NUL", "CON", "COM1"...)
    unc,             // "\\server\share\..."
    drive_absolute,  // "C:\..."
    drive_relative,  // "C:name": against the current folder of drive C
    rooted,          // "\name": against the root of the current folder's drive or share
    relative,        // "name": against the current folder
    empty,           // "": names nothing and stays so
};

WindowsPathKind windows_path_kind(std::string_view path);

// The verbatim form of `path`. `base` is the folder a relative path is resolved
// against (a full path; for a drive-relative one, that drive's current folder),
// unused for the other kinds. The rules:
// - verbatim, device and empty paths are returned unchanged;
// - "\\server\share\rest" becomes "\\?\UNC\server\share\rest", "C:\rest"
//   becomes "\\?\C:\rest", and a relative path is joined to `base` first;
// - a server without a share ("\\server", "\\?\UNC\") is no root: as a path
//   or as the base it leaves the path unchanged, to the system's own rules;
// - "/" counts as a separator and becomes "\"; runs of separators become one;
//   a "." component is dropped and a ".." one removes the component before it
//   (never the drive or share), as the system's own normalisation does;
// - every other component is kept exactly, trailing dots and blanks included;
// - a trailing separator is kept, so a drive root stays "\\?\C:\" (without it,
//   "\\?\C:" would name the volume itself, not its root folder).
std::string windows_long_path(std::string_view path, std::string_view base);

}  // namespace vantrel::platform
