#pragma once

#include "shell/window.hpp"

// One thin wrapper per command: read the arguments in table order, run the
// feature's operation, encode the answer and reply once.
namespace vantrel::app::wrappers {

// Commands that take arguments or the invoking window get the whole call.
void find_large_files_cmd(shell::InvokeCall call);
void find_large_files_with_progress_cmd(shell::InvokeCall call);
void delete_files_cmd(shell::InvokeCall call);
void scan_for_malware_cmd(shell::InvokeCall call);
void scan_for_malware_with_progress_cmd(shell::InvokeCall call);
void analyze_disk_advanced_cmd(shell::InvokeCall call);
void scan_for_junk_cmd(shell::InvokeCall call);
void scan_for_cleaning_cmd(shell::InvokeCall call);
void kill_process_cmd(shell::InvokeCall call);
void disable_startup_program_cmd(shell::InvokeCall call);
void scan_file_with_cloudmersive_cmd(shell::InvokeCall call);

// Commands without either get only the reply channel.
void analyze_disk_cmd(shell::ReplyChannel reply);
void get_home_dir_cmd(shell::ReplyChannel reply);
void scan_autostart_entries_cmd(shell::ReplyChannel reply);
void clean_temp_files_cmd(shell::ReplyChannel reply);
void clean_browser_cache_cmd(shell::ReplyChannel reply);
void clean_log_files_cmd(shell::ReplyChannel reply);
void clean_app_cache_cmd(shell::ReplyChannel reply);
void get_startup_programs_cmd(shell::ReplyChannel reply);
void get_memory_hogs_cmd(shell::ReplyChannel reply);
void get_system_performance_cmd(shell::ReplyChannel reply);

}  // namespace vantrel::app::wrappers
