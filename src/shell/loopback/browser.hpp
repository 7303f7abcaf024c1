#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_config.hpp"

namespace vantrel::shell::loopback {

// What the browser search reads from the machine; the Windows entry point
// gathers it (registry and environment), so the search itself is a pure function.
struct BrowserPlaces {
    // The default value of each App Paths entry (for msedge.exe and chrome.exe
    // below SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths): the current
    // user's, then the machine's.
    std::vector<std::string> edge_user_app_paths;
    std::vector<std::string> edge_app_paths;
    std::vector<std::string> chrome_user_app_paths;
    std::vector<std::string> chrome_app_paths;
    std::optional<std::string> program_files;      // %ProgramFiles%
    std::optional<std::string> program_files_x86;  // %ProgramFiles(x86)%
    std::optional<std::string> local_app_data;     // %LOCALAPPDATA%
};

// True when a program file exists at the path.
using FileExists = std::function<bool(const std::string& path)>;

struct FoundBrowser {
    std::string name;  // "Microsoft Edge" or "Google Chrome"
    std::string path;  // the program file
};

// Which places the search may take a browser from.
enum class BrowserScope {
    any,
    // An elevated process never starts a program from where the user's own
    // unelevated programs can write: the current user's App Paths entries and
    // LOCALAPPDATA are passed over.
    machine_only,
};

// Microsoft Edge (its App Paths entries, then its usual install folders), else
// Google Chrome the same way; nothing when neither is there. A registry value
// counts only when it is an absolute path (quotes around it are dropped) to a
// file that exists.
std::optional<FoundBrowser> find_browser(const BrowserPlaces& places, const FileExists& exists,
                                         BrowserScope scope = BrowserScope::any);

// The browser's own profile folder for the application window, under
// LOCALAPPDATA\<identifier>, so its local storage is kept between runs and
// nothing mixes with the user's own browsing. Nothing without LOCALAPPDATA.
std::optional<std::string> browser_profile_folder(const std::optional<std::string>& local_app_data,
                                                  std::string_view identifier);

// The arguments (after the program) that open the start address as an
// application window of the configured size with its own profile and no
// first-run pages.
std::vector<std::string> browser_arguments(std::string_view start_address,
                                           std::string_view profile_folder,
                                           const WindowConfig& window);

}  // namespace vantrel::shell::loopback
