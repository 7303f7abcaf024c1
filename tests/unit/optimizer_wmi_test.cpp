// Where `wmic` is not found (current Windows 11), the optimizer reads the same
// figures from WMI, with the same records and texts; where it is found, WMI is
// never asked. WMI here is a stand-in behind the machine's query.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "commands/optimizer/optimizer.hpp"
#include "commands/optimizer/wmic.hpp"
#include "disk_fixture.hpp"
#include "fixture_tools.hpp"

namespace vantrel {
namespace {

using commands::optimizer::Machine;
using platform::WmiError;
using platform::WmiFailure;
using platform::WmiRow;
using Args = std::vector<std::string>;
using Answer = std::expected<std::vector<WmiRow>, WmiError>;

// Fixed memory figures for the machine, 1ull << 30 (1073741824) and 1ull << 28 (268435456), so
// get_system_info never reads this host's memory and its output does not vary between hosts.
std::expected<platform::PhysicalMemory, std::string> one_gib() {
    return platform::PhysicalMemory{1ull << 30, 1ull << 28};
}

// What the stand-in answers, and what it was asked: a class and its
// properties, joined with blanks.
Answer g_answer;
// Cleared in SetUp so each test sees only its own queries; g_answer is never reset, so a test that
// lets the optimizer query sets it first.
std::vector<std::string> g_asked;

// Records the query as one string, for example Win32_Processor with {LoadPercentage} as
// "Win32_Processor LoadPercentage", then returns g_answer whatever was asked, so two calls in one
// test get the same rows.
Answer stand_in_wmi(std::string_view wmi_class, std::span<const std::string_view> properties) {
    std::string asked(wmi_class);
    for (const std::string_view property : properties) asked += " " + std::string(property);
    g_asked.push_back(asked);
    return g_answer;
}

// Each test runs with wmic unreachable and with the memory and WMI functions above in the machine,
// so the optimizer takes its WMI path.
class OptimizerWmi : public ::testing::Test {
  protected:
    void SetUp() override {
        tools.remove("wmic");
        // Ends the test when some wmic is still found, because the optimizer would then read
        // wmic's output instead and the expectations below would not apply.
        ASSERT_FALSE(platform::find_tool("wmic")) << "a real wmic comes before the fixture tools";
        machine.physical_memory = &one_gib;
        machine.wmi = &stand_in_wmi;
        g_asked.clear();
    }
    testing::FixtureTools tools;
    Machine machine;
};

// Nine rows give six programs: rows whose caption is empty or only blanks are dropped, captions
// and commands are trimmed, Location is not kept, and a row with fewer values gets an empty path.
TEST_F(OptimizerWmi, TheStartupListTakesWmisFieldsAsTheyAre) {
    g_answer = std::vector<WmiRow>{
        {"OneDrive", "\"C:\\Users\\u\\OneDrive.exe\" /background", "HKU\\S-1-5-21\\Run"},
        {"Sécurité", "C:\\s.exe", "Startup"},
        {"Microsoft Teams", "\"C:\\Program Files\\Teams.exe\" --minimized", "HKLM\\Run"},
        {"", "C:\\x.exe -a", "Common Startup"},  // no caption: skipped
        {"", "", ""},
        {" \t", "y.exe", ""},  // a caption of blanks is none
        {" Padded  ", "  z.exe  ", ""},
        {"Lonely", "", ""},
        {"Short"},  // a row without the other values
    };
    // Capturing starts before the call so the count line printed by get_startup_programs lands in
    // lines.
    testing::CapturedFd out(1);
    const auto programs = commands::optimizer::get_startup_programs(machine);
    const auto lines = out.lines();
    ASSERT_TRUE(programs.has_value()) << programs.error();
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& program : *programs) {
        // WMI rows carry no enabled flag or size, so every entry comes back enabled with size 0.
        EXPECT_TRUE(program.enabled);
        EXPECT_EQ(program.size, 0u);
        pairs.emplace_back(program.name, program.path);
    }
    EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                         {"OneDrive", "\"C:\\Users\\u\\OneDrive.exe\" /background"},
                         {"Sécurité", "C:\\s.exe"},
                         {"Microsoft Teams", "\"C:\\Program Files\\Teams.exe\" --minimized"},
                         {"Padded", "z.exe"},
                         {"Lonely", ""},
                         {"Short", ""},
                     }));
    EXPECT_EQ(lines, (Args{"✓ Found 6 startup programs"}));
    // Exactly one query, naming the three properties in this order.
    EXPECT_EQ(g_asked, (Args{"Win32_StartupCommand Caption Command Location"}));
}

