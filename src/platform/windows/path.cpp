/*
 * Backslash is written as the separator, but either slash ends a path.
 */
#include "platform/path.hpp"

namespace vantrel::platform {

char path_separator() {
    return '\\';
}

bool ends_with_separator(std::string_view path) {
    return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

}  // namespace vantrel::platform
