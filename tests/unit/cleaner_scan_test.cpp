/*
 * Tests the cleaning scan: a fixture points TEMP, APPDATA and LOCALAPPDATA into a neutral folder,
 * builds files there, runs scan_for_cleaning_cmd through a recording window and checks the JSON
 * answer, the progress events and the printed summary line. Other tests call scan_for_cleaning
 * directly with answer-size limits, and drive the folder walk and the log scan over fake listing
 * sources whose opens and reads can fail. Records are compared as per-category sets, so listing
 * order counts only where a test checks it on purpose.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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

using shell::Json;
using testing::RecordingWindow;
using testing::ScopedEnv;
using testing::tree::below;
using testing::tree::make_dir;
using testing::tree::make_file;

// TEMP inside LOCALAPPDATA, as on Windows by default; the browser and log
// folders are the plain-text joins, which on POSIX are sibling folders whose
// names hold back-slashes, and on Windows folders inside APPDATA and
// LOCALAPPDATA.
class CleaningScan : public ::testing::Test {
  protected:
    std::string roaming() const { return dir / "roaming"; }
    std::string local() const { return dir / "local"; }
    std::string temp() const { return dir / "local/Temp"; }
    // A plain text join with back-slashes, so on POSIX this is a sibling of local() whose name
    // holds back-slashes, not a folder inside it.
    std::string chrome() const { return local() + "\\Google\\Chrome\\User Data\\Default\\Cache"; }
    std::string logs() const { return local() + "\\Logs"; }

    // A NeutralDir with an empty path means no folder was found whose own path the filter ignores;
    // running anyway would let the folder's path words select files on their own.
    void SetUp() override {
        if (dir.path().empty()) GTEST_SKIP() << "no folder whose path the filter ignores";
    }

    // Passes an empty argument object and dir as the working folder; each printed line lands in
    // `lines`.
    RecordingWindow::Reply scan() {
        return testing::tree::invoke_capturing_output(window, "scan_for_cleaning_cmd",
                                                      Json::object(), dir.path(), lines);
    }

    // Members are built in declaration order, so dir must come first: the ScopedEnv members below
    // read its path.
    testing::NeutralDir dir;
    ScopedEnv temp_env{"TEMP", dir / "local/Temp"};
    ScopedEnv app_data_env{"APPDATA", dir / "roaming"};
    ScopedEnv local_env{"LOCALAPPDATA", dir / "local"};
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    std::vector<std::string> lines;
};

// A path listed under two categories lands in both sets; order and repeats within one category are
// lost.
std::map<std::string, std::set<std::string>> paths_by_category(const Json& files) {
    std::map<std::string, std::set<std::string>> out;
    for (const Json& f : files) out[f["category"]].insert(f["path"].get<std::string>());
    return out;
}

TEST_F(CleaningScan, NothingAnywhereGivesEightEventsZerosAndTheSummaryLine) {
    // With TEMP unset and neither roaming nor local created, every category walks nothing.
    ScopedEnv no_temp("TEMP", std::nullopt);
    auto reply = scan();
    ASSERT_TRUE(reply.success) << reply.value;
    const Json expected = Json::parse(R"({"total_files": 0, "total_space": 0, "categories": [
        {"category": "temp", "files_count": 0, "space_to_free": 0,
         "description": "System temp directories", "icon": "🗑️"},
        {"category": "browser", "files_count": 0, "space_to_free": 0,
         "description": "Chrome, Firefox, Safari", "icon": "🌐"},
        {"category": "logs", "files_count": 0, "space_to_free": 0,
         "description": "Old system logs", "icon": "📝"},
        {"category": "cache", "files_count": 0, "space_to_free": 0,
         "description": "Application caches", "icon": "💾"}], "files": []})");
    EXPECT_EQ(reply.value.dump(), expected.dump());  // key order included
    // The icon is a pictograph plus a variation selector: 4 + 3 UTF-8 bytes.
    EXPECT_EQ(reply.value["categories"][0]["icon"].get<std::string>().size(), 7u);
    const auto events = window->events();
    // One "scanning" event and one "done" event for each of the four categories, in category
    // order.
    ASSERT_EQ(events.size(), 8u);
    const char* names[] = {"temp", "browser", "logs", "cache"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(events[2 * i].name, "clean-scan-progress");
        EXPECT_EQ(events[2 * i].payload.dump(),
                  Json({{"category", names[i]}, {"status", "scanning"}}).dump());
        EXPECT_EQ(
            events[2 * i + 1].payload.dump(),
            Json({{"category", names[i]}, {"status", "done"}, {"files", 0}, {"space", 0}}).dump());
    }
    EXPECT_EQ(lines, std::vector<std::string>{"📊 Scan complete: 0 files, 0 bytes to free"});
}

TEST_F(CleaningScan, EachCategoryListsWhatItsTestSelectsAndAFileCanCountTwice) {
    make_dir(local());
    make_dir(temp());
    make_file(below(temp(), "a.tmp"), 5);
    make_dir(below(temp(), "sub"));
    // b.txt has no junk suffix; the "Temp" folder word in its path selects it.
    make_file(below(temp(), "sub", "b.txt"), 6);  // "temp" in the path selects it
    make_dir(roaming());
    make_dir(below(roaming(), "App"));
    make_dir(below(roaming(), "App", "Cache"));
    make_file(below(roaming(), "App", "Cache", "c.bin"), 7);
    make_file(below(roaming(), "App", "letter.docx"), 8);
    make_dir(below(roaming(), "Microsoft"));
    make_dir(below(roaming(), "Microsoft", "Templates"));
    // Not selected: "temp" at the start of "Templates" does not count, while old.tmp beside it is
    // selected by its suffix.
    make_file(below(roaming(), "Microsoft", "Templates", "Normal.dotm"), 9);
    make_file(below(roaming(), "Microsoft", "Templates", "old.tmp"), 10);
    // "System" in the path is protected, so x.tmp below it is listed by no category.
    make_dir(below(roaming(), "System"));
    make_file(below(roaming(), "System", "x.tmp"), 11);
    make_dir(chrome());
    make_file(below(chrome(), "f_000001"), 12);
    make_dir(below(chrome(), "index"));
    make_file(below(chrome(), "index", "data"), 13);
    make_dir(logs());
    // Only report.log and System.log pass the log test: the ".log" suffix is case-sensitive and
    // the lower-case "system" name is refused.
    for (const char* name : {"report.log", "report.LOG", "System.log", "system.log"}) {
        make_file(below(logs(), name), 1);
    }
    // Seconds plus 250'000'000 nanoseconds, which the record shows with millisecond precision (see
    // the "modified" text checked below).
    testing::tree::set_mtime(below(temp(), "a.tmp"), 1'709'294'400, 250'000'000);

    auto reply = scan();
    ASSERT_TRUE(reply.success) << reply.value;
    const Json& r = reply.value;
    std::map<std::string, std::set<std::string>> expected{
        {"temp", {below(temp(), "a.tmp"), below(temp(), "sub", "b.txt")}},
        {"browser", {below(chrome(), "f_000001"), below(chrome(), "index", "data")}},
        {"logs", {below(logs(), "report.log"), below(logs(), "System.log")}},
        {"cache",
         {below(temp(), "a.tmp"), below(temp(), "sub", "b.txt"), below(roaming(), "App", "Cache", "c.bin"),
          below(roaming(), "Microsoft", "Templates", "old.tmp")}},
    };
#ifdef _WIN32
    // Here the joined browser and log folders lie inside APPDATA and
    // LOCALAPPDATA, so the cache walk lists what they hold too, but for the
    // protected "System"; log names that differ only by letter case name one
    // file.
    expected["cache"].insert({below(chrome(), "f_000001"), below(chrome(), "index", "data"),
                              below(logs(), "report.log")});
    // Cache is temp (5 + 6), c.bin 7, old.tmp 10, the browser files 12 + 13 and report.log 1,
    // which makes 54 over 7 files; totals are 2 + 2 + 2 + 7 = 13 files and 11 + 25 + 2 + 54 = 92
    // bytes.
    const std::uint64_t sizes[] = {5 + 6, 12 + 13, 2, 5 + 6 + 7 + 10 + 12 + 13 + 1};
    const std::uint32_t counts[] = {2, 2, 2, 7};
    const int total_files = 13;
    const std::uint64_t total_space = 11 + 25 + 2 + 54;
    const std::string summary = "📊 Scan complete: 13 files, 92 bytes to free";
#else
    // On POSIX the cache walk covers roaming and local only; temp lies in local, so a.tmp and
    // b.txt count again, while the back-slash sibling folders are not walked: 5 + 6 + 7 + 10 = 28
    // bytes over 4 files.
    const std::uint64_t sizes[] = {5 + 6, 12 + 13, 2, 5 + 6 + 7 + 10};
    const std::uint32_t counts[] = {2, 2, 2, 4};
    const int total_files = 10;
    const std::uint64_t total_space = 11 + 25 + 2 + 28;
    const std::string summary = "📊 Scan complete: 10 files, 66 bytes to free";
#endif
    EXPECT_EQ(paths_by_category(r["files"]), expected);
    // Records come grouped by category, in category order.
    std::vector<std::string> order;
    // Pushes a category only when it differs from the last one, so a category that reappeared
    // after another would show up twice and fail the check.
    for (const Json& f : r["files"]) {
        if (order.empty() || order.back() != f["category"]) order.push_back(f["category"]);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"temp", "browser", "logs", "cache"}));
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r["categories"][i]["files_count"], counts[i]);
        EXPECT_EQ(r["categories"][i]["space_to_free"], sizes[i]);
        // Each category's "done" event sits at the odd index after its "scanning" event.
        const Json done = window->events()[2 * i + 1].payload;
        EXPECT_EQ(done["files"], counts[i]);
        EXPECT_EQ(done["space"], sizes[i]);
    }
    EXPECT_EQ(r["total_files"], total_files);
    EXPECT_EQ(r["total_space"], total_space);
    EXPECT_EQ(lines, std::vector<std::string>{summary});
    // a.tmp and sub/b.txt may be listed in either order, so the temp record is picked by its path.
    const Json& first = r["files"][0]["path"] == below(temp(), "a.tmp") ? r["files"][0] : r["files"][1];
    EXPECT_EQ(first.dump(), Json({{"path", below(temp(), "a.tmp")},
                                  {"size", 5},
                                  {"category", "temp"},
                                  {"modified", "2024-03-01T12:00:00.250Z"}})
                                .dump());
}

// ---- POSIX only: symbolic links made with symlink(2), and names that are no
// UTF-8 (a Windows name is UTF-16 text).
// Records past the answer's limit are not gathered: the scan is rejected with
// the text an oversized answer gets, while its events still count every file.
// A limit the answer just fits is no rejection.
TEST_F(CleaningScan, RecordsPastTheAnswerLimitRejectTheScanWithTheOversizedAnswerText) {
    std::string folder = temp();
    make_dir(folder);
    // Forty nested levels, one 3-byte file each: 40 files and 120 bytes under temp, listed again
    // under cache for 80 records.
    for (int level = 0; level < 40; ++level) {
        make_file(folder + "/f" + std::to_string(level) + ".tmp", 3);
        folder += "/d";
        make_dir(folder);
    }
    const auto whole = commands::cleaner::scan_for_cleaning(window);
    ASSERT_TRUE(whole.has_value()) << whole.error();
    ASSERT_EQ(whole->total_files, 80u);  // under "temp" and again under "cache"
    // The size of the whole answer's JSON text; the limit equal to it must still succeed with
    // identical text.
    const std::size_t answer_bytes = support::json_text(*whole).size();
    const std::size_t files_bytes = support::json_text(whole->files).size();

    auto fitting = std::make_shared<RecordingWindow>();
    const auto fits = commands::cleaner::scan_for_cleaning(fitting, answer_bytes);
    ASSERT_TRUE(fits.has_value()) << fits.error();
    EXPECT_EQ(support::json_text(*fits), support::json_text(*whole));

    // Each limit is below the size of the file records alone, so the scan must fail.
    for (const std::size_t limit : {files_bytes - 2, files_bytes / 2, std::size_t{1}}) {
        auto small = std::make_shared<RecordingWindow>();
        const auto rejected = commands::cleaner::scan_for_cleaning(small, limit);
        ASSERT_FALSE(rejected.has_value()) << limit;
        EXPECT_EQ(rejected.error(), host::answer_too_large_text(limit));
        const auto events = small->events();
        ASSERT_EQ(events.size(), 8u);
        // The temp "done" event at index 1 and the cache one at index 7 still count every file,
        // though the records were dropped.
        EXPECT_EQ(events[1].payload["files"], 40) << limit;
        EXPECT_EQ(events[1].payload["space"], 120) << limit;
        EXPECT_EQ(events[7].payload["files"], 40) << limit;
    }
}

#ifndef _WIN32

TEST_F(CleaningScan, LinksAreListedAsFilesNeverFollowedAndOddNamesKeepTheirPlace) {
    make_dir(local());
    make_dir(temp());
    make_dir(dir / "outside");
    make_file(dir / "outside/secret.tmp", 99);
    // The link is listed as a file under temp; the walk never enters it, so secret.tmp appears
    // nowhere.
    testing::make_link(dir / "outside", temp() + "/folder_link");
    // The invalid byte comes back as U+FFFD in the listed path; the newline is kept as is.
    make_file(temp() + "/bad\xff.bin", 1);
    make_file(temp() + "/new\nline.bin", 2);
    // A list folder that is itself a link to a folder is walked.
    make_dir(dir / "real_roaming");
    make_file(dir / "real_roaming/x.cache", 3);
    // roaming() itself is a link to a folder; a list folder that is a link is walked, so x.cache
    // is found.
    testing::make_link(dir / "real_roaming", roaming());
    auto reply = scan();
    ASSERT_TRUE(reply.success);
    const auto by_category = paths_by_category(reply.value["files"]);
    EXPECT_EQ(by_category.at("temp"),
              (std::set<std::string>{temp() + "/folder_link", temp() + "/bad\xEF\xBF\xBD.bin",
                                     temp() + "/new\nline.bin"}));
    EXPECT_TRUE(by_category.at("cache").count(roaming() + "/x.cache"));
    for (const Json& f : reply.value["files"]) {
        EXPECT_EQ(f["path"].get<std::string>().find("secret"), std::string::npos);
    }
}

#endif  // POSIX only

TEST(CleaningScanWalk, DepthFirstInListingOrderAndFailuresPassOver) {
    using testing::fake_file;
    using testing::fake_folder;
    testing::FakeNode root = fake_folder("root");
    root.add(fake_file("a.tmp", 1));
    testing::FakeNode& d = root.add(fake_folder("d", {fake_file("x.tmp", 2), fake_file("y", 3)}));
    // The read of the second entry fails: the walk keeps what came before and goes on with the
    // next folder.
    d.read_fails_at = 1;  // "y" is never seen
    // The folder cannot be opened, so z.tmp is skipped and the walk passes over it.
    root.add(fake_folder("closed", {fake_file("z.tmp", 4)})).open_fails = true;
    root.add(fake_file("b.tmp", 5));
    // The link is listed and adds nothing to the size: 1 + 2 + 5 = 8 bytes over 4 records.
    root.add(testing::fake_link("l.tmp"));
    testing::FakeListingSource source("R", root);
    const auto scanned =
        commands::cleaner::scan_directory_for_cleaning(source, "R", false, "browser");
    ASSERT_TRUE(scanned);
    const auto& scan = *scanned;
    std::vector<std::string> paths;
    for (const auto& f : scan.files) paths.push_back(std::string(f.path));
    EXPECT_EQ(paths, (std::vector<std::string>{below("R", "a.tmp"), below("R", "d", "x.tmp"),
                                               below("R", "b.tmp"), below("R", "l.tmp")}));
    EXPECT_EQ(scan.count, 4u);
    EXPECT_EQ(scan.size, 8u);
    EXPECT_EQ(scan.files[1].category, "browser");

    // The counters and the list start non-empty to show that scan_log_files adds to them:
    // kernel.log is refused, so only a.log is appended, count 1 → 2 and size 10 → 13, and the
    // record at index 0 stays.
    std::uint32_t count = 1;
    std::uint64_t size = 10;
    support::ChunkedList<commands::cleaner::CleanableFile> files;
    files.push_back({});
    testing::FakeListingSource logs(
        "L", fake_folder("L", {fake_file("a.log", 3), fake_file("kernel.log", 4)}));
    support::PathKeeper kept;
    support::AnswerBudget budget(host::max_answer_bytes);
    EXPECT_TRUE(commands::cleaner::scan_log_files(logs, "L", count, size, files, kept, budget));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].path, below("L", "a.log"));
    EXPECT_EQ(files[1].category, "logs");
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(size, 13u);
}

}  // namespace
}  // namespace vantrel
