/*
 * Checks that no argument holds a NUL byte before locating the tool. If any does, locate is never
 * called, and the result is kNulInArgumentMessage.
 */
#include "platform/tool_runner.hpp"

namespace vantrel::platform {

std::expected<std::string, std::string> find_tool_for_run(std::string_view name,
                                                          std::span<const std::string> args,
                                                          ToolLocator locate) {
    for (const std::string& argument : args) {
        if (argument.find('\0') != std::string::npos) {
            return std::unexpected(std::string(kNulInArgumentMessage));
        }
    }
    return locate(name);
}

}  // namespace vantrel::platform
