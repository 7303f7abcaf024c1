#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Running one of the system's command-line tools and collecting what it says.
namespace vantrel::platform {

// A tool still running after this long is ended, together with the processes it
// started, and counts as a tool that ended with exit code 1. Without a bound, a
// hung tool would hold its worker thread for good.
inline constexpr std::chrono::milliseconds kToolTimeLimit{60'000};
inline constexpr std::uint32_t kTimedOutExitCode = 1;

// The error of a tool that the lookup does not find.
inline constexpr std::string_view kProgramNotFound = "program not found";
// The error of an argument that cannot reach a tool: the system would cut it at
// its NUL character, and the tool would see another value.
inline constexpr std::string_view kNulInArgumentMessage =
    "argument contained an unexpected NUL byte";

// Where the program of a tool is: its path, or the error of a tool that cannot
// be started (kProgramNotFound).
using ToolLocator = std::expected<std::string, std::string> (*)(std::string_view name);

// The path of the tool `name` (given without a folder).
// POSIX: the first executable regular file of that name in the search folders.
// Windows: the system's own copy, by full path and never searched for, since
// the program's folder, the current folder and PATH may hold a file of the
// same name that the user did not choose: tasklist, taskkill and reg in the
// system folder (GetSystemDirectoryW), wmic in its "wbem" folder. Any other
// name, and a tool the system lacks, is kProgramNotFound.
std::expected<std::string, std::string> find_tool(std::string_view name);

struct ToolOptions {
    std::chrono::milliseconds time_limit = kToolTimeLimit;
    // The commands run the system's own tools; a test names its fixture tools
    // here, in code, since nothing on the user's machine may choose the program.
    ToolLocator locate = &find_tool;
};

struct ToolResult {
    // 0 is success. POSIX: the exit status, 128 + the signal number for a tool
    // that a signal ended, 1 for a tool ended after the time limit.
    std::uint32_t exit_code = 0;
    bool timed_out = false;
    // Standard output and standard error. POSIX: the bytes as written.
    // Windows: as UTF-8, read from UTF-16, UTF-8 or the OEM code page,
    // whichever the tool wrote (console_output_as_utf8).
    std::string out;
    std::string err;
};

// POSIX only: the folders searched for a tool, in order: the folder of the
// running executable (where the build puts the stand-ins), then the non-empty
// entries of PATH.
std::vector<std::string> tool_search_folders();

// The path of the tool `name` to run with `args`: kNulInArgumentMessage when an
// argument holds a NUL character, else what `locate` answers.
std::expected<std::string, std::string> find_tool_for_run(std::string_view name,
                                                          std::span<const std::string> args,
                                                          ToolLocator locate);

// Runs the tool with each argument passed as one argument and no shell, standard
// input from the null device, both output streams read whole while it runs, and
// waits for it to end (at most `options.time_limit`). Windows: the tool has no
// console window, starts in the system folder, inherits only its three
// standard handles, and runs in a job that ends it, and all it started, when
// the run ends or Vantrel does. The error is the text of a
// tool that cannot be started: kProgramNotFound, kNulInArgumentMessage or the
// system error text.
std::expected<ToolResult, std::string> run_tool(std::string_view name,
                                                std::span<const std::string> args,
                                                const ToolOptions& options = {});

}  // namespace vantrel::platform
