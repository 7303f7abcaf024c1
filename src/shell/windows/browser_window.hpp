#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "shell/app_config.hpp"

namespace vantrel::shell::windows {

// How the browser is started: the system's own ways, or a test's.
struct BrowserLaunch {
    // Whether this process runs elevated (with an administrator's full token).
    std::function<bool()> elevated;
    // Starts the program with that command line, as this process' child.
    std::function<std::expected<void, std::string>(const std::string& program,
                                                   const std::string& command_line)>
        start;
    // Starts the program with those arguments unelevated, as the desktop's own
    // shell (Explorer) starts it for the user.
    std::function<std::expected<void, std::string>(const std::string& program,
                                                   const std::string& arguments)>
        start_unelevated;
    // True when a program file exists at the path.
    std::function<bool(const std::string& path)> exists;
};

// The system's: the process token's elevation, CreateProcessW, the desktop
// shell's IShellDispatch2::ShellExecute, the file's attributes.
BrowserLaunch system_browser_launch();

// Finds Microsoft Edge, else Google Chrome (App Paths entries of the current
// user and of the machine, then the usual install folders), and starts it with
// `start_address` as an application window of the configured size, on a
// profile of its own below LOCALAPPDATA\<identifier>. The started process is
// not waited for: it may hand the window to another and end at once.
//
// An elevated process starts the browser unelevated, through the desktop
// shell, and only from the machine's places (never from the current user's App
// Paths entry or LOCALAPPDATA, where the user's unelevated programs can write);
// when that cannot be done the result says so, and nothing is started.
//
// With no such browser the result is an error (start-up shows it, on standard
// error and in a message box).
std::expected<void, std::string> open_browser_window(const std::string& start_address,
                                                     const WindowConfig& window,
                                                     std::string_view identifier,
                                                     const BrowserLaunch& launch);

// The same with the system's launch.
std::expected<void, std::string> open_browser_window(const std::string& start_address,
                                                     const WindowConfig& window,
                                                     std::string_view identifier);

// Starts `program` with `arguments` through the desktop shell's
// IShellDispatch2::ShellExecute, which Explorer runs with the user's own
// unelevated token: the shell window of the desktop (IShellWindows::FindWindowSW),
// its top-level browser (IServiceProvider, IShellBrowser), its view
// (IShellView), that view's dispatch object (IShellFolderViewDual) and its
// application. Fails when no Explorer desktop runs.
std::expected<void, std::string> start_through_desktop_shell(const std::string& program,
                                                             const std::string& arguments);

// True when this process' token is elevated (TokenElevation).
bool process_is_elevated();

}  // namespace vantrel::shell::windows
