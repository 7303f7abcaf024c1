#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/task.hpp"
#include "platform/memory.hpp"
#include "platform/system_drive.hpp"
#include "platform/tool_runner.hpp"
#include "platform/wmi.hpp"

// The system optimizer: the load snapshot, the memory-hungry processes and
// ending one, the startup programs and removing one. Everything it learns of the
// machine comes from the system's own tools, the memory query and the disk
// query.
namespace vantrel::commands::optimizer {

inline constexpr std::string_view kNoMemoryInfo =
    "Impossible d'obtenir les informations sur la mémoire";
inline constexpr std::string_view kRunKey =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// A process is listed when it uses more than this many MB.
inline constexpr double kMemoryHogMb = 50.0;
inline constexpr std::size_t kMemoryHogLimit = 10;

class LoadReadings;
LoadReadings& process_load_readings();

// What the optimizer asks of the machine. The commands use the defaults; tests
// shorten the tool time limit, or replace the tools, the memory query, the WMI
// query, the system drive or the load readings.
struct Machine {
    platform::ToolOptions tools{};
    // Where `wmic` is not found, its figures come from WMI itself.
    platform::WmiQuery wmi = &platform::wmi_instances;
    std::expected<platform::PhysicalMemory, std::string> (*physical_memory)() =
        &platform::physical_memory;
    std::string system_drive = platform::system_drive();
    // One processor-load reading at a time, shared by the calls that come
    // while it runs (load_readings.hpp).
    LoadReadings* load_readings = &process_load_readings();
};

// The snapshot behind the load figures; never sent as such.
struct SystemInfo {
    double cpu_usage = 0.0;
    std::uint64_t total_memory = 0;
    std::uint64_t used_memory = 0;
    std::uint64_t available_memory = 0;
    std::uint64_t disk_total = 0;
    std::uint64_t disk_used = 0;
    std::uint64_t disk_available = 0;
};

// Memory, then the processor load from `wmic` (or WMI where it is gone), then the system drive's
// space, with their console lines. Only a failed memory query is an error (kNoMemoryInfo); it
// starts no tool and writes nothing. A call that comes while another call's load reading runs
// waits for it and takes its figure (and its console line stays that reading's).
std::expected<SystemInfo, std::string> get_system_info(const Machine& machine = {});

// The first number of `wmic cpu get loadpercentage /value` output lines: the
// text after a line's first "=" up to the next "=", trimmed.
std::optional<double> read_load_percentage(const std::vector<std::string>& lines);

// The load figures, each a percentage (written as null when not finite).
struct SystemPerformance {
    double cpu_usage = 0.0;
    double memory_usage = 0.0;
    double disk_usage = 0.0;
};
BOOST_DESCRIBE_STRUCT(SystemPerformance, (), (cpu_usage, memory_usage, disk_usage))

// `get_system_performance_cmd`: the snapshot's figures, its load reading run on
// the blocking pool (or shared with the one that runs), so that a slow reading
// holds no worker thread for each call that waits for it.
host::Task<std::expected<SystemPerformance, std::string>> get_system_performance(
    Machine machine = {});

struct MemoryHog {
    std::string name;
    std::uint32_t pid = 0;
    double memory_mb = 0.0;
    double memory_percent = 0.0;
};
BOOST_DESCRIBE_STRUCT(MemoryHog, (), (name, pid, memory_mb, memory_percent))

// `get_memory_hogs_cmd`: the processes of `tasklist /FO CSV /NH` above 50 MB,
// largest first (equal figures in list order), at most 10.
std::expected<std::vector<MemoryHog>, std::string> get_memory_hogs(const Machine& machine = {});

// `kill_process_cmd`: `taskkill /PID <pid> /F`; true on exit code 0.
std::expected<bool, std::string> kill_process(std::uint32_t pid, const Machine& machine = {});

struct StartupProgram {
    std::string name;
    std::string path;
    bool enabled = true;
    std::uint64_t size = 0;
};
BOOST_DESCRIBE_STRUCT(StartupProgram, (), (name, path, enabled, size))

// `get_startup_programs_cmd`: the rows of `wmic startup get
// caption,command,location` after the header, by the header's columns: the
// whole caption and the whole command. Where `wmic` is not found, the same
// fields come from WMI's Win32_StartupCommand.
std::expected<std::vector<StartupProgram>, std::string> get_startup_programs(
    const Machine& machine = {});

// `disable_startup_program_cmd`: `reg delete <the per-user Run key> /v <name> /f`.
// A name that begins with "/" or "-" is refused before `reg` runs (reg would read
// it as a switch).
std::expected<bool, std::string> disable_startup_program(std::string_view name,
                                                         const Machine& machine = {});

}  // namespace vantrel::commands::optimizer
