/*
 * Finds the last component of a Windows-style path that names a file. names_start gives the
 * earliest offset a name may begin at, past a drive letter or, under SharePrefix::root, a share
 * prefix. last_path_name then scans components backwards down to that offset.
 */
#include "commands/threat/path_name.hpp"

#include <cstddef>

namespace vantrel::commands::threat {
namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool is_drive_prefix(std::string_view path) {
    if (path.size() < 2 || path[1] != ':') return false;
    const char letter = path[0];
    return (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
}

// Where the components that can name a file begin.
std::size_t names_start(std::string_view path, SharePrefix share) {
    if (share == SharePrefix::root && path.size() >= 2 && is_separator(path[0]) &&
        is_separator(path[1])) {
        std::size_t start = 2;
        // For "\\server\share\dir\f" the two passes skip "server\" and "share\", so names start at
        // "dir".
        for (int skipped = 0; skipped < 2 && start < path.size(); ++skipped) {
            while (start < path.size() && !is_separator(path[start])) ++start;
            while (start < path.size() && is_separator(path[start])) ++start;
        }
        return start;
    }
    // "C:foo" starts its names after the colon; "C:" alone leaves nothing and gives no name.
    return is_drive_prefix(path) ? 2 : 0;
}

}  // namespace

std::optional<std::string_view> last_path_name(std::string_view path, SharePrefix share) {
    const std::size_t first = names_start(path, share);
    std::size_t end = path.size();
    while (end > first) {
        std::size_t start = end;
        while (start > first && !is_separator(path[start - 1])) --start;
        const std::string_view component = path.substr(start, end - start);
        // ".." ends the search with no name instead of looking at the component before it.
        if (component == "..") return std::nullopt;
        if (!component.empty() && component != ".") return component;
        // Steps over the separator; in "a\b\." the "." is skipped and "b" returned.
        end = start == first ? start : start - 1;
    }
    return std::nullopt;
}

}  // namespace vantrel::commands::threat
