#include <array>

#include "commands/optimizer/optimizer.hpp"
#include "commands/optimizer/readers.hpp"
#include "commands/optimizer/tool_text.hpp"
#include "commands/optimizer/wmic.hpp"
#include "platform/console.hpp"

namespace vantrel::commands::optimizer {

std::vector<StartupProgram> read_startup_programs(const std::vector<std::string>& lines) {
    std::vector<StartupProgram> programs;
    for (std::size_t i = 1; i < lines.size(); ++i) {  // line 0 is the header
        const auto words = split_words(lines[i]);
        if (words.size() < 2) continue;
        programs.push_back({std::string(words[0]), std::string(words[1]), true, 0});
    }
    return programs;
}

std::expected<std::vector<StartupProgram>, std::string> get_startup_programs(
    const Machine& machine) {
    static const std::array<std::string, 3> args{"startup", "get", "caption,command,location"};
    static constexpr std::array<std::string_view, 3> properties{"Caption", "Command", "Location"};
    const auto run = run_wmic(args, {"Win32_StartupCommand", properties, false}, machine);
    if (!run) return std::unexpected("Failed to execute wmic: " + run.error());
    if (run->exit_code != 0) return std::unexpected(std::string("Failed to get startup programs"));
    auto programs = read_startup_programs(run->lines);
    platform::print_out("✓ Found " + std::to_string(programs.size()) + " startup programs");
    return programs;
}

std::expected<bool, std::string> disable_startup_program(std::string_view name,
                                                         const Machine& machine) {
    // Always the one per-user Run key, and the name as one argument.
    const std::array<std::string, 5> args{"delete", std::string(kRunKey), "/v", std::string(name),
                                          "/f"};
    const auto run = platform::run_tool("reg", args, machine.tools);
    if (!run) return std::unexpected("Failed to execute reg: " + run.error());
    if (run->exit_code != 0) {
        return std::unexpected("Failed to disable startup program: " + std::string(name));
    }
    platform::print_out("✓ Disabled startup program: " + std::string(name));
    return true;
}

}  // namespace vantrel::commands::optimizer
