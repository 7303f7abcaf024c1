#include "commands/optimizer/optimizer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "disk_fixture.hpp"
#include "fixture_tools.hpp"
#include "json_keys.hpp"
#include "recording_window.hpp"

namespace vantrel {
namespace {

using commands::optimizer::Machine;
using shell::Json;
using testing::invoke;
using testing::keys_of;
using testing::RecordingWindow;
using Args = std::vector<std::string>;
using namespace std::string_literals;

const std::string kWmicCpu = "cpu get loadpercentage /value";

// 1 GiB of memory, a quarter of it available.
std::expected<platform::PhysicalMemory, std::string> one_gib() {
    return platform::PhysicalMemory{1ull << 30, 1ull << 28};
}
std::expected<platform::PhysicalMemory, std::string> no_memory() {
    return std::unexpected(std::string("no figures"));
}

Machine machine_with_one_gib() {
    Machine machine;
    machine.physical_memory = &one_gib;
    return machine;
}

class Optimizer : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"tasklist", "taskkill", "wmic", "reg"}) {
            ASSERT_EQ(platform::find_tool(name).value_or(""), tools.folder() + "/" + name)
                << "a real " << name << " comes before the fixture tools";
        }
    }

    testing::FixtureTools tools;
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
};

// --- the load snapshot --------------------------------------------------------

TEST_F(Optimizer, LoadFiguresReadTheFirstNumberOfTheWmicOutput) {
    struct Case {
        std::string output;
        int exit_code;
        Json cpu;
        std::string cpu_line;  // empty: no processor line
    };
    const std::vector<Case> cases{
        {"\r\r\nLoadPercentage=12\r\r\n\r\r\n", 0, 12.0, "✓ CPU usage: 12%"},
        {"LoadPercentage=12.5\n", 0, 12.5, "✓ CPU usage: 12.5%"},
        {"LoadPercentage=\r\n", 0, 0.0, ""},
        {"LoadPercentage=\nLoadPercentage=7\nLoadPercentage=9\n", 0, 7.0, "✓ CPU usage: 7%"},
        {"a=5=6\n", 0, 5.0, "✓ CPU usage: 5%"},
        {"no equals sign 9\nx=\t 3 \u00a0\n", 0, 3.0, "✓ CPU usage: 3%"},
        {"LoadPercentage=12 %\nLoadPercentage=abc\n", 0, 0.0, ""},
        {"LoadPercentage=1e2", 0, 100.0, "✓ CPU usage: 100%"},
        {"LoadPercentage=\xff\x00 12\n"s, 0, 0.0, ""},
        {"LoadPercentage=NaN\n", 0, nullptr, "✓ CPU usage: NaN%"},
        {"LoadPercentage=-1e999\n", 0, nullptr, "✓ CPU usage: -inf%"},
        {"LoadPercentage=0.000e-999\nLoadPercentage=000.0012e-999\n", 0, 0.0, "✓ CPU usage: 0%"},
        {"LoadPercentage=+.5\n", 0, 0.5, "✓ CPU usage: 0.5%"},
        {"LoadPercentage=0x10\nLoadPercentage=5.\n", 0, 5.0, "✓ CPU usage: 5%"},
        {"LoadPercentage=12\n", 1, 0.0, "⚠ wmic failed, returning 0.0"},
        {"", 0, 0.0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output + " exit " + std::to_string(c.exit_code));
        tools.set("wmic", c.output, "", c.exit_code);
        testing::CapturedFd out(1);
        auto reply = invoke(window, "get_system_performance_cmd");
        const auto lines = out.lines();
        ASSERT_TRUE(reply.success) << reply.value;
        EXPECT_EQ(keys_of(reply.value), (Args{"cpu_usage", "memory_usage", "disk_usage"}));
        EXPECT_EQ(reply.value["cpu_usage"], c.cpu);
        const double memory = reply.value["memory_usage"].get<double>();
        EXPECT_TRUE(memory > 0.0 && memory <= 100.0) << memory;
        const double disk = reply.value["disk_usage"].get<double>();
        EXPECT_TRUE(disk >= 0.0 && disk <= 100.0) << disk;

        ASSERT_EQ(lines.size(), c.cpu_line.empty() ? 2u : 3u);
        if (!c.cpu_line.empty()) {
            EXPECT_EQ(lines[0], c.cpu_line);
        }
        EXPECT_TRUE(lines[lines.size() - 2].starts_with("✓ Disk info retrieved: total="));
        EXPECT_TRUE(lines.back().starts_with("✓ Disk info: total=")) << lines.back();
    }
    EXPECT_EQ(tools.runs("wmic").size(), cases.size());
    EXPECT_EQ(tools.runs("wmic").front(), (Args{"cpu", "get", "loadpercentage", "/value"}));
}

