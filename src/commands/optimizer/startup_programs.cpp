/*
 * Reads the startup programs, either from wmic's padded text table or from WMI rows, and deletes
 * one from the per-user Run key with reg. The table's column starts come from its header line,
 * measured in UTF-16 code units because that is how wmic pads them. Each later line is cut at
 * those starts. Both sources then go through startup_program, which keeps the trimmed caption as
 * the name and the trimmed command as the path.
 */
#include <array>
#include <optional>

#include "commands/optimizer/optimizer.hpp"
#include "commands/optimizer/readers.hpp"
#include "commands/optimizer/tool_text.hpp"
#include "commands/optimizer/wmic.hpp"
#include "platform/console.hpp"
#include "support/unicode.hpp"

namespace vantrel::commands::optimizer {
namespace {

// A character's width in UTF-16 code units: wmic pads its columns in those.
std::size_t utf16_width(char32_t c) {
    // Code points above U+FFFF take a surrogate pair.
    return c > 0xFFFF ? 2 : 1;
}

// Where the header's words start, in UTF-16 code units from the line's start.
std::vector<std::size_t> column_starts(std::string_view header) {
    std::vector<std::size_t> starts;
    std::size_t column = 0;
    std::size_t pos = 0;
    bool in_word = false;
    while (pos < header.size()) {
        const char32_t c = support::next_code_point(header, pos);
        const bool blank = support::is_white_space(c);
        // A column starts at each non-blank that follows a blank: "Caption  Command  Location"
        // gives 0, 9 and 18.
        if (!blank && !in_word) starts.push_back(column);
        in_word = !blank;
        column += utf16_width(c);
    }
    return starts;
}

// The text of each column of `line`; the first column takes what stands before
// the header's first word too.
std::vector<std::string_view> columns_of(std::string_view line,
                                         const std::vector<std::size_t>& starts) {
    std::vector<std::string_view> fields(starts.size());
    std::size_t field = 0;
    std::size_t field_begin = 0;
    std::size_t column = 0;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t here = pos;
        const char32_t c = support::next_code_point(line, pos);
        // A field closes at the first character whose column has reached the next start; with
        // starts 0, 9 and 18, the character at column 9 opens the command field.
        while (field + 1 < starts.size() && column >= starts[field + 1]) {
            fields[field++] = line.substr(field_begin, here - field_begin);
            field_begin = here;
        }
        column += utf16_width(c);
    }
    // The last field reached takes the rest of the line; fields past the end of a short line stay
    // empty.
    fields[field] = line.substr(field_begin);
    return fields;
}

std::optional<StartupProgram> startup_program(std::string_view caption, std::string_view command) {
    const std::string_view name = trim_white_space(caption);
    // A blank caption drops the row.
    if (name.empty()) return std::nullopt;
    // enabled is always true and size is always 0, since neither source supplies them.
    return StartupProgram{std::string(name), std::string(trim_white_space(command)), true, 0};
}

// A value name that `reg` would read as one of its own switches.
bool reads_as_switch(std::string_view name) {
    return name.starts_with('/') || name.starts_with('-');
}

}  // namespace

std::vector<StartupProgram> read_startup_programs(const std::vector<std::string>& lines) {
    std::vector<StartupProgram> programs;
    if (lines.empty()) return programs;
    const auto starts = column_starts(lines[0]);
    // A blank header line gives no columns, and so no programs.
    if (starts.empty()) return programs;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = columns_of(lines[i], starts);
        // A header of one word gives one field, so the path is empty.
        auto program = startup_program(fields[0], fields.size() > 1 ? fields[1] : "");
        if (program) programs.push_back(std::move(*program));
    }
    return programs;
}

std::vector<StartupProgram> startup_programs_of(const std::vector<platform::WmiRow>& rows) {
    std::vector<StartupProgram> programs;
    for (const platform::WmiRow& row : rows) {
        if (row.empty()) continue;
        // A row without a second value gets an empty path.
        auto program = startup_program(row[0], row.size() > 1 ? row[1] : "");
        if (program) programs.push_back(std::move(*program));
    }
    return programs;
}

std::expected<std::vector<StartupProgram>, std::string> get_startup_programs(
    const Machine& machine) {
    static const std::array<std::string, 3> args{"startup", "get", "caption,command,location"};
    static constexpr std::array<std::string_view, 3> properties{"Caption", "Command", "Location"};
    const auto run = run_wmic(args, {"Win32_StartupCommand", properties}, machine);
    if (!run) return std::unexpected("Failed to execute wmic: " + run.error());
    if (run->exit_code != 0) return std::unexpected(std::string("Failed to get startup programs"));
    // When run_wmic gives rows, they come from WMI's Win32_StartupCommand with the properties
    // above; otherwise its text lines are read as the table.
    auto programs = run->rows ? startup_programs_of(*run->rows) : read_startup_programs(run->lines);
    platform::print_out("✓ Found " + std::to_string(programs.size()) + " startup programs");
    return programs;
}

std::expected<bool, std::string> disable_startup_program(std::string_view name,
                                                         const Machine& machine) {
    // Always the one per-user Run key, and the name as one argument, which
    // must not read as a switch of reg's.
    if (reads_as_switch(name)) {
        // The name is refused before reg runs, with the same text as a failed deletion.
        return std::unexpected("Failed to disable startup program: " + std::string(name));
    }
    // The name goes as a single argument after /v; /f makes reg delete without asking for
    // confirmation.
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
