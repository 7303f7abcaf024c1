// The optimizer's commands on Windows with scripted copies of the fixture tool
// beside the tests, which the machine's locator names (the commands themselves
// run only the system's own tasklist, taskkill, wmic and reg, and never such
// copies: that is tested here too); and without `wmic` at all, as on current
// Windows 11, where WMI itself answers.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/optimizer/load_readings.hpp"
#include "commands/optimizer/optimizer.hpp"
#include "platform/env.hpp"
#include "platform/path.hpp"
#include "platform/tool_runner.hpp"
#include "platform/windows/wide.hpp"
#include "platform/wmi.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using commands::optimizer::Machine;
using Args = std::vector<std::string>;

// The tests expect memory_usage 75.0 from this stub, which equals 100 × (1 − 2^28 / 2^30).
std::expected<platform::PhysicalMemory, std::string> one_gib() {
    return platform::PhysicalMemory{1ull << 30, 1ull << 28};
}

// Returns the folder of the running test executable. The scripted copies and their .out, .code and
// .log side files live there.
fs::path own_folder() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(std::wstring(path, length)).parent_path();
}

// The scripted copies beside the tests.
std::expected<std::string, std::string> beside_tests(std::string_view name) {
    // Builds the path whether or not the file exists, so this locator never fails.
    return platform::windows::from_wide(
        (own_folder() / (platform::windows::to_wide(name) + L".exe")).wstring());
}

// The lookup as a bare program name is looked up by the system (SearchPathW:
// the program's folder, the system folders, the Windows folder, PATH).
std::expected<std::string, std::string> looked_up_by_name(std::string_view name) {
    wchar_t found[MAX_PATH];
    const std::wstring file = platform::windows::to_wide(name) + L".exe";
    const DWORD length = ::SearchPathW(nullptr, file.c_str(), nullptr, MAX_PATH, found, nullptr);
    // SearchPathW returns 0 when nothing is found, and the needed size when the buffer is too
    // small; both cases are treated as not found.
    if (length == 0 || length >= MAX_PATH) return std::unexpected(std::string("not found"));
    return platform::windows::from_wide({found, length});
}

// Reads the log as a sequence of NUL-ended fields: a count, then that many arguments. For example,
// "3\\0/FO\\0CSV\\0/NH\\0" gives one run {"/FO","CSV","/NH"}. A missing log gives an empty vector
// because the first getline fails.
std::vector<Args> runs_in(const fs::path& folder, const std::wstring& name) {
    std::ifstream in(folder / (name + L".log"), std::ios::binary);
    std::vector<Args> all;
    std::string count;
    while (std::getline(in, count, '\0')) {
        Args args(std::stoul(count));
        for (std::string& arg : args) std::getline(in, arg, '\0');
        all.push_back(std::move(args));
    }
    return all;
}

// Polls `done` for up to 30 s.
template <typename Done>
bool eventually(Done done) {
    // 3000 polls of 10 ms make the 30 s. `done` is checked once more after the loop, so a
    // condition that became true at the end still counts.
    for (int i = 0; i < 3000 && !done(); ++i) ::Sleep(10);
    return done();
}

// Returns empty for an empty or all-whitespace text. For example, "  ab \\r\\n" becomes "ab".
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

class WindowsOptimizer : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path tool = own_folder() / L"vantrel_fixture_tool.exe";
        // Every scripted copy is made from this one fixture tool, so without it the whole fixture
        // is skipped.
        if (!fs::exists(tool)) GTEST_SKIP() << "vantrel_fixture_tool.exe is not beside the tests";
        for (const wchar_t* name : {L"tasklist", L"taskkill", L"wmic", L"reg"}) {
            fs::copy_file(tool, own_folder() / (std::wstring(name) + L".exe"),
                          fs::copy_options::overwrite_existing);
            // Each installed name is recorded as soon as it is copied, so TearDown removes it and
            // its side files.
            installed_.push_back(name);
        }
        // With the stub memory reading and the beside_tests locator, the commands under test run
        // the scripted copies.
        machine_.physical_memory = &one_gib;
        machine_.tools.locate = &beside_tests;
    }
    // Removes every side file the scripted tool may use: its configured output and status, its run
    // log, and the .wait and .release files that hold a run. Errors are ignored so that an absent
    // file does not throw.
    void TearDown() override {
        std::error_code ignored;
        for (const std::wstring& name : installed_) {
            for (const wchar_t* suffix :
                 {L".exe", L".out", L".err", L".code", L".log", L".wait", L".release"}) {
                fs::remove(own_folder() / (name + suffix), ignored);
            }
        }
    }

    // .out is what the scripted tool writes and .code its exit status, 0 unless given. Each call
    // overwrites both files.
    void set(const std::wstring& name, const std::string& out, int code = 0) {
        std::ofstream(own_folder() / (name + L".out"), std::ios::binary) << out;
        std::ofstream(own_folder() / (name + L".code"), std::ios::binary) << code;
    }
    std::vector<Args> runs(const std::wstring& name) const { return runs_in(own_folder(), name); }

    Machine machine_;
    std::vector<std::wstring> installed_;
};

