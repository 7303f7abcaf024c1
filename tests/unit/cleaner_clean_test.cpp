#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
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
#include "recording_window.hpp"
#include "scoped_env.hpp"
#include "tree_fixture.hpp"

namespace vantrel {
namespace {

using commands::cleaner::CleanCounters;
using shell::Json;
using testing::fake_file;
using testing::fake_folder;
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
        if (dir.path().empty()) GTEST_SKIP() << "no folder whose path the filter ignores";
        make_dir(dir / "outside");
        make_file(dir / "outside/kept.tmp", 50);
        make_dir(dir / "outside/dir");
        make_file(dir / "outside/dir/kept2.tmp", 60);
    }

    std::string roaming() const { return dir / "roaming"; }
    std::string local() const { return dir / "local"; }

    RecordingWindow::Reply clean(const std::string& command) {
        return testing::tree::invoke_capturing_output(window, command, Json::object(), dir.path(),
                                                      lines);
    }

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
    EXPECT_EQ(lines, (std::vector<std::string>{"🌐 Cleaning browser cache from 2 directories",
                                               "✅ Browser cache cleaned: 0 files, 0 bytes freed"}));
    expect_record(clean("clean_log_files_cmd"), "clean_log_files", 0, 0);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"📝 Cleaning log files from 0 directories (RECURSIVE)",
                                        "✅ Log files cleaned: 0 files, 0 bytes freed"}));
    {
        ScopedEnv missing_local("LOCALAPPDATA", dir / "no-local");
        expect_record(clean("clean_app_cache_cmd"), "clean_app_cache", 0, 0);
        EXPECT_EQ(lines,
                  (std::vector<std::string>{"💾 Cleaning app cache from 2 directories (RECURSIVE)",
                                            "  Cleaning: " + dir / "no-roaming",
                                            "  Cleaning: " + dir / "no-local"}));
    }
}

