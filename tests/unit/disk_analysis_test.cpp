/*
 * Tests the disk analysis command in two ways. The DiskAnalysis fixture builds real trees in a
 * temporary folder, runs analyze_disk_advanced_cmd through a RecordingWindow, and captures
 * standard output so each test can check the JSON reply, the console lines and the progress events
 * together. The DiskTreeWalk tests call walk_disk_tree directly over FakeNode trees served by a
 * FakeListingSource, so that entry caps, failing opens, failing reads and start depths can be
 * forced without touching a disk. The last test pins the extension rule that both ways share.
 */
#include "commands/disk_analysis/disk_analysis.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "disk_fixture.hpp"
#include "fake_listing.hpp"
#include "recording_window.hpp"

namespace vantrel {
namespace {

using shell::Json;
using testing::fake_file;
using testing::fake_folder;
using testing::invoke;
using testing::make_dir;
using testing::make_file;
using testing::make_link;
using testing::RecordingWindow;

// 10 × 1,048,576 bytes. A folder whose own files total exactly this much is not recorded, and one
// byte more is, as OnlyFoldersWhoseOwnFilesExceedTheThresholdAreRecorded checks.
constexpr std::uint64_t kThreshold = 10'485'760;

// Uses lstat, so a link reports its own size and not its target's. It returns 0 when the entry
// cannot be read, which is why it only serves entries the test has just made.
std::uint64_t own_size(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// Each test gets a fresh temporary folder and window. `lines` is overwritten by every call to
// analyze, so it only ever holds the last run's output.
class DiskAnalysis : public ::testing::Test {
  protected:
    // Runs the command; its console lines land in `lines`.
    RecordingWindow::Reply analyze(const std::string& root) {
        // This captures descriptor 1, standard output, where this command writes. The delete tests
        // capture standard error instead.
        testing::CapturedFd out(1);
        auto reply = invoke(window, "analyze_disk_advanced_cmd", {{"rootPath", root}});
        lines = out.lines();
        return reply;
    }
    std::string at(const std::string& relative) const { return dir / relative; }

    testing::TempDir dir;
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    std::vector<std::string> lines;
};

// A root that does not exist and an empty root fail alike, with the same reply text. The console
// line ends with the root as given, so for the empty root it ends in ": ".
TEST_F(DiskAnalysis, RootTheSpaceQueryRejectsFailsWithItsTextAndSendsNothing) {
    for (const std::string& root : {at("missing"), std::string()}) {
        auto reply = analyze(root);
        EXPECT_FALSE(reply.success);
        EXPECT_EQ(reply.value, "Impossible d'obtenir les informations du disque");
        EXPECT_EQ(lines, std::vector<std::string>{"✗ Failed to get disk info for path: " + root});
    }
    EXPECT_TRUE(window->events().empty());
}

TEST_F(DiskAnalysis, EmptyRootGivesTheVolumeFiguresAndEmptyStatistics) {
    auto reply = analyze(dir.path());
    ASSERT_TRUE(reply.success) << reply.value;
    const Json& a = reply.value;
    std::vector<std::string> keys;
    for (const auto& item : a.items()) keys.push_back(item.key());
    // Pins both the set of keys and their order as the reply lists them.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "total_space", "used_space", "free_space", "usage_percentage", "partitions",
                        "file_type_distribution", "largest_folders", "duplicate_files",
                        "hidden_files_count", "hidden_files_size"}));
    const auto total = a["total_space"].get<std::uint64_t>();
    const auto used = a["used_space"].get<std::uint64_t>();
    const auto free = a["free_space"].get<std::uint64_t>();
    EXPECT_GT(total, 0u);
    // used is derived as total − free, and the percentage is recomputed the same way, so an exact
    // double match is expected.
    EXPECT_EQ(used, total - free);
    EXPECT_DOUBLE_EQ(a["usage_percentage"].get<double>(),
                     static_cast<double>(used) / static_cast<double>(total) * 100.0);
    EXPECT_EQ(a["partitions"], Json::array());
    EXPECT_EQ(a["file_type_distribution"], Json::object());
    EXPECT_EQ(a["largest_folders"], Json::array());
    EXPECT_EQ(a["duplicate_files"], Json::array());
    EXPECT_EQ(a["hidden_files_count"], 0);
    EXPECT_EQ(a["hidden_files_size"], 0);
    EXPECT_EQ(lines, std::vector<std::string>{
                         "✓ Disk info retrieved: total=" + std::to_string(total) +
                         ", used=" + std::to_string(used) + ", free=" + std::to_string(free)});
    EXPECT_TRUE(window->events().empty());
}

