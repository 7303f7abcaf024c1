/*
 * Turns the CSV output of tasklist into the list of memory-hungry processes. Each line is split
 * into fields, and its fifth field is read as kilobytes in the user's number format and converted
 * to MB. Processes above kMemoryHogMb are kept, sorted and cut. get_memory_hogs first asks
 * get_system_info for the total memory that the percentages are taken of, then runs tasklist;
 * kill_process runs taskkill.
 */
#include <algorithm>
#include <array>
#include <limits>

#include "commands/optimizer/optimizer.hpp"
#include "commands/optimizer/readers.hpp"
#include "commands/optimizer/tool_text.hpp"
#include "platform/console.hpp"
#include "support/number_text.hpp"
#include "support/unicode.hpp"

namespace vantrel::commands::optimizer {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The characters that a user's number format puts between digit groups.
bool is_grouping(char32_t c) {
    return c == U',' || c == U'.' || c == U'\'' || c == U'\u2019' || c == U' ' || c == U'\u00A0' ||
           c == U'\u202F';
}

bool is_blank(char32_t c) {
    return c == U' ' || c == U'\u00A0' || c == U'\u202F';
}

// A failure of the tool run, also written as a "✗" line.
std::unexpected<std::string> fail_with_line(std::string text) {
    platform::print_out("✗ " + text);
    return std::unexpected(std::move(text));
}

}  // namespace

std::vector<std::string> split_csv_fields(std::string_view line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (const char c : line) {
        // A quote toggles quoting and stays in the field, so "a,b","1" splits into the two fields
        // a,b and 1 once their outer quotes are stripped below.
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) {
            fields.push_back(std::move(field));
            field.clear();
            continue;
        }
        field.push_back(c);
    }
    fields.push_back(std::move(field));
    for (std::string& f : fields) {
        const auto first = f.find_first_not_of('"');
        // A field made only of quotes, or an empty one, becomes empty.
        if (first == std::string::npos) {
            f.clear();
            continue;
        }
        f = f.substr(first, f.find_last_not_of('"') - first + 1);
    }
    return fields;
}

std::optional<std::uint64_t> read_memory_kilobytes(std::string_view field) {
    std::size_t pos = field.starts_with('+') ? 1 : 0;
    std::string digits;
    // Digits, and one grouping character at a time between two of them.
    while (pos < field.size()) {
        if (is_digit(field[pos])) {
            digits.push_back(field[pos++]);
            continue;
        }
        if (digits.empty()) break;
        std::size_t after = pos;
        const char32_t c = support::next_code_point(field, after);
        // A grouping character counts only when a digit follows it directly. In "123,456 K" the
        // comma is skipped and the space before K ends the figure, which gives the digits 123456.
        if (!is_grouping(c) || after >= field.size() || !is_digit(field[after])) break;
        pos = after;
    }
    if (digits.empty()) return std::nullopt;
    std::string_view rest = field.substr(pos);
    while (!rest.empty()) {
        std::size_t after = 0;
        if (!is_blank(support::next_code_point(rest, after))) break;
        rest.remove_prefix(after);
    }
    // Only blanks and then a bare unit may follow the figure: "123 K" and "123" pass, while "123
    // MB" or "1,,2 K" give nothing.
    if (!rest.empty() && rest != "K" && rest != "Ko" && rest != "KB") return std::nullopt;
    return read_unsigned(digits, std::numeric_limits<std::uint64_t>::max());
}

std::vector<MemoryHog> read_memory_hogs(const std::vector<std::string>& lines, double total_mb) {
    std::vector<MemoryHog> hogs;
    for (const std::string& line : lines) {
        const auto fields = split_csv_fields(line);
        // The memory column is the fifth field; shorter lines, such as blank ones, are skipped.
        if (fields.size() < 5) continue;
        const auto kib = read_memory_kilobytes(fields[4]);
        if (!kib) continue;
        // Kilobytes are divided by 1024, so 102400 K is 100.0 MB.
        const double memory_mb = static_cast<double>(*kib) / 1024.0;
        // The test is strictly above: 51200 K, which is exactly 50.0 MB, is not listed.
        if (!(memory_mb > kMemoryHogMb)) continue;
        const double memory_percent = memory_mb / total_mb * 100.0;
        // Printed before the sort, so these lines follow tasklist's order and include processes
        // that the cut later drops.
        platform::print_out("  - " + fields[0] + ": " + support::fixed_text(memory_mb, 1) +
                            " MB (" + support::fixed_text(memory_percent, 1) + "%)");
        // A process id that cannot be read is recorded as 0.
        const auto pid = read_unsigned(fields[1], std::numeric_limits<std::uint32_t>::max());
        hogs.push_back(
            {fields[0], static_cast<std::uint32_t>(pid.value_or(0)), memory_mb, memory_percent});
    }
    std::stable_sort(hogs.begin(), hogs.end(), [](const MemoryHog& a, const MemoryHog& b) {
        return a.memory_mb > b.memory_mb;
    });
    // The cut comes after sorting, so the ten largest remain.
    if (hogs.size() > kMemoryHogLimit) hogs.resize(kMemoryHogLimit);
    return hogs;
}

std::expected<std::vector<MemoryHog>, std::string> get_memory_hogs(const Machine& machine) {
    const auto info = get_system_info(machine);
    // A failed memory query ends the call before tasklist runs.
    if (!info) return std::unexpected(info.error());
    // Bytes to MB: 8589934592 bytes is 8192 MB.
    const double total_mb = static_cast<double>(info->total_memory) / 1'048'576.0;
    platform::print_out(
        "📊 Getting memory hogs... Total memory: " + support::fixed_text(total_mb, 0) + " MB");

    static const std::array<std::string, 3> args{"/FO", "CSV", "/NH"};
    const auto run = platform::run_tool("tasklist", args, machine.tools);
    if (!run) return fail_with_line("Failed to execute tasklist: " + run.error());
    if (run->exit_code != 0) {
        return fail_with_line("tasklist failed with status: ExitStatus(ExitStatus(" +
                              std::to_string(run->exit_code) + "))");
    }
    // Error output is only reported; it does not fail the call.
    const std::string err = support::utf8_lossy(run->err);
    if (!err.empty()) platform::print_out_verbatim("⚠ tasklist stderr: " + err);

    const auto lines = output_lines(run->out);
    platform::print_out("📋 Processing " + std::to_string(lines.size()) + " lines from tasklist");
    auto hogs = read_memory_hogs(lines, total_mb);
    platform::print_out("✓ Found " + std::to_string(hogs.size()) + " memory hogs");
    return hogs;
}

std::expected<bool, std::string> kill_process(std::uint32_t pid, const Machine& machine) {
    const std::array<std::string, 3> args{"/PID", std::to_string(pid), "/F"};
    const auto run = platform::run_tool("taskkill", args, machine.tools);
    if (!run) return std::unexpected(run.error());
    // Any nonzero exit, whatever its cause, gives the same text.
    if (run->exit_code != 0) return std::unexpected(std::string("Failed to kill process"));
    return true;
}

}  // namespace vantrel::commands::optimizer
