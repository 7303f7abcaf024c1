/*
 * Gives each command a direct handler that reads its named arguments, calls the feature and
 * replies once on the channel. Arguments are read one at a time in a fixed order, and the first
 * that fails rejects the call through failed, so later arguments are never read. Handlers that
 * need the invoking window clone it before reading arguments and pass the clone to the feature.
 * Features returning std::expected reply with their error text or value, while those returning a
 * plain value always respond. The virus-scan report is a task whose reply is sent from its
 * completion callback.
 */
#include "app/wrappers.hpp"

#include <string>

#include "app/args.hpp"
#include "commands/analyzer/analyzer.hpp"
#include "commands/cleaner/cleaner.hpp"
#include "commands/disk_analysis/disk_analysis.hpp"
#include "commands/malware_detector/malware_detector.hpp"
#include "commands/optimizer/optimizer.hpp"
#include "commands/virus_scanner/virus_scanner.hpp"
#include "commands/junk_detector/junk_detector.hpp"
#include "platform/profile.hpp"
#include "support/unicode.hpp"

namespace vantrel::app::wrappers {
namespace {

using shell::InvokeCall;
using shell::ReplyChannel;

// Replies with the first argument error and tells the caller to stop.
template <typename T>
bool failed(const std::expected<T, std::string>& arg, ReplyChannel& reply) {
    // Takes the reply by reference because a rejection consumes it: once this returns true the
    // caller's channel has been moved from and must not be used again.
    if (arg) return false;
    shell::reject_invoke(std::move(reply), arg.error());
    return true;
}

}  // namespace

// The feature's error text goes to the caller unchanged.
void analyze_disk_cmd(ReplyChannel reply) {
    auto stats = commands::analyzer::analyze_disk();
    if (!stats) return shell::reject_invoke(std::move(reply), stats.error());
    shell::respond_with(std::move(reply), *stats);
}

void find_large_files_cmd(InvokeCall call) {
    // The second argument is the command name the error text reports, so a missing limit is
    // reported under find_large_files_cmd.
    auto limit = get_command_arg_u32(call.args, "find_large_files_cmd", "limit");
    if (failed(limit, call.reply)) return;
    auto files = commands::analyzer::find_large_files(*limit);
    if (!files) return shell::reject_invoke(std::move(call.reply), files.error());
    shell::respond_with(std::move(call.reply), *files);
}

void find_large_files_with_progress_cmd(InvokeCall call) {
    // The clone is taken before the arguments are read, so a call rejected for a bad limit has
    // still cloned the window.
    auto window = shell::clone_window(call.window);
    auto limit = get_command_arg_u32(call.args, "find_large_files_with_progress_cmd", "limit");
    if (failed(limit, call.reply)) return;
    auto files = commands::analyzer::find_large_files_with_progress(window, *limit);
    if (!files) return shell::reject_invoke(std::move(call.reply), files.error());
    shell::respond_with(std::move(call.reply), *files);
}

void delete_files_cmd(InvokeCall call) {
    auto paths = get_command_arg_string_list(call.args, "delete_files_cmd", "paths");
    if (failed(paths, call.reply)) return;
    // delete_files returns a plain result that counts successes, so per-path failures never reject
    // the call.
    shell::respond_with(std::move(call.reply), commands::analyzer::delete_files(*paths));
}

void get_home_dir_cmd(ReplyChannel reply) {
    auto home = platform::profile_folder();
    // Only a missing profile folder rejects; invalid bytes in the path are converted lossily
    // rather than failing.
    if (!home) return shell::reject_invoke(std::move(reply), "Cannot get home directory");
    shell::respond_with(std::move(reply), support::utf8_lossy(*home));
}

void scan_for_malware_cmd(InvokeCall call) {
    // rootPath is read before limit: a call with neither is rejected with rootPath's error, and
    // limit is never read.
    auto root = get_command_arg_string(call.args, "scan_for_malware_cmd", "rootPath");
    if (failed(root, call.reply)) return;
    auto limit = get_command_arg_u32(call.args, "scan_for_malware_cmd", "limit");
    if (failed(limit, call.reply)) return;
    namespace malware = commands::malware_detector;
    shell::respond_with(std::move(call.reply), malware::scan_for_malware(*root, *limit));
}

void scan_for_malware_with_progress_cmd(InvokeCall call) {
    auto window = shell::clone_window(call.window);
    auto root = get_command_arg_string(call.args, "scan_for_malware_with_progress_cmd", "rootPath");
    if (failed(root, call.reply)) return;
    auto limit = get_command_arg_u32(call.args, "scan_for_malware_with_progress_cmd", "limit");
    if (failed(limit, call.reply)) return;
    namespace malware = commands::malware_detector;
    shell::respond_with(std::move(call.reply), malware::scan_for_malware_with_progress(window, *root, *limit));
}

void scan_autostart_entries_cmd(ReplyChannel reply) {
    namespace malware = commands::malware_detector;
    // The scan result is a plain value, so this command always responds.
    shell::respond_with(std::move(reply), malware::scan_autostart_entries());
}

void analyze_disk_advanced_cmd(InvokeCall call) {
    auto window = shell::clone_window(call.window);
    auto root = get_command_arg_string(call.args, "analyze_disk_advanced_cmd", "rootPath");
    if (failed(root, call.reply)) return;
    auto analysis = commands::disk_analysis::analyze_disk_advanced(window, *root);
    if (!analysis) return shell::reject_invoke(std::move(call.reply), analysis.error());
    shell::respond_with(std::move(call.reply), *analysis);
}

void scan_for_junk_cmd(InvokeCall call) {
    auto window = shell::clone_window(call.window);
    auto root = get_command_arg_string(call.args, "scan_for_junk_cmd", "rootPath");
    if (failed(root, call.reply)) return;
    // scan_for_junk returns a plain value, so once the root is read the call always responds.
    shell::respond_with(std::move(call.reply), commands::junk_detector::scan_for_junk(window, *root));
}

void scan_for_cleaning_cmd(InvokeCall call) {
    auto window = shell::clone_window(call.window);
    // Takes no arguments but needs the window, so it gets the whole call.
    shell::respond_with(std::move(call.reply), commands::cleaner::scan_for_cleaning(window));
}

void clean_temp_files_cmd(ReplyChannel reply) {
    shell::respond_with(std::move(reply), commands::cleaner::clean_temp_files());
}

void clean_browser_cache_cmd(ReplyChannel reply) {
    shell::respond_with(std::move(reply), commands::cleaner::clean_browser_cache());
}

void clean_log_files_cmd(ReplyChannel reply) {
    shell::respond_with(std::move(reply), commands::cleaner::clean_log_files());
}

void clean_app_cache_cmd(ReplyChannel reply) {
    shell::respond_with(std::move(reply), commands::cleaner::clean_app_cache());
}

void get_startup_programs_cmd(ReplyChannel reply) {
    auto programs = commands::optimizer::get_startup_programs();
    if (!programs) return shell::reject_invoke(std::move(reply), programs.error());
    shell::respond_with(std::move(reply), *programs);
}

void get_memory_hogs_cmd(ReplyChannel reply) {
    auto hogs = commands::optimizer::get_memory_hogs();
    if (!hogs) return shell::reject_invoke(std::move(reply), hogs.error());
    shell::respond_with(std::move(reply), *hogs);
}

void kill_process_cmd(InvokeCall call) {
    auto pid = get_command_arg_u32(call.args, "kill_process_cmd", "pid");
    if (failed(pid, call.reply)) return;
    // A failure to end the process arrives as error text and rejects the call.
    auto ended = commands::optimizer::kill_process(*pid);
    if (!ended) return shell::reject_invoke(std::move(call.reply), ended.error());
    shell::respond_with(std::move(call.reply), *ended);
}

void disable_startup_program_cmd(InvokeCall call) {
    auto name = get_command_arg_string(call.args, "disable_startup_program_cmd", "name");
    if (failed(name, call.reply)) return;
    auto disabled = commands::optimizer::disable_startup_program(*name);
    if (!disabled) return shell::reject_invoke(std::move(call.reply), disabled.error());
    shell::respond_with(std::move(call.reply), *disabled);
}

void get_system_performance_cmd(ReplyChannel reply) {
    auto figures = commands::optimizer::get_system_performance();
    if (!figures) return shell::reject_invoke(std::move(reply), figures.error());
    shell::respond_with(std::move(reply), *figures);
}

// The path is moved into the report task, which owns it while it runs detached.
void scan_file_with_cloudmersive_cmd(InvokeCall call) {
    auto path = get_command_arg_string(call.args, "scan_file_with_cloudmersive_cmd", "filePath");
    if (failed(path, call.reply)) return;
    // The check waits on the blocking pool without holding this worker; the
    // reply goes out from wherever it ends.
    host::run_detached(
        commands::virus_scanner::get_virus_scan_report(std::move(*path)),
        [reply = std::move(call.reply)](
            std::expected<commands::virus_scanner::MalwareScanReport, std::string> report) mutable {
            // The callback runs once when the task ends; mutable lets it move the captured reply
            // into either the rejection or the response.
            if (!report) return shell::reject_invoke(std::move(reply), std::move(report.error()));
            shell::respond_with(std::move(reply), *report);
        });
}

}  // namespace vantrel::app::wrappers
