/*
 * Gives callers of wmic one result shape whatever the source. run_wmic starts the tool and splits
 * its output into lines, and asks machine.wmi for the source's fields only when the program is not
 * found. wmic_value_lines rebuilds tool-style lines from those rows.
 */
#include "commands/optimizer/wmic.hpp"

#include "commands/optimizer/tool_text.hpp"

namespace vantrel::commands::optimizer {

std::vector<std::string> wmic_value_lines(const WmiSource& source,
                                          const std::vector<platform::WmiRow>& rows) {
    std::vector<std::string> lines;
    for (const platform::WmiRow& row : rows) {
        for (std::size_t i = 0; i < source.properties.size() && i < row.size(); ++i) {
            lines.push_back(std::string(source.properties[i]) + "=" + row[i]);
        }
        lines.emplace_back();
    }
    return lines;
}

std::expected<WmicOutput, std::string> run_wmic(std::span<const std::string> args,
                                                const WmiSource& source, const Machine& machine) {
    const auto run = platform::run_tool("wmic", args, machine.tools);
    if (run) return WmicOutput{run->exit_code, output_lines(run->out), std::nullopt};
    // Any other start failure is returned without trying WMI.
    if (run.error() != platform::kProgramNotFound) return std::unexpected(run.error());
    auto rows = machine.wmi(source.wmi_class, source.properties);
    if (rows) return WmicOutput{0, {}, std::move(*rows)};
    // Where WMI is unavailable, the caller sees the tool's not-found error.
    if (rows.error().failure == platform::WmiFailure::not_available) {
        return std::unexpected(run.error());
    }
    return WmicOutput{1, {}, std::nullopt};
}

}  // namespace vantrel::commands::optimizer
