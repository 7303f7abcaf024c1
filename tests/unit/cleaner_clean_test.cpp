/*
 * Tests the cleaner commands end to end and their deletion walks in isolation. The CleanOperation
 * fixture builds a folder with an outside tree that no clean may touch. It runs a command through
 * a RecordingWindow, collects the console lines, and checks the record each clean returns. The
 * walk tests run clean_directory, clean_log_files_in and clean_filtered_files_in, first over a
 * fake listing and then, on POSIX, over the real file system. There, HookedSystemSource subclasses
 * swap folders for links mid-walk or count open descriptors. Further POSIX tests cover very deep
 * trees and a forked child that runs out of file descriptors.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cleaning_fixture.hpp"
#include "commands/cleaner/cleaner.hpp"
#include "fake_listing.hpp"
#include "hooked_listing_source.hpp"
#include "recording_window.hpp"
#include "scoped_env.hpp"
#include "tree_fixture.hpp"

namespace vantrel {
namespace {

using commands::cleaner::CleanCounters;
using shell::Json;
using testing::fake_file;
using testing::fake_folder;
using testing::HookedSystemSource;
using testing::RecordingWindow;
using testing::ScopedEnv;
using testing::tree::below;
using testing::tree::exists_itself;
using testing::tree::listing_order;
using testing::tree::make_dir;
using testing::tree::make_file;
#ifndef _WIN32
using testing::make_link;
#endif

class CleanOperation : public ::testing::Test {
  protected:
    void SetUp() override {
        // When NeutralDir has no path, every fixture test is skipped. The outside tree is made
        // before each test so expect_outside_untouched can show that no clean reached it.
        if (dir.path().empty()) GTEST_SKIP() << "no folder whose path the filter ignores";
        make_dir(dir / "outside");
        make_file(dir / "outside/kept.tmp", 50);
        make_dir(dir / "outside/dir");
        make_file(dir / "outside/dir/kept2.tmp", 60);
    }

    std::string roaming() const { return dir / "roaming"; }
    std::string local() const { return dir / "local"; }

    // Runs one command with empty arguments from the fixture folder, writing its console output
    // into lines; the tests compare lines as a whole after each call.
    RecordingWindow::Reply clean(const std::string& command) {
        return testing::tree::invoke_capturing_output(window, command, Json::object(), dir.path(),
                                                      lines);
    }

    // Checks the key order as well as the values. The id must be a version-4 UUID in lowercase
    // hex, the timestamp UTC in ISO-8601 form with optional fractional seconds, and the status
    // completed.
    void expect_record(const RecordingWindow::Reply& reply, const std::string& operation,
                       std::uint32_t files, std::uint64_t bytes) {
        ASSERT_TRUE(reply.success) << reply.value;
        const Json& r = reply.value;
        std::vector<std::string> keys;
        for (const auto& item : r.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "operation", "files_deleted", "space_freed",
                                                  "timestamp", "status"}));
        EXPECT_TRUE(std::regex_match(
            r["id"].get<std::string>(),
            std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
            << r["id"];
        EXPECT_TRUE(std::regex_match(r["timestamp"].get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z)")))
            << r["timestamp"];
        EXPECT_EQ(r["operation"], operation);
        EXPECT_EQ(r["files_deleted"], files);
        EXPECT_EQ(r["space_freed"], bytes);
        EXPECT_EQ(r["status"], "completed");
    }

    void expect_outside_untouched() {
        EXPECT_TRUE(exists_itself(dir / "outside/kept.tmp"));
        EXPECT_TRUE(exists_itself(dir / "outside/dir/kept2.tmp"));
    }

    testing::NeutralDir dir;
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    std::vector<std::string> lines;
};

// An unset variable adds no folder to the count. A variable that is set but names a missing folder
// still gets a Cleaning line and adds nothing to the totals.
TEST_F(CleanOperation, ConsoleLinesWithUnsetAndMissingFolders) {
    ScopedEnv temp("TEMP", std::nullopt);
    ScopedEnv app_data("APPDATA", dir / "no-roaming");
    ScopedEnv local_app_data("LOCALAPPDATA", std::nullopt);
    expect_record(clean("clean_temp_files_cmd"), "clean_temp_files", 0, 0);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"🧹 Cleaning temp files from 0 directories (RECURSIVE)",
                                        "✅ Temp files cleaned: 0 files, 0 bytes freed"}));
    {
        ScopedEnv missing_temp("TEMP", dir / "no-temp");
        expect_record(clean("clean_temp_files_cmd"), "clean_temp_files", 0, 0);
        EXPECT_EQ(lines, (std::vector<std::string>{
                             "🧹 Cleaning temp files from 1 directories (RECURSIVE)",
                             "  Cleaning: " + dir / "no-temp",
                             "✅ Temp files cleaned: 0 files, 0 bytes freed"}));
    }
    expect_record(clean("clean_browser_cache_cmd"), "clean_browser_cache", 0, 0);
    // Every browser folder lies in the unset LOCALAPPDATA.
    EXPECT_EQ(lines, (std::vector<std::string>{"🌐 Cleaning browser cache from 0 directories",
                                               "✅ Browser cache cleaned: 0 files, 0 bytes freed"}));
    expect_record(clean("clean_log_files_cmd"), "clean_log_files", 0, 0);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"📝 Cleaning log files from 0 directories (RECURSIVE)",
                                        "✅ Log files cleaned: 0 files, 0 bytes freed"}));
    {
        ScopedEnv missing_local("LOCALAPPDATA", dir / "no-local");
        expect_record(clean("clean_app_cache_cmd"), "clean_app_cache", 0, 0);
        // The app cache clean counts both APPDATA and LOCALAPPDATA folders but prints no summary
        // line, unlike the other three commands.
        EXPECT_EQ(lines,
                  (std::vector<std::string>{"💾 Cleaning app cache from 2 directories (RECURSIVE)",
                                            "  Cleaning: " + dir / "no-roaming",
                                            "  Cleaning: " + dir / "no-local"}));
    }
}

// Three browser folders are counted but only the existing Brave cache is printed. Its files are 7
// + 8 = 15 bytes, and the emptied index sub-folder is removed, while Cache itself stays, now
// empty.
TEST_F(CleanOperation, BrowserCleanPrintsOnlyExistingFoldersAndRemovesEmptiedSubFolders) {
    ScopedEnv app_data("APPDATA", roaming());
    ScopedEnv local_app_data("LOCALAPPDATA", local());
    // On POSIX the backslashes stay inside one file name, so this is a single folder beside local
    // rather than a nested path.
    const std::string brave = local() + "\\BraveSoftware\\Brave-Browser\\User Data\\Default\\Cache";
    make_dir(brave);
    make_file(below(brave, "data_0"), 7);
    make_dir(below(brave, "index"));
    make_file(below(brave, "index", "entry"), 8);
    expect_record(clean("clean_browser_cache_cmd"), "clean_browser_cache", 2, 15);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "🌐 Cleaning browser cache from 3 directories", "  Cleaning: " + brave,
                         "✅ Browser cache cleaned: 2 files, 15 bytes freed"}));
    EXPECT_TRUE(listing_order(brave).empty());
}

// An empty variable must count as unset. If it were read as a relative path it would name the
// working folder, set below to work, and notes.tmp and cache/x would be deleted.
TEST_F(CleanOperation, EmptyVariablesNeverMakeTheWorkingFolderACategoryFolder) {
    make_dir(dir / "work");
    make_file(dir / "work/notes.tmp", 3);
    make_dir(dir / "work/cache");
    make_file(dir / "work/cache/x", 4);
    ScopedEnv temp("TEMP", "");
    ScopedEnv app_data("APPDATA", "");
    ScopedEnv local_app_data("LOCALAPPDATA", "");
    // The working folder is saved here and restored after the loop, so later tests run from where
    // they started.
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(testing::tree::native(dir / "work"));
    for (const char* command : {"clean_temp_files_cmd", "clean_browser_cache_cmd",
                                "clean_log_files_cmd", "clean_app_cache_cmd"}) {
        auto reply = clean(command);
        EXPECT_EQ(reply.value["files_deleted"], 0) << command;
    }
    std::filesystem::current_path(saved);
    EXPECT_TRUE(exists_itself(dir / "work/notes.tmp"));
    EXPECT_TRUE(exists_itself(dir / "work/cache/x"));
}

// --- the deletion walks over a fake listing ---------------------------------

using Walk = commands::cleaner::Walked (*)(platform::ListingSource&, std::string_view,
                                           CleanCounters&);

// One deletion walk, with what the fake-listing tests expect of it: whether it removes emptied
// folders, and whether it lists a folder a second time because of database files.
struct WalkCase {
    const char* name;
    Walk walk;
    bool removes_folders;
    // A selected file with the extension of an ESE database's files makes the
    // walk list its folder again, to learn whether it holds such a database.
    bool lists_again_for_databases;
};

const WalkCase kWalks[] = {
    {"clean_directory", commands::cleaner::clean_directory, true, false},
    {"clean_log_files_in", commands::cleaner::clean_log_files_in, false, false},
    {"clean_filtered_files_in", commands::cleaner::clean_filtered_files_in, false, true},
};

// For every walk, the folder marked as swapped for a link is never listed and its 9-byte file is
// never counted, so the totals are a.log's 1 file and 2 bytes. Only clean_directory also removes
// the empty folder.
TEST(DeletionWalk, AFolderSwappedForALinkIsNeverEnteredNorRemoved) {
    for (const WalkCase& w : kWalks) {
        testing::FakeNode root = fake_folder("root");
        root.add(fake_file("a.log", 2));
        testing::FakeNode& victim = root.add(fake_folder("victim", {fake_file("precious.log", 9)}));
        victim.swapped_for_link = true;
        root.add(fake_folder("empty"));
        testing::FakeListingSource source("R", root);
        CleanCounters counters;
        EXPECT_TRUE(w.walk(source, "R", counters)) << w.name;
        EXPECT_EQ(counters.files, 1u) << w.name;
        EXPECT_EQ(counters.bytes, 2u) << w.name;
        std::vector<std::string> removed{"a.log"};
        if (w.removes_folders) removed.push_back("empty");
        EXPECT_EQ(source.removed, removed) << w.name;
        std::vector<std::string> opened{"root"};
        if (w.lists_again_for_databases) opened.push_back("root");  // for "a.log"
        opened.push_back("empty");
        EXPECT_EQ(source.opened, opened) << w.name;
    }
}

// A file whose removal fails is not counted, and busy stays because it is not empty. A link to a
// folder is neither entered nor removed, so only b's 6 bytes are freed.
TEST(DeletionWalk, AFileThatStaysKeepsItsFolderAndIsNotCounted) {
    testing::FakeNode root = fake_folder("root");
    testing::FakeNode& busy = root.add(fake_folder("busy", {fake_file("in-use", 5)}));
    busy.children[0].removal_fails = true;
    testing::FakeNode& link = root.add(testing::fake_link("folder_link"));
    link.link_to_folder = true;
    root.add(fake_file("b", 6));
    testing::FakeListingSource source("R", root);
    CleanCounters counters;
    EXPECT_TRUE(commands::cleaner::clean_directory(source, "R", counters));
    EXPECT_EQ(source.removed, std::vector<std::string>{"b"});
    EXPECT_EQ(counters.files, 1u);
    EXPECT_EQ(counters.bytes, 6u);
}

// ---- POSIX only: symbolic links made with symlink(2), modes, names that are
// no UTF-8, names that differ only by letter case in one folder, a folder
// swapped for a link by rename(2) and symlink(2), and descriptor counts.
#ifndef _WIN32

std::uint64_t own_size(const std::string& path) {
    // Uses lstat, so for a link this is the size of the link itself, which the cleans count as a
    // file; 0 if the entry cannot be read.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// Six files go: a.txt, read-only.txt, sub/inner.doc, the name that is not UTF-8, the name holding
// a newline, and file_link, which is 12 bytes plus the link's size. The empty and sub folders are
// removed once emptied, and the file_link target outside is kept.
TEST_F(CleanOperation, TempCleanEmptiesTheFolderKeepsItAndNeverFollowsALink) {
    const std::string temp = dir / "temp";
    ScopedEnv temp_env("TEMP", temp);
    make_dir(temp);
    make_file(temp + "/a.txt", 3);
    make_file(temp + "/read-only.txt", 2);
    // Only the file is made read-only. On POSIX, removing an entry needs write access to its
    // folder rather than to the file, so it is still deleted.
    ASSERT_EQ(::chmod((temp + "/read-only.txt").c_str(), 0444), 0);
    make_dir(temp + "/empty");
    make_dir(temp + "/sub");
    make_file(temp + "/sub/inner.doc", 5);
    make_file(temp + "/bad\xff", 1);
    make_file(temp + "/new\nline", 1);
    make_link(dir / "outside/kept.tmp", temp + "/file_link");
    make_dir(temp + "/nest");
    make_link(dir / "outside/dir", temp + "/nest/folder_link");
    const std::uint64_t link_size = own_size(temp + "/file_link");

    expect_record(clean("clean_temp_files_cmd"), "clean_temp_files", 6,
                  3 + 2 + 5 + 1 + 1 + link_size);
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "🧹 Cleaning temp files from 1 directories (RECURSIVE)", "  Cleaning: " + temp,
            "✅ Temp files cleaned: 6 files, " + std::to_string(12 + link_size) + " bytes freed"}));
    // What stays: the folder itself, the link to a folder and the folder that holds it.
    EXPECT_EQ(testing::listing_order(temp), std::vector<std::string>{"nest"});
    EXPECT_EQ(testing::listing_order(temp + "/nest"), std::vector<std::string>{"folder_link"});
    expect_outside_untouched();

    // A second call finds nothing left and makes a new record.
    const std::string first_id = window->replies().back().value["id"];
    auto again = clean("clean_temp_files_cmd");
    expect_record(again, "clean_temp_files", 0, 0);
    EXPECT_NE(again.value["id"], first_id);
}

// Four entries go: two 10-byte logs, sub/x.log and link.log, so 24 bytes plus the link. The
// left-over set shows that report.LOG and system.log stay while their twins that differ by letter
// case go. Folders are never removed, so sub stays, now empty.
TEST_F(CleanOperation, LogCleanDeletesWhatTheLogTestSelectsAndNoFolder) {
    ScopedEnv local_app_data("LOCALAPPDATA", local());
    const std::string logs = local() + "\\Logs";
    make_dir(logs);
    for (const char* name : {"report.log", "report.LOG", "System.log", "system.log", "notes.txt"}) {
        make_file(logs + "/" + name, 10);
    }
    make_dir(logs + "/sub");
    make_file(logs + "/sub/x.log", 4);
    make_link(dir / "outside/kept.tmp", logs + "/link.log");  // a link is a file entry
    const std::uint64_t link_size = own_size(logs + "/link.log");
    expect_record(clean("clean_log_files_cmd"), "clean_log_files", 4, 24 + link_size);
    EXPECT_EQ(lines[1], "  Cleaning: " + logs);
    const auto left = testing::listing_order(logs);
    EXPECT_EQ(std::set<std::string>(left.begin(), left.end()),
              (std::set<std::string>{"report.LOG", "system.log", "notes.txt", "sub"}));
    EXPECT_TRUE(testing::listing_order(logs + "/sub").empty());
    expect_outside_untouched();
}

// The scan's cache list defines what the clean may touch. The clean must delete every listed path
// except the link to a folder and keep every unlisted entry.
TEST_F(CleanOperation, AppCacheCleanDeletesExactlyWhatTheScanListsThere) {
    ScopedEnv temp("TEMP", std::nullopt);
    ScopedEnv app_data("APPDATA", roaming());
    ScopedEnv local_app_data("LOCALAPPDATA", local());
    make_dir(roaming());
    make_dir(roaming() + "/App");
    make_dir(roaming() + "/App/Cache");
    make_file(roaming() + "/App/Cache/blob", 7);
    make_file(roaming() + "/App/settings.json", 8);
    make_dir(roaming() + "/Microsoft");
    make_dir(roaming() + "/Microsoft/Templates");
    make_file(roaming() + "/Microsoft/Templates/Normal.dotm", 9);
    make_file(roaming() + "/Microsoft/Templates/old.tmp", 10);
    make_dir(roaming() + "/KernelTools");
    make_file(roaming() + "/KernelTools/x.tmp", 11);
    make_dir(local());
    make_file(local() + "/notes.bak", 12);
    make_file(local() + "/notes.BAK", 13);
    make_link(dir / "outside/dir", local() + "/dir.cache");  // a link to a folder stays

    auto scan = clean("scan_for_cleaning_cmd");
    ASSERT_TRUE(scan.success);
    std::set<std::string> listed;
    for (const Json& f : scan.value["files"]) {
        if (f["category"] == "cache") listed.insert(f["path"].get<std::string>());
    }
    EXPECT_EQ(listed, (std::set<std::string>{roaming() + "/App/Cache/blob",
                                             roaming() + "/Microsoft/Templates/old.tmp",
                                             local() + "/notes.bak", local() + "/dir.cache"}));

    // Only three of the four listed paths are deleted, because dir.cache links to a folder; the
    // bytes are 7 + 10 + 12.
    expect_record(clean("clean_app_cache_cmd"), "clean_app_cache", 3, 7 + 10 + 12);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"💾 Cleaning app cache from 2 directories (RECURSIVE)",
                                        "  Cleaning: " + roaming(), "  Cleaning: " + local()}));
    for (const std::string& path : listed) {
        EXPECT_EQ(exists_itself(path), path == local() + "/dir.cache") << path;
    }
    for (const char* kept : {"/App/settings.json", "/Microsoft/Templates/Normal.dotm",
                             "/KernelTools/x.tmp", "/App/Cache"}) {
        EXPECT_TRUE(exists_itself(roaming() + kept)) << kept;
    }
    EXPECT_TRUE(exists_itself(local() + "/notes.BAK"));
    expect_outside_untouched();
}

// Swaps one sub-folder for a link to another folder right before the walk
// opens it, on the real file system.
class SwappingSource final : public HookedSystemSource {
  public:
    // folder is a full path. When the walk is about to open a child whose name matches folder's
    // last part, folder is renamed to moved_to and a link to link_target takes its name.
    SwappingSource(std::string folder, std::string moved_to, std::string link_target)
        : folder_(std::move(folder)),
          moved_to_(std::move(moved_to)),
          link_target_(std::move(link_target)) {}

    // True once both the rename and the symlink have succeeded; until then the swap is tried again
    // at each matching open.
    bool swapped_ = false;

  private:
    void before_open_child(std::string_view name) override {
        if (!swapped_ && folder_.ends_with("/" + std::string(name))) {
            swapped_ = ::rename(folder_.c_str(), moved_to_.c_str()) == 0 &&
                       ::symlink(link_target_.c_str(), folder_.c_str()) == 0;
        }
    }

    std::string folder_, moved_to_, link_target_;
};

// For each walk, the link now at victim must not be followed: nothing is counted, kept.log in the
// link's target and own.log in the moved folder survive, and the link itself stays.
TEST_F(CleanOperation, AFolderSwappedForALinkOnTheRealFileSystemLeavesEverythingBehindIt) {
    for (const WalkCase& w : kWalks) {
        const std::string root = dir / (std::string("root-") + w.name);
        make_dir(root);
        make_dir(root + "/victim");
        make_file(root + "/victim/own.log", 1);
        SwappingSource source(root + "/victim", dir / (std::string("moved-") + w.name),
                              dir / "outside/dir");
        // kept.log is an entry with a .log name in the link's target, so a walk that followed the
        // swap would find something it selects and delete it.
        make_link(dir / "outside/kept.tmp", dir / "outside/dir/kept.log");
        CleanCounters counters;
        EXPECT_TRUE(w.walk(source, root, counters)) << w.name;
        ASSERT_TRUE(source.swapped_) << w.name;
        EXPECT_EQ(counters.files, 0u) << w.name;
        EXPECT_TRUE(exists_itself(dir / "outside/dir/kept.log")) << w.name;
        EXPECT_TRUE(exists_itself(dir / (std::string("moved-") + w.name + "/own.log")));
        EXPECT_TRUE(exists_itself(root + "/victim")) << w.name;  // the link stays
        expect_outside_untouched();
        ::unlink((dir / "outside/dir/kept.log").c_str());
    }
}

// The system's listings, noting the most descriptors the process holds
// whenever a sub-folder is opened.
class DescriptorWatch final : public HookedSystemSource {
  public:
    // The highest number of entries seen in /proc/self/fd before any child folder is opened; this
    // count includes the descriptor the listing itself uses.
    std::size_t most = 0;

  private:
    void before_open_child(std::string_view) override {
        most = std::max(most, testing::listing_order("/proc/self/fd").size());
    }
};

// The 10,000 nested folders named d are made with mkdirat and openat relative to the previous
// descriptor. No path ever has to be spelled out in full, and at most two descriptors are open at
// a time.
TEST_F(CleanOperation, ATreeTenThousandLevelsDeepIsScannedAndCleanedWithoutAStackOverflow) {
    const std::string temp = dir / "temp";
    make_dir(temp);
    int fd = ::open(temp.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < 10'000; ++level) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    const int file = ::openat(fd, "deep.tmp", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "xyz", 3), 3);
    ::close(file);
    ::close(fd);

    const std::size_t descriptors_before = testing::listing_order("/proc/self/fd").size();
    platform::SystemListingSource source;
    const auto scan = commands::cleaner::scan_directory_for_cleaning(source, temp, true, "temp");
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->count, 1u);
    // Each level adds "/d", two characters, and "/deep.tmp" adds nine, so the path is temp plus
    // 20,009 characters.
    EXPECT_EQ(scan->files[0].path.text().size(), temp.size() + 10'000 * 2 + 9);
    CleanCounters counters;
    DescriptorWatch watch;
    EXPECT_TRUE(commands::cleaner::clean_directory(watch, temp, counters));
    // 32 listings, one regained folder, the watch's own listing and slack.
    EXPECT_LE(watch.most, descriptors_before + 32 + 4);
    EXPECT_EQ(counters.files, 1u);
    EXPECT_EQ(counters.bytes, 3u);
    EXPECT_TRUE(testing::listing_order(temp).empty());
    // Every descriptor the walk opened has been closed again once it returns.
    EXPECT_EQ(testing::listing_order("/proc/self/fd").size(), descriptors_before);
}

// A chain of folders deeper than the walk keeps open, with files before and
// after each level's sub-folder "d" (so some come after it in the listing
// whatever order the file system lists in); the number of files.
int make_file_chain(const std::string& top, int depth) {
    // Builds depth + 1 levels with six 1-byte files each, so a depth of 40 gives 246 files and 246
    // bytes.
    int files = 0;
    std::string level = top;
    make_dir(level);
    for (int at = 0; at <= depth; ++at) {
        for (const char* name : {"a1.tmp", "a2.tmp", "a3.tmp"}) make_file(level + "/" + name, 1);
        if (at < depth) make_dir(level + "/d");
        for (const char* name : {"z1.tmp", "z2.tmp", "z3.tmp"}) make_file(level + "/" + name, 1);
        files += 6;
        level += "/d";
    }
    return files;
}

// Uses the error_code overloads, so a missing or unreadable top yields 0 instead of throwing;
// links to folders are not entered.
int files_below(const std::string& top) {
    int files = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(top, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file()) ++files;
    }
    return files;
}

// Deep in the clean, a folder of the chain that the walk has let go of is moved
// away, and the root itself is swapped for a link to another folder that holds
// the same names (a junction put in the place of TEMP).
class RootSwap final : public HookedSystemSource {
  public:
    // at_open counts calls to before_open_child, starting from one. On that call, moved_level is
    // moved to away/moved, root to away/root, and a link to victim takes root's name.
    RootSwap(std::string root, std::string victim, std::string moved_level, std::string away,
             int at_open)
        : root_(std::move(root)),
          victim_(std::move(victim)),
          moved_level_(std::move(moved_level)),
          away_(std::move(away)),
          at_open_(at_open) {}

    bool swapped = false;

  private:
    void before_open_child(std::string_view) override {
        // opens_ keeps counting past at_open, so the swap is attempted exactly once.
        if (++opens_ != at_open_) return;
        swapped = ::rename(moved_level_.c_str(), (away_ + "/moved").c_str()) == 0 &&
                  ::rename(root_.c_str(), (away_ + "/root").c_str()) == 0 &&
                  ::symlink(victim_.c_str(), root_.c_str()) == 0;
    }

    std::string root_, victim_, moved_level_, away_;
    int at_open_;
    int opens_ = 0;
};

TEST_F(CleanOperation, ARootSwappedForALinkDeepInTheCleanCostsTheFolderItNowNamesNothing) {
    constexpr int kDepth = 40;  // deeper than the 32 listings the walk keeps open
    const std::string root = dir / "temp";
    const std::string victim = dir / "victim";
    const std::string away = dir / "away";
    make_dir(away);
    const int root_files = make_file_chain(root, kDepth);
    const int victim_files = make_file_chain(victim, kDepth);
    // level5 is root with five /d appended, a folder the walk has already passed by the time of
    // the swap.
    std::string level5 = root;
    for (int at = 0; at < 5; ++at) level5 += "/d";
    // Swapped right before the deepest folder is opened.
    RootSwap source(root, victim, level5, away, kDepth);
    CleanCounters counters;
    EXPECT_TRUE(commands::cleaner::clean_directory(source, root, counters));
    ASSERT_TRUE(source.swapped);

    // The victim, now reached through root's path, must lose no file, down to its deepest folder.
    EXPECT_EQ(files_below(victim), victim_files);
    std::string victim_deepest = victim;
    for (int at = 0; at < kDepth; ++at) victim_deepest += "/d";
    EXPECT_TRUE(exists_itself(victim_deepest));
    // What went is what the walk opened, and the counts say so.
    const int left = files_below(away + "/root") + files_below(away + "/moved");
    EXPECT_EQ(left, 0);
    EXPECT_EQ(counters.files, static_cast<std::uint32_t>(root_files - left));
    EXPECT_EQ(counters.bytes, static_cast<std::uint64_t>(root_files - left));
    expect_outside_untouched();
}

// What a child process answers when it may open only `spare` descriptors more
// than it holds: the cleaning scan's count and the temp clean's, or their
// error texts.
std::string outcome_with_spare_descriptors(const std::string& temp, int spare) {
    // Forks so the descriptor limit and environment changes stay in the child. The child writes
    // its text to the pipe and leaves with _exit; the parent reads until end of file, then reaps
    // the child.
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        // The free numbers below the highest descriptor are taken first, so
        // that exactly `spare` remain.
        int highest = 0;
        // Each entry name in /proc/self/fd is a descriptor number; the descriptor of the listing
        // itself may show up too.
        for (const std::string& name : testing::listing_order("/proc/self/fd")) {
            highest = std::max(highest, std::stoi(name));
        }
        // /dev/null is opened into every free number up to highest. The first descriptor above
        // highest is closed again, and a failed open also ends the filling.
        for (;;) {
            const int filler = ::open("/dev/null", O_RDONLY);
            if (filler < 0) break;
            if (filler > highest) {
                ::close(filler);
                break;
            }
        }
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // With 0 through highest all taken, a soft limit of highest + 1 + spare lets exactly spare
        // more opens succeed.
        limit.rlim_cur = static_cast<rlim_t>(highest) + 1 + spare;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::setenv("TEMP", temp.c_str(), 1);
        ::unsetenv("APPDATA");
        ::unsetenv("LOCALAPPDATA");
        auto window = std::make_shared<RecordingWindow>();
        const auto scan = commands::cleaner::scan_for_cleaning(window);
        std::string text = scan ? "scan " + std::to_string(scan->total_files) : scan.error();
        // Runs in the same child after the scan, with TEMP pointing at the test tree and the other
        // two variables unset.
        const auto clean = commands::cleaner::clean_temp_files();
        text += clean ? "; clean " + std::to_string(clean->files_deleted) + " " + clean->status
                      : "; " + clean.error();
        (void)!::write(out[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

// Out of descriptors, a scan or a clean fails with the reason; it never
// answers with the part of the tree it could open as if that were all.
TEST_F(CleanOperation, AScanOrCleanOutOfDescriptorsFailsInsteadOfAnsweringWithPartOfTheTree) {
    // 301 levels with one f.tmp each, so a scan or clean that gets through counts 301 files.
    constexpr int kDepth = 300;
    const std::string lacking =
        "Stopped before the end, out of system resources: Too many open files (os error 24)";
    struct Case {
        int spare;
        std::string expected;
    };
    // With one spare descriptor nothing below the root opens. With eight, the
    // scan, which lets go of each folder of a chain once it has opened the
    // next, gets through, but not the clean, which keeps 32 open.
    for (const Case& c : {Case{1, lacking + "; " + lacking}, Case{8, "scan 301; " + lacking},
                          Case{256, "scan 301; clean 301 completed"}}) {
        const std::string temp = dir / ("temp" + std::to_string(c.spare));
        std::string level = temp;
        make_dir(level);
        for (int at = 0; at <= kDepth; ++at) {
            make_file(level + "/f.tmp", 1);
            if (at < kDepth) make_dir(level += "/d");
        }
        EXPECT_EQ(outcome_with_spare_descriptors(temp, c.spare), c.expected) << c.spare;
    }
}

#endif  // POSIX only

}  // namespace
}  // namespace vantrel
