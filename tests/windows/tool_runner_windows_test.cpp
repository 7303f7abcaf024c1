// The Windows tool runner: the system's own tools by full path, never searched
// for; the quoting rule as the tool's C runtime reads it back, the null device
// as input, the system folder as the current folder, both streams, exit codes,
// the time limit that ends the tool with its children, no console window, no
// handle but the standard three, and no tool outliving Vantrel. The fixture
// tool is named through the options' locator.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.hpp"
#include "platform/path.hpp"
#include "platform/tool_runner.hpp"
#include "platform/windows/wide.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"

namespace vantrel::platform {
namespace {

using Args = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

// The fixture tool, which scripts/test-windows puts beside the test binary.
constexpr std::string_view kTool = "vantrel_fixture_tool";

std::string own_folder() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring text(path, length);
    return windows::from_wide(text.substr(0, text.find_last_of(L'\\')));
}

// A tool of that name beside the test binary.
std::expected<std::string, std::string> beside_tests(std::string_view name) {
    std::string path = join_path(own_folder(), std::string(name) + ".exe");
    if (::GetFileAttributesW(windows::to_wide(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
        return std::unexpected(std::string(kProgramNotFound));
    }
    return path;
}

std::string system_folder() {
    wchar_t system[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    return windows::from_wide({system, length});
}

std::vector<std::string> split_at_nul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    return parts;
}

// What a tool started the plain way (inheriting every inheritable handle,
// with no creation flags) writes to standard output.
std::string run_plainly(const std::string& program, const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, &inheritable, 0)) return "no pipe";
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    const std::wstring wide = windows::to_wide(program);
    std::wstring line = L"\"" + wide + L"\" " + arguments;
    PROCESS_INFORMATION info{};
    const bool started = ::CreateProcessW(wide.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &startup, &info);
    ::CloseHandle(write);
    std::string out = started ? "" : "not started";
    char buffer[256];
    DWORD got = 0;
    while (::ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0)
        out.append(buffer, got);
    ::CloseHandle(read);
    if (started) {
        ::WaitForSingleObject(info.hProcess, INFINITE);
        ::CloseHandle(info.hProcess);
        ::CloseHandle(info.hThread);
    }
    return out;
}

class WindowsToolRunner : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!beside_tests(kTool))
            GTEST_SKIP() << "vantrel_fixture_tool.exe is not beside the tests";
    }
    std::expected<ToolResult, std::string> run(Args args, milliseconds limit = kToolTimeLimit) {
        return run_tool(kTool, args, {.time_limit = limit, .locate = &beside_tests});
    }
};

TEST_F(WindowsToolRunner, EachArgumentArrivesAsOneArgumentWithoutAShell) {
    const Args args{"args",   "",          "two words", "tab\there", "a\"b",   "\"",
                    "back\\", "back\\ sp", "q\\\"",     "\\\\x\\\\", "%PATH%", "x\ny",
                    "é ü",    "& | > <",   "^",         "-rf",       "/v",     "a b\\"};
    auto result = run(args);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->exit_code, 0u);
    EXPECT_EQ(split_at_nul(result->out), Args(args.begin() + 1, args.end()));
}

TEST_F(WindowsToolRunner, AToolStartsInTheSystemFolder) {
    auto result = run({"cwd"});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(CompareStringOrdinal(windows::to_wide(result->out).c_str(), -1,
                                     windows::to_wide(system_folder()).c_str(), -1,
                                     TRUE) == CSTR_EQUAL)
        << result->out;
}

TEST_F(WindowsToolRunner, StandardInputIsTheNullDevice) {
    auto result = run({"stdin"});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->out, "char 0");
}

TEST_F(WindowsToolRunner, MegabytesOnBothStreamsAreReadWhole) {
    auto result = run({"streams", "3000000", "4"});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->exit_code, 4u);
    EXPECT_FALSE(result->timed_out);
    EXPECT_TRUE(result->out == std::string(3'000'000, 'o')) << result->out.size();
    EXPECT_TRUE(result->err == std::string(3'000'000, 'e')) << result->err.size();
}

TEST_F(WindowsToolRunner, ExitCodes) {
    for (std::uint32_t code : {0u, 1u, 255u, 3'000'000'000u}) {
        auto result = run({"streams", "0", std::to_string(code)});
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->exit_code, code);
    }
}

