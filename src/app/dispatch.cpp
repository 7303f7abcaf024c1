/*
 * Routes each invoke call by its command name to one row of a fixed table and runs that row on a
 * worker pool. dispatch_command scans the table in order, wraps the move-only call in a shared
 * pointer, and spawns a task on the quick pool or the long-task pool. The task builds a
 * CommandCall named after the row and hands it to the row's run function. Each run function reads
 * its arguments through the CommandCall and passes them, with a feature lambda, to answer, which
 * replies once. command_names exposes the table's names in the same order.
 */
#include "app/dispatch.hpp"

#include <memory>

#include "app/command_call.hpp"
#include "commands/analyzer/analyzer.hpp"
#include "commands/cleaner/cleaner.hpp"
#include "commands/disk_analysis/disk_analysis.hpp"
#include "commands/junk_detector/junk_detector.hpp"
#include "commands/malware_detector/malware_detector.hpp"
#include "commands/optimizer/optimizer.hpp"
#include "commands/virus_scanner/virus_scanner.hpp"
#include "platform/profile.hpp"
#include "shell/runtime.hpp"
#include "support/unicode.hpp"

namespace vantrel::app {
namespace {

// Which pool a command runs on: walks, cleans and other commands that may take
// long have a pool of their own, so the quick ones never queue behind them.
enum class Pool { quick, long_tasks };

// One command: its name, its pool, and how it reads its arguments and calls
// its feature.
struct Command {
    // Compared exactly with the call's command name; it also labels the argument error texts
    // through CommandCall.
    std::string_view name;
    Pool pool;
    // The CommandCall lives on the spawned task's stack only while this runs, so lambdas that
    // capture it by reference must be called before run returns, as answer's synchronous call of
    // the feature does.
    void (*run)(CommandCall& call);
};

namespace analyzer = commands::analyzer;
namespace cleaner = commands::cleaner;
namespace disk_analysis = commands::disk_analysis;
namespace junk_detector = commands::junk_detector;
namespace malware = commands::malware_detector;
namespace optimizer = commands::optimizer;
namespace virus_scanner = commands::virus_scanner;

// Used directly as a feature with no arguments: a missing profile folder becomes a rejection with
// this text, and a path that is not valid UTF-8 is converted lossily rather than failing.
std::expected<std::string, std::string> home_dir_text() {
    auto home = platform::profile_folder();
    if (!home) return std::unexpected("Cannot get home directory");
    return support::utf8_lossy(*home);
}

// In the order the dispatcher compares the names.
const std::array<Command, 21> command_table{{
    {"analyze_disk_cmd", Pool::long_tasks,
     [](CommandCall& c) { c.answer([] { return analyzer::analyze_disk(); }); }},
    {"find_large_files_cmd", Pool::long_tasks,
     [](CommandCall& c) {
         c.answer([](std::uint32_t limit) { return analyzer::find_large_files(limit); },
                  c.u32("limit"));
     }},
    {"find_large_files_with_progress_cmd", Pool::long_tasks,
     [](CommandCall& c) {
         // Capturing c by reference holds because answer calls the feature before returning, while
         // the CommandCall still lives.
         c.answer(
             [&](std::uint32_t limit) {
                 return analyzer::find_large_files_with_progress(c.window(), limit);
             },
             c.u32("limit"));
     }},
    {"delete_files_cmd", Pool::long_tasks,
     [](CommandCall& c) {
         c.answer(
             [](const std::vector<std::string>& paths) { return analyzer::delete_files(paths); },
             c.text_list("paths"));
     }},
    {"get_home_dir_cmd", Pool::quick, [](CommandCall& c) { c.answer(home_dir_text); }},
    {"scan_for_malware_cmd", Pool::long_tasks,
     [](CommandCall& c) {
         // Arguments are checked in the order given: a call missing both rootPath and limit is
         // rejected with rootPath's error text.
         c.answer([](const std::string& root,
                     std::uint32_t limit) { return malware::scan_for_malware(root, limit); },
                  c.text("rootPath"), c.u32("limit"));
     }},
    {"scan_for_malware_with_progress_cmd", Pool::long_tasks,
     [](CommandCall& c) {
         c.answer(
             [&](const std::string& root, std::uint32_t limit) {
                 return malware::scan_for_malware_with_progress(c.window(), root, limit);
             },
             c.text("rootPath"), c.u32("limit"));
     }},
    {"scan_autostart_entries_cmd", Pool::long_tasks,
     [](CommandCall& c) { c.answer([] { return malware::scan_autostart_entries(); }); }},
    {"analyze_disk_advanced_cmd", Pool::long_tasks,
     [](CommandCall& c) {
         c.answer(
             [&](const std::string& root) {
                 return disk_analysis::analyze_disk_advanced(c.window(), root);
             },
             c.text("rootPath"));
     }},
    {"scan_for_junk_cmd", Pool::long_tasks,
     [](CommandCall& c) {
         c.answer(
             [&](const std::string& root) {
                 return junk_detector::scan_for_junk(c.window(), root);
             },
             c.text("rootPath"));
     }},
    {"scan_for_cleaning_cmd", Pool::long_tasks,
     [](CommandCall& c) { c.answer([&] { return cleaner::scan_for_cleaning(c.window()); }); }},
    {"clean_temp_files_cmd", Pool::long_tasks,
     [](CommandCall& c) { c.answer([] { return cleaner::clean_temp_files(); }); }},
    {"clean_browser_cache_cmd", Pool::long_tasks,
     [](CommandCall& c) { c.answer([] { return cleaner::clean_browser_cache(); }); }},
    {"clean_log_files_cmd", Pool::long_tasks,
     [](CommandCall& c) { c.answer([] { return cleaner::clean_log_files(); }); }},
    {"clean_app_cache_cmd", Pool::long_tasks,
     [](CommandCall& c) { c.answer([] { return cleaner::clean_app_cache(); }); }},
    {"get_startup_programs_cmd", Pool::quick,
     [](CommandCall& c) { c.answer([] { return optimizer::get_startup_programs(); }); }},
    {"get_memory_hogs_cmd", Pool::quick,
     [](CommandCall& c) { c.answer([] { return optimizer::get_memory_hogs(); }); }},
    {"kill_process_cmd", Pool::quick,
     [](CommandCall& c) {
         c.answer([](std::uint32_t pid) { return optimizer::kill_process(pid); }, c.u32("pid"));
     }},
    {"disable_startup_program_cmd", Pool::quick,
     [](CommandCall& c) {
         c.answer([](const std::string& name) { return optimizer::disable_startup_program(name); },
                  c.text("name"));
     }},
    {"get_system_performance_cmd", Pool::quick,
     [](CommandCall& c) { c.answer([] { return optimizer::get_system_performance(); }); }},
    {"scan_file_with_cloudmersive_cmd", Pool::quick,
     [](CommandCall& c) {
         // The report function's result goes through reply_with as a task, so the wait runs
         // detached and the reply is sent when it ends, not from this worker.
         c.answer(
             [](std::string path) { return virus_scanner::get_virus_scan_report(std::move(path)); },
             c.text("filePath"));
     }},
}};

}  // namespace

// Built once during static initialization; it is defined after command_table in the same file, so
// the table is already initialized when this runs.
const std::array<std::string_view, 21> command_names = [] {
    std::array<std::string_view, 21> names{};
    for (std::size_t i = 0; i < command_table.size(); ++i) names[i] = command_table[i].name;
    return names;
}();

void dispatch_command(shell::InvokeCall call) {
    for (const Command& command : command_table) {
        if (command.name != call.cmd) continue;
        // Only commands marked quick use spawn_task; all others go to the long-task pool.
        auto spawn = command.pool == Pool::quick ? &shell::spawn_task : &shell::spawn_long_task;
        // std::function needs a copyable callable; the call itself is move-only.
        auto owned = std::make_shared<shell::InvokeCall>(std::move(call));
        // The row is captured by reference because command_table has static storage and outlives
        // every task; the task moves the call out of the shared pointer once.
        spawn([&command, owned] {
            CommandCall handled(command.name, std::move(*owned));
            command.run(handled);
        });
        return;
    }
    // Reached only when no row matches; for example cmd "foo" yields "command foo not found".
    shell::reject_invoke(std::move(call.reply), "command " + call.cmd + " not found");
}

}  // namespace vantrel::app
