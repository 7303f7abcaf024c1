#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/optimizer/optimizer.hpp"
#include "commands/optimizer/readers.hpp"
#include "commands/optimizer/tool_text.hpp"
#include "disk_fixture.hpp"
#include "platform/tool_runner.hpp"
#include "recording_window.hpp"

// Handed to posix_spawn so each child gets the test's environment, PATH included.
extern char** environ;

namespace vantrel {
namespace {

using Args = std::vector<std::string>;
using shell::Json;

const std::string kStandIns = VANTREL_STAND_IN_DIR;
// The registry path reg accepts for a delete. The HKLM form built from it below must be refused.
const std::string kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Keeps only the decimal digits, so "VmRSS:   1234 kB" gives "1234", and a line with none gives
// "".
std::string digits_of(const std::string& text) {
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return digits;
}

// A child of the test's own, ended and reaped when the object goes.
class Child {
  public:
    // Runs program with one argument, 30 by default, which keeps sleep alive long enough. On spawn
    // failure pid_ is -1. The loop waits up to 200 × 5 ms for /proc to show the new name.
    explicit Child(const std::string& program, const std::string& argument = "30") {
        std::string name = program;
        std::string arg = argument;
        char* argv[] = {name.data(), arg.data(), nullptr};
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
        // Until exec is done the child still shows the test's own name.
        for (int i = 0; i < 200 && pid_ > 0 && comm() != expected_comm(program); ++i) {
            ::usleep(5000);
        }
    }
    // Kills and reaps a child that is still owned. After wait() pid_ is -1, so a pid the system
    // may reuse is never signalled.
    ~Child() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        (void)wait();
    }
    // Above 0 only while the child is running and not yet reaped.
    pid_t pid() const { return pid_; }

    // Reaps the child; its wait status.
    int wait() {
        // Blocks until the child ends, then drops the pid so the destructor does nothing.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    // Returns the whole matching line of /proc/<pid>/status, label included, or "" if there is
    // none.
    std::string status_field(const std::string& field) const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.starts_with(field + ":")) return line;
        }
        return "";
    }

  private:
    // Keeps the name after the last '/', or the whole path when there is no '/'. It is cut to the
    // 15 characters the kernel keeps as a process name.
    static std::string expected_comm(const std::string& program) {
        return program.substr(program.rfind('/') + 1).substr(0, 15);
    }
    std::string comm() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/comm");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        if (!text.empty() && text.back() == '\n') text.pop_back();
        // Trailing newline removed so the text can be compared with expected_comm.
        return text;
    }
    pid_t pid_ = -1;
};

class StandIns : public ::testing::Test {
  protected:
    StandIns() : path_env("PATH", kStandIns + ":/usr/bin:/bin") {}

    // A launch failure is recorded as a test failure but still returns an empty result, so later
    // checks can run.
    platform::ToolResult run(const std::string& tool, const Args& args) {
        auto result = platform::run_tool(tool, args);
        EXPECT_TRUE(result.has_value()) << result.error();
        return result.value_or(platform::ToolResult{});
    }

    testing::TempDir dir;
    testing::ScopedEnv path_env;
};

TEST_F(StandIns, TheOptimizerFindsThemBesideTheProgram) {
    for (const char* tool : {"tasklist", "taskkill", "wmic", "reg"}) {
        EXPECT_EQ(platform::find_tool(tool).value_or(""), kStandIns + "/" + tool);
    }
}