// "exact" sits at the threshold and is left out, while "over" sits one byte past it and is listed.
// "parent" holds only 8 MiB of its own files and is left out, because the 100 MiB file in its
// child counts only for the child. The list comes largest first.
TEST_F(DiskAnalysis, OnlyFoldersWhoseOwnFilesExceedTheThresholdAreRecorded) {
    make_dir(at("exact"));
    make_file(at("exact/f"), kThreshold);
    make_dir(at("over"));
    make_file(at("over/f"), kThreshold + 1);
    make_dir(at("parent"));
    make_file(at("parent/eight"), 8 * 1'048'576);
    make_dir(at("parent/child"));
    make_file(at("parent/child/hundred"), 100 * 1'048'576);
    auto reply = analyze(dir.path());
    ASSERT_TRUE(reply.success);
    const Json expected = Json::parse(
        R"([
        {"path": ")" +
        at("parent/child") + R"(", "size": 104857600, "file_count": 1, "subfolder_count": 0},
        {"path": ")" +
        at("over") + R"(", "size": 10485761, "file_count": 1, "subfolder_count": 0}
    ])");
    EXPECT_EQ(reply.value["largest_folders"], expected);
}

TEST_F(DiskAnalysis, FoldersAtDepthTenAreListedAndTheirSubFoldersOnlyCounted) {
    std::string path = dir.path();
    // Builds the chain d1 to d11 below the root, with a 3-byte hidden file and a 1-byte x.eN in
    // each folder. d1 to d10 are read, giving 10 hidden files and 30 bytes; d11 is counted but
    // never entered.
    for (int depth = 1; depth <= 11; ++depth) {
        path += "/d" + std::to_string(depth);
        make_dir(path);
        make_file(path + "/.h" + std::to_string(depth), 3);
        make_file(path + "/x.e" + std::to_string(depth), 1);
    }
    const std::string ten = at("d1/d2/d3/d4/d5/d6/d7/d8/d9/d10");
    make_file(ten + "/big", kThreshold + 1);
    make_file(ten + "/d11/big", kThreshold + 1);
    auto reply = analyze(dir.path());
    ASSERT_TRUE(reply.success);
    const Json& a = reply.value;
    ASSERT_EQ(a["largest_folders"].size(), 1u);
    EXPECT_EQ(a["largest_folders"][0]["path"], ten);
    EXPECT_EQ(a["largest_folders"][0]["subfolder_count"], 1);
    // d10 holds .h10, x.e10 and big, so its file count is 3. Its subfolder d11 counts as 1, even
    // though d11's own big file is never seen.
    EXPECT_EQ(a["largest_folders"][0]["file_count"], 3);
    EXPECT_EQ(a["hidden_files_count"], 10);
    EXPECT_EQ(a["hidden_files_size"], 30);
    EXPECT_TRUE(a["file_type_distribution"].contains("e10"));
    EXPECT_FALSE(a["file_type_distribution"].contains("e11"));
    // Ten keys, e1 to e10. "big" and the hidden .hN names have no extension, so they add no key.
    EXPECT_EQ(a["file_type_distribution"].size(), 10u);
}

