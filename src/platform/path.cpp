/*
 * Joins a folder and a name as plain text, with both functions sharing one rule for when a
 * separator goes between them.
 */
#include "platform/path.hpp"

namespace vantrel::platform {

std::string join_path(std::string_view folder, std::string_view name) {
    std::string joined;
    // Leaves room for the case where a separator has to be added.
    joined.reserve(folder.size() + 1 + name.size());
    append_folder_part(joined, folder);
    joined.append(name);
    return joined;
}

void append_folder_part(std::string& out, std::string_view folder) {
    out.append(folder);
    if (!ends_with_separator(folder)) out.push_back(path_separator());
}

}  // namespace vantrel::platform
