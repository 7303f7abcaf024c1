#include "commands/junk_detector/junk_detector.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fake_listing.hpp"
#include "platform/places.hpp"
#include "recording_window.hpp"
#include "scoped_env.hpp"
#include "tree_fixture.hpp"

namespace vantrel {
namespace {

using commands::junk_detector::JunkScanResult;
using shell::Json;
using testing::fake_file;
using testing::fake_folder;
using testing::FakeListingSource;
using testing::FakeNode;
using testing::RecordingWindow;
using testing::ScopedEnv;
using testing::tree::below;

using Record = std::tuple<std::string, std::string, std::string, bool>;  // path, category, text

std::vector<Record> records(const JunkScanResult& result) {
    std::vector<Record> out;
    for (const auto& f : result.junk_files) {
        out.emplace_back(f.path.text(), f.category, f.description, f.safe_to_delete);
    }
    return out;
}

// A chain of folders "d" below a start folder, each holding one file `name`.
FakeNode chain(std::string root_name, int levels, const std::string& name) {
    FakeNode root = fake_folder(std::move(root_name), {fake_file(name, 1)});
    FakeNode* at = &root;
    for (int level = 1; level <= levels; ++level) {
        at = &at->add(fake_folder("d", {fake_file(name, 1)}));
    }
    return root;
}

TEST(JunkScan, PassFoldersAreJoinedWithASlashAndTheRootTextIsKept) {
    const auto cache = commands::junk_detector::cache_pass_folders("C:\\Users\\u\\");
    ASSERT_EQ(cache.size(), 7u);
    EXPECT_EQ(cache[0], "C:\\Users\\u\\/Library/Caches");
    EXPECT_EQ(cache[6], "C:\\Users\\u\\/AppData/Local/Microsoft/Windows/INetCache");
    EXPECT_EQ(commands::junk_detector::logs_pass_folders("/r"),
              (std::vector<std::string>{"/r/Library/Logs", "/var/log", "/r/AppData/Local/Temp"}));
}

TEST(JunkScan, PassesShareOneListSoAFileCanCountTwiceAndCategoriesAreTotalled) {
    FakeListingSource source(
        "R", fake_folder(
                 "R", {fake_file("x.LOG", 2), fake_file("Thumbs.db", 3), fake_file("THUMBS.DB", 4),
                       fake_file(".DS_Store", 5), fake_file("Desktop.ini", 6),
                       fake_file("des\xE2\x84\xAAtop.ini", 1), fake_file("plain", 7)}));
    source.add_root("R/AppData/Local/Temp",
                    fake_folder("Temp", {fake_file("x.log", 10), fake_file("Cache.dat", 11),
                                         fake_file("page.htm", 12), fake_file("A.Dmp", 13)}));
    source.add_root("R/Library/Caches", fake_folder("Caches", {fake_file("blob", 14)}));
    source.add_root("TRASH",
                    fake_folder("Trash", {fake_folder("info", {fake_file("a.trashinfo", 15)}),
                                          fake_folder("files", {fake_file("a", 16)})}));
    auto window = std::make_shared<RecordingWindow>();
    const JunkScanResult result =
        commands::junk_detector::scan_for_junk(source, window, "R", std::string("TRASH")).value();
    const std::vector<Record> expected{
        {below("R/Library/Caches", "blob"), "cache", "Browser or application cache", true},
        {below("R/AppData/Local/Temp", "Cache.dat"), "cache", "Browser or application cache", true},
        {below("R/AppData/Local/Temp", "x.log"), "logs", "System or application log file", true},
        {below("R", "x.LOG"), "temp", "Temporary file", true},
        {below("R", "Thumbs.db"), "thumbnails", "Thumbnail cache file", true},
        {below("R", "THUMBS.DB"), "thumbnails", "Thumbnail cache file", true},
        {below("R", ".DS_Store"), "thumbnails", "Thumbnail cache file", true},
        {below("R", "Desktop.ini"), "thumbnails", "Thumbnail cache file", true},
        // The Kelvin sign lower-cases to "k".
        {below("R", "des\xE2\x84\xAAtop.ini"), "thumbnails", "Thumbnail cache file", true},
        {below("TRASH", "info", "a.trashinfo"), "trash", "File in trash/recycle bin", false},
        {below("TRASH", "files", "a"), "trash", "File in trash/recycle bin", false},
    };
    EXPECT_EQ(records(result), expected);
    std::map<std::string, std::pair<std::uint32_t, std::uint64_t>> totals;
    for (const auto& c : result.categories) totals[c.name] = {c.count, c.total_size};
    const std::map<std::string, std::pair<std::uint32_t, std::uint64_t>> expected_totals{
        {"cache", {2, 25}},
        {"logs", {1, 10}},
        {"temp", {1, 2}},
        {"thumbnails", {5, 19}},
        {"trash", {2, 31}}};
    EXPECT_EQ(totals, expected_totals);
    EXPECT_EQ(result.total_junk_size, 87u);
}

TEST(JunkScan, TheWholeRootPassFindsTheTempFolderAgain) {
    // x.log in the joined temp folder: "logs" by the logs pass, "temp" by the
    // whole-root pass.
    FakeNode root = fake_folder("R");
    root.add(fake_folder("AppData",
                         {fake_folder("Local", {fake_folder("Temp", {fake_file("x.log", 9)})})}));
    FakeListingSource source("R", root);
    source.add_root("R/AppData/Local/Temp", fake_folder("Temp", {fake_file("x.log", 9)}));
    auto window = std::make_shared<RecordingWindow>();
    const auto result =
        commands::junk_detector::scan_for_junk(source, window, "R", std::nullopt).value();
    const std::vector<Record> expected{
        {below("R/AppData/Local/Temp", "x.log"), "logs", "System or application log file", true},
        {below("R", "AppData", "Local", "Temp", "x.log"), "temp", "Temporary file", true},
    };
    EXPECT_EQ(records(result), expected);
    EXPECT_EQ(result.total_junk_size, 18u);
}

TEST(JunkScan, DepthLimitsFiveAndEight) {
    struct Case {
        const char* pass;
        std::size_t expected;  // files of the folders at depth 0 to the limit
    };
    for (const Case& c : {Case{"cache", 6}, Case{"temp", 9}}) {
        auto window = std::make_shared<RecordingWindow>();
        commands::junk_detector::JunkList list;
        std::uint32_t entries = 0;
        if (std::string(c.pass) == "cache") {
            FakeListingSource source("R", chain("R", 10, "Cache.bin"));
            EXPECT_TRUE(commands::junk_detector::scan_junk_directory(source, window, "R", list,
                                                                     entries, "cache", 0));
            // Folders at depth 6 are counted as entries but not listed.
            EXPECT_EQ(entries, 6u + 6u);
        } else {
            FakeListingSource source("R", chain("R", 10, "a.tmp"));
            EXPECT_TRUE(commands::junk_detector::scan_temp_and_thumbnail_files(source, window, "R",
                                                                               list, entries, 0));
            EXPECT_EQ(entries, 9u + 9u);
        }
        EXPECT_EQ(list.size(), c.expected) << c.pass;
    }
    auto window = std::make_shared<RecordingWindow>();
    commands::junk_detector::JunkList list;
    std::uint32_t entries = 0;
    FakeListingSource source("R", chain("R", 1, "Cache.bin"));
    EXPECT_TRUE(commands::junk_detector::scan_junk_directory(source, window, "R", list, entries,
                                                             "cache", 6));
    EXPECT_EQ(entries, 0u);  // a start past the limit returns at once
}

TEST(JunkScan, ProgressEveryTwoHundredEntriesAcrossPasses) {
    FakeNode caches = fake_folder("Caches");
    for (int i = 0; i < 150; ++i) caches.add(fake_file("c", 1));
    FakeNode root = fake_folder("R");
    for (int i = 0; i < 300; ++i) root.add(fake_file("z", 1));
    FakeListingSource source("R", root);
    source.add_root("R/Library/Caches", caches);
    auto window = std::make_shared<RecordingWindow>();
    (void)commands::junk_detector::scan_for_junk(source, window, "R", std::nullopt);
    const auto events = window->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "junk-scan-progress");
    EXPECT_EQ(events[0].payload.dump(), Json({{"filesScanned", 200}, {"junkFound", 150}}).dump());
    EXPECT_EQ(events[1].payload.dump(), Json({{"filesScanned", 400}, {"junkFound", 150}}).dump());
}

TEST(JunkScan, OverTenThousandRecordsNoFolderIsListedAnyMore) {
    for (int files : {10'000, 10'001}) {
        FakeNode caches = fake_folder("Caches");
        for (int i = 0; i < files; ++i) caches.add(fake_file("c", 1));
        caches.add(fake_folder("sub", {fake_file("c", 1)}));
        FakeListingSource source("R", fake_folder("R", {fake_file("a.tmp", 1)}));
        source.add_root("R/Library/Caches", caches);
        source.add_root("R/.cache", fake_folder(".cache", {fake_file("c", 1)}));
        auto window = std::make_shared<RecordingWindow>();
        const auto result =
            commands::junk_detector::scan_for_junk(source, window, "R", std::nullopt).value();
        if (files == 10'000) {
            // The sub-folder still starts with 10,000 records; after it nothing does.
            EXPECT_EQ(result.junk_files.size(), 10'001u);
            EXPECT_EQ(result.junk_files.back().path, below("R/Library/Caches", "sub", "c"));
        } else {
            EXPECT_EQ(result.junk_files.size(), 10'001u);
            EXPECT_EQ(result.junk_files.back().path, below("R/Library/Caches", "c"));
        }
        EXPECT_EQ(window->events().back().payload["filesScanned"], 10'000) << files;
    }
}

// Records past the answer's limit are not gathered: the scan is rejected with
// the text an oversized answer gets, while the list's length in the progress
// events still counts every record found. A limit the answer fits is none.
TEST(JunkScan, RecordsPastTheAnswerLimitRejectTheScanWithTheOversizedAnswerText) {
    FakeNode caches = fake_folder("Caches");
    for (int i = 0; i < 450; ++i) caches.add(fake_file("c" + std::to_string(i), 1));
    FakeListingSource source("R", fake_folder("R"));
    source.add_root("R/Library/Caches", caches);
    auto window = std::make_shared<RecordingWindow>();
    const auto whole = commands::junk_detector::scan_for_junk(source, window, "R", std::nullopt);
    ASSERT_TRUE(whole.has_value()) << whole.error();
    ASSERT_EQ(whole->junk_files.size(), 450u);
    const std::size_t answer_bytes = support::json_text(*whole).size();
    const std::size_t files_bytes = support::json_text(whole->junk_files).size();
    EXPECT_TRUE(
        commands::junk_detector::scan_for_junk(source, window, "R", std::nullopt, answer_bytes)
            .has_value());
    for (const std::size_t limit : {files_bytes - 2, files_bytes / 3}) {
        auto small = std::make_shared<RecordingWindow>();
        const auto rejected =
            commands::junk_detector::scan_for_junk(source, small, "R", std::nullopt, limit);
        ASSERT_FALSE(rejected.has_value()) << limit;
        EXPECT_EQ(rejected.error(), host::answer_too_large_text(limit));
        const auto events = small->events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].payload.dump(),
                  Json({{"filesScanned", 400}, {"junkFound", 399}}).dump());
    }
}

TEST(JunkScan, NoDescentOnceFiftyThousandEntriesAreCountedInTheWholeScan) {
    FakeNode storage = fake_folder("LocalStorage");
    for (int i = 0; i < 49'998; ++i) storage.add(fake_file("x", 1));
    // Counted as 49,999: entered; its own folder "e" is counted as 50,000: not.
    storage.add(fake_folder("d", {fake_folder("e", {fake_file("Cache.bin", 1)})}));
    FakeListingSource source("R", fake_folder("R", {fake_folder("g", {fake_file("z.tmp", 1)}),
                                                    fake_file("top.tmp", 1)}));
    source.add_root("R/Library/Safari/LocalStorage", storage);
    auto window = std::make_shared<RecordingWindow>();
    const auto result =
        commands::junk_detector::scan_for_junk(source, window, "R", std::nullopt).value();
    const std::vector<Record> expected{{below("R", "top.tmp"), "temp", "Temporary file", true}};
    EXPECT_EQ(records(result), expected);
    EXPECT_EQ(source.opened, (std::vector<std::string>{"LocalStorage", "d", "R"}));
    EXPECT_EQ(window->events().back().payload["filesScanned"], 50'000);
}

// ---- POSIX only: the recycle bin as the user's XDG trash, symbolic links
// made with symlink(2), and the machine's /var/log.
#ifndef _WIN32

TEST(JunkScan, TheRecycleBinIsTheUsersXdgTrash) {
    ScopedEnv home("HOME", "/home/u");
    for (const char* unused : {static_cast<const char*>(nullptr), "", "relative/data"}) {
        ScopedEnv data("XDG_DATA_HOME", unused ? std::optional<std::string>(unused) : std::nullopt);
        EXPECT_EQ(platform::recycle_bin_folder(), "/home/u/.local/share/Trash");
    }
    ScopedEnv data("XDG_DATA_HOME", "/data/");
    EXPECT_EQ(platform::recycle_bin_folder(), "/data/Trash");
}

TEST(JunkScan, ThroughTheDispatcherOverARealTreeAndTrash) {
    using testing::make_dir;
    using testing::make_file;
    testing::TempDir dir;
    ScopedEnv data("XDG_DATA_HOME", dir / "data");
    make_dir(dir / "data");
    make_dir(dir / "data/Trash");
    make_dir(dir / "data/Trash/files");
    make_file(dir / "data/Trash/files/old.txt", 4);
    make_dir(dir / "root");
    make_dir(dir / "root/.cache");
    make_file(dir / "root/.cache/blob", 5);
    make_file(dir / "root/desktop.INI", 6);
    testing::make_link(dir / "data", dir / "root/link.tmp");  // a link is never tested
    auto window = std::make_shared<RecordingWindow>();
    auto reply = testing::invoke(window, "scan_for_junk_cmd", {{"rootPath", dir / "root"}});
    ASSERT_TRUE(reply.success) << reply.value;
    std::vector<std::string> keys;
    for (const auto& item : reply.value.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"total_junk_size", "junk_files", "categories"}));
    // The logs pass also walks this machine's /var/log: leave its records out.
    Json mine = Json::array();
    std::uint64_t total = 0;
    for (const Json& f : reply.value["junk_files"]) {
        total += f["size"].get<std::uint64_t>();
        if (f["path"].get<std::string>().starts_with(dir.path())) mine.push_back(f);
    }
    EXPECT_EQ(reply.value["total_junk_size"], total);
    const Json expected = Json::parse(R"([
        {"path": ")" + dir / "root/.cache/blob" +
                                      R"(", "size": 5, "category": "cache",
         "description": "Browser or application cache", "safe_to_delete": true},
        {"path": ")" + dir / "root/desktop.INI" +
                                      R"(", "size": 6, "category": "thumbnails",
         "description": "Thumbnail cache file", "safe_to_delete": true},
        {"path": ")" + dir / "data/Trash/files/old.txt" +
                                      R"(", "size": 4, "category": "trash",
         "description": "File in trash/recycle bin", "safe_to_delete": false}])");
    EXPECT_EQ(mine.dump(), expected.dump());
    EXPECT_EQ(reply.value["categories"][0].dump().find("\"name\""), 1u);
}

#endif  // POSIX only

}  // namespace
}  // namespace vantrel