TEST_F(WindowsOptimizer, ToolsPlantedBesideTheProgramOrInPathNeverRun) {
    // The scripted copies beside the tests are plants in the program's folder;
    // more go into a folder first in PATH.
    testing::WindowsTempFolder on_path(L"vantrel-plant-");
    // Second set of plants: tasklist and wmic in a folder that is put first in PATH.
    for (const wchar_t* name : {L"tasklist", L"wmic"}) {
        fs::copy_file(own_folder() / L"vantrel_fixture_tool.exe",
                      on_path.path() / (std::wstring(name) + L".exe"));
    }
    // Each folder's plants read their output from files in that folder, so both folders get the
    // same outputs and either plant would be visible in the results.
    std::ofstream(on_path.path() / L"wmic.out", std::ios::binary) << "LoadPercentage=55\r\n";
    set(L"wmic", "LoadPercentage=55\r\n");
    const std::string planted = "\"planted.exe\",\"1\",\"Console\",\"1\",\"999,999 K\"\r\n";
    std::ofstream(on_path.path() / L"tasklist.out", std::ios::binary) << planted;
    set(L"tasklist", planted);
    const platform::EnvValue old_path = platform::read_env("PATH");
    testing::WindowsScopedEnv path(
        "PATH", platform::windows::from_wide(on_path.path().wstring()) + ";" + old_path.text);

    Machine system;  // as the commands run: the system's own tools
    system.physical_memory = &one_gib;
    const auto hogs = commands::optimizer::get_memory_hogs(system);
    const auto figures = host::wait_for(commands::optimizer::get_system_performance(system));
    ASSERT_TRUE(figures.has_value()) << figures.error();
    // A plant that runs leaves a log in its own folder; no log in either folder means neither
    // plant ran.
    for (const fs::path& folder : {own_folder(), on_path.path()}) {
        EXPECT_TRUE(runs_in(folder, L"tasklist").empty()) << folder.string();
        EXPECT_TRUE(runs_in(folder, L"wmic").empty()) << folder.string();
    }
    // The real tasklist may fail on some systems, so the planted name is checked only when hogs
    // were read.
    if (hogs) {
        for (const auto& hog : *hogs) EXPECT_NE(hog.name, "planted.exe");
    }

    // The control: a lookup of the bare names, as the system looks up a
    // program, finds the plants and runs them.
    Machine by_name = system;
    // Control case: SearchPathW tries the program's folder first, so the plants beside the tests
    // are found and run, and the planted CSV line becomes the only hog.
    by_name.tools.locate = &looked_up_by_name;
    const auto planted_hogs = commands::optimizer::get_memory_hogs(by_name);
    ASSERT_TRUE(planted_hogs.has_value()) << planted_hogs.error();
    ASSERT_EQ(planted_hogs->size(), 1u);
    EXPECT_EQ((*planted_hogs)[0].name, "planted.exe");
    // The counts are read in own_folder, where the plants found by name sit.
    EXPECT_EQ(runs(L"tasklist").size(), 1u);
    EXPECT_EQ(runs(L"wmic").size(), 1u);
    // Without the plant beside the program, the one in PATH is found (where
    // the system has no wmic.exe of its own, as on current Windows 11).
    fs::remove(own_folder() / L"wmic.exe");
    if (!platform::find_tool("wmic")) {
        // 55.0 comes from the LoadPercentage=55 written for the PATH plant.
        EXPECT_EQ(commands::optimizer::get_system_info(by_name)->cpu_usage, 55.0);
        EXPECT_EQ(runs_in(on_path.path(), L"wmic").size(), 1u);
    }
    // TearDown cleans only own_folder, so the plants' logs here are removed directly.
    std::error_code ignored;
    for (const wchar_t* file : {L"tasklist.log", L"wmic.log"})
        fs::remove(on_path.path() / file, ignored);
}

