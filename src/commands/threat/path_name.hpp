#pragma once

#include <optional>
#include <string_view>

namespace vantrel::commands::threat {

// How a path text that starts with two separators ("\\server\share",
// "\\?\C:", "//host/x") is read.
enum class SharePrefix {
    components,  // as ordinary components: "\\server\share" names "share"
    root,        // its first two components are a root, and no name
};

// The last component of a path text split at both "\" and "/", as Windows
// reads paths, when it is a name: empty and "." components do not count, a
// leading drive ("C:") is no name, and neither is "..".
std::optional<std::string_view> last_path_name(std::string_view path, SharePrefix share);

}  // namespace vantrel::commands::threat
