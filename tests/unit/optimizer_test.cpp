/*
 * Runs the optimizer commands against fixture copies of wmic, tasklist, taskkill and reg. Each
 * test checks the reply, the console lines captured from standard output and the arguments each
 * tool received. Most tests go through invoke with a command name, while others call the optimizer
 * functions directly with a Machine whose memory query, system drive or tool time limit has been
 * swapped. The Optimizer fixture confirms that the fixture tools are the ones found and gives each
 * test a recording window for replies. The tests cover the load snapshot and its shared reading,
 * the memory hog list, ending a process, and listing and disabling startup programs.
 */
#include "commands/optimizer/optimizer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/optimizer/load_readings.hpp"
#include "commands/optimizer/readers.hpp"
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
    // Total first, then available: 2^30 and 2^28 bytes, so three quarters, or 75 %, count as used.
    return platform::PhysicalMemory{1ull << 30, 1ull << 28};
}
std::expected<platform::PhysicalMemory, std::string> no_memory() {
    return std::unexpected(std::string("no figures"));
}

// Only the memory query is swapped; every other part of the default Machine stays as it is.
Machine machine_with_one_gib() {
    Machine machine;
    machine.physical_memory = &one_gib;
    return machine;
}

class Optimizer : public ::testing::Test {
  protected:
    void SetUp() override {
        // A tool found earlier on the search path would run instead of the fixture, and its output
        // would match none of the cases, so the whole fixture fails at once.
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
        // Null where the figure read is NaN or an infinity, since JSON has no such numbers.
        Json cpu;
        std::string cpu_line;  // empty: no processor line
    };
    // The figure comes from the first line whose text after its first '=' trims to a number:
    // "a=5=6" gives 5, a line without '=' is passed over, and blanks, tabs and a no-break space
    // around the value are dropped. "12 %", "abc", "0x10", a bad byte or empty output give 0 with
    // no processor line. A non-zero exit also gives 0 but writes a warning.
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
        // The same fixture tools serve every case, so each set replaces the previous output and
        // exit code.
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

        // The two disk lines always come last; the processor line comes first only when a figure
        // was read or wmic failed.
        ASSERT_EQ(lines.size(), c.cpu_line.empty() ? 2u : 3u);
        if (!c.cpu_line.empty()) {
            EXPECT_EQ(lines[0], c.cpu_line);
        }
        EXPECT_TRUE(lines[lines.size() - 2].starts_with("✓ Disk info retrieved: total="));
        EXPECT_TRUE(lines.back().starts_with("✓ Disk info: total=")) << lines.back();
    }
    // Each sequential call runs wmic once, so no reading is shared across cases.
    EXPECT_EQ(tools.runs("wmic").size(), cases.size());
    EXPECT_EQ(tools.runs("wmic").front(), (Args{"cpu", "get", "loadpercentage", "/value"}));
}

// Unlike a non-zero exit, a missing wmic gives 0 without a warning line.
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
    // Used memory is the total minus the available: 2^30 − 2^28 = 3·2^28.
    EXPECT_EQ(info->used_memory, 3ull << 28);
    EXPECT_EQ(info->cpu_usage, 3.0);
    EXPECT_GT(info->disk_total, 0u);
    EXPECT_EQ(info->disk_used + info->disk_available, info->disk_total);
    const auto figures =
        std::to_string(info->disk_total) + ", used=" + std::to_string(info->disk_used) + ", ";
    // Both disk lines show the same total and used figures; the first names the rest "free" and
    // the second "available".
    EXPECT_EQ(lines, (Args{"✓ CPU usage: 3%",
                           "✓ Disk info retrieved: total=" + figures +
                               "free=" + std::to_string(info->disk_available),
                           "✓ Disk info: total=" + figures +
                               "available=" + std::to_string(info->disk_available)}));
}