TEST_F(WindowsToolRunner, AToolStillRunningAtTheLimitIsEndedWithItsChildren) {
    const auto start = Clock::now();
    auto result = run({"hang"}, milliseconds(1500));
    const auto took = Clock::now() - start;
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->timed_out);
    EXPECT_EQ(result->exit_code, 1u);
    EXPECT_GE(took, milliseconds(1500));
    EXPECT_LT(took, milliseconds(10'000));
    const DWORD child = static_cast<DWORD>(std::stoul(result->out));
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, child);
    if (process != nullptr) {  // already gone altogether is fine too
        EXPECT_EQ(::WaitForSingleObject(process, 5000), WAIT_OBJECT_0) << "the child runs on";
        ::CloseHandle(process);
    }
}

TEST_F(WindowsToolRunner, ConcurrentRunsDoNotHoldEachOthersStreamsOpen) {
    std::vector<std::future<std::expected<ToolResult, std::string>>> slow;
    std::vector<std::future<std::pair<Clock::duration, std::string>>> quick;
    for (int i = 0; i < 16; ++i) {
        if (i % 4 == 0) {
            slow.push_back(std::async(std::launch::async, [this] {
                return run({"sleep", "12000"});
            }));
        } else {
            quick.push_back(std::async(std::launch::async, [this, i] {
                const auto start = Clock::now();
                auto result = run({"args", std::to_string(i)});
                return std::pair{Clock::now() - start, result ? result->out : result.error()};
            }));
        }
    }
    for (auto& future : quick) {
        const auto [took, out] = future.get();
        // A write end that leaked into a slow tool would keep this run waiting
        // for that tool's end.
        EXPECT_LT(took, milliseconds(8000)) << out;
    }
    for (auto& future : slow) EXPECT_EQ(future.get()->out, "slept");
}

TEST_F(WindowsToolRunner, AToolHasNoConsoleWindowAndNoSharedConsole) {
    auto result = run({"console"});
    ASSERT_TRUE(result.has_value()) << result.error();
    // A windowless console of its own, or none at all.
    EXPECT_TRUE(result->out == "window=0 console=1 shared=0" ||
                result->out == "window=0 console=0 shared=0")
        << result->out;
    // Started the plain way, the tool takes the console of its parent (and
    // from vantrel.exe, which has none, it would get a window of its own).
    const std::string plain = run_plainly(*beside_tests(kTool), L"console");
    if (plain.find("console=0") != std::string::npos) {
        GTEST_SKIP() << "this process has no console to share (Wine with its output "
                        "redirected): only Windows shows the console window";
    }
    EXPECT_TRUE(plain.ends_with("console=1 shared=1")) << plain;
}

TEST_F(WindowsToolRunner, AToolInheritsNoHandleButItsStandardThree) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    ASSERT_TRUE(::CreatePipe(&read, &write, &inheritable, 0));
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    const std::string number = std::to_string(reinterpret_cast<std::uintptr_t>(write));

    // An inheritable handle of Vantrel's (the listening socket, say) stays out
    // of the tool...
    auto result = run({"write", number});
    ASSERT_TRUE(result.has_value()) << result.error();
    // ...while a child that inherits everything holds it and can write to it.
    run_plainly(*beside_tests(kTool), windows::to_wide("write " + number));
    ::CloseHandle(write);
    std::string written;
    char buffer[64];
    DWORD got = 0;
    while (::ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        written.append(buffer, got);
    }
    ::CloseHandle(read);
    EXPECT_EQ(written, "leaked") << "only the plainly started child may have written";
}

