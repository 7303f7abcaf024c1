#include "app/dispatch.hpp"

#include <variant>

#include "app/wrappers.hpp"
#include "shell/runtime.hpp"

namespace vantrel::app {
namespace {

using WholeCall = void (*)(shell::InvokeCall);
using ReplyOnly = void (*)(shell::ReplyChannel);

// Which pool a command runs on: walks, cleans and other commands that may take
// long have a pool of their own, so the quick ones never queue behind them.
enum class Pool { quick, long_tasks };

struct CommandEntry {
    std::string_view name;
    std::variant<WholeCall, ReplyOnly> wrapper;
    Pool pool;
};

namespace w = wrappers;

const std::array<CommandEntry, 21> command_table{{
    {"analyze_disk_cmd", &w::analyze_disk_cmd, Pool::long_tasks},
    {"find_large_files_cmd", &w::find_large_files_cmd, Pool::long_tasks},
    {"find_large_files_with_progress_cmd", &w::find_large_files_with_progress_cmd, Pool::long_tasks},
    {"delete_files_cmd", &w::delete_files_cmd, Pool::long_tasks},
    {"get_home_dir_cmd", &w::get_home_dir_cmd, Pool::quick},
    {"scan_for_malware_cmd", &w::scan_for_malware_cmd, Pool::long_tasks},
    {"scan_for_malware_with_progress_cmd", &w::scan_for_malware_with_progress_cmd, Pool::long_tasks},
    {"scan_autostart_entries_cmd", &w::scan_autostart_entries_cmd, Pool::long_tasks},
    {"analyze_disk_advanced_cmd", &w::analyze_disk_advanced_cmd, Pool::long_tasks},
    {"scan_for_junk_cmd", &w::scan_for_junk_cmd, Pool::long_tasks},
    {"scan_for_cleaning_cmd", &w::scan_for_cleaning_cmd, Pool::long_tasks},
    {"clean_temp_files_cmd", &w::clean_temp_files_cmd, Pool::long_tasks},
    {"clean_browser_cache_cmd", &w::clean_browser_cache_cmd, Pool::long_tasks},
    {"clean_log_files_cmd", &w::clean_log_files_cmd, Pool::long_tasks},
    {"clean_app_cache_cmd", &w::clean_app_cache_cmd, Pool::long_tasks},
    {"get_startup_programs_cmd", &w::get_startup_programs_cmd, Pool::quick},
    {"get_memory_hogs_cmd", &w::get_memory_hogs_cmd, Pool::quick},
    {"kill_process_cmd", &w::kill_process_cmd, Pool::quick},
    {"disable_startup_program_cmd", &w::disable_startup_program_cmd, Pool::quick},
    {"get_system_performance_cmd", &w::get_system_performance_cmd, Pool::quick},
    {"scan_file_with_cloudmersive_cmd", &w::scan_file_with_cloudmersive_cmd, Pool::quick},
}};

}  // namespace

const std::array<std::string_view, 21> command_names = [] {
    std::array<std::string_view, 21> names{};
    for (std::size_t i = 0; i < command_table.size(); ++i) names[i] = command_table[i].name;
    return names;
}();

void dispatch_command(shell::InvokeCall call) {
    for (const auto& entry : command_table) {
        if (entry.name != call.cmd) continue;
        auto spawn = entry.pool == Pool::quick ? &shell::spawn_task : &shell::spawn_long_task;
        if (auto* whole = std::get_if<WholeCall>(&entry.wrapper)) {
            // std::function needs a copyable callable; the call itself is move-only.
            auto owned = std::make_shared<shell::InvokeCall>(std::move(call));
            spawn([wrapper = *whole, owned] { wrapper(std::move(*owned)); });
        } else {
            auto reply = std::make_shared<shell::ReplyChannel>(std::move(call.reply));
            spawn([wrapper = std::get<ReplyOnly>(entry.wrapper), reply] {
                wrapper(std::move(*reply));
            });
        }
        return;
    }
    shell::reject_invoke(std::move(call.reply), "command " + call.cmd + " not found");
}

void invoke_handler_shim(shell::InvokeCall&& call) {
    dispatch_command(std::move(call));
}

}  // namespace vantrel::app