TEST_F(DiskAnalysis, ProgressEveryFiveHundredEntriesAndNoFinalEvent) {
    struct Case {
        int entries;
        std::vector<int> events;
    };
    // The folder "sub" is itself an entry, so each case has `entries` entries in all. With 499
    // entries no event is sent. With 1001 entries events come at 500 and 1000, and none comes for
    // the final total.
    for (const Case& c : {Case{499, {}}, Case{500, {500}}, Case{1001, {500, 1000}}}) {
        testing::TempDir tree;
        make_dir(tree / "sub");
        for (int i = 0; i < c.entries - 1; ++i) make_file(tree / ("sub/" + std::to_string(i)));
        auto progress_window = std::make_shared<RecordingWindow>();
        testing::CapturedFd out(1);
        auto reply =
            invoke(progress_window, "analyze_disk_advanced_cmd", {{"rootPath", tree.path()}});
        ASSERT_TRUE(reply.success);
        const auto events = progress_window->events();
        ASSERT_EQ(events.size(), c.events.size()) << c.entries;
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].name, "disk-analysis-progress");
            EXPECT_EQ(events[i].payload, (Json{{"filesScanned", c.events[i]}}));
        }
    }
}

TEST_F(DiskAnalysis, ExtensionsHiddenNamesAndLinks) {
    make_file(at(".gitignore"), 1);
    make_file(at(".config.json"), 2);
    make_file(at("Photo.JPG"), 3);
    make_file(at("b.jpg"), 4);
    make_file(at("archive.tar.gz"), 5);
    make_file(at("noext"), 6);
    make_file(at("trailing."), 7);
    // Extensions are lower-cased as text: ÄÖ becomes äö, and İ becomes i plus a combining dot.
    make_file(at("x.\xC3\x84\xC3\x96"), 8);  // x.ÄÖ
    make_file(at("y.\xC4\xB0"), 9);          // y.İ: lower-cased to i and a combining dot
    make_file(at("bad.\xff"), 10);
    make_dir(at(".hdir"));
    make_file(at(".hdir/inner.txt"), 11);
    make_file(at(".hdir/.inner"), 12);
    make_dir(at("outside"));
    make_file(at("outside/z.zzz"), 13);
    make_dir(at("root"));
    // Everything above but "outside" moves under the analysed root.
    for (const char* name :
         {".gitignore", ".config.json", "Photo.JPG", "b.jpg", "archive.tar.gz", "noext",
          "trailing.", "x.\xC3\x84\xC3\x96", "y.\xC4\xB0", "bad.\xff", ".hdir"}) {
        // Moves everything made above into "root", leaving "outside" beside it.
        ASSERT_EQ(::rename(at(name).c_str(), at(std::string("root/") + name).c_str()), 0);
    }
    // A hidden link to a folder. It counts as a hidden entry, but it is not followed, so z.zzz in
    // "outside" adds no type.
    make_link(at("outside"), at("root/.hlink"));
    const std::string root = at("root");

    auto reply = analyze(root);
    ASSERT_TRUE(reply.success);
    const Json& types = reply.value["file_type_distribution"];
    struct Expected {
        std::string key;
        int count;
        int size;
    };
    // "noext" and ".gitignore" have no extension and add no key. "trailing." gives the empty key,
    // and the invalid byte 0xFF becomes U+FFFD.
    const std::vector<Expected> expected{
        {"json", 1, 2},
        {"jpg", 2, 7},
        {"gz", 1, 5},
        {"", 1, 7},
        {"\xC3\xA4\xC3\xB6", 1, 8},
        {"i\xCC\x87", 1, 9},
        {"\xEF\xBF\xBD", 1, 10},
        {"txt", 1, 11},
    };
    EXPECT_EQ(types.size(), expected.size()) << types.dump();
    // The percentages are shares of the bytes of typed files only, 59 bytes in all. For example,
    // jpg is 7 / 59 × 100 ≈ 11.86.
    const double sum = 2 + 7 + 5 + 7 + 8 + 9 + 10 + 11;
    for (const Expected& e : expected) {
        ASSERT_TRUE(types.contains(e.key)) << e.key;
        const Json& stats = types[e.key];
        EXPECT_EQ(stats["extension"], e.key);
        EXPECT_EQ(stats["count"], e.count) << e.key;
        EXPECT_EQ(stats["total_size"], e.size) << e.key;
        EXPECT_DOUBLE_EQ(stats["percentage"].get<double>(), e.size / sum * 100.0) << e.key;
    }
    // .gitignore, .config.json, .hdir, .hdir/.inner and the link .hlink.
    EXPECT_EQ(reply.value["hidden_files_count"], 5);
    // Counts the hidden folder and the link at their own lstat sizes, while the hidden files count
    // at their content sizes.
    EXPECT_EQ(reply.value["hidden_files_size"],
              1 + 2 + own_size(root + "/.hdir") + 12 + own_size(root + "/.hlink"));
}