TEST_F(Optimizer, AMissingWmicGivesZeroWithoutALine) {
    tools.remove("wmic");
    testing::CapturedFd out(1);
    auto reply = invoke(window, "get_system_performance_cmd");
    const auto lines = out.lines();
    ASSERT_TRUE(reply.success) << reply.value;
    EXPECT_EQ(reply.value["cpu_usage"], 0.0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("✓ Disk info retrieved: "));
}

TEST_F(Optimizer, TheSnapshotLinesShowTheDiskFiguresOfTheSystemDrive) {
    tools.set("wmic", "LoadPercentage=3\n");
    Machine machine = machine_with_one_gib();
    testing::CapturedFd out(1);
    auto info = commands::optimizer::get_system_info(machine);
    const auto lines = out.lines();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->total_memory, 1ull << 30);
    EXPECT_EQ(info->available_memory, 1ull << 28);
    EXPECT_EQ(info->used_memory, 3ull << 28);
    EXPECT_EQ(info->cpu_usage, 3.0);
    EXPECT_GT(info->disk_total, 0u);
    EXPECT_EQ(info->disk_used + info->disk_available, info->disk_total);
    const auto figures =
        std::to_string(info->disk_total) + ", used=" + std::to_string(info->disk_used) + ", ";
    EXPECT_EQ(lines, (Args{"✓ CPU usage: 3%",
                           "✓ Disk info retrieved: total=" + figures +
                               "free=" + std::to_string(info->disk_available),
                           "✓ Disk info: total=" + figures +
                               "available=" + std::to_string(info->disk_available)}));
}

TEST_F(Optimizer, AFailedDriveQueryGivesNullDiskUsageAndKeepsTheOtherFigures) {
    tools.set("wmic", "LoadPercentage=40\n");
    Machine machine = machine_with_one_gib();
    machine.system_drive = tools.folder() + "/no such drive";
    testing::CapturedFd out(1);
    auto figures = commands::optimizer::get_system_performance(machine);
    const auto lines = out.lines();
    ASSERT_TRUE(figures.has_value());
    EXPECT_EQ(support::json_text(*figures),
              R"({"cpu_usage":40.0,"memory_usage":75.0,"disk_usage":null})");
    EXPECT_EQ(lines, (Args{"✓ CPU usage: 40%",
                           "✗ Failed to get disk info for path: " + machine.system_drive,
                           "✗ Failed to get disk info: Impossible d'obtenir les informations du "
                           "disque"}));
}

TEST_F(Optimizer, AFailedMemoryQueryRejectsBeforeAnyToolRuns) {
    Machine machine;
    machine.physical_memory = &no_memory;
    for (int which = 0; which < 2; ++which) {
        testing::CapturedFd out(1);
        auto error = which == 0 ? commands::optimizer::get_system_performance(machine).error()
                                : commands::optimizer::get_memory_hogs(machine).error();
        EXPECT_EQ(error, "Impossible d'obtenir les informations sur la mémoire");
        EXPECT_TRUE(out.lines().empty());
    }
    EXPECT_TRUE(tools.runs("wmic").empty());
    EXPECT_TRUE(tools.runs("tasklist").empty());
}

TEST_F(Optimizer, AHungToolIsEndedWithItsChildAndCountsAsExitCodeOne) {
    tools.hang("wmic");
    tools.hang("tasklist");
    Machine machine = machine_with_one_gib();
    machine.tools.time_limit = std::chrono::milliseconds(300);
    testing::CapturedFd out(1);
    auto hogs = commands::optimizer::get_memory_hogs(machine);
    const auto lines = out.lines();
    ASSERT_FALSE(hogs.has_value());
    EXPECT_EQ(hogs.error(), "tasklist failed with status: ExitStatus(ExitStatus(1))");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "⚠ wmic failed, returning 0.0");
    EXPECT_EQ(lines.back(), "✗ tasklist failed with status: ExitStatus(ExitStatus(1))");
    for (const char* name : {"wmic", "tasklist"}) {
        const int child = tools.hung_child(name);
        ASSERT_GT(child, 0) << name;
        for (int i = 0; i < 200 && testing::is_running(child); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(testing::is_running(child)) << name << "'s child " << child;
    }
}

