#pragma once

#include <cstdint>
#include <optional>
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

// The memory column of `tasklist /FO CSV`, in kilobytes. Its figure is written
// in the user's number format ("123,456 K" in English, "123 456 Ko" in French
// with U+00A0 or U+202F between the groups, "123.456 K" in German, "123'456 K"
// in Swiss German, "1,23,456 K" in India): an optional "+", digits with at
// most one grouping character (comma, full stop, apostrophe U+0027 or U+2019,
// space, U+00A0, U+202F) between two of them, then optional blanks and a unit
// ("K", "Ko" or "KB"). Anything else, or a value beyond 64 bits, is nothing.
std::optional<std::uint64_t> read_memory_kilobytes(std::string_view field);

// The processes above 50 MB, with one detail line each in list order, sorted
// largest first (stable) and cut to ten.
std::vector<MemoryHog> read_memory_hogs(const std::vector<std::string>& lines, double total_mb);

// The table of `wmic startup get caption,command,location`: the first line is
// the header, whose words start the columns (wmic pads every value to its
// column's width, so captions and commands hold blanks of their own). Each
// later line gives the whole caption as `name` and the whole command as
// `path`, each trimmed; a line whose caption is empty is skipped.
std::vector<StartupProgram> read_startup_programs(const std::vector<std::string>& lines);

// The same records from WMI's instances of Win32_StartupCommand (caption,
// command, location), taken as fields.
std::vector<StartupProgram> startup_programs_of(const std::vector<platform::WmiRow>& rows);

}  // namespace vantrel::commands::optimizer