// cpu_usage is the first non-empty LoadPercentage value: rows {""}, {"7"}, {"9"} give 7 and the
// later 9 is ignored, while no value at all gives 0 and prints no CPU line.
TEST_F(OptimizerWmi, TheLoadIsTheFirstNumberAmongTheProcessors) {
    struct Case {
        std::vector<WmiRow> rows;
        double cpu;
        std::string cpu_line;  // empty: no processor line
    };
    const std::vector<Case> cases{
        {{{"12"}}, 12.0, "✓ CPU usage: 12%"},
        {{{""}, {"7"}, {"9"}}, 7.0, "✓ CPU usage: 7%"},  // a null first value
        {{{""}}, 0.0, ""},
        {{}, 0.0, ""},
    };
    for (const Case& c : cases) {
        g_answer = c.rows;
        testing::CapturedFd out(1);
        const auto info = commands::optimizer::get_system_info(machine);
        const auto lines = out.lines();
        ASSERT_TRUE(info.has_value()) << info.error();
        EXPECT_EQ(info->cpu_usage, c.cpu);
        // The other two lines are the disk lines; with a CPU value there are three and the CPU
        // line comes first.
        ASSERT_EQ(lines.size(), c.cpu_line.empty() ? 2u : 3u) << c.cpu_line;
        if (!c.cpu_line.empty()) {
            EXPECT_EQ(lines[0], c.cpu_line);
        }
    }
    // One processor query per case, four in all.
    EXPECT_EQ(g_asked, Args(cases.size(), "Win32_Processor LoadPercentage"));
}

// A query error is handled like a failed wmic run: get_system_info still succeeds with 0.0 after
// printing the warning, which is the first captured line because it runs first, and the startup
// list returns the wmic error text.
TEST_F(OptimizerWmi, AFailedQueryReadsAsAFailedWmic) {
    g_answer = std::unexpected(WmiError{WmiFailure::query_failed, "ExecQuery failed"});
    testing::CapturedFd out(1);
    const auto info = commands::optimizer::get_system_info(machine);
    const auto programs = commands::optimizer::get_startup_programs(machine);
    const auto lines = out.lines();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->cpu_usage, 0.0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "⚠ wmic failed, returning 0.0");
    EXPECT_EQ(programs, std::unexpected(std::string("Failed to get startup programs")));
}

TEST_F(OptimizerWmi, WithoutWmiTheMissingToolIsReportedAsBefore) {
    machine.wmi = &platform::wmi_instances;  // this system's: none on POSIX
    testing::CapturedFd out(1);
    const auto info = commands::optimizer::get_system_info(machine);
    const auto programs = commands::optimizer::get_startup_programs(machine);
    const auto lines = out.lines();
    EXPECT_EQ(info->cpu_usage, 0.0);
    // Unlike a failed query, a missing tool prints no CPU warning.
    EXPECT_EQ(lines.size(), 2u) << "only the disk lines";
    EXPECT_EQ(programs, std::unexpected(std::string("Failed to execute wmic: program not found")));
}

// A fake wmic is put on the path, and g_answer differs from its output, so a WMI answer would show
// in the results.
TEST_F(OptimizerWmi, WhereWmicIsFoundWmiIsNeverAsked) {
    testing::FixtureTools present;  // a folder with wmic, first in PATH now
    present.set("wmic", "Caption  Command  Location\nFrom     wmic\n");
    g_answer = std::vector<WmiRow>{{"From", "WMI", ""}};
    const auto programs = commands::optimizer::get_startup_programs(machine);
    ASSERT_TRUE(programs.has_value()) << programs.error();
    ASSERT_EQ(programs->size(), 1u);
    // The fake table's data row splits into Caption "From" and Command "wmic"; the WMI row would
    // have given "WMI".
    EXPECT_EQ((*programs)[0].path, "wmic");
    // An empty LoadPercentage value from wmic gives 0.0.
    present.set("wmic", "LoadPercentage=\n");
    EXPECT_EQ(commands::optimizer::get_system_info(machine)->cpu_usage, 0.0);
    EXPECT_TRUE(g_asked.empty());
}

// wmic_value_lines writes "Property=value" lines in the order the properties are listed, with an
// empty line after each row; an empty value keeps its "Property=" line, so two one-property rows
// give four lines.
TEST(WmicLines, TheValueFormOfWmicsOutput) {
    static constexpr std::string_view one[] = {"LoadPercentage"};
    static constexpr std::string_view two[] = {"Name", "LoadPercentage"};
    EXPECT_EQ(commands::optimizer::wmic_value_lines({"Win32_Processor", one}, {{"12"}, {""}}),
              (Args{"LoadPercentage=12", "", "LoadPercentage=", ""}));
    EXPECT_EQ(commands::optimizer::wmic_value_lines({"Win32_Processor", two}, {{"CPU0", "3"}}),
              (Args{"Name=CPU0", "LoadPercentage=3", ""}));
}

}  // namespace
}  // namespace vantrel