// With only empty files the byte total is 0, so each percentage is null rather than a division by
// zero. In the same way, a volume of zero size gives a null usage.
TEST_F(DiskAnalysis, PercentagesOfEmptyFilesAndUsageOfAZeroVolumeAreNull) {
    make_file(at("a.txt"));
    make_file(at("b.md"));
    auto reply = analyze(dir.path());
    ASSERT_TRUE(reply.success);
    EXPECT_TRUE(reply.value["file_type_distribution"]["txt"]["percentage"].is_null());
    EXPECT_TRUE(reply.value["file_type_distribution"]["md"]["percentage"].is_null());

    auto proc = analyze("/proc/self/fdinfo");  // procfs reports no blocks
    ASSERT_TRUE(proc.success) << proc.value;
    EXPECT_EQ(proc.value["total_space"], 0);
    EXPECT_TRUE(proc.value["usage_percentage"].is_null());
}

// Folder fi holds threshold + 1 + i bytes, so the fifty kept are f59 down to f10, in that order.
TEST_F(DiskAnalysis, SixtyRecordedFoldersAreCutToTheFiftyLargest) {
    for (int i = 0; i < 60; ++i) {
        const std::string folder = at("f" + std::to_string(i));
        make_dir(folder);
        make_file(folder + "/data", kThreshold + 1 + i);
    }
    auto reply = analyze(dir.path());
    ASSERT_TRUE(reply.success);
    const Json& folders = reply.value["largest_folders"];
    ASSERT_EQ(folders.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(folders[i]["path"], at("f" + std::to_string(59 - i)));
        EXPECT_EQ(folders[i]["size"], kThreshold + 1 + (59 - i));
    }
}

// With equal sizes the order of recording is kept: a subfolder comes before its parent, and
// siblings come in the order the system lists them. listing_order reads that order so that the
// expected list can be built to match.
TEST_F(DiskAnalysis, EqualSizesKeepPostOrderSubFolderBeforeParentSiblingsInListingOrder) {
    const std::uint64_t size = kThreshold + 100;
    make_dir(at("p"));
    make_file(at("p/data"), size);
    make_dir(at("p/c"));
    make_file(at("p/c/data"), size);
    make_dir(at("q"));
    make_file(at("q/data"), size);
    const auto order = testing::listing_order(dir.path());
    const bool p_first =
        std::find(order.begin(), order.end(), "p") < std::find(order.begin(), order.end(), "q");
    std::vector<std::string> expected = p_first
                                            ? std::vector<std::string>{at("p/c"), at("p"), at("q")}
                                            : std::vector<std::string>{at("q"), at("p/c"), at("p")};
    auto reply = analyze(dir.path());
    ASSERT_TRUE(reply.success);
    std::vector<std::string> paths;
    for (const Json& folder : reply.value["largest_folders"]) paths.push_back(folder["path"]);
    EXPECT_EQ(paths, expected);
    // Whichever side p lands on, its entry is the one after p/c, and p reports one subfolder.
    EXPECT_EQ(reply.value["largest_folders"][p_first ? 1 : 2]["subfolder_count"], 1);
}