TEST_F(StandIns, TasklistListsTheTestsOwnChildWithItsMemory) {
    // A copy of sleep whose name tries to end its field and its line.
    const std::string hostile = dir / "q\"x,\n\"1";
    // The name holds a quote, a comma and a newline. The copy lets the name end up in the listing.
    ASSERT_EQ(std::system(("cp /bin/sleep '" + hostile + "'").c_str()), 0);
    Child child(hostile);
    ASSERT_GT(child.pid(), 0);
    // The figure of a process that has just started can still grow.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // RSS is read on both sides of the listing because it can change between reads. Either figure
    // is accepted.
    const std::string rss_before = digits_of(child.status_field("VmRSS"));
    const auto listed = run("tasklist", {"/FO", "CSV", "/NH"});
    const std::string rss_after = digits_of(child.status_field("VmRSS"));
    EXPECT_EQ(listed.exit_code, 0u);
    const auto lines = commands::optimizer::output_lines(listed.out);
    // More than one line, since every other process is listed too.
    ASSERT_GT(lines.size(), 1u);
    std::vector<std::string> mine;
    for (const std::string& line : lines) {
        const auto fields = commands::optimizer::split_csv_fields(line);
        // Every line must still split into exactly five fields, so the hostile name cannot break a
        // field or a line.
        ASSERT_EQ(fields.size(), 5u) << line;
        EXPECT_TRUE(fields[4].ends_with(" K")) << line;
        if (fields[1] == std::to_string(child.pid())) mine = fields;
    }
    ASSERT_EQ(mine.size(), 5u);
    // Quotes and the newline come out as '?' while the comma stays inside its field.
    EXPECT_EQ(mine[0], "q?x,??1");
    EXPECT_TRUE(digits_of(mine[4]) == rss_before || digits_of(mine[4]) == rss_after)
        << mine[4] << " vs " << rss_before << " or " << rss_after;
    EXPECT_EQ(run("tasklist", {"/FO", "LIST"}).exit_code, 2u);
}

// taskkill must end the child with SIGKILL, and must refuse both a call without /F and a lowercase
// /pid.
TEST_F(StandIns, TaskkillEndsAChildTheTestStarted) {
    Child child("/bin/sleep");
    ASSERT_GT(child.pid(), 0);
    const auto ended = run("taskkill", {"/PID", std::to_string(child.pid()), "/F"});
    EXPECT_EQ(ended.exit_code, 0u);
    const int status = child.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_NE(run("taskkill", {"/PID", "1"}).exit_code, 0u);
    EXPECT_NE(run("taskkill", {"/pid", "1", "/F"}).exit_code, 0u);
}

// The refusals run inside a PID namespace of their own: if one were wrongly
// accepted, 0 or -1 could reach nothing but the namespace's processes.
TEST_F(StandIns, TaskkillRefusesPidsThatWouldSignalGroupsOrEveryone) {
    // The script is run as sh -c with $1 as the taskkill path. It prints a line only when a check
    // fails, plus alive and ended at the end. So the only passing output is exactly
    // "alive\nended\n". Zero, negative, out-of-range and malformed values must all be refused. The
    // largest value must be read as a pid and fail only because no such process exists.
    const std::string script = R"(
sleep 30 & s=$!
for v in 0 -1 4294967295 4294967296 2147483648 -0 +5 " 5" "5 " 5x 0x10 ""; do
  if "$1" /PID "$v" /F 2>/dev/null; then echo "accepted [$v]"; fi
  "$1" /PID "$v" /F 2>&1 | grep -q "refused pid" || echo "not refused [$v]"
done
"$1" /PID 2147483647 /F 2>&1 | grep -q "cannot end process 2147483647" || echo "max not read"
kill -0 $s && echo alive
"$1" /PID $s /F >/dev/null && echo ended
)";
    const Args args{"--pid", "--fork", "--mount-proc", "/bin/sh",
                    "-c",    script,   "sh",           kStandIns + "/taskkill"};
    auto result = platform::run_tool("unshare", args);
    // Skipped when unshare cannot run, or fails without printing anything, which happens where
    // namespaces are not allowed.
    if (!result || (result->exit_code != 0 && result->out.empty())) {
        GTEST_SKIP() << "no PID namespace can be made here: "
                     << (result ? result->err : result.error());
    }
    EXPECT_EQ(result->out, "alive\nended\n") << result->err;
}

class Autostart : public StandIns {
  protected:
    // The user folder comes from XDG_CONFIG_HOME. The system folders list sys1 and sys2 with a
    // relative entry between them, which must be ignored. "outside" holds targets that must never
    // be reachable through a name.
    Autostart()
        : config(dir / "config"),
          config_env("XDG_CONFIG_HOME", config),
          dirs_env("XDG_CONFIG_DIRS", dir / "sys1" + ":relative:" + dir / "sys2") {
        for (const std::string& folder :
             {config, config + "/autostart", dir / "sys1", dir / "sys1/autostart", dir / "sys2",
              dir / "sys2/autostart", dir / "outside"}) {
            testing::make_dir(folder);
        }
    }

