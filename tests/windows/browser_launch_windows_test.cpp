// How vantrel.exe starts its browser, elevated or not, through the launch seam:
// the elevation query, the two ways of starting and the file check are the
// test's, the registry and the environment the machine's (Wine's prefix).
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/windows/wide.hpp"
#include "scoped_env.hpp"
#include "shell/windows/browser_window.hpp"

namespace vantrel::shell::windows {
namespace {

using testing::WindowsScopedEnv;

// The App Paths key under the current user that the fixture fills with the per-user browser path
// for each test.
constexpr const wchar_t* edge_key =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

// The current user's App Paths entry for Edge, set for one test and put back.
class ScopedUserAppPath {
  public:
    // Reads the current default value, if any, before replacing it, so the destructor can put it
    // back.
    explicit ScopedUserAppPath(const std::wstring& value) {
        wchar_t old[1024];
        // RegGetValueW takes the buffer size in bytes, hence sizeof rather than an element count.
        DWORD bytes = sizeof old;
        if (RegGetValueW(HKEY_CURRENT_USER, edge_key, nullptr, RRF_RT_REG_SZ, nullptr, old,
                         &bytes) == ERROR_SUCCESS) {
            old_ = std::wstring(old);
        }
        set(value);
    }
    // Puts back the earlier value, or deletes the key when there was none before the constructor
    // created it.
    ~ScopedUserAppPath() {
        if (old_) {
            set(*old_);
        } else {
            RegDeleteKeyW(HKEY_CURRENT_USER, edge_key);
        }
    }
    // Not copyable, so exactly one object restores the entry.
    ScopedUserAppPath(const ScopedUserAppPath&) = delete;
    ScopedUserAppPath& operator=(const ScopedUserAppPath&) = delete;

  private:
    static void set(const std::wstring& value) {
        HKEY key = nullptr;
        // ASSERT inside a void helper returns only from the helper: a failed key creation marks
        // the test failed and skips the write.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, edge_key, 0, nullptr, 0, KEY_SET_VALUE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The byte count includes the terminating null, as a REG_SZ value holds it.
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    std::optional<std::wstring> old_;
};

// One recorded start: which of the two starters ran, the program, and the text passed after it.
// For the child starter that is the full command line; for the unelevated starter it is only the
// arguments.
struct Started {
    std::string how;  // "child" or "unelevated"
    std::string program, rest;
};

const std::string user_edge = "D:\\user-tools\\msedge.exe";
const std::string local_edge =
    "C:\\Users\\ana\\AppData\\Local\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string machine_edge = "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string start_address = "http://127.0.0.1:40123/__vantrel/start?key=abc";

class BrowserLaunchTest : public ::testing::Test {
  protected:
    // Builds a launch seam with a fixed elevation answer, two starters that record into started
    // instead of starting anything, and a file check that sees only the given paths. When
    // unelevated_failure is set, the unelevated starter returns that text as its error and records
    // nothing.
    BrowserLaunch launch(bool elevated, std::set<std::string> files,
                         std::optional<std::string> unelevated_failure = std::nullopt) {
        BrowserLaunch l;
        l.elevated = [elevated] { return elevated; };
        l.start = [this](const std::string& program,
                         const std::string& command_line) -> std::expected<void, std::string> {
            started.push_back({"child", program, command_line});
            return {};
        };
        l.start_unelevated = [this, unelevated_failure](
                                 const std::string& program,
                                 const std::string& arguments) -> std::expected<void, std::string> {
            if (unelevated_failure) return std::unexpected(*unelevated_failure);
            started.push_back({"unelevated", program, arguments});
            return {};
        };
        l.exists = [files](const std::string& path) { return files.contains(path); };
        return l;
    }

    std::expected<void, std::string> open(const BrowserLaunch& l) {
        return open_browser_window(start_address, WindowConfig{}, "com.vantrel.app", l);
    }

    // These members set the local and machine folders and the user's App Paths entry for every
    // test, and undo them when the fixture ends. The x86 folder points nowhere, so only one
    // machine-wide copy can be found.
    WindowsScopedEnv local{"LOCALAPPDATA", "C:\\Users\\ana\\AppData\\Local"};
    WindowsScopedEnv program_files{"ProgramFiles", "C:\\Program Files"};
    WindowsScopedEnv program_files_x86{"ProgramFiles(x86)", "C:\\no-such-folder"};
    ScopedUserAppPath user_entry{platform::windows::to_wide(user_edge)};
    std::vector<Started> started;
};

// The expected argument text: the app address, the window size, a profile folder under the local
// folder named after the app identifier, and two flags that skip first-run and default-browser
// prompts.
const std::string arguments =
    "--app=" + start_address +
    " --window-size=1200,800 --user-data-dir=C:\\Users\\ana\\AppData\\Local\\com.vantrel.app\\"
    "browser-profile --no-first-run --no-default-browser-check";

TEST_F(BrowserLaunchTest, NotElevatedTheUsersOwnBrowserStartsAsAChild) {
    // Both the per-user entry and the machine-wide copy exist. Not elevated, the per-user entry is
    // chosen and started as a child.
    ASSERT_TRUE(open(launch(false, {user_edge, machine_edge})));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].how, "child");
    EXPECT_EQ(started[0].program, user_edge);
    // The child starter gets a whole command line: the quoted program, a blank, then the
    // arguments.
    EXPECT_EQ(started[0].rest, "\"" + user_edge + "\" " + arguments);
}

TEST_F(BrowserLaunchTest, ElevatedTheMachinesBrowserStartsUnelevatedThroughTheShell) {
    // Elevated, the per-user entry and the local copy both exist but must be passed over for the
    // machine-wide copy.
    ASSERT_TRUE(open(launch(true, {user_edge, local_edge, machine_edge})));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].how, "unelevated");
    EXPECT_EQ(started[0].program, machine_edge) << "never the user's entry or LOCALAPPDATA";
    EXPECT_EQ(started[0].rest, arguments);
}

TEST_F(BrowserLaunchTest, ElevatedWithoutAWayToStartUnelevatedNothingStarts) {
    // The unelevated starter's failure text must appear inside the error, and no other start may
    // take its place.
    auto opened = open(launch(true, {machine_edge}, "no desktop shell runs"));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(),
              "Vantrel runs as administrator and cannot start Microsoft Edge without "
              "administrator rights (no desktop shell runs): start Vantrel without administrator "
              "rights");
    EXPECT_TRUE(started.empty()) << "no elevated browser in its place";

    // With only per-user copies present, an elevated run must refuse to start anything, and its
    // error must say so.
    auto per_user_only = open(launch(true, {user_edge, local_edge}));
    ASSERT_FALSE(per_user_only);
    EXPECT_NE(per_user_only.error().find("starts no browser from the current user's own folders"),
              std::string::npos)
        << per_user_only.error();
    EXPECT_TRUE(started.empty());
}

}  // namespace
}  // namespace vantrel::shell::windows
