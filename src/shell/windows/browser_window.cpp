/*
 * Finds and starts the browser that shows the application on Windows. browser_places gathers
 * candidate paths from App Paths registry entries and environment variables.
 * loopback::find_browser picks one through the launch's exists check. open_browser_window then
 * builds the profile folder and command line, and starts the browser directly or, when elevated,
 * through the desktop shell. BrowserLaunch carries those operations, so the same logic runs with
 * the system's functions or others.
 */
#include "shell/windows/browser_window.hpp"

#include <windows.h>

#include <optional>
#include <vector>

#include "platform/env.hpp"
#include "platform/sys_error.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows_command_line.hpp"
#include "shell/loopback/browser.hpp"

namespace vantrel::shell::windows {
namespace {

using platform::windows::from_wide;
using platform::windows::to_wide;

constexpr const wchar_t* app_paths_key =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// An unset variable, one not readable as text, or an empty one counts as absent.
std::optional<std::string> env_text(std::string_view name) {
    auto value = platform::read_env(name);
    if (value.state != platform::EnvState::text || value.text.empty()) return std::nullopt;
    return value.text;
}

std::wstring expanded(const std::wstring& text) {
    // Called with no buffer, the function returns the size needed, terminating null included; zero
    // means failure, and the text is kept unexpanded.
    DWORD size = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (size == 0) return text;
    std::wstring out(size, L'\0');
    DWORD written = ExpandEnvironmentStringsW(text.c_str(), out.data(), size);
    // A result above size means the buffer was too small, so the unexpanded text is kept; on
    // success written counts the null, which resize drops.
    if (written == 0 || written > size) return text;
    out.resize(written - 1);
    return out;
}

// The default value of an App Paths entry in one registry view, environment
// references expanded.
std::optional<std::string> app_path(HKEY root, REGSAM view, const std::wstring& program) {
    HKEY key = nullptr;
    std::wstring subkey = app_paths_key + program;
    if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::optional<std::string> result;
    // RRF_NOEXPAND returns an expandable value as stored, with its type, so expanded handles it
    // here; both string types are accepted.
    const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    // The size is asked first; a missing or empty value ends with no result, and a value that
    // outgrew the buffer is read again, at most three times.
    for (int attempt = 0; attempt < 3 && !result; ++attempt) {
        DWORD bytes = 0;
        if (RegGetValueW(key, nullptr, nullptr, flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS ||
            bytes == 0) {
            break;
        }
        // One wchar_t beyond the reported size leaves room for a terminating null even when the
        // stored value lacks one; the read is then cut at the first null.
        std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD type = 0;
        bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        LSTATUS status = RegGetValueW(key, nullptr, nullptr, flags, &type, value.data(), &bytes);
        if (status == ERROR_MORE_DATA) continue;  // it grew meanwhile
        if (status != ERROR_SUCCESS) break;
        value.resize(wcsnlen(value.c_str(), value.size()));
        result = from_wide(type == REG_EXPAND_SZ ? expanded(value) : value);
    }
    RegCloseKey(key);
    return result;
}

// The current user's entry.
std::vector<std::string> user_app_paths(const std::wstring& program) {
    std::vector<std::string> out;
    if (auto path = app_path(HKEY_CURRENT_USER, 0, program)) out.push_back(std::move(*path));
    return out;
}

// The machine's entries: its 64-bit view, then the 32-bit one.
std::vector<std::string> machine_app_paths(const std::wstring& program) {
    std::vector<std::string> out;
    // Each view that has the entry adds a path, so the list holds zero, one or two paths, the
    // 64-bit view's first.
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        if (auto path = app_path(HKEY_LOCAL_MACHINE, view, program))
            out.push_back(std::move(*path));
    }
    return out;
}

bool is_program_file(const std::string& path) {
    DWORD attributes = GetFileAttributesW(to_wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

loopback::BrowserPlaces browser_places() {
    loopback::BrowserPlaces places;
    places.edge_user_app_paths = user_app_paths(L"msedge.exe");
    places.edge_app_paths = machine_app_paths(L"msedge.exe");
    places.chrome_user_app_paths = user_app_paths(L"chrome.exe");
    places.chrome_app_paths = machine_app_paths(L"chrome.exe");
    places.program_files = env_text("ProgramFiles");
    places.program_files_x86 = env_text("ProgramFiles(x86)");
    // LOCALAPPDATA is both a place to look for the browser and, in open_browser_window, the base
    // of the profile folder.
    places.local_app_data = env_text("LOCALAPPDATA");
    return places;
}

std::expected<void, std::string> create_process(const std::string& program,
                                                const std::string& command_line) {
    std::wstring wide_program = to_wide(program);
    std::wstring wide_command_line = to_wide(command_line);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // Naming the program keeps CreateProcessW from taking the executable from the command line's
    // first token; the command line must be a writable buffer, hence data() on a local copy.
    if (!CreateProcessW(wide_program.c_str(), wide_command_line.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process)) {
        return std::unexpected(platform::system_error_text(static_cast<int>(GetLastError())));
    }
    // The started process may hand the window to one that already runs and end
    // at once: what keeps the program is its page, so nothing waits for it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

}  // namespace

bool process_is_elevated() {
    HANDLE token = nullptr;
    // A token that cannot be opened or queried counts as not elevated, which sends the launch down
    // the direct child-process path.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    bool elevated =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
        elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

// Binds each BrowserLaunch operation to this process's system functions, with start_unelevated
// going to start_through_desktop_shell.
BrowserLaunch system_browser_launch() {
    return BrowserLaunch{&process_is_elevated, &create_process, &start_through_desktop_shell,
                         &is_program_file};
}

std::expected<void, std::string> open_browser_window(const std::string& start_address,
                                                     const WindowConfig& window,
                                                     std::string_view identifier) {
    return open_browser_window(start_address, window, identifier, system_browser_launch());
}

std::expected<void, std::string> open_browser_window(const std::string& start_address,
                                                     const WindowConfig& window,
                                                     std::string_view identifier,
                                                     const BrowserLaunch& launch) {
    // Elevation is asked once and decides both where the browser may come from and how it is
    // started.
    const bool elevated = launch.elevated();
    auto places = browser_places();
    auto browser = loopback::find_browser(
        places, launch.exists,
        elevated ? loopback::BrowserScope::machine_only : loopback::BrowserScope::any);
    // A second search over every place tells "no browser at all" from "only a per-user browser,
    // which an elevated process will not use", so the message says what to do.
    if (!browser && elevated && loopback::find_browser(places, launch.exists)) {
        return std::unexpected(std::string(
            "Vantrel runs as administrator and starts no browser from the current user's own "
            "folders, where Microsoft Edge or Google Chrome was found: start Vantrel without "
            "administrator rights, or install the browser for all users"));
    }
    if (!browser) {
        return std::unexpected(std::string("neither Microsoft Edge nor Google Chrome was found"));
    }
    auto profile = loopback::browser_profile_folder(places.local_app_data, identifier);
    if (!profile) {
        return std::unexpected(
            std::string("LOCALAPPDATA names no folder for the browser's profile"));
    }

    auto arguments = loopback::browser_arguments(start_address, *profile, window);
    std::string command_line = platform::windows_command_line(browser->path, arguments);
    if (elevated) {
        // An elevated browser would be a full browser with an administrator's
        // rights: the desktop shell starts it as the user instead.
        std::string quoted_program = platform::windows_command_line(browser->path, {});
        auto started =
            launch.start_unelevated(browser->path, command_line.substr(quoted_program.size() + 1));
        if (!started) {
            return std::unexpected("Vantrel runs as administrator and cannot start " +
                                   browser->name + " without administrator rights (" +
                                   started.error() +
                                   "): start Vantrel without administrator rights");
        }
        return {};
    }
    if (auto started = launch.start(browser->path, command_line); !started) {
        return std::unexpected("cannot start " + browser->name + ": " + started.error());
    }
    return {};
}

}  // namespace vantrel::shell::windows