    // Path of an entry in the user's autostart folder.
    std::string user(const std::string& name) const { return config + "/autostart/" + name; }

    // Writes a minimal desktop entry, with no Exec line when exec is empty. A later action section
    // with its own Exec checks that only the main entry's Exec is read.
    static void entry(const std::string& path, const std::string& exec) {
        std::ofstream(path) << "[Desktop Entry]\nType=Application\n"
                            << (exec.empty() ? "" : "Exec=" + exec + "\n")
                            << "[Desktop Action x]\nExec=not this\n";
    }

    std::string config;
    testing::ScopedEnv config_env;
    testing::ScopedEnv dirs_env;
};

// User entries come first, sorted by name, then sys1's, then sys2's. notes.txt is skipped. A
// newline in a name comes out as '?'. An entry without Exec gives an empty path.
TEST_F(Autostart, WmicListsTheUserEntriesThenTheSystemOnes) {
    entry(user("zeta.desktop"), "/usr/bin/zeta --late");
    entry(user("alpha.desktop"), "alpha-run");
    entry(user("evil\nline.desktop"), "x");
    entry(user("no-exec.desktop"), "");
    entry(user("notes.txt"), "ignored");
    entry(dir / "sys1/autostart/sys.desktop", "/usr/libexec/sys-daemon -d");
    entry(dir / "sys2/autostart/two.desktop", "two");

    // Swallows what the command prints to stdout. text() below drains it.
    testing::CapturedFd out(1);
    auto programs = commands::optimizer::get_startup_programs();
    out.text();
    ASSERT_TRUE(programs.has_value()) << programs.error();
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& program : *programs) pairs.emplace_back(program.name, program.path);
    EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                         {"alpha", "alpha-run"},
                         {"evil?line", "x"},
                         {"no-exec", ""},
                         {"zeta", "/usr/bin/zeta --late"},
                         {"sys", "/usr/libexec/sys-daemon -d"},
                         {"two", "two"},
                     }));
    EXPECT_EQ(run("wmic", {"startup", "get", "caption"}).exit_code, 2u);
}

TEST_F(Autostart, WmicReportsTheLoadAsTheSnapshotReadsIt) {
    const auto load = run("wmic", {"cpu", "get", "loadpercentage", "/value"});
    EXPECT_EQ(load.exit_code, 0u);
    const auto figure =
        commands::optimizer::read_load_percentage(commands::optimizer::output_lines(load.out));
    ASSERT_TRUE(figure.has_value()) << load.out;
    EXPECT_GE(*figure, 0.0);
    EXPECT_LE(*figure, 100.0);
    // The load must be a whole number from 0 to 100.
    EXPECT_EQ(*figure, std::floor(*figure));
}