TEST_F(Optimizer, AFailedDriveQueryGivesNullDiskUsageAndKeepsTheOtherFigures) {
    tools.set("wmic", "LoadPercentage=40\n");
    Machine machine = machine_with_one_gib();
    // A path that does not exist in the fixture folder makes the drive query fail.
    machine.system_drive = tools.folder() + "/no such drive";
    testing::CapturedFd out(1);
    auto figures = host::wait_for(commands::optimizer::get_system_performance(machine));
    const auto lines = out.lines();
    ASSERT_TRUE(figures.has_value());
    // 75.0 is 3·2^28 out of 2^30. Only disk_usage becomes null; the processor and memory figures
    // are still given.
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
    // When which is 0 the snapshot runs, and when it is 1 the hog list runs. Both must fail with
    // the memory message and write no console line.
    for (int which = 0; which < 2; ++which) {
        testing::CapturedFd out(1);
        auto error =
            which == 0
                ? host::wait_for(commands::optimizer::get_system_performance(machine)).error()
                : commands::optimizer::get_memory_hogs(machine).error();
        EXPECT_EQ(error, "Impossible d'obtenir les informations sur la mémoire");
        EXPECT_TRUE(out.lines().empty());
    }
    // The memory query is checked first, so neither tool ever runs.
    EXPECT_TRUE(tools.runs("wmic").empty());
    EXPECT_TRUE(tools.runs("tasklist").empty());
}

TEST_F(Optimizer, AHungToolIsEndedWithItsChildAndCountsAsExitCodeOne) {
    tools.hang("wmic");
    tools.hang("tasklist");
    Machine machine = machine_with_one_gib();
    // Both hung tools exceed the 300 ms limit. Each is then ended and reported as exit code 1, so
    // wmic only warns while tasklist fails the hog list.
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
        // Polls for up to 200 × 10 ms = 2 s, so a child that outlives its ended tool shows up as
        // still running.
        for (int i = 0; i < 200 && testing::is_running(child); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(testing::is_running(child)) << name << "'s child " << child;
    }
}

// --- one load reading at a time -------------------------------------------------

host::Task<double> awaited_load(commands::optimizer::LoadReadings& readings,
                                commands::optimizer::LoadReadings::Reading read) {
    // Suspends on the shared reading instead of blocking, so the coroutine holds no thread while
    // the reading runs.
    auto shared = readings.shared(std::move(read));
    const double figure = co_await shared;
    co_return figure;
}

