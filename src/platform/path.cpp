#include "platform/path.hpp"

namespace vantrel::platform {

std::string join_path(std::string_view folder, std::string_view name) {
    std::string joined;
    joined.reserve(folder.size() + 1 + name.size());
    joined.append(folder);
    if (!ends_with_separator(folder)) joined.push_back(path_separator());
    joined.append(name);
    return joined;
}

}  // namespace vantrel::platform
