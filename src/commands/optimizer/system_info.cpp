/*
 * Builds one snapshot of the machine's memory, processor load and system-drive figures.
 * get_system_info returns it as it stands, and the get_system_performance coroutine reduces it to
 * three percentages. Both start with memory_figures, and its failure is the only error either one
 * returns. The load is then taken through machine.load_readings, and the disk figures are added
 * last. A failed load reading gives 0.0 and a failed disk query only prints a message, so neither
 * ends the snapshot.
 */
#include <array>

#include "commands/analyzer/analyzer.hpp"
#include "commands/optimizer/load_readings.hpp"
#include "commands/optimizer/optimizer.hpp"
#include "commands/optimizer/tool_text.hpp"
#include "commands/optimizer/wmic.hpp"
#include "platform/console.hpp"
#include "support/number_text.hpp"

namespace vantrel::commands::optimizer {
namespace {

// Both operands become double before dividing, so 3 of 8 gives 37.5 instead of an integer quotient
// of 0.
double percent(std::uint64_t part, std::uint64_t whole) {
    // No zero test: 0 / 0 gives NaN, which the answer writes as null.
    return static_cast<double>(part) / static_cast<double>(whole) * 100.0;
}

// The one property asked of WMI when the tool is missing; wmic_value_lines then writes each row as
// a "LoadPercentage=..." line.
constexpr std::array<std::string_view, 1> kLoadProperties{"LoadPercentage"};

// The processor load; 0.0 when the tool cannot run or says no number.
double processor_load(const Machine& machine) {
    static const std::array<std::string, 4> args{"cpu", "get", "loadpercentage", "/value"};
    const WmiSource source{"Win32_Processor", kLoadProperties};
    const auto run = run_wmic(args, source, machine);
    // A tool that cannot be started gives 0.0 without a message, unlike a nonzero exit code.
    if (!run) return 0.0;
    if (run->exit_code != 0) {
        platform::print_out("⚠ wmic failed, returning 0.0");
        return 0.0;
    }
    // Rows from WMI are turned back into the lines "/value" output has, so one parser reads both
    // sources.
    const auto load =
        read_load_percentage(run->rows ? wmic_value_lines(source, *run->rows) : run->lines);
    if (!load) return 0.0;
    platform::print_out("✓ CPU usage: " + support::shortest_plain_text(*load) + "%");
    return *load;
}

// Step 1 of the snapshot: the memory figures, or kNoMemoryInfo.
std::expected<SystemInfo, std::string> memory_figures(const Machine& machine) {
    const auto memory = machine.physical_memory();
    if (!memory) return std::unexpected(std::string(kNoMemoryInfo));
    SystemInfo info;
    info.total_memory = memory->total;
    info.available_memory = memory->available;
    // Both figures come from one reading, but guard the difference all the same.
    info.used_memory = memory->total > memory->available ? memory->total - memory->available : 0;
    return info;
}

// Step 3: the system drive's figures, or zeros.
void add_disk_figures(SystemInfo& info, const Machine& machine) {
    const auto disk = analyzer::get_disk_info(machine.system_drive);
    // The snapshot still succeeds here; the disk fields keep whatever the SystemInfo already held.
    if (!disk) {
        platform::print_out("✗ Failed to get disk info: " + disk.error());
        return;
    }
    info.disk_total = disk->total;
    info.disk_used = disk->used;
    info.disk_available = disk->free;
    platform::print_out("✓ Disk info: total=" + std::to_string(disk->total) + ", used=" +
                        std::to_string(disk->used) + ", available=" + std::to_string(disk->free));
}

}  // namespace

std::optional<double> read_load_percentage(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string_view value(line);
        value.remove_prefix(equals + 1);
        value = value.substr(0, value.find('='));
        if (auto number = read_decimal_float(trim_white_space(value))) return number;
    }
    return std::nullopt;
}

std::expected<SystemInfo, std::string> get_system_info(const Machine& machine) {
    auto info = memory_figures(machine);
    // The memory error is returned as is, before any load or disk query runs.
    if (!info) return info;
    info->cpu_usage = machine.load_readings->share([&machine] { return processor_load(machine); });
    add_disk_figures(*info, machine);
    return info;
}

host::Task<std::expected<SystemPerformance, std::string>> get_system_performance(Machine machine) {
    auto info = memory_figures(machine);
    if (!info) co_return std::unexpected(std::move(info.error()));
    // A named awaitable: g++ 12 may destroy a temporary of a co_await
    // expression twice.
    auto load = machine.load_readings->shared([machine] { return processor_load(machine); });
    info->cpu_usage = co_await load;
    add_disk_figures(*info, machine);
    // With 12 of 16 units used, the memory figure reads 75.0.
    co_return SystemPerformance{info->cpu_usage, percent(info->used_memory, info->total_memory),
                                percent(info->disk_used, info->disk_total)};
}

}  // namespace vantrel::commands::optimizer
