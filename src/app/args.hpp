#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window.hpp"

namespace vantrel::app {

// Argument readers of the command wrappers. Each gives the value or the whole
// argument error text the page receives:
//   "invalid args `<key>` for command `<command>`: <reason>"
std::expected<std::string, std::string> get_command_arg_string(const shell::CallArgs& args,
                                                               std::string_view command,
                                                               std::string_view key);
std::expected<std::uint32_t, std::string> get_command_arg_u32(const shell::CallArgs& args,
                                                              std::string_view command,
                                                              std::string_view key);
std::expected<std::vector<std::string>, std::string> get_command_arg_string_list(
    const shell::CallArgs& args, std::string_view command, std::string_view key);

}  // namespace vantrel::app
