/*
 * Checks how `find_browser` picks a browser executable from `BrowserPlaces`, with an injected
 * existence check in place of the disk. Registry entries are trimmed and unquoted and must be
 * absolute existing paths; they are tried before the fixed install folders, and the first browser
 * is tried fully before the second. `BrowserScope::machine_only` skips places the user can write.
 * It also checks how `browser_profile_folder` builds the profile path and how `browser_arguments`
 * lists the launch flags for an application window.
 */
#include <gtest/gtest.h>

#include <set>

#include "shell/loopback/browser.hpp"

namespace vantrel::shell::loopback {
namespace {

// Fixed paths the search is expected to build, one for each install folder and browser, plus one
// only a registry entry can name.
const std::string edge_x86 = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string edge_64 = "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string edge_user =
    "C:\\Users\\ana\\AppData\\Local\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string chrome_64 = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
const std::string chrome_user =
    "C:\\Users\\ana\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe";
const std::string edge_elsewhere = "D:\\Apps\\Edge\\msedge.exe";

// Local app data ends in a separator, so the built `edge_user` path, with a single backslash
// before the next folder, shows that joining does not double it.
BrowserPlaces usual_places() {
    BrowserPlaces places;
    places.program_files = "C:\\Program Files";
    places.program_files_x86 = "C:\\Program Files (x86)";
    places.local_app_data = "C:\\Users\\ana\\AppData\\Local\\";
    return places;
}

TEST(BrowserSearch, EdgeFirstByItsRegistryEntryThenItsFoldersThenChrome) {
    struct Case {
        std::string what;
        std::vector<std::string> edge_values, chrome_values;
        std::set<std::string> files;
        std::optional<std::string> found;  // the path; the name follows from it
    };
    // Traced example: the first entry, `" \"D:\\Apps\\Edge\\msedge.exe\" "`, loses its padding and
    // quotes, exists in `files`, and so beats `edge_x86`, which exists too. The last case has
    // entries for both browsers but no files at all, so nothing is found.
    const Case cases[] = {
        {"Edge's registry entry, quoted and padded, wins over its folders",
         {" \"" + edge_elsewhere + "\" "},
         {},
         {edge_elsewhere, edge_x86, chrome_64},
         edge_elsewhere},
        {"the current user's entry before the machine's",
         {edge_elsewhere, edge_x86},
         {},
         {edge_elsewhere, edge_x86},
         edge_elsewhere},
        {"an entry naming a missing file is passed over", {edge_elsewhere}, {}, {edge_64}, edge_64},
        {"a relative entry is passed over", {"msedge.exe"}, {}, {"msedge.exe", edge_64}, edge_64},
        {"an empty entry is passed over", {""}, {}, {edge_user}, edge_user},
        {"Edge's folders: x86 first", {}, {}, {edge_64, edge_x86}, edge_x86},
        {"Edge in the user's folder beats Chrome",
         {},
         {chrome_64},
         {chrome_64, edge_user},
         edge_user},
        {"no Edge: Chrome's registry entry",
         {},
         {chrome_user},
         {chrome_user, chrome_64},
         chrome_user},
        {"no Edge: Chrome's folders", {}, {}, {chrome_user}, chrome_user},
        {"neither", {edge_elsewhere}, {chrome_64}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        BrowserPlaces places = usual_places();
        places.edge_app_paths = c.edge_values;
        places.chrome_app_paths = c.chrome_values;
        // Only paths in the case's `files` set count as existing.
        auto found =
            find_browser(places, [&](const std::string& path) { return c.files.contains(path); });
        if (!c.found) {
            // The streamed message is evaluated only when the check fails, that is, when a path
            // was found, so `found->path` is read only then.
            EXPECT_FALSE(found) << c.what << ": " << found->path;
            continue;
        }
        ASSERT_TRUE(found) << c.what;
        EXPECT_EQ(found->path, *c.found) << c.what;
        // The reported name follows from the executable's file name.
        EXPECT_EQ(found->name,
                  c.found->ends_with("msedge.exe") ? "Microsoft Edge" : "Google Chrome")
            << c.what;
    }
}

TEST(BrowserSearch, AnElevatedSearchPassesOverWhatTheUserCanWrite) {
    BrowserPlaces places = usual_places();
    // These are the current user's registry entries, kept apart from the machine's so a
    // machine-only search can skip them.
    places.edge_user_app_paths = {edge_elsewhere};
    places.chrome_user_app_paths = {chrome_user};
    struct Case {
        std::string what;
        std::set<std::string> files;
        std::optional<std::string> any, machine_only;
    };
    // Traced example: with `{chrome_user}` only, any scope finds it, but a machine-only search has
    // nothing left, since that path lies under the user's app data.
    const Case cases[] = {
        {"the user's App Paths entry", {edge_elsewhere, chrome_64}, edge_elsewhere, chrome_64},
        {"Edge in LOCALAPPDATA", {edge_user, chrome_64}, edge_user, chrome_64},
        {"the machine's Edge", {edge_elsewhere, edge_64}, edge_elsewhere, edge_64},
        {"Chrome of the user only", {chrome_user}, chrome_user, std::nullopt},
    };
    for (const auto& c : cases) {
        auto exists = [&](const std::string& path) { return c.files.contains(path); };
        auto any = find_browser(places, exists);
        auto machine = find_browser(places, exists, BrowserScope::machine_only);
        EXPECT_EQ(any ? std::optional(any->path) : std::nullopt, c.any) << c.what;
        EXPECT_EQ(machine ? std::optional(machine->path) : std::nullopt, c.machine_only) << c.what;
    }
}

// Every other place is left empty and the check answers true for anything, so an empty `asked`
// shows that no candidate was built at all.
TEST(BrowserSearch, MissingOrRelativeFoldersAreNotTried) {
    BrowserPlaces places;
    places.program_files = "Program Files";  // relative: never joined
    std::vector<std::string> asked;
    auto found = find_browser(places, [&](const std::string& path) {
        asked.push_back(path);
        return true;
    });
    EXPECT_FALSE(found);
    EXPECT_TRUE(asked.empty());
}

TEST(BrowserCommandLine, AnApplicationWindowWithItsOwnProfile) {
    // The profile is the app id's folder under local app data, ending in `browser-profile`; with a
    // trailing separator on the base, one separator is kept, and a missing or empty base gives no
    // folder.
    auto profile = browser_profile_folder("C:\\Users\\ana\\AppData\\Local", "com.vantrel.app");
    ASSERT_TRUE(profile);
    EXPECT_EQ(*profile, "C:\\Users\\ana\\AppData\\Local\\com.vantrel.app\\browser-profile");
    EXPECT_EQ(browser_profile_folder("C:\\Local\\", "com.vantrel.app"),
              "C:\\Local\\com.vantrel.app\\browser-profile");
    EXPECT_FALSE(browser_profile_folder(std::nullopt, "com.vantrel.app"));
    EXPECT_FALSE(browser_profile_folder("", "com.vantrel.app"));

    const std::string address = "http://127.0.0.1:50123/__vantrel/start?key=00ff";
    // The flags come in a fixed order: the application window's address, the window size from
    // `main_window_config`, the profile folder, then the two flags that skip the browser's
    // first-run and default-browser prompts.
    EXPECT_EQ(
        browser_arguments(address, *profile, main_window_config),
        (std::vector<std::string>{
            "--app=" + address,
            "--window-size=1200,800",
            "--user-data-dir=C:\\Users\\ana\\AppData\\Local\\com.vantrel.app\\browser-profile",
            "--no-first-run",
            "--no-default-browser-check",
        }));
}

}  // namespace
}  // namespace vantrel::shell::loopback