// A folder whose name is not valid text counts toward the root's subfolder_count. Neither the
// folder nor its file appears in the listed folders or in the types.
TEST_F(DiskAnalysis, FolderWithoutATextNameIsCountedAsEnteredButNotListed) {
    make_file(at("r.dat"), kThreshold + 1);
    make_dir(at("bad\xff"));
    make_file(at("bad\xff/x.bin"), kThreshold + 1);
    auto reply = analyze(dir.path());
    ASSERT_TRUE(reply.success);
    const Json& folders = reply.value["largest_folders"];
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0]["path"], dir.path());
    EXPECT_EQ(folders[0]["file_count"], 1);
    EXPECT_EQ(folders[0]["subfolder_count"], 1);
    EXPECT_FALSE(reply.value["file_type_distribution"].contains("bin"));
}

TEST_F(DiskAnalysis, RootTextIsUsedAsGivenAndOddRootsNeverHang) {
    make_dir(at("sub"));
    make_file(at("sub/big"), kThreshold + 1);
    testing::make_fifo(at("pipe"));

    auto slash = analyze(dir.path() + "/");
    ASSERT_TRUE(slash.success);
    // The trailing slash of the root is not doubled when it is joined with "sub".
    EXPECT_EQ(slash.value["largest_folders"][0]["path"], dir.path() + "/sub");

    // getcwd with a null buffer allocates the text, which std::free releases. The working folder
    // is restored before the result is checked, so a failing check cannot leave it changed.
    char* cwd = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    auto relative = analyze(".");
    ASSERT_EQ(::chdir(cwd), 0);
    std::free(cwd);
    ASSERT_TRUE(relative.success);
    EXPECT_EQ(relative.value["largest_folders"][0]["path"], "./sub");

    // A pipe or device root is no folder: the volume figures and nothing else.
    for (const std::string& root : {at("pipe"), std::string("/dev/null")}) {
        auto reply = analyze(root);
        ASSERT_TRUE(reply.success) << root;
        EXPECT_EQ(reply.value["largest_folders"], Json::array());
        EXPECT_EQ(reply.value["file_type_distribution"], Json::object());
    }

    // The space query reads the path up to its NUL; the listing refuses it.
    auto nul = analyze(at("sub") + std::string("\0zz", 3));
    ASSERT_TRUE(nul.success) << nul.value;
    EXPECT_EQ(nul.value["largest_folders"], Json::array());
}

// --- walk_disk_tree over a fake listing ---------------------------------------

struct TreeTotals {
    commands::disk_analysis::FileTypeMap types;
    std::vector<commands::disk_analysis::FolderStats> folders;
    std::uint32_t hidden_count = 0;
    std::uint64_t hidden_size = 0;
    std::uint32_t entries = 0;
};

// The source names its root "R", so recorded paths start with "R" and not with the node's own
// name. The depth defaults to 0, the root's depth.
TreeTotals walk_fake(testing::FakeNode root, const shell::Window& window, std::uint32_t depth = 0) {
    testing::FakeListingSource source("R", std::move(root));
    TreeTotals t;
    EXPECT_TRUE(commands::disk_analysis::walk_disk_tree(
        source, window, "R", t.types, t.folders, t.hidden_count, t.hidden_size, t.entries, depth));
    return t;
}