// Polls `done` for up to 30 s.
template <typename Done>
bool eventually(Done done) {
    // 3000 polls of 10 ms each give the 30 s limit; done is asked once more so the answer reflects
    // the final state.
    for (int i = 0; i < 3000 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST(LoadReadings, CallsThatComeWhileAReadingRunsShareItsFigure) {
    commands::optimizer::LoadReadings readings;
    std::atomic<int> runs{0};
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    // Each run bumps the counter and then blocks until released, so its figure, 40 + run, tells
    // which run a caller got: 41 for the first.
    const auto slow_reading = [&runs, released] {
        const int run = ++runs;
        released.wait();
        return 40.0 + run;
    };
    // Calls that block their thread and coroutines that hold none, mixed.
    std::vector<std::future<double>> figures;
    // Even-numbered callers block in share, and odd-numbered callers await through a coroutine
    // driven by wait_for.
    for (int i = 0; i < 16; ++i) {
        figures.push_back(std::async(std::launch::async, [&, i] {
            return i % 2 == 0 ? readings.share(slow_reading)
                              : host::wait_for(awaited_load(readings, slow_reading));
        }));
    }
    // All 16 must be waiting before the release; otherwise a late caller could start a second
    // reading after the first had ended.
    ASSERT_TRUE(eventually([&] { return readings.waiting() == 16; })) << readings.waiting();
    release.set_value();
    for (auto& figure : figures) EXPECT_EQ(figure.get(), 41.0);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(readings.waiting(), 0u);
    // Once it has ended, the next call makes a reading of its own.
    EXPECT_EQ(host::wait_for(awaited_load(readings, slow_reading)), 42.0);
    EXPECT_EQ(readings.share(slow_reading), 43.0);
    EXPECT_EQ(runs.load(), 3);
}

TEST_F(Optimizer, ASlowLoadReadingRunsOnceAndHoldsNoWorkerForTheCallsThatWait) {
    tools.set("wmic", "LoadPercentage=42\r\n");
    // wmic is held so that every call arrives while its one reading is still running.
    tools.hold("wmic");
    auto& readings = commands::optimizer::process_load_readings();
    ASSERT_EQ(readings.waiting(), 0u);
    // More calls than the worker pool has threads, as a view that polls every
    // 3 s sends them while the reading hangs.
    const std::size_t calls = 3 * std::max(1u, std::thread::hardware_concurrency());
    testing::CapturedFd out(1);
    for (std::size_t i = 0; i < calls; ++i) {
        // Ids step by two, so each call's reply channel pair (id, id + 1) overlaps no other call's
        // pair.
        const auto id = static_cast<std::uint32_t>(1'000'000 + 2 * i);
        app::dispatch_command(shell::InvokeCall{"get_system_performance_cmd", Json::object(),
                                                window, shell::ReplyChannel(window, id, id + 1)});
    }
    ASSERT_TRUE(eventually([&] { return readings.waiting() == calls; })) << readings.waiting();
    // A quick command still finds a free worker.
    auto home = invoke(std::make_shared<RecordingWindow>(), "get_home_dir_cmd");
    EXPECT_TRUE(home.success) << home.value;
    // No snapshot can answer until wmic is released.
    EXPECT_TRUE(window->replies().empty());
    EXPECT_TRUE(eventually([&] { return !tools.runs("wmic").empty(); }));

    tools.release("wmic");
    ASSERT_TRUE(window->wait_for_replies(calls));
    const auto lines = out.lines();
    for (const auto& reply : window->replies()) {
        ASSERT_TRUE(reply.success) << reply.value;
        EXPECT_EQ(reply.value["cpu_usage"], 42.0);
    }
    // One wmic run and one processor line serve every call. Each call still reads the disk itself,
    // so there are as many disk lines as calls.
    EXPECT_EQ(tools.runs("wmic").size(), 1u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "✓ CPU usage: 42%"), 1);
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string& line) { return line.starts_with("✓ Disk info: total="); }),
              static_cast<std::ptrdiff_t>(calls));
}

// --- memory hogs ----------------------------------------------------------------

TEST_F(Optimizer, MemoryHogsReadTheCsvListAndKeepListOrderForEqualFigures) {
    tools.set("wmic", "LoadPercentage=1\n");
    // Rows are "name","pid","session","number","memory". Only the five-field rows with a readable
    // figure above 50 MB are kept: 51,200 KiB, which is exactly 50 MB, is left out, while 51,201
    // is kept. The four-field row, the negative figure, the one past 2^64 − 1, the INFO line and
    // the empty line all drop out.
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
    ASSERT_EQ(json.size(), 10u) << json;
    EXPECT_EQ(keys_of(json[0]), (Args{"name", "pid", "memory_mb", "memory_percent"}));
    // 123,456 KiB / 1024 = 120.5625 MB, and of the 1024 MB total that is about 11.77 %.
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
    // The figures grouped with a full stop, a blank or a no-break space are
    // read as their digits; equal figures stay in list order.
    EXPECT_EQ(order, (Args{"app.exe", "comma, inc.exe", "nopid.exe", "bigpid.exe", "maxpid.exe",
                           "bad\uFFFD", "over.exe", "dot.exe", "blank.exe", "nbsp.exe"}));
    // A pid that is not a number, or that is past the 32-bit range, reads as 0; a leading + is
    // accepted up to 4294967295.
    EXPECT_EQ(pids, (std::vector<std::uint32_t>{1234, 15, 0, 0, 4294967295u, 19, 11, 12, 13, 14}));

    ASSERT_GE(lines.size(), 13u);
    const Args tail(lines.end() - 13, lines.end());
    // The 16 lines are the 13 process rows, the INFO line, the empty line and the last row without
    // a line break. Detail lines follow list order, before sorting, and show one decimal place.
    EXPECT_EQ(tail, (Args{"📊 Getting memory hogs... Total memory: 1024 MB",
                          "📋 Processing 16 lines from tasklist", "  - app.exe: 120.6 MB (11.8%)",
                          "  - over.exe: 50.0 MB (4.9%)", "  - dot.exe: 50.0 MB (4.9%)",
                          "  - blank.exe: 50.0 MB (4.9%)", "  - nbsp.exe: 50.0 MB (4.9%)",
                          "  - nopid.exe: 58.6 MB (5.7%)", "  - bigpid.exe: 58.6 MB (5.7%)",
                          "  - maxpid.exe: 57.6 MB (5.6%)", "  - comma, inc.exe: 68.4 MB (6.7%)",
                          "  - bad\uFFFD: 50.8 MB (5.0%)", "✓ Found 10 memory hogs"}));
    // tasklist is asked for CSV output without a header row.
    EXPECT_EQ(tools.runs("tasklist"), (std::vector<Args>{{"/FO", "CSV", "/NH"}}));
}