// --- memory hogs ----------------------------------------------------------------

TEST_F(Optimizer, MemoryHogsReadTheCsvListAndKeepListOrderForEqualFigures) {
    tools.set("wmic", "LoadPercentage=1\n");
    tools.set("tasklist",
              "\"app.exe\",\"1234\",\"Console\",\"1\",\"123,456 K\"\r\n"
              "\"exact.exe\",\"10\",\"Console\",\"1\",\"51,200 K\"\r\n"
              "\"over.exe\",\"11\",\"Console\",\"1\",\"51,201 K\"\r\n"
              "\"dot.exe\",\"12\",\"Console\",\"1\",\"51.201 K\"\r\n"
              "\"blank.exe\",\"13\",\"Console\",\"1\",\"51 201 K\"\r\n"
              "\"nbsp.exe\",\"14\",\"Console\",\"1\",\"51\u00a0201 K\"\r\n"
              "\"nopid.exe\",\"abc\",\"Console\",\"1\",\"60,000 K\"\r\n"
              "\"bigpid.exe\",\"4294967296\",\"Console\",\"1\",\"60,000 K\"\r\n"
              "\"maxpid.exe\",\"+4294967295\",\"Console\",\"1\",\"59,000 K\"\r\n"
              "\"comma, inc.exe\",\"15\",\"Console\",\"1\",\"70,000 K\"\r\n"
              "\"four.exe\",\"16\",\"Console\",\"900,000 K\"\r\n"
              "\"neg.exe\",\"17\",\"Console\",\"1\",\"-90,000 K\"\r\n"
              "\"huge.exe\",\"18\",\"Console\",\"1\",\"18446744073709551616 K\"\r\n"
              "INFO: No tasks are running which match the specified criteria.\r\n"
              "\r\n"
              "\"bad\xff\",\"19\",\"Console\",\"1\",\"52,000 K\"");
    testing::CapturedFd out(1);
    auto hogs = commands::optimizer::get_memory_hogs(machine_with_one_gib());
    const auto lines = out.lines();
    ASSERT_TRUE(hogs.has_value()) << hogs.error();
    const Json json = Json::parse(support::json_text(*hogs));
    ASSERT_EQ(json.size(), 7u) << json;
    EXPECT_EQ(keys_of(json[0]), (Args{"name", "pid", "memory_mb", "memory_percent"}));
    EXPECT_EQ(json[0], (Json{{"name", "app.exe"},
                             {"pid", 1234},
                             {"memory_mb", 120.5625},
                             {"memory_percent", 120.5625 / 1024.0 * 100.0}}));
    Args order;
    std::vector<std::uint32_t> pids;
    for (const auto& hog : json) {
        order.push_back(hog["name"]);
        pids.push_back(hog["pid"]);
    }
    EXPECT_EQ(order, (Args{"app.exe", "comma, inc.exe", "nopid.exe", "bigpid.exe", "maxpid.exe",
                           "bad\uFFFD", "over.exe"}));
    EXPECT_EQ(pids, (std::vector<std::uint32_t>{1234, 15, 0, 0, 4294967295u, 19, 11}));

    ASSERT_GE(lines.size(), 3u);
    const Args tail(lines.end() - 10, lines.end());
    EXPECT_EQ(tail, (Args{"📊 Getting memory hogs... Total memory: 1024 MB",
                          "📋 Processing 16 lines from tasklist", "  - app.exe: 120.6 MB (11.8%)",
                          "  - over.exe: 50.0 MB (4.9%)", "  - nopid.exe: 58.6 MB (5.7%)",
                          "  - bigpid.exe: 58.6 MB (5.7%)", "  - maxpid.exe: 57.6 MB (5.6%)",
                          "  - comma, inc.exe: 68.4 MB (6.7%)", "  - bad\uFFFD: 50.8 MB (5.0%)",
                          "✓ Found 7 memory hogs"}));
    EXPECT_EQ(tools.runs("tasklist"), (std::vector<Args>{{"/FO", "CSV", "/NH"}}));
}