// Each file is 1,000 bytes, so R itself is recorded. With 49,998 files, d becomes entry 49,999 and
// is entered, and z.zzz is entry 50,000. With 49,999 files, d becomes entry 50,000 and is not
// entered. In both cases e, the next entry, is counted but never entered, giving 50,001 entries.
// There are 100 events, at 500, 1,000, … up to 50,000.
TEST(DiskTreeWalk, SubFolderCountedAs49999IsEnteredAndAs50000IsNot) {
    for (std::uint32_t files_before : {49'998u, 49'999u}) {
        testing::FakeNode root = fake_folder("root");
        for (std::uint32_t i = 0; i < files_before; ++i) root.add(fake_file("f.dat", 1'000));
        root.add(fake_folder("d", {fake_file("z.zzz", 1)}));
        root.add(fake_folder("e", {fake_file("e.eee", 1)}));
        auto window = std::make_shared<RecordingWindow>();
        const TreeTotals t = walk_fake(root, window);
        const bool entered = files_before == 49'998u;
        EXPECT_EQ(t.types.count("zzz"), entered ? 1u : 0u) << files_before;
        EXPECT_EQ(t.types.count("eee"), 0u);
        ASSERT_EQ(t.folders.size(), 1u);
        EXPECT_EQ(t.folders[0].path, "R");
        EXPECT_EQ(t.folders[0].file_count, files_before);
        EXPECT_EQ(t.folders[0].subfolder_count, entered ? 1u : 0u);
        EXPECT_EQ(t.entries, files_before + 2 + (entered ? 1 : 0));
        const auto events = window->events();
        ASSERT_EQ(events.size(), 100u);
        EXPECT_EQ(events.back().payload, (Json{{"filesScanned", 50'000}}));
    }
}

// "closed" fails to open, so it counts only as an entry. "broken" fails at its second read, so
// only a.aaa is seen. In "partial" the first entry gives an error, so the hidden .x.ppp counts
// toward nothing. That leaves 5 entries and no hidden file.
TEST(DiskTreeWalk, UnopenableFoldersAndFailingListingsCountOnlyWhatWasRead) {
    testing::FakeNode root = fake_folder("root");
    testing::FakeNode& closed = root.add(fake_folder("closed", {fake_file("c.ccc", 1)}));
    closed.open_fails = true;
    testing::FakeNode& broken =
        root.add(fake_folder("broken", {fake_file("a.aaa", 1), fake_file("b.bbb", 1)}));
    broken.read_fails_at = 1;
    testing::FakeNode& partial =
        root.add(fake_folder("partial", {fake_file(".x.ppp", 4), fake_file("q.qqq", 5)}));
    partial.entry_errors = {0};
    auto window = std::make_shared<RecordingWindow>();
    const TreeTotals t = walk_fake(root, window);
    EXPECT_EQ(t.entries, 5u);  // three folders, a.aaa and q.qqq
    EXPECT_EQ(t.types.count("ccc"), 0u);
    EXPECT_EQ(t.types.count("aaa"), 1u);
    EXPECT_EQ(t.types.count("bbb"), 0u);
    EXPECT_EQ(t.types.count("ppp"), 0u);
    EXPECT_EQ(t.types.count("qqq"), 1u);
    EXPECT_EQ(t.hidden_count, 0u);
}

// Depth 11 returns with nothing read. Depth 10 still reads its file and records the folder.
TEST(DiskTreeWalk, AWalkStartedPastTheDepthLimitReturnsAtOnce) {
    auto window = std::make_shared<RecordingWindow>();
    testing::FakeNode root = fake_folder("root", {fake_file("a.aaa", kThreshold + 1)});
    EXPECT_EQ(walk_fake(root, window, 11).entries, 0u);
    const TreeTotals at_ten = walk_fake(root, window, 10);
    EXPECT_EQ(at_ten.entries, 1u);
    ASSERT_EQ(at_ten.folders.size(), 1u);
}

// The extension is whatever follows the last dot. A name whose only dot leads it has no extension,
// and neither has a name with no dot. A final dot gives the empty extension. ΣΣ lowers to σς,
// using the final form of sigma at the end. An invalid byte becomes U+FFFD.
TEST(DiskTreeWalk, LowerCaseExtensionRule) {
    using commands::disk_analysis::lower_case_extension;
    EXPECT_EQ(lower_case_extension(".gitignore"), std::nullopt);
    EXPECT_EQ(lower_case_extension("noext"), std::nullopt);
    EXPECT_EQ(lower_case_extension(".config.JSON"), "json");
    EXPECT_EQ(lower_case_extension("archive.tar.GZ"), "gz");
    EXPECT_EQ(lower_case_extension("trailing."), "");
    EXPECT_EQ(lower_case_extension("..double"), "double");
    EXPECT_EQ(lower_case_extension("a.\xCE\xA3\xCE\xA3"), "\xCF\x83\xCF\x82");  // ΣΣ: final sigma
    EXPECT_EQ(lower_case_extension("a.b\xff"), "b\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vantrel
