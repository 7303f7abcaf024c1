#include "platform/windows_command_line.hpp"

namespace vantrel::platform {

std::string quote_windows_argument(std::string_view argument) {
    const bool enclose =
        argument.empty() || argument.find_first_of(" \t") != std::string_view::npos;
    std::string out;
    out.reserve(argument.size() + 2);
    if (enclose) out.push_back('"');
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            // n back-slashes before a quote become 2n, and one more escapes the quote.
            out.append(backslashes + 1, '\\');
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        out.push_back(c);
    }
    // Back-slashes before the closing quote would otherwise escape it.
    if (enclose) {
        out.append(backslashes, '\\');
        out.push_back('"');
    }
    return out;
}

std::string windows_command_line(std::string_view program, std::span<const std::string> args) {
    std::string line = "\"" + std::string(program) + "\"";
    for (const std::string& argument : args) {
        line.push_back(' ');
        line += quote_windows_argument(argument);
    }
    return line;
}

}  // namespace vantrel::platform
