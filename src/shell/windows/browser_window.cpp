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

std::optional<std::string> env_text(std::string_view name) {
    auto value = platform::read_env(name);
    if (value.state != platform::EnvState::text || value.text.empty()) return std::nullopt;
    return value.text;
}

std::wstring expanded(const std::wstring& text) {
    DWORD size = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (size == 0) return text;
    std::wstring out(size, L'\0');
    DWORD written = ExpandEnvironmentStringsW(text.c_str(), out.data(), size);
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
    const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    for (int attempt = 0; attempt < 3 && !result; ++attempt) {
        DWORD bytes = 0;
        if (RegGetValueW(key, nullptr, nullptr, flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS ||
            bytes == 0) {
            break;
        }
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

// The current user's entry first, then the machine's (its 64-bit view, then
// the 32-bit one).
std::vector<std::string> app_paths(const std::wstring& program) {
    std::vector<std::string> out;
    const std::pair<HKEY, REGSAM> places[] = {
        {HKEY_CURRENT_USER, 0},
        {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
        {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY},
    };
    for (auto [root, view] : places) {
        if (auto path = app_path(root, view, program)) out.push_back(std::move(*path));
    }
    return out;
}

bool is_program_file(const std::string& path) {
    DWORD attributes = GetFileAttributesW(to_wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

loopback::BrowserPlaces browser_places() {
    loopback::BrowserPlaces places;
    places.edge_app_paths = app_paths(L"msedge.exe");
    places.chrome_app_paths = app_paths(L"chrome.exe");
    places.program_files = env_text("ProgramFiles");
    places.program_files_x86 = env_text("ProgramFiles(x86)");
    places.local_app_data = env_text("LOCALAPPDATA");
    return places;
}

}  // namespace

std::expected<void, std::string> open_browser_window(const std::string& start_address,
                                                     const WindowConfig& window,
                                                     std::string_view identifier) {
    auto places = browser_places();
    auto browser = loopback::find_browser(places, &is_program_file);
    if (!browser) {
        return std::unexpected(std::string("neither Microsoft Edge nor Google Chrome was found"));
    }
    auto profile = loopback::browser_profile_folder(places.local_app_data, identifier);
    if (!profile) {
        return std::unexpected(
            std::string("LOCALAPPDATA names no folder for the browser's profile"));
    }

    auto arguments = loopback::browser_arguments(start_address, *profile, window);
    std::wstring program = to_wide(browser->path);
    std::wstring command_line = to_wide(platform::windows_command_line(browser->path, arguments));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return std::unexpected("cannot start " + browser->name + ": " +
                               platform::system_error_text(static_cast<int>(GetLastError())));
    }
    // The started process may hand the window to one that already runs and end
    // at once: what keeps the program is its page, so nothing waits for it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

}  // namespace vantrel::shell::windows
