#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/optimizer/optimizer.hpp"

// Running `wmic`, or asking WMI itself where the tool is gone (it is removed
// from Windows 11 from 24H2 on).
namespace vantrel::commands::optimizer {

// The WMI class and properties behind one `wmic` query.
struct WmiSource {
    std::string_view wmi_class;
    std::span<const std::string_view> properties;
};

struct WmicOutput {
    std::uint32_t exit_code = 0;
    // What `wmic` wrote, as output_lines reads it.
    std::vector<std::string> lines;
    // Where `wmic` is not found: the instances WMI gave, one value per
    // property of the source, as fields (never as text to split again).
    std::optional<std::vector<platform::WmiRow>> rows;
};

// Runs `wmic` with `args`. When the tool is not found and the machine has WMI,
// the instances come from `source` instead; a failed query counts as a tool
// that ended with exit code 1. The error is that of a tool that cannot be
// started.
std::expected<WmicOutput, std::string> run_wmic(std::span<const std::string> args,
                                                const WmiSource& source, const Machine& machine);

// The lines `wmic ... /value` writes for `rows` of `source`: a
// "Property=value" line for each property and an empty line after each
// instance.
std::vector<std::string> wmic_value_lines(const WmiSource& source,
                                          const std::vector<platform::WmiRow>& rows);

}  // namespace vantrel::commands::optimizer
