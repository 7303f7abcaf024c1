#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Removing one file named by a path, where no link on the way may redirect the
// removal: links are followed only within the leading part that names the
// user's home folder; every further folder of the path is opened relative to
// the one before it without following a link, and the file is read and removed
// relative to the last of them.
namespace vantrel::platform {

// How a path text is cut into its parts: POSIX ('/' only, ".." left to the
// system, which takes it as the parent of the folder opened) or Windows ('\' and
// '/', drive and share prefixes, "." and ".." taken away by the text alone, as
// the Win32 path calls do before the system sees a path).
enum class PathStyle : std::uint8_t { posix, windows };

// The steps of a removal beneath a folder. `base` is opened by its path, links
// followed: the home folder's text when the path lies inside it, else the
// path's own root ("/", "C:\", "\\server\share\", "\\?\C:\"...), or empty for
// a relative path (the current folder). Each of `folders` is then opened
// relative to the one before it, and `name` is the entry removed from the last:
// "." (POSIX) or "" (Windows) when the path ends with a separator, that is the
// last folder itself. Views into the path, or into `home` for `base`.
struct PathSteps {
    std::string_view base;
    std::vector<std::string_view> folders;
    std::string_view name;
};

// Cuts `path` into its steps. `home` is the profile folder's text, or nothing
// when there is none: a path inside it (the home text, then a separator, then at
// least one more name, compared byte for byte with either separator alike on
// Windows) starts from the home folder; any other path from its root.
PathSteps path_steps(std::string_view path, std::optional<std::string_view> home, PathStyle style);

// Which step of a removal failed: reading what the path names (a missing path or
// folder, a folder of the path that is a file, access refused on the way), or
// removing it (a folder, a file the system will not remove, a link met on a
// folder of the path).
enum class RemovalStep : std::uint8_t { metadata, removal };

struct RemovalFailure {
    RemovalStep step = RemovalStep::metadata;
    std::string text;  // a system error text, kNulInPathMessage, or link_on_path_text's
};

// The reason given for a path that met a link (or junction) on a folder of its
// way below where links are followed; `folder` is that folder's name.
std::string link_on_path_text(std::string_view folder);

// Removes the file `path` names as path_steps cuts it for this system, with
// `home` the profile folder's text (or nothing). Gives the size of what was
// removed: the file's, or for a link as the last name (which is removed itself,
// never its target) its target's size, read relative to the same opened folder
// just before the removal.
//
// A folder and a link to a folder are never removed (a removal failure: EISDIR's
// text on POSIX, access denied on Windows). A folder of the path that is a link
// is never entered: nothing is removed and the failure is a removal failure with
// link_on_path_text. Windows makes the second attempt of `remove_file` on access
// denied (the entry opened again relative to its folder, deleted ignoring the
// read-only attribute) and reports the first attempt's error when both fail.
std::expected<std::uint64_t, RemovalFailure> remove_file_beneath(
    std::string_view path, std::optional<std::string_view> home);

}  // namespace vantrel::platform
