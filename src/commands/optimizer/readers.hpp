#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/optimizer/optimizer.hpp"

// Reading the process list of `tasklist /FO CSV /NH` and the startup list of
// `wmic startup get caption,command,location`.
namespace vantrel::commands::optimizer {

// The fields of one line, split at the commas outside double quotes (each double
// quote switches between inside and outside), each without its leading and
// trailing double quotes.
std::vector<std::string> split_csv_fields(std::string_view line);

// The processes above 50 MB, with one detail line each in list order, sorted
// largest first (stable) and cut to ten.
std::vector<MemoryHog> read_memory_hogs(const std::vector<std::string>& lines, double total_mb);

// One entry for each line after the first (the header) that holds two words or
// more: the first word as `name`, the second as `path`.
std::vector<StartupProgram> read_startup_programs(const std::vector<std::string>& lines);

}  // namespace vantrel::commands::optimizer