TEST(MemoryFigures, TheDigitsWhateverGroupingTheUsersNumberFormatUses) {
    struct Case {
        std::string field;
        std::optional<std::uint64_t> kib;
    };
    const std::vector<Case> cases{
        {"123,456 K", 123456},        // English
        {"123\u00a0456 Ko", 123456},  // French, no-break space
        {"123\u202f456 Ko", 123456},  // French, narrow no-break space (Windows 10 on)
        {"1\u202f234\u202f567 Ko", 1234567},
        {"123.456 K", 123456},        // German
        {"123'456 K", 123456},        // Swiss German
        {"123\u2019456 K", 123456},   // Swiss German, typographic apostrophe
        {"1,23,45,678 K", 12345678},  // Indian grouping
        {"123 456 KB", 123456},
        {"7 K", 7},
        {"+7 K", 7},
        {"123456", 123456},
        {"123456K", 123456},
        {"18446744073709551615 K", 18446744073709551615ull},
        // Nothing else may stand in the field.
        {"", std::nullopt},
        {"K", std::nullopt},
        {" K", std::nullopt},
        {"N/A", std::nullopt},
        {"-90,000 K", std::nullopt},
        {",123 K", std::nullopt},
        {"123, K", std::nullopt},
        {"1,,234 K", std::nullopt},
        {"1, 234 K", std::nullopt},
        {"1_234 K", std::nullopt},
        {"1\t234 K", std::nullopt},
        {"123 456 MB", std::nullopt},
        {"123 456 KiB", std::nullopt},
        {"123 456 K K", std::nullopt},
        {"123 456 k", std::nullopt},
        {"\u0661\u0662\u0663 K", std::nullopt},  // Arabic-Indic digits
        {"18446744073709551616 K", std::nullopt},
    };
    // A field is accepted only as digits with single grouping marks between digit groups, an
    // optional leading +, and optionally K, Ko or KB after one blank or none. Anything else gives
    // nullopt, including a figure past 2^64 − 1, lowercase k, other units and non-ASCII digits.
    for (const Case& c : cases) {
        EXPECT_EQ(commands::optimizer::read_memory_kilobytes(c.field), c.kib) << c.field;
    }
}