TEST_F(WindowsToolRunner, AToolAndWhatItStartedEndWithTheProgramThatRanIt) {
    const std::string parent = join_path(own_folder(), "vantrel_tool_parent.exe");
    if (::GetFileAttributesW(windows::to_wide(parent).c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "vantrel_tool_parent.exe is not beside the tests";
    }
    testing::WindowsTempFolder folder(L"vantrel-job-");
    const fs::path report = folder.path() / L"ids.txt";
    // The parent runs the fixture tool through the tool runner; the tool starts
    // a child and both wait for good.
    std::wstring line =
        L"\"" + windows::to_wide(parent) + L"\" hang-report \"" + report.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &info));
    ::CloseHandle(info.hThread);
    std::string ids;
    for (const auto deadline = Clock::now() + std::chrono::seconds(20);
         ids.empty() && Clock::now() < deadline;) {
        std::ifstream in(report);
        std::getline(in, ids);
        if (ids.empty()) ::Sleep(50);
    }
    ASSERT_FALSE(ids.empty()) << "the tool never reported";
    const auto blank = ids.find(' ');
    std::vector<HANDLE> processes;
    for (const std::string& id : {ids.substr(0, blank), ids.substr(blank + 1)}) {
        HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, std::stoul(id));
        ASSERT_NE(process, nullptr) << "process " << id << " is already gone";
        processes.push_back(process);
    }
    // Vantrel ends without any clean-up of its own.
    ::TerminateProcess(info.hProcess, 9);
    ::WaitForSingleObject(info.hProcess, INFINITE);
    ::CloseHandle(info.hProcess);
    for (HANDLE process : processes) {
        EXPECT_EQ(::WaitForSingleObject(process, 5000), WAIT_OBJECT_0) << "a tool outlives Vantrel";
        ::TerminateProcess(process, 9);
        ::CloseHandle(process);
    }
}

TEST_F(WindowsToolRunner, TheToolsComeFromTheSystemFolderOnly) {
    // Copies of the fixture tool under the tools' names beside the tests (the
    // program's folder), in the current folder and in a PATH folder.
    testing::WindowsTempFolder on_path(L"vantrel-path-");
    const fs::path tool = windows::to_wide(*beside_tests(kTool));
    for (const wchar_t* name :
         {L"tasklist.exe", L"taskkill.exe", L"reg.exe", L"wmic.exe", L"cmd.exe", L"onlyhere.exe"}) {
        fs::copy_file(tool, on_path.path() / name);
    }
    testing::WindowsScopedEnv path("PATH", windows::from_wide(on_path.path().wstring()));
    wchar_t previous[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(::SetCurrentDirectoryW(on_path.path().c_str()));

    const std::string system = system_folder();
    for (const std::string name : {"tasklist", "taskkill", "reg"}) {
        const std::string expected = join_path(system, name + ".exe");
        if (::GetFileAttributesW(windows::to_wide(expected).c_str()) == INVALID_FILE_ATTRIBUTES) {
            EXPECT_EQ(find_tool(name), std::unexpected(std::string(kProgramNotFound))) << name;
        } else {
            EXPECT_EQ(find_tool(name), expected);
        }
    }
    const std::string wmic = join_path(join_path(system, "wbem"), "wmic.exe");
    if (::GetFileAttributesW(windows::to_wide(wmic).c_str()) == INVALID_FILE_ATTRIBUTES) {
        EXPECT_EQ(find_tool("wmic"), std::unexpected(std::string(kProgramNotFound)))
            << "the system has no wmic.exe; PATH's is not taken";
    } else {
        EXPECT_EQ(find_tool("wmic"), wmic);
    }
    // Names that are not the system tools Vantrel runs are found nowhere.
    for (const std::string& name : Args{"cmd", "onlyhere", std::string(kTool), "no-such-tool", "",
                                   "..\\cmd", "C:cmd", "sub/cmd", "wbem\\wmic"}) {
        EXPECT_EQ(find_tool(name), std::unexpected(std::string(kProgramNotFound))) << name;
        EXPECT_EQ(run_tool(name, {}), std::unexpected(std::string(kProgramNotFound))) << name;
    }
    EXPECT_EQ(run_tool("reg", Args{std::string("a\0b", 3)}),
              std::unexpected(std::string(kNulInArgumentMessage)));
    ::SetCurrentDirectoryW(previous);
}

std::string g_garbage;
std::expected<std::string, std::string> garbage_tool(std::string_view) {
    return g_garbage;
}

TEST_F(WindowsToolRunner, AToolThatCannotStartGivesTheSystemErrorText) {
    testing::WindowsTempFolder folder(L"vantrel-path-");
    std::ofstream(folder.path() / L"garbage.exe", std::ios::binary) << "MZ no program here";
    g_garbage = windows::from_wide((folder.path() / L"garbage.exe").wstring());
    auto result = run_tool("garbage", {}, {.locate = &garbage_tool});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().ends_with(" (os error 193)")) << result.error();
}

}  // namespace
}  // namespace vantrel::platform
