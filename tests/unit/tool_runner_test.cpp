/*
 * Runs platform::run_tool and platform::find_tool against small scripts that testing::FixtureTools
 * installs, and compares the result with the argument lists that FixtureTools records for each
 * run. The tests cover argument passing without a shell, standard input bound to the null device,
 * full capture of large output on both streams, exit codes and deaths by signal, start-up
 * failures, the PATH search order, a locator passed in the options, time limits that end a tool
 * together with its children, and runs made at the same time. Each test gets its own FixtureTools
 * through the ToolRunner fixture, and constructing a FixtureTools sets what PATH holds.
 */
#include "platform/tool_runner.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "disk_fixture.hpp"
#include "fixture_tools.hpp"

namespace vantrel {
namespace {

using Args = std::vector<std::string>;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Gives every test a fresh set of installed tools and their run records.
class ToolRunner : public ::testing::Test {
  protected:
    testing::FixtureTools tools;
};

TEST_F(ToolRunner, EachArgumentArrivesAsOneArgumentWithoutAShell) {
    // The list holds an empty string, quotes, command substitution, backticks, an environment
    // reference, control characters, shell operators, a glob, bytes that are not UTF-8 and a
    // non-ASCII letter. The recorded run must equal the list exactly, so any splitting, quoting or
    // expansion would show up as a mismatch.
    const Args args{"delete", "",       "two words", "-rf",          "a\"b'c", "$(touch pwned)",
                    "`id`",   "%PATH%", "x\ny\r",    "; ls | cat &", "*",      "\xff\xfe",
                    "é"};
    auto run = platform::run_tool("reg", args);
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(run->exit_code, 0u);
    EXPECT_EQ(tools.runs("reg"), (std::vector<Args>{args}));
    // Had a shell expanded the substitution in the arguments, a file named pwned would now exist.
    EXPECT_FALSE(testing::exists_itself("pwned"));
}

TEST_F(ToolRunner, StandardInputIsTheNullDevice) {
    // readlink prints the file behind descriptor 0, and cat then copies whatever standard input
    // holds, which is nothing, so the output is exactly one line.
    tools.install("stdin_reader", "#!/bin/sh\nreadlink /proc/self/fd/0\ncat\n");
    auto run = platform::run_tool("stdin_reader", {});
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(run->out, "/dev/null\n");
}

TEST_F(ToolRunner, MegabytesOnBothStreamsAreReadWhole) {
    // Each stream carries far more than a pipe buffer holds. Because the script writes standard
    // error first, a runner that read standard output to its end before reading standard error
    // would stall.
    std::string out(6'000'000, 'o');
    std::string err(6'000'000, 'e');
    // An embedded NUL checks that output is handled as bytes rather than C strings, and the final
    // newline checks that trailing bytes are not trimmed.
    out[1234] = '\0';
    err.back() = '\n';
    tools.set("wmic", out, err, 4);  // the script writes standard error first
    auto run = platform::run_tool("wmic", {});
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(run->exit_code, 4u);
    EXPECT_FALSE(run->timed_out);
    // Only the size is printed on failure, so a mismatch does not dump megabytes of text.
    EXPECT_TRUE(run->out == out) << run->out.size();
    EXPECT_TRUE(run->err == err) << run->err.size();
}

TEST_F(ToolRunner, ExitCodesAndSignals) {
    // With the argument "signal" the script kills itself with SIGKILL. With any other argument it
    // exits with that argument as its status.
    tools.install("ender", "#!/bin/sh\n[ \"$1\" = signal ] && kill -9 $$\nexit \"$1\"\n");
    // 137 = 128 + 9: a tool killed by signal 9 is reported the way a shell reports it, as 128 plus
    // the signal number.
    const std::vector<std::pair<std::string, std::uint32_t>> cases{
        {"0", 0}, {"1", 1}, {"255", 255}, {"signal", 137}};
    for (const auto& [arg, code] : cases) {
        auto run = platform::run_tool("ender", Args{arg});
        ASSERT_TRUE(run.has_value()) << run.error();
        EXPECT_EQ(run->exit_code, code) << arg;
    }
}

TEST_F(ToolRunner, ATooolThatCannotStartGivesItsErrorText) {
    // A 20-byte file that begins like an executable header but is not one, so the system refuses
    // to start it with errno 8.
    tools.install("garbage", std::string("\x7f"
                                         "ELF no program here",
                                         20));
    auto garbage = platform::run_tool("garbage", {});
    ASSERT_FALSE(garbage.has_value());
    EXPECT_EQ(garbage.error(), "Exec format error (os error 8)");

    // A missing name, a name with a folder part and an empty name all fail during lookup with the
    // same text.
    EXPECT_EQ(platform::run_tool("no-such-tool", {}).error(), "program not found");
    EXPECT_EQ(platform::run_tool("../reg", {}).error(), "program not found");
    EXPECT_EQ(platform::run_tool("", {}).error(), "program not found");

    // An argument is handed on as a C string, so a NUL would cut it short. The run is refused
    // before anything starts, as the empty record checked below shows.
    const Args with_nul{std::string("a\0b", 3)};
    EXPECT_EQ(platform::run_tool("reg", with_nul).error(),
              "argument contained an unexpected NUL byte");
    EXPECT_TRUE(tools.runs("reg").empty());
}

TEST_F(ToolRunner, TheLookupTakesTheFirstExecutableFileOfThatName) {
    testing::TempDir second;
    testing::FixtureTools third;  // its PATH is now only its own folder
    // PATH starts with an empty entry and has a second empty entry between the fixture folder and
    // the temporary folder.
    testing::ScopedEnv path("PATH",
                            ":" + tools.folder() + "::" + second.path() + ":" + third.folder());
    // tasklist is skipped in the first folder because it is not executable, and wmic is skipped in
    // the first two folders because it is a folder there. Both are therefore found in the third
    // folder, while reg is found in the first.
    tools.install("tasklist", "#!/bin/sh\n", 0644);  // not executable
    tools.remove("wmic");
    testing::make_dir(tools.folder() + "/wmic");  // a folder
    testing::make_dir(second / "wmic");
    EXPECT_EQ(platform::find_tool("tasklist").value(), third.folder() + "/tasklist");
    EXPECT_EQ(platform::find_tool("wmic").value(), third.folder() + "/wmic");
    EXPECT_EQ(platform::find_tool("reg").value(), tools.folder() + "/reg");

    const auto folders = platform::tool_search_folders();
    std::array<char, 4096> exe{};
    // /proc/self/exe names the running test binary, and it is cut at its last '/' to give its
    // folder.
    const auto length = ::readlink("/proc/self/exe", exe.data(), exe.size());
    ASSERT_GT(length, 0);
    std::string own(exe.data(), static_cast<std::size_t>(length));
    own.resize(own.rfind('/'));
    // The search list puts the test binary's folder first, then the three named folders in order,
    // and has no entry for the empty PATH parts.
    EXPECT_EQ(folders, (Args{own, tools.folder(), second.path(), third.folder()}));
}

// The program a locator names runs under the name asked for; what it refuses
// is the run's error. (On Windows the commands' locator takes the system's own
// tools only, and tests name their fixture tools this way.)
std::string g_located;
// Maps only "chosen" to the program named in g_located. Every other name gets an error that
// carries the name.
std::expected<std::string, std::string> test_locator(std::string_view name) {
    if (name == "chosen") return g_located;
    return std::unexpected("not a tool: " + std::string(name));
}

TEST_F(ToolRunner, TheLocatorOfTheOptionsChoosesTheProgram) {
    g_located = tools.folder() + "/taskkill";
    auto run = platform::run_tool("chosen", Args{"/PID", "7"}, {.locate = &test_locator});
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(tools.runs("taskkill"), (std::vector<Args>{{"/PID", "7"}}));
    // The locator's refusal becomes the run's error text unchanged, and nothing is run.
    EXPECT_EQ(platform::run_tool("reg", {}, {.locate = &test_locator}).error(), "not a tool: reg");
    EXPECT_TRUE(tools.runs("reg").empty());
}

TEST_F(ToolRunner, AToolStillRunningAtTheLimitIsEndedWithItsChildren) {
    // hanger prints a line, starts a background sleep, writes that sleep's pid into hanger.child
    // beside the script, and then waits. silent closes both of its streams and then execs sleep,
    // so both streams end at once and only the time limit can end the run.
    tools.install("hanger",
                  "#!/bin/sh\necho before\nsleep 1000 &\necho $! > \"${0%/*}/hanger.child\"\n"
                  "wait\n");
    tools.install("silent", "#!/bin/sh\nexec >&- 2>&-\nexec sleep 1000\n");
    for (const char* name : {"hanger", "silent"}) {
        const auto start = Clock::now();
        auto run = platform::run_tool(name, {}, {.time_limit = milliseconds(300)});
        const auto took = Clock::now() - start;
        ASSERT_TRUE(run.has_value()) << run.error();
        EXPECT_TRUE(run->timed_out) << name;
        // A run that hits its time limit reports exit code 1.
        EXPECT_EQ(run->exit_code, 1u) << name;
        EXPECT_GE(took, milliseconds(300)) << name;
        // Reaching 5 s would mean the runner waited on the sleeping child instead of ending it.
        EXPECT_LT(took, milliseconds(5000)) << name;
    }
    // This is the pid of hanger's background sleep. It is polled for up to 200 × 10 ms = 2 s and
    // must be gone, because ending a tool also ends its children.
    const int child = tools.hung_child("hanger");
    ASSERT_GT(child, 0);
    for (int i = 0; i < 200 && testing::is_running(child); ++i) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_FALSE(testing::is_running(child));
    // A second run checks that output written before the limit is kept in the result.
    auto run = platform::run_tool("hanger", {}, {.time_limit = milliseconds(300)});
    EXPECT_EQ(run->out, "before\n");
}

TEST_F(ToolRunner, ConcurrentRunsDoNotHoldEachOthersStreamsOpen) {
    // slow blocks for 6 s, while quick echoes its argument and exits.
    tools.install("slow", "#!/bin/sh\nexec sleep 6\n");
    tools.install("quick", "#!/bin/sh\necho \"$1\"\n");
    struct Outcome {
        std::expected<platform::ToolResult, std::string> run;
        Clock::duration took;
    };
    std::vector<std::future<Outcome>> slow;
    std::vector<std::future<Outcome>> quick;
    // 24 runs start together on their own threads. Every sixth run (i = 0, 6, 12, 18) is slow, so
    // there are 4 slow runs and 20 quick ones.
    for (int i = 0; i < 24; ++i) {
        const bool is_slow = i % 6 == 0;
        auto& list = is_slow ? slow : quick;
        list.push_back(std::async(std::launch::async, [i, is_slow] {
            const auto start = Clock::now();
            auto run = is_slow
                           ? platform::run_tool("slow", {}, {.time_limit = milliseconds(20'000)})
                           : platform::run_tool("quick", Args{std::to_string(i)});
            return Outcome{std::move(run), Clock::now() - start};
        }));
    }
    for (auto& future : quick) {
        auto outcome = future.get();
        ASSERT_TRUE(outcome.run.has_value()) << outcome.run.error();
        // A write end that leaked into a slow tool would keep this run waiting
        // for that tool's end.
        EXPECT_LT(outcome.took, milliseconds(4000)) << outcome.run->out;
    }
    // The slow runs finish by themselves inside their 20 s limit, so each exits with code 0.
    for (auto& future : slow) EXPECT_EQ(future.get().run->exit_code, 0u);
}

}  // namespace
}  // namespace vantrel