TEST_F(Optimizer, TwelveHogsGiveTwelveDetailLinesAndTheTenLargest) {
    std::string list;
    for (int i = 1; i <= 12; ++i) {
        // Process i uses (60 + i),000 KiB, so every row is above 50 MB: 61,000 / 1024 ≈ 59.6 MB
        // for the smallest.
        list += "\"p" + std::to_string(i) + "\",\"" + std::to_string(i) + "\",\"C\",\"1\",\"" +
                std::to_string(60 + i) + ",000 K\"\n";
    }
    tools.set("tasklist", list);
    testing::CapturedFd out(1);
    auto reply = invoke(window, "get_memory_hogs_cmd");
    const auto lines = out.lines();
    ASSERT_TRUE(reply.success) << reply.value;
    ASSERT_EQ(reply.value.size(), 10u);
    // Largest first, so the ten kept run from p12 down to p3, and p1 and p2 are dropped.
    EXPECT_EQ(reply.value[0]["name"], "p12");
    EXPECT_EQ(reply.value[9]["name"], "p3");
    int details = 0;
    // A detail line is written for each hog found, before the list is cut to ten.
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
    // A missing tasklist and a non-zero exit fail with the text shown. Error output on a zero exit
    // only adds a warning, and the reply is the empty list.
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
        // Each case sets up its own fixture tools, so a removal or exit code in one case does not
        // reach the next.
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
        // The warning repeats the error output only when there is some.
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
    // Exit 0 answers true, any other exit answers "Failed to kill process", and a missing taskkill
    // gives its lookup error. No case writes a console line.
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
            // The pid goes to taskkill as decimal text between /PID and /F.
            EXPECT_EQ(own.runs("taskkill"),
                      (std::vector<Args>{{"/PID", std::to_string(c.pid), "/F"}}));
        }
    }
}

// --- startup programs -----------------------------------------------------------

// `text` followed by blanks up to `units` UTF-16 code units, as wmic pads a
// column.
std::string padded(const std::string& text, std::size_t units) {
    // UTF-8 continuation bytes, 10xxxxxx, add nothing. A lead byte of 0xF0 or more starts a
    // four-byte character that takes a UTF-16 surrogate pair, so it counts as two units; every
    // other lead byte counts as one.
    std::size_t used = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) used += byte >= 0xF0 ? 2 : 1;
    }
    return text + std::string(units > used ? units - used : 0, ' ');
}

// One row of `wmic startup get caption,command,location`: the caption column
// 24 units wide, the command column 72, and wmic's "\r\r\n" line end.
std::string wmic_row(const std::string& caption, const std::string& command,
                     const std::string& location) {
    // The location column is the last one, so it gets no padding.
    return padded(caption, 24) + padded(command, 72) + location + "\r\r\n";
}

TEST_F(Optimizer, StartupProgramsAreTheWholeCaptionAndCommandByTheHeadersColumns) {
    const std::string teams =
        "\"C:\\Program Files\\Teams\\Teams.exe\" --process-start-args \"--minimized\"";
    const std::string run_key =
        "HKU\\S-1-5-21-1\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    tools.set("wmic",
              wmic_row("Caption", "Command", "Location") +
                  wmic_row("Microsoft Teams", teams, run_key) +
                  wmic_row("OneDrive", "\"C:\\Users\\u\\OneDrive.exe\" /background", run_key) +
                  wmic_row("Sécurité Windows", "%windir%\\system32\\SecurityHealthSystray.exe",
                           "HKLM\\Run") +
                  wmic_row("\U0001F4E6 Box\u00a0Sync", "box.exe -q", "Startup") +
                  wmic_row("", "C:\\no-caption.exe --flag", "Common Startup") +
                  wmic_row("No Command", "", "Startup") + "Short Row  \r\r\n" + "\r\r\n" +
                  std::string(100, ' ') + "\r\r\n" + "bad\xff name");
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
    // The row with an empty caption is left out. A row with no command text gets an empty path,
    // and the bad byte becomes U+FFFD. The emoji caption, counted as two units, still yields its
    // exact command, which shows the columns are measured in the same units.
    EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                         {"Microsoft Teams", teams},
                         {"OneDrive", "\"C:\\Users\\u\\OneDrive.exe\" /background"},
                         {"Sécurité Windows", "%windir%\\system32\\SecurityHealthSystray.exe"},
                         {"\U0001F4E6 Box\u00a0Sync", "box.exe -q"},
                         {"No Command", ""},
                         {"Short Row", ""},
                         {"bad\uFFFD name", ""},
                     }));
    EXPECT_EQ(lines, (Args{"✓ Found 7 startup programs"}));
    EXPECT_EQ(tools.runs("wmic"),
              (std::vector<Args>{{"startup", "get", "caption,command,location"}}));
}

