#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/optimizer/optimizer.hpp"

// Running `wmic`, or reading what it would say from WMI itself where the tool
// is gone (it is removed from Windows 11 from 24H2 on).
namespace vantrel::commands::optimizer {

// The WMI class and properties behind one `wmic` query, and the form of its
// output.
struct WmiSource {
    std::string_view wmi_class;
    std::span<const std::string_view> properties;
    // "/value": a "Property=value" line for each property and an empty line
    // after each instance; otherwise a header line of the property names and
    // one line of values per instance, separated by blanks.
    bool value_form = false;
};

struct WmicOutput {
    std::uint32_t exit_code = 0;
    std::vector<std::string> lines;  // standard output as output_lines reads it
};

// Runs `wmic` with `args`. When the tool is not found and the machine has WMI,
// the lines come from `source` instead, in the form the tool writes them; a
// failed query counts as a tool that ended with exit code 1. The error is that
// of a tool that cannot be started.
std::expected<WmicOutput, std::string> run_wmic(std::span<const std::string> args,
                                                const WmiSource& source, const Machine& machine);

// The lines `wmic` writes for `rows` of `source`.
std::vector<std::string> wmic_lines(const WmiSource& source,
                                    const std::vector<platform::WmiRow>& rows);

}  // namespace vantrel::commands::optimizer
