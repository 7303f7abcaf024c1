// The optimizer's commands on Windows with scripted copies of the fixture tool
// put in the program's own folder, the first folder of the lookup (so they come
// before the system's tasklist, taskkill, wmic and reg).
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/optimizer.hpp"
#include "platform/path.hpp"
#include "platform/tool_runner.hpp"
#include "platform/windows/wide.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using commands::optimizer::Machine;
using Args = std::vector<std::string>;

std::expected<platform::PhysicalMemory, std::string> one_gib() {
    return platform::PhysicalMemory{1ull << 30, 1ull << 28};
}

fs::path own_folder() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(std::wstring(path, length)).parent_path();
}

class WindowsOptimizer : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path tool = own_folder() / L"vantrel_fixture_tool.exe";
        if (!fs::exists(tool)) GTEST_SKIP() << "vantrel_fixture_tool.exe is not beside the tests";
        for (const wchar_t* name : {L"tasklist", L"taskkill", L"wmic", L"reg"}) {
            fs::copy_file(tool, own_folder() / (std::wstring(name) + L".exe"),
                          fs::copy_options::overwrite_existing);
            installed_.push_back(name);
        }
        machine_.physical_memory = &one_gib;
    }
    void TearDown() override {
        std::error_code ignored;
        for (const std::wstring& name : installed_) {
            for (const wchar_t* suffix : {L".exe", L".out", L".err", L".code", L".log"}) {
                fs::remove(own_folder() / (name + suffix), ignored);
            }
        }
    }

    void set(const std::wstring& name, const std::string& out, int code = 0) {
        std::ofstream(own_folder() / (name + L".out"), std::ios::binary) << out;
        std::ofstream(own_folder() / (name + L".code"), std::ios::binary) << code;
    }
    std::vector<Args> runs(const std::wstring& name) const {
        std::ifstream in(own_folder() / (name + L".log"), std::ios::binary);
        std::vector<Args> all;
        std::string count;
        while (std::getline(in, count, '\0')) {
            Args args(std::stoul(count));
            for (std::string& arg : args) std::getline(in, arg, '\0');
            all.push_back(std::move(args));
        }
        return all;
    }

    Machine machine_;
    std::vector<std::wstring> installed_;
};

TEST_F(WindowsOptimizer, TheFixtureToolsComeFirstInTheLookup) {
    for (const char* name : {"tasklist", "taskkill", "wmic", "reg"}) {
        EXPECT_EQ(
            platform::find_tool(name),
            platform::windows::from_wide((own_folder() / (std::string(name) + ".exe")).wstring()));
    }
}

TEST_F(WindowsOptimizer, LoadFiguresFromWmicMemoryAndTheSystemDrive) {
    set(L"wmic", "\r\r\nLoadPercentage=12\r\r\n\r\r\n");
    const auto figures = commands::optimizer::get_system_performance(machine_);
    ASSERT_TRUE(figures.has_value()) << figures.error();
    EXPECT_EQ(figures->cpu_usage, 12.0);
    EXPECT_EQ(figures->memory_usage, 75.0);
    ASSERT_TRUE(std::isfinite(figures->disk_usage)) << "C:\\ has a size";
    EXPECT_EQ(runs(L"wmic"), (std::vector<Args>{{"cpu", "get", "loadpercentage", "/value"}}));

    set(L"wmic", "LoadPercentage=12\r\n", 5);
    EXPECT_EQ(commands::optimizer::get_system_performance(machine_)->cpu_usage, 0.0);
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

    const std::string name = "My App \"quoted\" -x %PATH% & del";
    set(L"reg", "");
    EXPECT_EQ(commands::optimizer::disable_startup_program(name, machine_), true);
    set(L"reg", "", 1);
    EXPECT_EQ(commands::optimizer::disable_startup_program("", machine_),
              std::unexpected(std::string("Failed to disable startup program: ")));
    const std::string key(commands::optimizer::kRunKey);
    EXPECT_EQ(runs(L"reg"), (std::vector<Args>{{"delete", key, "/v", name, "/f"},
                                               {"delete", key, "/v", "", "/f"}}));

    set(L"wmic", "Caption Command Location\r\nOne C:\\one.exe HKCU\r\n\r\nlonely\r\n");
    const auto programs = commands::optimizer::get_startup_programs(machine_);
    ASSERT_TRUE(programs.has_value()) << programs.error();
    ASSERT_EQ(programs->size(), 1u);
    EXPECT_EQ((*programs)[0].name, "One");
    EXPECT_EQ((*programs)[0].path, "C:\\one.exe");
}

}  // namespace
}  // namespace vantrel