TEST(StartupTable, ColumnsStartWhereTheHeadersWordsStart) {
    struct Case {
        Args lines;
        std::vector<std::pair<std::string, std::string>> programs;
    };
    // Each column starts where its header word starts, except the first, which starts at 0. Rows
    // are cut at those starts and trimmed, and a header without words gives no entries at all.
    const std::vector<Case> cases{
        // Columns one blank apart, and a header with leading blanks: the first
        // column takes what stands before its word too.
        {{"Caption Command Location", "A B     C D     E"}, {{"A B", "C D"}}},
        {{"  Caption  Command", "x y        z"}, {{"x y", "z"}}},
        // A value that runs into the next column is cut where that column starts.
        {{"Caption  Command  Location", "LongCaption cmd"}, {{"LongCapti", "on cmd"}}},
        // Only a caption column: the whole row is the name.
        {{"Caption", "Any Thing  here "}, {{"Any Thing  here", ""}}},
        // No header words: no columns, so no entries.
        {{"   ", "A  B"}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& program : commands::optimizer::read_startup_programs(c.lines)) {
            got.emplace_back(program.name, program.path);
        }
        EXPECT_EQ(got, c.programs) << (c.lines.empty() ? "" : c.lines[0]);
    }
}

TEST_F(Optimizer, StartupListsWithoutEntriesAreEmpty) {
    // A header with no rows, empty output and a lone header all give an empty list together with a
    // count line.
    for (const std::string output : {"Caption  Command  Location\r\n", "", "Caption"}) {
        tools.set("wmic", output);
        testing::CapturedFd out(1);
        auto reply = invoke(window, "get_startup_programs_cmd");
        EXPECT_EQ(reply.value, Json::array()) << output;
        EXPECT_EQ(out.lines(), (Args{"✓ Found 0 startup programs"}));
    }
}

TEST_F(Optimizer, StartupListFailuresWriteNoLine) {
    // A non-zero exit fails even though the output could be read as a list.
    tools.set("wmic", "Caption\nA B\n", "", 5);
    testing::CapturedFd out(1);
    auto failed = invoke(window, "get_startup_programs_cmd");
    // Removed after the first call, so the second call shows the missing-tool answer.
    tools.remove("wmic");
    auto missing = invoke(window, "get_startup_programs_cmd");
    EXPECT_TRUE(out.lines().empty());
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.value, "Failed to get startup programs");
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.value, "Failed to execute wmic: program not found");
}

TEST_F(Optimizer, DisablingPassesTheNameAsOneArgumentWhateverItHolds) {
    // The names include blanks, quotes, backslashes, shell syntax, a line break, an empty name and
    // a name with a leading blank. Each must reach reg unchanged as the single value after /v.
    const Args names{"My App",         "a-rf",   "a\"b\\\"", "%APPDATA%", "x\ny", "Microsoft Teams",
                     "$(touch pwned)", "; ls &", "",         "*",         " /f"};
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
    // No shell ran the "$(touch pwned)" name, so no file of that name was made.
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
        // reg would read these as its own switches: refused before it runs.
        {"-rf", false, "Failed to disable startup program: -rf"},
        {"/va", false, "Failed to disable startup program: /va"},
        {"/f", false, "Failed to disable startup program: /f"},
        {"-", true, "Failed to disable startup program: -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        testing::FixtureTools own;
        // Every case that does reach reg sees it exit with code 1 and an error message.
        own.set("reg", "", "ERROR: not found\n", 1);
        if (c.missing) own.remove("reg");
        testing::CapturedFd out(1);
        auto reply = invoke(window, "disable_startup_program_cmd", Json{{"name", c.name}});
        EXPECT_TRUE(out.lines().empty());
        EXPECT_FALSE(reply.success);
        EXPECT_EQ(reply.value, c.answer);
        // Names refused up front must leave reg with no recorded run.
        if (c.name.find('\0') != std::string::npos || c.name.starts_with('-') ||
            c.name.starts_with('/')) {
            EXPECT_TRUE(own.runs("reg").empty());
        }
    }
}

}  // namespace
}  // namespace vantrel