TEST_F(Optimizer, TwelveHogsGiveTwelveDetailLinesAndTheTenLargest) {
    std::string list;
    for (int i = 1; i <= 12; ++i) {
        list += "\"p" + std::to_string(i) + "\",\"" + std::to_string(i) + "\",\"C\",\"1\",\"" +
                std::to_string(60 + i) + ",000 K\"\n";
    }
    tools.set("tasklist", list);
    testing::CapturedFd out(1);
    auto reply = invoke(window, "get_memory_hogs_cmd");
    const auto lines = out.lines();
    ASSERT_TRUE(reply.success) << reply.value;
    ASSERT_EQ(reply.value.size(), 10u);
    EXPECT_EQ(reply.value[0]["name"], "p12");
    EXPECT_EQ(reply.value[9]["name"], "p3");
    int details = 0;
    for (const auto& line : lines) details += line.starts_with("  - p") ? 1 : 0;
    EXPECT_EQ(details, 12);
    EXPECT_EQ(lines.back(), "✓ Found 10 memory hogs");
}

TEST_F(Optimizer, NoHogAtAllIsAnEmptyList) {
    tools.set("tasklist",
              "\"small\",\"1\",\"C\",\"1\",\"1,000 K\"\n" + std::string(3'000'000, 'x'));
    testing::CapturedFd out(1);
    auto reply = invoke(window, "get_memory_hogs_cmd");
    const auto lines = out.lines();
    ASSERT_TRUE(reply.success) << reply.value;
    EXPECT_EQ(reply.value, Json::array());
    EXPECT_EQ(lines[lines.size() - 2], "📋 Processing 2 lines from tasklist");
    EXPECT_EQ(lines.back(), "✓ Found 0 memory hogs");
}

TEST_F(Optimizer, MemoryHogFailuresFollowTheirTable) {
    struct Case {
        std::string err;
        int exit_code;
        bool missing;
        bool success;
        std::string last_line;
        Json answer;
    };
    const std::vector<Case> cases{
        {"", 0, true, false, "✗ Failed to execute tasklist: program not found",
         "Failed to execute tasklist: program not found"},
        {"", 3, false, false, "✗ tasklist failed with status: ExitStatus(ExitStatus(3))",
         "tasklist failed with status: ExitStatus(ExitStatus(3))"},
        {"", 255, false, false, "✗ tasklist failed with status: ExitStatus(ExitStatus(255))",
         "tasklist failed with status: ExitStatus(ExitStatus(255))"},
        {"ERROR: access\n\xfe", 0, false, true, "✓ Found 0 memory hogs", Json::array()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last_line);
        testing::FixtureTools own;
        own.set("tasklist", "", c.err, c.exit_code);
        if (c.missing) own.remove("tasklist");
        testing::CapturedFd out(1);
        auto reply = invoke(window, "get_memory_hogs_cmd");
        const auto lines = out.lines();
        EXPECT_EQ(reply.success, c.success);
        EXPECT_EQ(reply.value, c.answer);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.last_line);
        const bool warned = std::find(lines.begin(), lines.end(),
                                      "⚠ tasklist stderr: ERROR: access") != lines.end();
        EXPECT_EQ(warned, !c.err.empty());
        if (!c.err.empty()) {
            // The text exactly as it came: its line break and the replaced byte too.
            EXPECT_NE(std::find(lines.begin(), lines.end(), "\uFFFD"), lines.end());
        }
    }
}