TEST_F(WindowsOptimizer, ASlowLoadReadingRunsOnceForTheCallsThatComeMeanwhile) {
    set(L"wmic", "LoadPercentage=42\r\n");
    // While this file exists, the scripted wmic holds its run until .release appears.
    std::ofstream(own_folder() / L"wmic.wait");
    commands::optimizer::LoadReadings readings;
    // All calls share this one LoadReadings object, which is what lets them share one run.
    machine_.load_readings = &readings;
    constexpr int kCalls = 12;
    std::vector<std::future<double>> figures;
    for (int i = 0; i < kCalls; ++i) {
        figures.push_back(std::async(std::launch::async, [this, i] {
            // Even calls go through get_system_info and odd ones through get_system_performance,
            // six each, so both commands share the one reading.
            if (i % 2 == 0) return commands::optimizer::get_system_info(machine_)->cpu_usage;
            return host::wait_for(commands::optimizer::get_system_performance(machine_))->cpu_usage;
        }));
    }
    // Waits until all 12 callers are waiting on the reading before checking the run and releasing
    // it.
    ASSERT_TRUE(eventually([&] { return readings.waiting() == kCalls; })) << readings.waiting();
    // The one run, held until released.
    EXPECT_TRUE(eventually([&] { return !runs(L"wmic").empty(); }));
    std::ofstream(own_folder() / L"wmic.release");
    // Every caller gets the same 42.0, and the log still shows a single wmic run.
    for (auto& figure : figures) EXPECT_EQ(figure.get(), 42.0);
    EXPECT_EQ(runs(L"wmic").size(), 1u);
}

TEST_F(WindowsOptimizer, LoadFiguresFromWmicMemoryAndTheSystemDrive) {
    set(L"wmic", "\r\r\nLoadPercentage=12\r\r\n\r\r\n");
    const auto figures = host::wait_for(commands::optimizer::get_system_performance(machine_));
    ASSERT_TRUE(figures.has_value()) << figures.error();
    EXPECT_EQ(figures->cpu_usage, 12.0);
    EXPECT_EQ(figures->memory_usage, 75.0);
    // The disk figure comes from the real system drive, not from a scripted tool.
    ASSERT_TRUE(std::isfinite(figures->disk_usage)) << "C:\\ has a size";
    EXPECT_EQ(runs(L"wmic"), (std::vector<Args>{{"cpu", "get", "loadpercentage", "/value"}}));

    set(L"wmic", "LoadPercentage=12\r\n", 5);
    EXPECT_EQ(host::wait_for(commands::optimizer::get_system_performance(machine_))->cpu_usage,
              0.0);
}

TEST_F(WindowsOptimizer, MemoryHogsFromTheTasklistCsv) {
    set(L"wmic", "LoadPercentage=1\r\n");
    set(L"tasklist",
        "\"app.exe\",\"1234\",\"Console\",\"1\",\"123,456 K\"\r\n"
        "\"small.exe\",\"10\",\"Console\",\"1\",\"51,200 K\"\r\n"
        "\"odd, name.exe\",\"x\",\"Console\",\"1\",\"51,201 K\"\r\n");
    const auto hogs = commands::optimizer::get_memory_hogs(machine_);
    ASSERT_TRUE(hogs.has_value()) << hogs.error();
    ASSERT_EQ(hogs->size(), 2u);
    EXPECT_EQ((*hogs)[0].name, "app.exe");
    EXPECT_EQ((*hogs)[0].pid, 1234u);
    EXPECT_EQ((*hogs)[0].memory_mb, 120.5625);
    EXPECT_EQ((*hogs)[1].name, "odd, name.exe");
    EXPECT_EQ((*hogs)[1].pid, 0u);
    EXPECT_EQ(runs(L"tasklist"), (std::vector<Args>{{"/FO", "CSV", "/NH"}}));

    set(L"tasklist", "", 3);
    EXPECT_EQ(
        commands::optimizer::get_memory_hogs(machine_),
        std::unexpected(std::string("tasklist failed with status: ExitStatus(ExitStatus(3))")));
}

