/*
 * Drives the analyzer's commands through the real dispatcher against temporary folders and checks
 * their answers, console lines and progress events. Most tests use the ProfileFolder fixture,
 * which points HOME at a fresh folder so that the disk report and the large-file search walk only
 * what the test builds. The deletion tests use DeleteFiles, which captures standard error. Tests
 * that depend on walk order read the listing order back with listing_order instead of assuming
 * one, so ties and limits are checked against the order the walk actually sees. One test calls
 * find_large_files_in directly on a fake listing so it can count which folders get opened.
 */
#include "commands/analyzer/analyzer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "disk_fixture.hpp"
#include "fake_listing.hpp"
#include "json_keys.hpp"
#include "recording_window.hpp"

namespace vantrel {
namespace {

using shell::Json;
using testing::invoke;
using testing::make_dir;
using testing::make_file;
using testing::make_link;
using testing::RecordingWindow;

// A file of exactly 100,000,000 bytes is not counted (see "exact" and "f2" below), so the size
// must be strictly above that to count as large.
constexpr std::uint64_t kOver = 100'000'001;  // the smallest large file

using testing::findmnt_target;

using testing::keys_of;

// Members are built in declaration order, and that order is needed: home is built from dir, and
// home_env from home. On teardown HOME is restored before the temporary folder is removed.
class ProfileFolder : public ::testing::Test {
  protected:
    // HOME is set before the folder exists, and the folder is then created, so every test starts
    // from an empty profile folder.
    ProfileFolder() : home(dir / "home"), home_env("HOME", home) { make_dir(home); }

    // Joins with a plain "/", so at("a/b") is home + "/a/b" and matches the text the analyzer
    // reports.
    std::string at(const std::string& relative) const { return home + "/" + relative; }

    testing::TempDir dir;
    std::string home;
    testing::ScopedEnv home_env;
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
};

// --- analyze_disk_cmd -------------------------------------------------------

TEST_F(ProfileFolder, AnalyzeDiskCountsLargeFilesFourLevelsDownAndPrintsItsThreeLines) {
    // Four of these count: over, .hidden_big, a/b/c/at4 and bad\xff/big. exact is not above the
    // threshold, at5 is too deep, and both links and the pipe are skipped. That gives 4 * kOver +
    // 1 + 2 + 3 bytes.
    make_file(at("over"), kOver);
    make_file(at("exact"), 100'000'000);
    make_file(at(".hidden_big"), kOver + 1);
    make_dir(at("a"));
    make_dir(at("a/b"));
    make_dir(at("a/b/c"));
    make_file(at("a/b/c/at4"), kOver + 2);  // four levels below the profile folder
    make_dir(at("a/b/c/d"));
    make_file(at("a/b/c/d/at5"), 500'000'000);  // five levels: never seen
    // A folder name that is not valid UTF-8 is still entered, and its file is counted.
    make_dir(at("bad\xff"));
    make_file(at("bad\xff/big"), kOver + 3);
    make_link(at("over"), at("link_to_big"));
    make_dir(dir / "outside");
    make_file(dir / "outside/behind_link", 700'000'000);
    make_link(dir / "outside", at("folder_link"));
    testing::make_fifo(at("pipe"));

    // Standard output is captured across the call, and it is read only after the reply, so all
    // three console lines are present.
    testing::CapturedFd out(1);
    auto reply = invoke(window, "analyze_disk_cmd");
    const auto lines = out.lines();

    ASSERT_TRUE(reply.success) << reply.value;
    const Json& stats = reply.value;
    // The key order is checked as well, because the answer is an ordered JSON object.
    EXPECT_EQ(keys_of(stats),
              (std::vector<std::string>{"total_size", "used_size", "free_size", "percentage_used",
                                        "large_files_count", "large_files_size"}));
    EXPECT_EQ(stats["large_files_count"], 4);
    EXPECT_EQ(stats["large_files_size"], 4 * kOver + 1 + 2 + 3);

    // The volume figures are compared with statvfs on the profile folder: the total is f_blocks *
    // f_frsize, and used is derived as total minus free.
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(home.c_str(), &volume), 0);
    const auto total = stats["total_size"].get<std::uint64_t>();
    const auto used = stats["used_size"].get<std::uint64_t>();
    const auto free = stats["free_size"].get<std::uint64_t>();
    EXPECT_EQ(total, static_cast<std::uint64_t>(volume.f_blocks) * volume.f_frsize);
    EXPECT_EQ(used, total - free);
    EXPECT_DOUBLE_EQ(stats["percentage_used"].get<double>(),
                     static_cast<double>(used) / static_cast<double>(total) * 100.0);