// Names seeded include one with a space, one that looks like a switch, and "." and "..", whose
// files are named "..desktop" and "...desktop".
TEST_F(Autostart, RegRemovesOnlyTheNamedEntryOfTheUsersFolder) {
    for (const std::string name : {"a", "b", "my app", "-rf", ".", ".."}) {
        entry(user(name + ".desktop"), "x");
    }
    entry(dir / "outside/target.desktop", "x");
    entry(dir / "sys1/autostart/sys.desktop", "x");
    testing::make_link(dir / "outside/target.desktop", user("link.desktop"));
    testing::make_dir(user("folder.desktop"));
    testing::make_dir(user("sub"));
    entry(user("sub/inner.desktop"), "x");

    // Each refusal exits with 1. The names cover the empty name, dots, path traversal, a
    // subfolder, a symlink, a folder, a missing entry, a system entry and an absolute path.
    for (const std::string name : {"", ".", "..", "../../outside/target", "sub/inner", "link",
                                   "folder", "missing", "sys", "/a"}) {
        const auto refused = run("reg", {"delete", kRunKey, "/v", name, "/f"});
        EXPECT_EQ(refused.exit_code, 1u) << name;
    }
    // None of the refused calls may have removed or followed anything.
    for (const std::string& path :
         {user("..desktop"), user("...desktop"), dir / "outside/target.desktop",
          user("link.desktop"), user("folder.desktop"), user("sub/inner.desktop"),
          dir / "sys1/autostart/sys.desktop", user("a.desktop")}) {
        EXPECT_TRUE(testing::exists_itself(path)) << path;
    }
    // Usage errors exit with 2: no /f, the HKLM hive built by swapping the first four characters,
    // and a verb other than delete.
    for (const Args& wrong :
         std::vector<Args>{{"delete", kRunKey, "/v", "a"},
                           {"delete", "HKLM" + kRunKey.substr(4), "/v", "a", "/f"},
                           {"query", kRunKey, "/v", "a", "/f"}}) {
        const auto usage = run("reg", wrong);
        EXPECT_EQ(usage.exit_code, 2u);
        EXPECT_TRUE(usage.err.starts_with("usage: reg delete ")) << usage.err;
    }
    EXPECT_TRUE(testing::exists_itself(user("a.desktop")));

    // Removal through the dispatcher works for a plain name and for a name with a space.
    auto window = std::make_shared<testing::RecordingWindow>();
    testing::CapturedFd out(1);
    for (const std::string name : {"a", "my app"}) {
        auto reply = testing::invoke(window, "disable_startup_program_cmd", Json{{"name", name}});
        EXPECT_EQ(reply.value, true) << name;
        EXPECT_FALSE(testing::exists_itself(user(name + ".desktop"))) << name;
    }
    // A name that reg would read as a switch never reaches it.
    auto switch_like =
        testing::invoke(window, "disable_startup_program_cmd", Json{{"name", "-rf"}});
    // A name starting with '-' fails with the command's own message and its file stays.
    EXPECT_EQ(switch_like.value, "Failed to disable startup program: -rf");
    EXPECT_TRUE(testing::exists_itself(user("-rf.desktop")));
    // A second removal of the same name fails, since its file is already gone.
    auto again = testing::invoke(window, "disable_startup_program_cmd", Json{{"name", "a"}});
    EXPECT_EQ(again.value, "Failed to disable startup program: a");
    out.text();
    // Entries that were never named stay untouched.
    EXPECT_TRUE(testing::exists_itself(user("b.desktop")));
}

// An unset, empty or relative XDG_CONFIG_HOME each falls back to $HOME/.config/autostart.
TEST_F(Autostart, RegUsesTheHomeConfigFolderWithoutAnAbsoluteXdgConfigHome) {
    testing::ScopedEnv home("HOME", dir.path());
    testing::make_dir(dir / ".config");
    testing::make_dir(dir / ".config/autostart");
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("relative")}) {
        testing::ScopedEnv config_home("XDG_CONFIG_HOME", value);
        // Written again each round because the previous round removed it.
        entry(dir / ".config/autostart/e.desktop", "x");
        EXPECT_EQ(run("reg", {"delete", kRunKey, "/v", "e", "/f"}).exit_code, 0u);
        EXPECT_FALSE(testing::exists_itself(dir / ".config/autostart/e.desktop"));
    }
}

// Calls the performance, memory and kill commands through the dispatcher on a real child, then
// looks for the "📋 Processing " line in the captured output.
TEST_F(StandIns, TheCommandsWorkThroughTheDispatcherOnLinux) {
    auto window = std::make_shared<testing::RecordingWindow>();
    testing::CapturedFd out(1);
    auto performance = testing::invoke(window, "get_system_performance_cmd");
    auto hogs = testing::invoke(window, "get_memory_hogs_cmd");
    Child child("/bin/sleep");
    auto killed = testing::invoke(window, "kill_process_cmd", Json{{"pid", child.pid()}});
    // Reaped only after the kill command returns, so the status shows the signal it sent.
    const int status = child.wait();
    const auto lines = out.lines();
    ASSERT_TRUE(performance.success) << performance.value;
    EXPECT_TRUE(performance.value["cpu_usage"].is_number());
    ASSERT_TRUE(hogs.success) << hogs.value;
    EXPECT_TRUE(hogs.value.is_array());
    EXPECT_EQ(killed.value, true);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_NE(
        std::find_if(lines.begin(), lines.end(),
                     [](const std::string& line) { return line.starts_with("📋 Processing "); }),
        lines.end());
}

}  // namespace
}  // namespace vantrel