TEST_F(WindowsOptimizer, EndingAProcessAndRemovingAStartupEntryPassEachArgumentWhole) {
    set(L"taskkill", "", 128);
    EXPECT_EQ(commands::optimizer::kill_process(4'294'967'295u, machine_),
              std::unexpected(std::string("Failed to kill process")));
    set(L"taskkill", "SUCCESS");
    EXPECT_EQ(commands::optimizer::kill_process(0, machine_), true);
    EXPECT_EQ(runs(L"taskkill"),
              (std::vector<Args>{{"/PID", "4294967295", "/F"}, {"/PID", "0", "/F"}}));

    // Quotes, spaces, %PATH% and & all reach reg as one unchanged argument, as the log check below
    // shows; nothing expands or splits them.
    const std::string name = "My App \"quoted\" -x %PATH% & del";
    set(L"reg", "");
    EXPECT_EQ(commands::optimizer::disable_startup_program(name, machine_), true);
    set(L"reg", "", 1);
    // With an empty name and status 1, the message ends right after ": ".
    EXPECT_EQ(commands::optimizer::disable_startup_program("", machine_),
              std::unexpected(std::string("Failed to disable startup program: ")));
    const std::string key(commands::optimizer::kRunKey);
    EXPECT_EQ(runs(L"reg"), (std::vector<Args>{{"delete", key, "/v", name, "/f"},
                                               {"delete", key, "/v", "", "/f"}}));

    // wmic's table, in UTF-16 with its mark, as wmic writes to a pipe.
    const auto row = [](std::u16string caption, std::u16string command, std::u16string location) {
        caption.resize(20, u' ');
        command.resize(40, u' ');
        location.resize(10, u' ');
        return caption + command + location + u"\r\r\n";
    };
    // Header, one full row, a row with no caption, then a blank line. Only one program comes back,
    // so the row without a caption is dropped, and the path keeps its quotes and "-min".
    const std::u16string table =
        row(u"Caption", u"Command", u"Location") +
        row(u"Microsoft Teams", u"\"C:\\Program Files\\t.exe\" -min", u"HKCU") +
        row(u"", u"C:\\no-caption.exe", u"HKCU") + u"\r\r\n";
    set(L"wmic",
        "\xFF\xFE" + std::string(reinterpret_cast<const char*>(table.data()), table.size() * 2));
    const auto programs = commands::optimizer::get_startup_programs(machine_);
    ASSERT_TRUE(programs.has_value()) << programs.error();
    ASSERT_EQ(programs->size(), 1u);
    EXPECT_EQ((*programs)[0].name, "Microsoft Teams");
    EXPECT_EQ((*programs)[0].path, "\"C:\\Program Files\\t.exe\" -min");
}

TEST_F(WindowsOptimizer, NamesInTheOemCodePageArriveAsTheirText) {
    const UINT oem = ::GetOEMCP();
    if (oem != 437 && oem != 850) GTEST_SKIP() << "the OEM code page is " << oem;
    // "Sécurité" as a console tool of a US or Western European Windows writes
    // it to a pipe: é is 0x82 in both code pages.
    set(L"wmic",
        "Caption   Command     Location\r\nS\x82"
        "curit\x82  C:\\s\x82"
        "c.exe   Startup\r\n");
    const auto programs = commands::optimizer::get_startup_programs(machine_);
    ASSERT_TRUE(programs.has_value()) << programs.error();
    ASSERT_EQ(programs->size(), 1u);
    EXPECT_EQ((*programs)[0].name, "Sécurité");
    EXPECT_EQ((*programs)[0].path, "C:\\séc.exe");

    set(L"wmic", "LoadPercentage=1\r\n");
    set(L"tasklist",
        "\"S\x82"
        "curit\x82.exe\",\"7\",\"Services\",\"0\",\"123,456 K\"\r\n");
    const auto hogs = commands::optimizer::get_memory_hogs(machine_);
    ASSERT_TRUE(hogs.has_value()) << hogs.error();
    ASSERT_EQ(hogs->size(), 1u);
    EXPECT_EQ((*hogs)[0].name, "Sécurité.exe");

    // The name goes back to `reg` as the text it is.
    set(L"reg", "");
    EXPECT_EQ(commands::optimizer::disable_startup_program("Sécurité", machine_), true);
    // Index 3 is the value name, after "delete", the key and "/v".
    EXPECT_EQ(runs(L"reg").back()[3], "Sécurité");
}

// A system without wmic.exe (Wine's prefix has none; scripts/test-windows
// removes it should one appear).
class WindowsWithoutWmic : public ::testing::Test {
  protected:
    void SetUp() override {
        // These tests cover only systems where find_tool finds no wmic. No locator is set here, so
        // the commands must get their answers from WMI directly.
        if (auto wmic = platform::find_tool("wmic")) GTEST_SKIP() << "this system has " << *wmic;
        machine_.physical_memory = &one_gib;
    }
    Machine machine_;
};

TEST_F(WindowsWithoutWmic, TheStartupListComesFromWmi) {
    static constexpr std::string_view properties[] = {"Caption", "Command", "Location"};
    // The expected list is built from WMI itself: rows with a blank caption are dropped, and
    // captions and commands are trimmed. The command's list must match in content and order.
    const auto rows = platform::wmi_instances("Win32_StartupCommand", properties);
    ASSERT_TRUE(rows.has_value()) << rows.error().text;
    const auto programs = commands::optimizer::get_startup_programs(machine_);
    ASSERT_TRUE(programs.has_value()) << programs.error();
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& row : *rows) {
        if (!trimmed(row[0]).empty()) expected.emplace_back(trimmed(row[0]), trimmed(row[1]));
    }
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& program : *programs) got.emplace_back(program.name, program.path);
    EXPECT_EQ(got, expected);
}