    // The first line names the mount point. When findmnt cannot resolve it, only the line count
    // and the other two lines are checked.
    const auto mount = findmnt_target(home);
    ASSERT_EQ(lines.size(), 3u);
    if (mount) {
        EXPECT_EQ(lines[0], "📊 Getting disk info for: " + *mount);
    }
    EXPECT_EQ(lines[1], "✓ Disk info retrieved: total=" + std::to_string(total) +
                            ", used=" + std::to_string(used) + ", free=" + std::to_string(free));
    EXPECT_EQ(lines[2], "✓ Disk info: total=" + std::to_string(total) +
                            " bytes, free=" + std::to_string(free) + " bytes");
    // The disk report sends no progress events.
    EXPECT_TRUE(window->events().empty());
}

TEST_F(ProfileFolder, AnalyzeDiskOfAProfileThatCannotBeListedStillReportsTheVolume) {
    // An unlistable profile gives zero large files, but the volume figures and all three console
    // lines still appear.
    testing::ScopedEnv missing("HOME", dir / "missing");
    testing::CapturedFd out(1);
    auto reply = invoke(window, "analyze_disk_cmd");
    const auto lines = out.lines();
    ASSERT_TRUE(reply.success) << reply.value;
    EXPECT_EQ(reply.value["large_files_count"], 0);
    EXPECT_EQ(reply.value["large_files_size"], 0);
    EXPECT_GT(reply.value["total_size"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(lines.size(), 3u);
}

// With a total of 0, the percentage must stay a float 0.0 rather than come from 0/0. The mount
// line here names /proc.
TEST_F(ProfileFolder, AnalyzeDiskOfAVolumeWithZeroTotalGivesZeroPercentAsANumber) {
    // procfs reports no blocks at all.
    testing::ScopedEnv proc("HOME", std::string("/proc/self/fdinfo"));
    testing::CapturedFd out(1);
    auto reply = invoke(window, "analyze_disk_cmd");
    const auto lines = out.lines();
    ASSERT_TRUE(reply.success) << reply.value;
    EXPECT_EQ(reply.value["total_size"], 0);
    EXPECT_EQ(reply.value["used_size"], 0);
    ASSERT_TRUE(reply.value["percentage_used"].is_number_float());
    EXPECT_EQ(reply.value["percentage_used"].get<double>(), 0.0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "📊 Getting disk info for: /proc");
}

// --- find_large_files_cmd / find_large_files_with_progress_cmd ---------------

TEST_F(ProfileFolder, LargeFileSearchListsFilesAboveTheThresholdLargestFirstTiesInWalkOrder) {
    // Expected order: f3 (300M), dir\xff/big\xfe (250M), at4 (200M), then f1 and f4 (kOver each)
    // in walk order. f2, at5, link and folder_link are left out.
    make_file(at("f1"), kOver);
    make_file(at("f2"), 100'000'000);
    make_file(at("f3"), 300'000'000);
    make_file(at("f4"), kOver);
    // The nanosecond part shows as ".250" only when it is nonzero. f1 has none, so its time has no
    // fraction. The negative time -31,536,000 for f4 prints as 1969-01-01.
    testing::set_mtime(at("f1"), 1'709'294'400, 0);            // 2024-03-01T12:00:00Z
    testing::set_mtime(at("f3"), 1'709'294'400, 250'000'000);  // a quarter second later
    testing::set_mtime(at("f4"), -86'400 * 365, 0);            // before 1970
    make_dir(at("dir\xff"));
    make_file(at("dir\xff/big\xfe"), 250'000'000);
    make_dir(at("a"));
    make_dir(at("a/b"));
    make_dir(at("a/b/c"));
    make_file(at("a/b/c/at4"), 200'000'000);
    make_dir(at("a/b/c/d"));
    make_file(at("a/b/c/d/at5"), 900'000'000);
    make_link(at("f3"), at("link"));
    make_dir(dir / "outside");
    make_file(dir / "outside/behind_link", 800'000'000);
    make_link(dir / "outside", at("folder_link"));

    // The two equal-size files must keep walk order, so the expected order comes from the real
    // listing.
    const auto order = testing::listing_order(home);
    const bool f1_first =
        std::find(order.begin(), order.end(), "f1") < std::find(order.begin(), order.end(), "f4");

    // 4294967295 is the largest 32-bit limit, which here means no limit in practice.
    auto reply = invoke(window, "find_large_files_cmd", {{"limit", 4294967295u}});
    ASSERT_TRUE(reply.success) << reply.value;
    const Json& files = reply.value;
    ASSERT_EQ(files.size(), 5u) << files.dump();
    EXPECT_EQ(keys_of(files[0]), (std::vector<std::string>{"path", "size", "size_mb", "modified"}));
    EXPECT_EQ(files[0]["path"], at("f3"));
    EXPECT_EQ(files[0]["size"], 300'000'000);
    EXPECT_EQ(files[0]["modified"], "2024-03-01T12:00:00.250Z");
    // Each invalid byte in a path is replaced by U+FFFD (EF BF BD) in the reported path.
    EXPECT_EQ(files[1]["path"], home + "/dir\xEF\xBF\xBD/big\xEF\xBF\xBD");
    EXPECT_EQ(files[2]["path"], at("a/b/c/at4"));
    EXPECT_EQ(files[3]["path"], at(f1_first ? "f1" : "f4"));
    EXPECT_EQ(files[4]["path"], at(f1_first ? "f4" : "f1"));
    for (int i : {3, 4}) {
        EXPECT_EQ(files[i]["size"], kOver);
        // 100,000,001 / 1,048,576 is about 95.3674, so size_mb is in mebibytes.
        EXPECT_NEAR(files[i]["size_mb"].get<double>(), 95.3674, 1e-4);
    }
    const Json& f1 = files[f1_first ? 3 : 4];
    const Json& f4 = files[f1_first ? 4 : 3];
    EXPECT_EQ(f1["modified"], "2024-03-01T12:00:00Z");
    EXPECT_EQ(f4["modified"], "1969-01-01T00:00:00Z");
    EXPECT_TRUE(window->events().empty());
}

// x and y are created first only to learn the walk order. They are then rewritten so that the
// later entry is the larger one.
TEST_F(ProfileFolder, LimitOneGivesTheFirstLargeFileOfTheWalkAndLimitZeroNothing) {
    make_file(at("x"));
    make_file(at("y"));
    const auto order = testing::listing_order(home);
    ASSERT_EQ(order.size(), 2u);
    make_file(at(order[0]), kOver);
    make_file(at(order[1]), 500'000'000);  // larger, but later in the walk

    // With limit 1 the answer is the first large file met in the walk, not the largest. This shows
    // that the search stops once it holds the limit.
    auto one = invoke(window, "find_large_files_cmd", {{"limit", 1u}});
    ASSERT_TRUE(one.success) << one.value;
    ASSERT_EQ(one.value.size(), 1u);
    EXPECT_EQ(one.value[0]["path"], at(order[0]));

    // Limit 0 returns an empty array and fires no event.
    auto none = invoke(window, "find_large_files_with_progress_cmd", {{"limit", 0u}});
    ASSERT_TRUE(none.success);
    EXPECT_EQ(none.value, Json::array());
    EXPECT_TRUE(window->events().empty());
}

TEST_F(ProfileFolder, ProgressEveryFiftyEntriesCountingTheProfileFolderFoldersAndLinks) {
    struct Case {
        int entries;  // readable entries, the profile folder included
        std::vector<int> events;
    };
    // Entries are the profile folder, sub, folder_link and entries - 3 files. For example, 149
    // entries give events at 50 and 100 only.
    for (const Case& c : {Case{49, {}}, Case{50, {50}}, Case{149, {50, 100}}}) {
        testing::TempDir tree;
        const std::string root = tree / "home";
        testing::ScopedEnv env("HOME", root);
        make_dir(root);
        make_dir(root + "/sub");
        // The 10 files behind the link would push the count past a threshold if the link were
        // entered.
        make_dir(tree / "elsewhere");
        for (int i = 0; i < 10; ++i) make_file(tree / ("elsewhere/" + std::to_string(i)));
        make_link(tree / "elsewhere", root + "/folder_link");  // one entry, never entered
        for (int i = 0; i < c.entries - 3; ++i) make_file(root + "/sub/" + std::to_string(i), 10);

        auto progress_window = std::make_shared<RecordingWindow>();
        auto reply =
            invoke(progress_window, "find_large_files_with_progress_cmd", {{"limit", 100u}});
        ASSERT_TRUE(reply.success);
        EXPECT_EQ(reply.value, Json::array());
        const auto events = progress_window->events();
        ASSERT_EQ(events.size(), c.events.size()) << c.entries;
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].name, "scan-progress");
            EXPECT_EQ(events[i].source_label, "main");
            // The payload is compared as text to pin both the key order and the integer form.
            EXPECT_EQ(events[i].payload.dump(),
                      "{\"filesScanned\":" + std::to_string(c.events[i]) + ",\"filesFound\":0}");
        }
    }
}

TEST_F(ProfileFolder, EntriesBelowDepthFourAreNeitherSeenNorCounted) {
    make_dir(at("a"));
    make_dir(at("a/b"));
    make_dir(at("a/b/c"));
    // The fourth-level folder itself is counted, so the total is 1 + 4 folders + 44 files.
    make_dir(at("a/b/c/d"));  // seen and counted, not entered
    for (int i = 0; i < 10; ++i) make_file(at("a/b/c/d/" + std::to_string(i)));
    for (int i = 0; i < 44; ++i) make_file(at(std::to_string(i)));
    // 1 + 4 folders + 44 files = 49 entries: no event.
    auto reply = invoke(window, "find_large_files_with_progress_cmd", {{"limit", 10u}});
    ASSERT_TRUE(reply.success);
    EXPECT_TRUE(window->events().empty());
}

TEST_F(ProfileFolder, FiftiethEntryThatIsItselfLargeIsNotYetInFilesFound) {
    // The profile folder is entry 1 and the 49 files are entries 2 to 50. The event at entry 50 is
    // sent before that entry's file is added, so it reports 48 found.
    for (int i = 0; i < 49; ++i) make_file(at("big" + std::to_string(i)), kOver + i);
    auto reply = invoke(window, "find_large_files_with_progress_cmd", {{"limit", 100u}});
    ASSERT_TRUE(reply.success);
    EXPECT_EQ(reply.value.size(), 49u);
    EXPECT_EQ(reply.value[0]["size"], kOver + 48);
    const auto events = window->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, (Json{{"filesScanned", 50}, {"filesFound", 48}}));
}

TEST_F(ProfileFolder, SearchStopsWhenItHoldsLimitFilesAndReportsOnlyEntriesUpToThere) {
    // 60 large files: with limit 10 the walk ends at the tenth; 1 + 10 entries
    // give no event, while the full walk of 61 entries gives one.
    for (int i = 0; i < 60; ++i) make_file(at("big" + std::to_string(i)), kOver);
    auto capped = invoke(window, "find_large_files_with_progress_cmd", {{"limit", 10u}});
    ASSERT_TRUE(capped.success);
    EXPECT_EQ(capped.value.size(), 10u);
    EXPECT_TRUE(window->events().empty());

    // Failed deliveries change nothing.
    window->fail_events();
    auto full = invoke(window, "find_large_files_with_progress_cmd", {{"limit", 4294967295u}});
    ASSERT_TRUE(full.success);
    EXPECT_EQ(full.value.size(), 60u);
    ASSERT_EQ(window->events().size(), 1u);
    EXPECT_EQ(window->events()[0].payload, (Json{{"filesScanned", 50}, {"filesFound", 48}}));
}

// A profile folder that is a link is entered, and the reported paths begin with the link's own
// text rather than its target.
TEST_F(ProfileFolder, AProfileFolderThatIsALinkIsFollowedAndKeepsItsText) {
    make_file(at("big"), kOver);
    const std::string link = dir / "home_link";
    make_link(home, link);
    testing::ScopedEnv env("HOME", link);
    auto reply = invoke(window, "find_large_files_cmd", {{"limit", 5u}});
    ASSERT_TRUE(reply.success);
    ASSERT_EQ(reply.value.size(), 1u);
    EXPECT_EQ(reply.value[0]["path"], link + "/big");
}

TEST_F(ProfileFolder, SearchOfAProfileThatCannotBeListedIsAnEmptyList) {
    // A profile that does not exist gives an empty array and no events, not an error.
    testing::ScopedEnv env("HOME", dir / "missing");
    auto reply = invoke(window, "find_large_files_with_progress_cmd", {{"limit", 5u}});
    ASSERT_TRUE(reply.success);
    EXPECT_EQ(reply.value, Json::array());
    EXPECT_TRUE(window->events().empty());
}

// Found records past the answer's limit end the search: it is rejected with
// the text an oversized answer gets. A limit the answer fits is none.
TEST(LargeFileSearch, RecordsPastTheAnswerLimitEndTheSearchWithTheOversizedAnswerText) {
    // There are 300 folders with one large file each, so the full answer holds 300 records and the
    // root P has 301 folders to open.
    testing::FakeNode root = testing::fake_folder("P");
    for (int i = 0; i < 300; ++i) {
        root.add(testing::fake_folder("d" + std::to_string(i),
                                      {testing::fake_file("big" + std::to_string(i), kOver + i)}));
    }
    testing::FakeListingSource source("P", root);
    // The arguments are: source, root, limit 1000, no progress callback and, where given, the
    // largest answer in bytes of JSON text.
    const auto whole = commands::analyzer::find_large_files_in(source, "P", 1'000, nullptr);
    ASSERT_TRUE(whole.has_value()) << whole.error();
    ASSERT_EQ(whole->size(), 300u);
    // The exact byte size of the full answer's JSON text. A limit of exactly this size is
    // accepted.
    const std::size_t answer_bytes = support::json_text(*whole).size();
    EXPECT_TRUE(commands::analyzer::find_large_files_in(source, "P", 1'000, nullptr, answer_bytes));
    for (const std::size_t limit : {answer_bytes - 2, answer_bytes / 4}) {
        // opened records each folder the fake source lists. It is cleared so that each rejected
        // run counts its own folders.
        source.opened.clear();
        const auto rejected =
            commands::analyzer::find_large_files_in(source, "P", 1'000, nullptr, limit);
        ASSERT_FALSE(rejected.has_value()) << limit;
        EXPECT_EQ(rejected.error(), host::answer_too_large_text(limit));
        // The walk ended there: with a quarter of the answer's room, the
        // folders of the last three quarters were never opened.
        if (limit == answer_bytes / 4) {
            // With a quarter of the room, fewer than 80 of the 301 folders are opened. This shows
            // that the walk ends when the answer first passes the limit, not after a full walk.
            EXPECT_LT(source.opened.size(), 80u);
        }
    }
}

// --- delete_files_cmd ---------------------------------------------------------

class DeleteFiles : public ::testing::Test {
  protected:
    // Standard error is captured around one delete_files_cmd call. Passing null for lines skips
    // reading it back.
    RecordingWindow::Reply run(const std::vector<std::string>& paths,
                               std::vector<std::string>* lines) {
        testing::CapturedFd err(2);
        auto reply = invoke(window, "delete_files_cmd", {{"paths", paths}});
        if (lines != nullptr) *lines = err.lines();
        return reply;
    }

    testing::TempDir dir;
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
};

// The expected error text for errno 2, in the form "<message> (os error N)".
const std::string kMissingText = "No such file or directory (os error 2)";

// Each path is tried in list order. Only successful removals count in deleted, and freed adds
// their sizes: here the 5-byte file.
TEST_F(DeleteFiles, MissingPathFolderAndFiveByteFileInListOrder) {
    make_dir(dir / "folder");
    make_file(dir / "folder/inside", 3);
    make_file(dir / "five", 5);
    std::vector<std::string> lines;
    auto reply = run({dir / "missing", dir / "folder", dir / "five"}, &lines);
    ASSERT_TRUE(reply.success);
    EXPECT_EQ(reply.value.dump(), "{\"deleted\":1,\"freed\":5}");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Erreur lors de la lecture des métadonnées de " + (dir / "missing") +
                             ": " + kMissingText,
                         "Erreur lors de la suppression de " + (dir / "folder") +
                             ": Is a directory (os error 21)",
                     }));
    EXPECT_TRUE(testing::exists_itself(dir / "folder/inside"));
    EXPECT_FALSE(testing::exists_itself(dir / "five"));
}

TEST_F(DeleteFiles, EmptyListTwoFilesDuplicatesAndReadOnlyFiles) {
    std::vector<std::string> lines;
    // An empty list answers zero for both fields and logs no line.
    auto empty = run({}, &lines);
    EXPECT_EQ(empty.value.dump(), "{\"deleted\":0,\"freed\":0}");
    EXPECT_TRUE(lines.empty());

    make_file(dir / "ten", 10);
    make_file(dir / "twenty", 20);
    auto two = run({dir / "ten", dir / "twenty"}, &lines);
    EXPECT_EQ(two.value.dump(), "{\"deleted\":2,\"freed\":30}");
    EXPECT_TRUE(lines.empty());

    make_file(dir / "twice", 7);
    // The second copy of a path fails its metadata read because the file is already gone, so it is
    // counted once and logged once.
    auto twice = run({dir / "twice", dir / "twice"}, &lines);
    EXPECT_EQ(twice.value.dump(), "{\"deleted\":1,\"freed\":7}");
    EXPECT_EQ(lines, std::vector<std::string>{"Erreur lors de la lecture des métadonnées de " +
                                              (dir / "twice") + ": " + kMissingText});

    make_file(dir / "readonly", 4);
    // Removal is allowed by the folder's permissions, so a file without write permission is still
    // deleted.
    ASSERT_EQ(::chmod((dir / "readonly").c_str(), 0444), 0);
    auto readonly = run({dir / "readonly"}, &lines);
    EXPECT_EQ(readonly.value.dump(), "{\"deleted\":1,\"freed\":4}");
}

TEST_F(DeleteFiles, LinksAreRemovedThemselvesNeverTheirTargets) {
    make_file(dir / "target", 1000);
    make_link(dir / "target", dir / "file_link");
    make_dir(dir / "folder");
    make_file(dir / "folder/keep", 1);
    make_link(dir / "folder", dir / "folder_link");
    make_link(dir / "gone", dir / "dangling");
    std::vector<std::string> lines;
    // Metadata is read through the link. file_link therefore frees its target's 1000 bytes,
    // folder_link is refused as a folder, and the dangling link fails its metadata read. Only the
    // link entry itself is ever removed.
    auto reply = run({dir / "file_link", dir / "folder_link", dir / "dangling"}, &lines);
    // The link's target size is what it freed.
    EXPECT_EQ(reply.value.dump(), "{\"deleted\":1,\"freed\":1000}");
    EXPECT_FALSE(testing::exists_itself(dir / "file_link"));
    EXPECT_TRUE(testing::exists_itself(dir / "target"));
    EXPECT_TRUE(testing::exists_itself(dir / "folder_link"));
    EXPECT_TRUE(testing::exists_itself(dir / "folder/keep"));
    EXPECT_TRUE(testing::exists_itself(dir / "dangling"));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Erreur lors de la suppression de " + (dir / "folder_link") +
                             ": Is a directory (os error 21)",
                         "Erreur lors de la lecture des métadonnées de " + (dir / "dangling") +
                             ": " + kMissingText,
                     }));
}

