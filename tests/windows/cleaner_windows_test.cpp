// The cleaning scan, the four clean operations and the junk scan through the
// real dispatcher on the Windows backend: fixture folders with TEMP, APPDATA
// and LOCALAPPDATA pointed at them, back-slash joins, read-only files, files in
// use, and the console lines.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands/cleaner/cleaner.hpp"
#include "links.hpp"
#include "platform/path.hpp"
#include "platform/windows/wide.hpp"
#include "recording_window.hpp"
#include "scoped_env.hpp"
#include "std_capture.hpp"
#include "temp_folder.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using shell::Json;
using testing::RecordingWindow;
using testing::ScopedEnv;

using Lines = std::vector<std::string>;
using PathSet = std::set<std::string>;

// Fixture for the cleaner commands on Windows. It makes a temporary folder whose path the cleaning
// filter ignores and points the environment variables at subfolders of it. It runs each command
// through a recording window while capturing the console lines. temp_, roaming_ and local_ keep
// the variables set for the fixture's lifetime.
class WindowsCleaner : public ::testing::Test {
  protected:
    void SetUp() override {
        // The usual temporary folder holds "Temp" in its path, which the
        // cleaning filter selects: the fixture goes where no such word is.
        for (const fs::path& base : {fs::current_path(), fs::path(folder_env("USERPROFILE"))}) {
            // Up to five folders are tried under the current folder, then under the user profile.
            // A candidate is dropped if the filter selects a file inside it or if its path
            // contains 'ache'.
            if (base.empty()) continue;
            for (int attempt = 0; attempt < 5 && !folder_; ++attempt) {
                folder_ = std::make_unique<testing::WindowsTempFolder>(L"vantrel-clean-", base);
                if (commands::cleaner::passes_cleaning_filter(at("x"), "x") ||
                    root().find("ache") != std::string::npos) {
                    folder_.reset();
                }
            }
            if (folder_) break;
        }
        // Without such a folder the test is skipped, since the commands could otherwise select the
        // fixture files by their folder path.
        if (!folder_) GTEST_SKIP() << "no folder whose path the cleaning filter ignores";
    }

    static std::string folder_env(const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? value : "";
    }

