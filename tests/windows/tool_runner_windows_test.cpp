// The Windows tool runner: the lookup of the Convention, the quoting rule as the
// tool's C runtime reads it back, the null device as input, both streams, exit
// codes, and the time limit that ends the tool with its children.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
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

std::vector<std::string> split_at_nul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    return parts;
}

class WindowsToolRunner : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!find_tool(kTool)) GTEST_SKIP() << "vantrel_fixture_tool.exe is not beside the tests";
    }
    std::expected<ToolResult, std::string> run(Args args, milliseconds limit = kToolTimeLimit) {
        return run_tool(kTool, args, {.time_limit = limit});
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
                return run({"sleep", "5000"});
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
        EXPECT_LT(took, milliseconds(3500)) << out;
    }
    for (auto& future : slow) EXPECT_EQ(future.get()->out, "slept");
}

TEST_F(WindowsToolRunner, TheLookupOrderAndWhatIsNotFound) {
    testing::WindowsTempFolder first(L"vantrel-path-");
    testing::WindowsTempFolder second(L"vantrel-path-");
    const std::string first_text = windows::from_wide(first.path().wstring());
    const std::string second_text = windows::from_wide(second.path().wstring());
    const fs::path tool = windows::to_wide(join_path(own_folder(), std::string(kTool) + ".exe"));
    fs::create_directory(first.path() / L"onlyhere.exe");  // a folder is no tool
    fs::copy_file(tool, second.path() / L"onlyhere.exe");
    fs::copy_file(tool, second.path() / L"cmd.exe");
    testing::WindowsScopedEnv path("PATH", ";" + first_text + ";;\"" + second_text + "\"");

    wchar_t system[MAX_PATH];
    wchar_t windows_folder[MAX_PATH];
    const UINT system_length = ::GetSystemDirectoryW(system, MAX_PATH);
    const UINT windows_length = ::GetWindowsDirectoryW(windows_folder, MAX_PATH);
    const std::string system_text = windows::from_wide({system, system_length});
    EXPECT_EQ(tool_search_folders(),
              (Args{own_folder(), system_text, windows::from_wide({windows_folder, windows_length}),
                    first_text, second_text}));

    EXPECT_EQ(find_tool(kTool), join_path(own_folder(), std::string(kTool) + ".exe"));
    EXPECT_EQ(find_tool("onlyhere"), join_path(second_text, "onlyhere.exe"));
    EXPECT_EQ(find_tool("cmd"), join_path(system_text, "cmd.exe"));  // the system's comes first
    for (const std::string name : {"no-such-tool", "", "..\\cmd", "C:cmd", "sub/cmd"}) {
        EXPECT_EQ(find_tool(name), std::unexpected(std::string(kProgramNotFound))) << name;
        EXPECT_EQ(run_tool(name, {}), std::unexpected(std::string(kProgramNotFound))) << name;
    }
    EXPECT_EQ(run_tool(kTool, Args{std::string("a\0b", 3)}),
              std::unexpected(std::string(kNulInArgumentMessage)));
}

TEST_F(WindowsToolRunner, AToolThatCannotStartGivesTheSystemErrorText) {
    testing::WindowsTempFolder folder(L"vantrel-path-");
    std::ofstream(folder.path() / L"garbage.exe", std::ios::binary) << "MZ no program here";
    testing::WindowsScopedEnv path("PATH", windows::from_wide(folder.path().wstring()));
    auto result = run_tool("garbage", {});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().ends_with(" (os error 193)")) << result.error();
}

}  // namespace
}  // namespace vantrel::platform
