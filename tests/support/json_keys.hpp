#pragma once

#include <string>
#include <vector>

#include "shell/window.hpp"

namespace vantrel::testing {

// The keys of a JSON object in the order it holds them.
inline std::vector<std::string> keys_of(const shell::Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

}  // namespace vantrel::testing