TEST_F(WindowsWithoutWmic, TheLoadFigureComesFromWmiAndTheOtherFiguresStay) {
    static constexpr std::string_view properties[] = {"LoadPercentage"};
    const auto rows = platform::wmi_instances("Win32_Processor", properties);
    ASSERT_TRUE(rows.has_value()) << rows.error().text;
    ASSERT_FALSE(rows->empty()) << "a machine has a processor";
    const auto figures = host::wait_for(commands::optimizer::get_system_performance(machine_));
    ASSERT_TRUE(figures.has_value()) << figures.error();
    // Wine's WMI has no LoadPercentage (an empty value, so 0.0); Windows has.
    const std::string first = (*rows)[0][0];
    // An empty LoadPercentage must give 0.0, and any other value the same number the command
    // reports.
    EXPECT_EQ(figures->cpu_usage, first.empty() ? 0.0 : std::stod(first));
    EXPECT_EQ(figures->memory_usage, 75.0);
}

TEST(WindowsWmi, ValuesAsTextsAndWhatWmiRefuses) {
    static constexpr std::string_view properties[] = {"Caption", "NumberOfProcesses",
                                                      "NoSuchProperty"};
    const auto rows = platform::wmi_instances("Win32_OperatingSystem", properties);
    ASSERT_TRUE(rows.has_value()) << rows.error().text;
    // Win32_OperatingSystem gives one row, with one text per requested property.
    ASSERT_EQ(rows->size(), 1u);
    ASSERT_EQ((*rows)[0].size(), 3u);
    EXPECT_FALSE((*rows)[0][0].empty());
    // A numeric property arrives as plain decimal digits.
    EXPECT_EQ((*rows)[0][1].find_first_not_of("0123456789"), std::string::npos) << (*rows)[0][1];
    // A property the class lacks gives an empty text rather than failing the query.
    EXPECT_EQ((*rows)[0][2], "");

    // A query WMI refuses (a class text that makes it no query).
    const auto refused = platform::wmi_instances("Win32_OperatingSystem WHERE", properties);
    ASSERT_FALSE(refused.has_value());
    // A malformed class text fails as query_failed rather than returning no rows.
    EXPECT_EQ(refused.error().failure, platform::WmiFailure::query_failed);
}

}  // namespace
}  // namespace vantrel
