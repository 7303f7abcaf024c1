#include "app/dispatch.hpp"

#include <variant>

#include "app/wrappers.hpp"
#include "shell/runtime.hpp"

namespace vantrel::app {
namespace {

using WholeCall = void (*)(shell::InvokeCall);
using ReplyOnly = void (*)(shell::ReplyChannel);

struct CommandEntry {
    std::string_view name;
    std::variant<WholeCall, ReplyOnly> wrapper;
};

namespace w = wrappers;

const std::array<CommandEntry, 21> command_table{{
    {"analyze_disk_cmd", &w::analyze_disk_cmd},
    {"find_large_files_cmd", &w::find_large_files_cmd},
    {"find_large_files_with_progress_cmd", &w::find_large_files_with_progress_cmd},
    {"delete_files_cmd", &w::delete_files_cmd},
    {"get_home_dir_cmd", &w::get_home_dir_cmd},
    {"scan_for_malware_cmd", &w::scan_for_malware_cmd},
    {"scan_for_malware_with_progress_cmd", &w::scan_for_malware_with_progress_cmd},
    {"scan_autostart_entries_cmd", &w::scan_autostart_entries_cmd},
    {"analyze_disk_advanced_cmd", &w::analyze_disk_advanced_cmd},
    {"scan_for_junk_cmd", &w::scan_for_junk_cmd},
    {"scan_for_cleaning_cmd", &w::scan_for_cleaning_cmd},
    {"clean_temp_files_cmd", &w::clean_temp_files_cmd},
    {"clean_browser_cache_cmd", &w::clean_browser_cache_cmd},
    {"clean_log_files_cmd", &w::clean_log_files_cmd},
    {"clean_app_cache_cmd", &w::clean_app_cache_cmd},
    {"get_startup_programs_cmd", &w::get_startup_programs_cmd},
    {"get_memory_hogs_cmd", &w::get_memory_hogs_cmd},
    {"kill_process_cmd", &w::kill_process_cmd},
    {"disable_startup_program_cmd", &w::disable_startup_program_cmd},
    {"get_system_performance_cmd", &w::get_system_performance_cmd},
    {"scan_file_with_cloudmersive_cmd", &w::scan_file_with_cloudmersive_cmd},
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
        if (auto* whole = std::get_if<WholeCall>(&entry.wrapper)) {
            // std::function needs a copyable callable; the call itself is move-only.
            auto owned = std::make_shared<shell::InvokeCall>(std::move(call));
            shell::spawn_task([wrapper = *whole, owned] { wrapper(std::move(*owned)); });
        } else {
            auto reply = std::make_shared<shell::ReplyChannel>(std::move(call.reply));
            shell::spawn_task([wrapper = std::get<ReplyOnly>(entry.wrapper), reply] {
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
