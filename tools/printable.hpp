#pragma once

#include <string>

namespace vantrel::tools {

// Control characters and double quotes become "?", so that no name a file or
// process gives itself can start a line or a field of its own.
inline std::string printable(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '"') c = '?';
    }
    return text;
}

}  // namespace vantrel::tools