TEST_F(DeleteFiles, OddPathsAnswerWithoutHangingOrRemovingAnythingElse) {
    testing::make_fifo(dir / "pipe");
    make_file(dir / "a", 1);
    make_file(dir / "relative", 6);
    const std::string with_nul = (dir / "a") + std::string("\0b", 2);
    std::vector<std::string> lines;

    // A relative path resolves against the working folder, so the call runs inside dir. getcwd
    // allocates the saved path, and std::free releases it.
    char* cwd = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    // A NUL inside a path fails before any file system use. An empty path reads as missing. freed
    // is 6 + 0, from "relative" plus the empty pipe.
    auto reply = run({with_nul, "", "relative", dir / "pipe"}, &lines);
    ASSERT_EQ(::chdir(cwd), 0);
    std::free(cwd);

    // The pipe is a file entry: removed without being opened.
    EXPECT_EQ(reply.value.dump(), "{\"deleted\":2,\"freed\":6}");
    EXPECT_TRUE(testing::exists_itself(dir / "a"));
    EXPECT_FALSE(testing::exists_itself(dir / "relative"));
    EXPECT_FALSE(testing::exists_itself(dir / "pipe"));
    // The console line shows the NUL escaped, on its one line.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Erreur lors de la lecture des métadonnées de " + (dir / "a") +
                             "\\u0000b: file name contained an unexpected NUL byte",
                         "Erreur lors de la lecture des métadonnées de : " + kMissingText,
                     }));
}

TEST_F(DeleteFiles, AHundredThousandPathsAreEachTriedOnce) {
    std::vector<std::string> paths;
    paths.reserve(100'000);
    for (int i = 0; i < 1'000; ++i) {
        make_file(dir / ("f" + std::to_string(i)), 3);
        paths.push_back(dir / ("f" + std::to_string(i)));
    }
    while (paths.size() < 100'000) paths.push_back(paths[paths.size() % 1'000]);
    std::vector<std::string> lines;
    auto reply = run(paths, &lines);
    ASSERT_TRUE(reply.success);
    EXPECT_EQ(reply.value.dump(), "{\"deleted\":1000,\"freed\":3000}");
    EXPECT_EQ(lines.size(), 99'000u);
    EXPECT_EQ(testing::listing_order(dir.path()).size(), 0u);
}

}  // namespace
}  // namespace vantrel