TEST_F(CleanOperation, BrowserCleanPrintsOnlyExistingFoldersAndRemovesEmptiedSubFolders) {
    ScopedEnv app_data("APPDATA", roaming());
    ScopedEnv local_app_data("LOCALAPPDATA", local());
    const std::string brave =
        roaming() + "\\BraveSoftware\\Brave-Browser\\User Data\\Default\\Cache";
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

TEST_F(CleanOperation, EmptyVariablesNeverMakeTheWorkingFolderACategoryFolder) {
    make_dir(dir / "work");
    make_file(dir / "work/notes.tmp", 3);
    make_dir(dir / "work/cache");
    make_file(dir / "work/cache/x", 4);
    ScopedEnv temp("TEMP", "");
    ScopedEnv app_data("APPDATA", "");
    ScopedEnv local_app_data("LOCALAPPDATA", "");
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

using Walk = void (*)(platform::ListingSource&, std::string_view, CleanCounters&);

struct WalkCase {
    const char* name;
    Walk walk;
    bool removes_folders;
};

const WalkCase kWalks[] = {
    {"clean_directory", commands::cleaner::clean_directory, true},
    {"clean_log_files_in", commands::cleaner::clean_log_files_in, false},
    {"clean_filtered_files_in", commands::cleaner::clean_filtered_files_in, false},
};

TEST(DeletionWalk, AFolderSwappedForALinkIsNeverEnteredNorRemoved) {
    for (const WalkCase& w : kWalks) {
        testing::FakeNode root = fake_folder("root");
        root.add(fake_file("a.log", 2));
        testing::FakeNode& victim = root.add(fake_folder("victim", {fake_file("precious.log", 9)}));
        victim.swapped_for_link = true;
        root.add(fake_folder("empty"));
        testing::FakeListingSource source("R", root);
        CleanCounters counters;
        w.walk(source, "R", counters);
        EXPECT_EQ(counters.files, 1u) << w.name;
        EXPECT_EQ(counters.bytes, 2u) << w.name;
        std::vector<std::string> removed{"a.log"};
        if (w.removes_folders) removed.push_back("empty");
        EXPECT_EQ(source.removed, removed) << w.name;
        EXPECT_EQ(source.opened, (std::vector<std::string>{"root", "empty"})) << w.name;
    }
}

TEST(DeletionWalk, AFileThatStaysKeepsItsFolderAndIsNotCounted) {
    testing::FakeNode root = fake_folder("root");
    testing::FakeNode& busy = root.add(fake_folder("busy", {fake_file("in-use", 5)}));
    busy.children[0].removal_fails = true;
    testing::FakeNode& link = root.add(testing::fake_link("folder_link"));
    link.link_to_folder = true;
    root.add(fake_file("b", 6));
    testing::FakeListingSource source("R", root);
    CleanCounters counters;
    commands::cleaner::clean_directory(source, "R", counters);
    EXPECT_EQ(source.removed, std::vector<std::string>{"b"});
    EXPECT_EQ(counters.files, 1u);
    EXPECT_EQ(counters.bytes, 6u);
}

// ---- POSIX only: symbolic links made with symlink(2), modes, names that are
// no UTF-8, names that differ only by letter case in one folder, a folder
// swapped for a link by rename(2) and symlink(2), and descriptor counts.
#ifndef _WIN32

std::uint64_t own_size(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

TEST_F(CleanOperation, TempCleanEmptiesTheFolderKeepsItAndNeverFollowsALink) {
    const std::string temp = dir / "temp";
    ScopedEnv temp_env("TEMP", temp);
    make_dir(temp);
    make_file(temp + "/a.txt", 3);
    make_file(temp + "/read-only.txt", 2);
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

// The system's listings, with a hook that runs right before each sub-folder
// is opened.
class HookedSystemSource : public platform::ListingSource {
  public:
    std::expected<platform::Metadata, std::string> root_metadata(std::string_view path) override {
        return system_.root_metadata(path);
    }
    std::expected<std::unique_ptr<platform::Listing>, std::string> open(
        std::string_view path) override {
        return system_.open(path);
    }
    std::expected<std::unique_ptr<platform::Listing>, std::string> open_child(
        platform::Listing& parent, std::string_view name) final {
        before_open_child(name);
        return system_.open_child(parent, name);
    }

  protected:
    virtual void before_open_child(std::string_view name) = 0;

  private:
    platform::SystemListingSource system_;
};

// Swaps one sub-folder for a link to another folder right before the walk
// opens it, on the real file system.
class SwappingSource final : public HookedSystemSource {
  public:
    SwappingSource(std::string folder, std::string moved_to, std::string link_target)
        : folder_(std::move(folder)),
          moved_to_(std::move(moved_to)),
          link_target_(std::move(link_target)) {}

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

TEST_F(CleanOperation, AFolderSwappedForALinkOnTheRealFileSystemLeavesEverythingBehindIt) {
    for (const WalkCase& w : kWalks) {
        const std::string root = dir / (std::string("root-") + w.name);
        make_dir(root);
        make_dir(root + "/victim");
        make_file(root + "/victim/own.log", 1);
        SwappingSource source(root + "/victim", dir / (std::string("moved-") + w.name),
                              dir / "outside/dir");
        make_link(dir / "outside/kept.tmp", dir / "outside/dir/kept.log");
        CleanCounters counters;
        w.walk(source, root, counters);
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
    std::size_t most = 0;

  private:
    void before_open_child(std::string_view) override {
        most = std::max(most, testing::listing_order("/proc/self/fd").size());
    }
};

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
    ASSERT_EQ(scan.count, 1u);
    EXPECT_EQ(scan.files[0].path.text().size(), temp.size() + 10'000 * 2 + 9);
    CleanCounters counters;
    DescriptorWatch watch;
    commands::cleaner::clean_directory(watch, temp, counters);
    // 32 listings, one regained folder, the watch's own listing and slack.
    EXPECT_LE(watch.most, descriptors_before + 32 + 4);
    EXPECT_EQ(counters.files, 1u);
    EXPECT_EQ(counters.bytes, 3u);
    EXPECT_TRUE(testing::listing_order(temp).empty());
    EXPECT_EQ(testing::listing_order("/proc/self/fd").size(), descriptors_before);
}

#endif  // POSIX only

}  // namespace
}  // namespace vantrel