    // Paths are kept as UTF-8 strings and converted to wide form for each Windows call.
    std::string root() const { return platform::windows::from_wide(folder_->path().wstring()); }
    // `relative` uses back-slashes.
    std::string at(std::string_view relative) const {
        return platform::join_path(root(), relative);
    }
    fs::path wide(std::string_view relative) const {
        return platform::windows::to_wide(at(relative));
    }
    bool exists(std::string_view relative) const {
        // Existence is read through the attributes, so the check covers files, folders and
        // junctions without opening them.
        return ::GetFileAttributesW(wide(relative).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    bool is_empty_folder(std::string_view relative) const {
        std::error_code error;
        // The error_code overloads keep a missing path from throwing; a missing path then counts
        // as not an empty folder.
        return fs::is_directory(wide(relative), error) && fs::is_empty(wide(relative), error);
    }
    void make_file(std::string_view relative, std::uint64_t size) {
        fs::create_directories(wide(relative).parent_path());
        // A file of size bytes, each 'x', so the freed byte counts below are plain sums of these
        // sizes.
        std::ofstream(wide(relative), std::ios::binary) << std::string(size, 'x');
    }
    void make_read_only(std::string_view relative, std::uint64_t size) {
        make_file(relative, size);
        // Read-only files check that the cleaners still delete them.
        ASSERT_TRUE(::SetFileAttributesW(wide(relative).c_str(), FILE_ATTRIBUTE_READONLY));
    }
    // Each variable is set through a ScopedEnv the fixture holds. A second call replaces the
    // earlier guards.
    void point_variables_at(const char* temp, const char* roaming, const char* local) {
        temp_ = std::make_unique<ScopedEnv>("TEMP", at(temp));
        roaming_ = std::make_unique<ScopedEnv>("APPDATA", at(roaming));
        local_ = std::make_unique<ScopedEnv>("LOCALAPPDATA", at(local));
    }

    RecordingWindow::Reply run(const std::string& command, Json args = Json::object()) {
        // Beside the fixture folder, so the walks never see it.
        return testing::invoke_capturing(window, command, std::move(args), STD_OUTPUT_HANDLE,
                                         fs::path(folder_->path()).concat(L".capture"), lines);
    }

    void expect_record(const RecordingWindow::Reply& reply, const char* operation,
                       std::uint32_t files, std::uint64_t bytes) {
        // The reply's value must name the operation, the file count, the freed bytes and a
        // completed status.
        ASSERT_TRUE(reply.success) << reply.value.dump();
        EXPECT_EQ(reply.value["operation"], operation);
        EXPECT_EQ(reply.value["files_deleted"], files);
        EXPECT_EQ(reply.value["space_freed"], bytes);
        EXPECT_EQ(reply.value["status"], "completed");
    }

    std::unique_ptr<testing::WindowsTempFolder> folder_;
    std::unique_ptr<ScopedEnv> temp_, roaming_, local_;
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    Lines lines;
};

// Cache and profile folders below a given local folder text. The tests pass 'local', so the result
// is a relative path for at().
std::string chrome_cache(const std::string& local) {
    return local + "\\Google\\Chrome\\User Data\\Default\\Cache";
}
std::string firefox_profiles(const std::string& local) {
    return local + "\\Mozilla\\Firefox\\Profiles";
}

TEST_F(WindowsCleaner, TempCleanEmptiesTheFolderButKeepsFilesInUseAndTheFolderItself) {
    point_variables_at("temp", "roaming", "local");
    make_file("temp\\a.tmp", 5);
    make_read_only("temp\\readonly.txt", 7);
    make_file("temp\\sub\\inner\\b.dat", 11);
    fs::create_directories(wide("temp\\emptydir"));
    make_file("temp\\busy\\held.txt", 13);
    make_file("outside\\kept.tmp", 17);
    // Open without delete sharing, as a program that uses the file would.
    HANDLE held = ::CreateFileW(wide("temp\\busy\\held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    // The handle allows only read sharing, so deleting the file fails while it stays open.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    // The handle is closed only after the command, so the file stays in use for the whole clean.
    auto reply = run("clean_temp_files_cmd");
    ::CloseHandle(held);
    // Three files and 5 + 7 + 11 = 23 bytes: the held file's 13 bytes and the file outside TEMP
    // are not counted.
    expect_record(reply, "clean_temp_files", 3, 23);
    EXPECT_EQ(lines, (Lines{"\U0001F9F9 Cleaning temp files from 1 directories (RECURSIVE)",
                            "  Cleaning: " + at("temp"),
                            "\u2705 Temp files cleaned: 3 files, 23 bytes freed"}));
    EXPECT_TRUE(exists("temp\\busy\\held.txt"));
    // Emptied subfolders are removed as well, while the TEMP folder itself stays.
    for (const char* gone : {"temp\\a.tmp", "temp\\readonly.txt", "temp\\sub", "temp\\emptydir"}) {
        EXPECT_FALSE(exists(gone)) << gone;
    }
    EXPECT_TRUE(exists("outside\\kept.tmp"));
}

TEST_F(WindowsCleaner, TempCleanOfATreeDeeperThanTheOpenListingsReachesEveryLevel) {
    // Deeper than the walk keeps listings open, so the upper folders are
    // reached again from their handles' nearest ancestor to delete and remove.
    point_variables_at("temp", "roaming", "local");
    std::string folder = "temp";
    // 45 nested folders each hold one read-only one-byte file, so 45 files and 45 bytes are
    // expected.
    for (int level = 0; level < 45; ++level) {
        folder += "\\d";
        make_read_only(folder + "\\f", 1);
    }
    auto reply = run("clean_temp_files_cmd");
    expect_record(reply, "clean_temp_files", 45, 45);
    // is_empty_folder also proves the TEMP folder itself survives.
    EXPECT_TRUE(is_empty_folder("temp"));
}

TEST_F(WindowsCleaner, TempCleanKeepsAJunctionAndEverythingBehindIt) {
    point_variables_at("temp", "roaming", "local");
    make_file("outside\\behind\\x.tmp", 3);
    make_file("temp\\sub\\y.tmp", 5);
    // Where links cannot be made, the test is skipped.
    if (!testing::make_junction(wide("temp\\sub\\junction"), wide("outside\\behind"))) {
        GTEST_SKIP() << testing::kNoLinksHere;
    }
    auto reply = run("clean_temp_files_cmd");
    // Only y.tmp's 5 bytes count, so nothing behind the junction is touched.
    expect_record(reply, "clean_temp_files", 1, 5);
    EXPECT_TRUE(exists("temp\\sub\\junction"));  // so its folder stays too
    EXPECT_TRUE(exists("outside\\behind\\x.tmp"));
}

TEST_F(WindowsCleaner, TempCleanLeavesOutAVariableThatIsNotUnicode) {
    point_variables_at("temp", "roaming", "local");
    make_file("outside\\kept.tmp", 3);
    // A value with an unpaired surrogate is no Unicode text: the folder is
    // left out, as for an unset variable (the lines of an unset and of a
    // missing folder are checked by the tests both backends run).
    const std::wstring lone = platform::windows::to_wide(at("outside")) + wchar_t(0xD800);
    // Set through the wide call, since a UTF-8 string cannot carry an unpaired surrogate.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"TEMP", lone.c_str()));
    // No usable folder gives zero files and zero bytes, and the outside folder the value pointed
    // to keeps its file.
    expect_record(run("clean_temp_files_cmd"), "clean_temp_files", 0, 0);
    EXPECT_EQ(lines, (Lines{"\U0001F9F9 Cleaning temp files from 0 directories (RECURSIVE)",
                            "\u2705 Temp files cleaned: 0 files, 0 bytes freed"}));
    EXPECT_TRUE(exists("outside\\kept.tmp"));
}

TEST_F(WindowsCleaner, BrowserCleanEmptiesTheCacheFoldersAndSkipsMissingOnes) {
    point_variables_at("temp", "roaming", "local");
    const std::string chrome = chrome_cache("local");
    const std::string firefox = firefox_profiles("local");
    // The cache folder gets two files and the profiles folder one: 13 + 17 + 29 = 59 bytes.
    make_file(chrome + "\\data_1", 13);
    make_read_only(chrome + "\\index\\f_1", 17);
    make_file(firefox + "\\p.default\\cache2\\e", 29);

    auto reply = run("clean_browser_cache_cmd");
    expect_record(reply, "clean_browser_cache", 3, 59);
    // Three directories are counted, but only the two that exist get a Cleaning line, so missing
    // ones pass without a line.
    EXPECT_EQ(lines, (Lines{"\U0001F310 Cleaning browser cache from 3 directories",
                            "  Cleaning: " + at(chrome), "  Cleaning: " + at(firefox),
                            "\u2705 Browser cache cleaned: 3 files, 59 bytes freed"}));
    EXPECT_TRUE(is_empty_folder(chrome));
    EXPECT_TRUE(is_empty_folder(firefox));
}

TEST_F(WindowsCleaner, LogCleanDeletesOnlyWhatTheLogTestSelects) {
    point_variables_at("temp", "roaming", "local");
    make_file("local\\Logs\\a\\System.log", 31);
    make_file("local\\Logs\\b\\system.log", 37);  // a folder apart: names ignore letter case
    make_file("local\\Logs\\report.LOG", 41);
    make_file("local\\Logs\\notes.txt", 43);
    fs::create_directories(wide("local\\Logs\\empty"));

    auto reply = run("clean_log_files_cmd");
    // Only a\System.log goes (31 bytes). The other folder's system.log, the upper-case .LOG ending
    // and notes.txt are kept, and so are the folders, even the empty one.
    expect_record(reply, "clean_log_files", 1, 31);
    EXPECT_EQ(lines, (Lines{"\U0001F4DD Cleaning log files from 1 directories (RECURSIVE)",
                            "  Cleaning: " + at("local\\Logs"),
                            "\u2705 Log files cleaned: 1 files, 31 bytes freed"}));
    EXPECT_FALSE(exists("local\\Logs\\a\\System.log"));
    for (const char* kept :
         {"local\\Logs\\a", "local\\Logs\\b\\system.log", "local\\Logs\\report.LOG",
          "local\\Logs\\notes.txt", "local\\Logs\\empty"}) {
        EXPECT_TRUE(exists(kept)) << kept;
    }
}

// Under APPDATA: a cache of an application, a junk file among the user's
// templates, the templates themselves, a document and protected paths.
class WindowsAppCache : public WindowsCleaner {
  protected:
    void SetUp() override {
        WindowsCleaner::SetUp();
        // The base SetUp may skip. Returning here keeps the fixture files from being made when no
        // folder was created.
        if (IsSkipped()) return;
        point_variables_at("temp", "roaming", "local");
        make_file("roaming\\App\\Cache\\blob.bin", 23);
        make_read_only("roaming\\Microsoft\\Templates\\old.tmp", 19);
        make_file("roaming\\Microsoft\\Templates\\Normal.dotm", 29);
        make_file("roaming\\docs\\letter.txt", 31);
        make_file("roaming\\Tools\\System\\x.tmp", 37);
        make_file("roaming\\Tools\\kernel.tmp", 41);
    }
};

TEST_F(WindowsAppCache, CleanKeepsTemplatesDocumentsProtectedPathsAndEveryFolder) {
    auto reply = run("clean_app_cache_cmd");
    // Two files, 23 + 19 = 42 bytes: the application cache file and the read-only .tmp among the
    // templates. The template, the document and the files under Tools are kept.
    expect_record(reply, "clean_app_cache", 2, 42);
    // Both folders are named, the missing one too; no last line.
    EXPECT_EQ(lines, (Lines{"\U0001F4BE Cleaning app cache from 2 directories (RECURSIVE)",
                            "  Cleaning: " + at("roaming"), "  Cleaning: " + at("local")}));
    EXPECT_FALSE(exists("roaming\\App\\Cache\\blob.bin"));
    EXPECT_FALSE(exists("roaming\\Microsoft\\Templates\\old.tmp"));
    for (const char* kept : {"roaming\\App\\Cache", "roaming\\Microsoft\\Templates\\Normal.dotm",
                             "roaming\\docs\\letter.txt", "roaming\\Tools\\System\\x.tmp",
                             "roaming\\Tools\\kernel.tmp"}) {
        EXPECT_TRUE(exists(kept)) << kept;
    }
}

TEST_F(WindowsAppCache, ScanListsWhatTheCleanWouldDeleteWithBackSlashPaths) {
    make_file("local\\Logs\\app.log", 7);
    auto reply = run("scan_for_cleaning_cmd");
    ASSERT_TRUE(reply.success) << reply.value.dump();
    // Files are grouped by category into sets, so the order of the scan's records does not matter.
    std::map<std::string, PathSet> listed;
    for (const Json& file : reply.value["files"]) {
        listed[file["category"]].insert(file["path"].get<std::string>());
    }
    // The log file is listed under both cache and logs, so it is counted twice: total_files is 4,
    // and 23 + 19 + 7 + 7 = 56 bytes.
    EXPECT_EQ(listed["cache"],
              (PathSet{at("roaming\\App\\Cache\\blob.bin"),
                       at("roaming\\Microsoft\\Templates\\old.tmp"), at("local\\Logs\\app.log")}));
    EXPECT_EQ(listed["logs"], (PathSet{at("local\\Logs\\app.log")}));
    EXPECT_EQ(listed.count("temp") + listed.count("browser"), 0u);
    EXPECT_EQ(reply.value["total_files"], 4);
    EXPECT_EQ(window->events().size(), 8u);
    EXPECT_EQ(lines, (Lines{"\U0001F4CA Scan complete: 4 files, 56 bytes to free"}));
}

TEST_F(WindowsCleaner, JunkScanJoinsFixedFoldersWithSlashesAndWalksWithBackSlashes) {
    const std::string home = at("home");
    make_file("home\\AppData\\Local\\Temp\\x.log", 3);  // logs pass and whole-root pass
    make_file("home\\deep\\X.LOG", 5);                  // the whole-root pass only
    make_file("home\\sub\\THUMBS.DB", 7);
    make_file("home\\.cache\\c.bin", 11);
    make_file("home\\Library\\Logs\\app\\y.log", 13);
    make_file("home\\Library\\Logs\\app\\y.txt", 17);
    for (int i = 0; i < 250; ++i) make_file("home\\many\\f" + std::to_string(i), 0);

    // rootPath is the fixture's home folder, and this scan must print no console lines.
    auto reply = run("scan_for_junk_cmd", {{"rootPath", home}});
    ASSERT_TRUE(reply.success) << reply.value.dump();
    EXPECT_TRUE(lines.empty());
    // The recycle bin of drive C: and "/var/log" are the system's own: only the
    // records below the fixture are compared.
    std::set<std::pair<std::string, std::string>> found;
    std::uint64_t total = 0;
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> by_category;
    // Per-category sums are taken over every record, the system's own included, so the category
    // totals can be checked exactly even though only records below home are compared.
    for (const Json& file : reply.value["junk_files"]) {
        const std::string path = file["path"];
        auto& sums = by_category[file["category"]];
        ++sums.first;
        sums.second += file["size"].get<std::uint64_t>();
        total += file["size"].get<std::uint64_t>();
        if (path.starts_with(home)) found.insert({file["category"], path});
    }
    // Fixed folders are joined to home with '/', while the walk below them adds back-slashes. So
    // one file can be listed under two categories with differently written paths, as x.log and
    // y.log are.
    const std::set<std::pair<std::string, std::string>> expected = {
        {"logs", home + "/AppData/Local/Temp\\x.log"},
        {"temp", home + "\\AppData\\Local\\Temp\\x.log"},
        {"temp", home + "\\deep\\X.LOG"},
        {"thumbnails", home + "\\sub\\THUMBS.DB"},
        {"cache", home + "/.cache\\c.bin"},
        {"logs", home + "/Library/Logs\\app\\y.log"},
        {"temp", home + "\\Library\\Logs\\app\\y.log"},
    };
    EXPECT_EQ(found, expected);
    EXPECT_EQ(reply.value["total_junk_size"], total);
    for (const Json& category : reply.value["categories"]) {
        const auto& sums = by_category[category["name"]];
        EXPECT_EQ(category["count"], sums.first) << category.dump();
        EXPECT_EQ(category["total_size"], sums.second) << category.dump();
    }
    const auto events = window->events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].name, "junk-scan-progress");
    // The first progress event comes at 200 files scanned, and every event reports a multiple of
    // 200.
    EXPECT_EQ(events[0].payload["filesScanned"], 200);
    for (const auto& event : events) {
        EXPECT_EQ(event.payload["filesScanned"].get<std::uint32_t>() % 200, 0u);
    }
}

}  // namespace
}  // namespace vantrel