TEST_F(Optimizer, KillProcessPassesThePidAndAnswersByTheExitCode) {
    struct Case {
        std::uint32_t pid;
        int exit_code;
        bool missing;
        bool success;
        Json answer;
    };
    const std::vector<Case> cases{
        {4321, 0, false, true, true},
        {0, 1, false, false, "Failed to kill process"},
        {4294967295u, 128, false, false, "Failed to kill process"},
        {7, 0, true, false, "program not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        testing::FixtureTools own;
        own.set("taskkill", "SUCCESS\n", "", c.exit_code);
        if (c.missing) own.remove("taskkill");
        testing::CapturedFd out(1);
        auto reply = invoke(window, "kill_process_cmd", Json{{"pid", c.pid}});
        EXPECT_TRUE(out.lines().empty());
        EXPECT_EQ(reply.success, c.success);
        EXPECT_EQ(reply.value, c.answer);
        if (!c.missing) {
            EXPECT_EQ(own.runs("taskkill"),
                      (std::vector<Args>{{"/PID", std::to_string(c.pid), "/F"}}));
        }
    }
}

// --- startup programs -----------------------------------------------------------

TEST_F(Optimizer, StartupProgramsAreTheFirstTwoWordsOfEachLineAfterTheHeader) {
    tools.set("wmic",
              "Caption  Command  Location\r\n"
              "\r\n"
              "OneWord\r\n"
              "Updater  C:\\Program Files\\up.exe --quiet  HKU\\S-1-5\\Run\r\n"
              "Two Words  cmd.exe  Startup\r\n"
              "A\u00a0B\r\n"
              "X\tY\r\r\n"
              "  \u3000 lead\u2028trail  \r\n"
              "bad\xff\x00 z"s);
    testing::CapturedFd out(1);
    auto reply = invoke(window, "get_startup_programs_cmd");
    const auto lines = out.lines();
    ASSERT_TRUE(reply.success) << reply.value;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& program : reply.value) {
        EXPECT_EQ(keys_of(program), (Args{"name", "path", "enabled", "size"}));
        EXPECT_EQ(program["enabled"], true);
        EXPECT_EQ(program["size"], 0);
        pairs.emplace_back(program["name"], program["path"]);
    }
    EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                         {"Updater", "C:\\Program"},
                         {"Two", "Words"},
                         {"A", "B"},
                         {"X", "Y"},
                         {"lead", "trail"},
                         {"bad\uFFFD" + std::string(1, '\0'), "z"},
                     }));
    EXPECT_EQ(lines, (Args{"✓ Found 6 startup programs"}));
    EXPECT_EQ(tools.runs("wmic"),
              (std::vector<Args>{{"startup", "get", "caption,command,location"}}));
}

TEST_F(Optimizer, StartupListsWithoutEntriesAreEmpty) {
    for (const std::string output : {"Caption  Command  Location\r\n", "", "Caption"}) {
        tools.set("wmic", output);
        testing::CapturedFd out(1);
        auto reply = invoke(window, "get_startup_programs_cmd");
        EXPECT_EQ(reply.value, Json::array()) << output;
        EXPECT_EQ(out.lines(), (Args{"✓ Found 0 startup programs"}));
    }
}

TEST_F(Optimizer, StartupListFailuresWriteNoLine) {
    tools.set("wmic", "Caption\nA B\n", "", 5);
    testing::CapturedFd out(1);
    auto failed = invoke(window, "get_startup_programs_cmd");
    tools.remove("wmic");
    auto missing = invoke(window, "get_startup_programs_cmd");
    EXPECT_TRUE(out.lines().empty());
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.value, "Failed to get startup programs");
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.value, "Failed to execute wmic: program not found");
}

TEST_F(Optimizer, DisablingPassesTheNameAsOneArgumentWhateverItHolds) {
    const Args names{"My App",         "-rf",    "a\"b\\\"", "%APPDATA%", "x\ny",
                     "$(touch pwned)", "; ls &", "",         "*"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        testing::FixtureTools own;
        testing::CapturedFd out(1);
        auto reply = invoke(window, "disable_startup_program_cmd", Json{{"name", name}});
        // The console line shows a line break of the name escaped.
        const std::string shown = name == "x\ny" ? "x\\u000Ay" : name;
        EXPECT_EQ(out.text(), "✓ Disabled startup program: " + shown + "\n");
        EXPECT_TRUE(reply.success);
        EXPECT_EQ(reply.value, true);
        EXPECT_EQ(
            own.runs("reg"),
            (std::vector<Args>{{"delete", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                "/v", name, "/f"}}));
    }
    EXPECT_FALSE(testing::exists_itself("pwned"));
}

TEST_F(Optimizer, DisablingFailuresWriteNoLine) {
    struct Case {
        std::string name;
        bool missing;
        std::string answer;
    };
    const std::vector<Case> cases{
        {"Gone App", false, "Failed to disable startup program: Gone App"},
        {"Any", true, "Failed to execute reg: program not found"},
        {std::string("a\0b", 3), false,
         "Failed to execute reg: argument contained an unexpected NUL byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        testing::FixtureTools own;
        own.set("reg", "", "ERROR: not found\n", 1);
        if (c.missing) own.remove("reg");
        testing::CapturedFd out(1);
        auto reply = invoke(window, "disable_startup_program_cmd", Json{{"name", c.name}});
        EXPECT_TRUE(out.lines().empty());
        EXPECT_FALSE(reply.success);
        EXPECT_EQ(reply.value, c.answer);
        if (c.name.find('\0') != std::string::npos) {
            EXPECT_TRUE(own.runs("reg").empty());
        }
    }
}

}  // namespace
}  // namespace vantrel
