#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "host/answer_limit.hpp"
#include "host/window.hpp"
#include "platform/folder_listing.hpp"
#include "support/answer_budget.hpp"
#include "support/chunked_list.hpp"
#include "support/json_writer.hpp"
#include "support/kept_paths.hpp"

// The four cleaning categories: their folders, the scan that lists their
// cleanable files, and the clean operations that delete them.
namespace vantrel::commands::cleaner {

// --- the categories' folders (folders.cpp) ----------------------------------

// The categories themselves (name, texts, folders, selection and clean
// operation) are the rows of kCategories in categories.hpp.

// Folder lists, built from the environment at each call: a variable that is
// unset or not valid Unicode gives no entry; any other value (an empty one too)
// is used unchanged, with the list's suffix joined as plain text. Nothing is
// normalised, tested or de-duplicated here.
std::vector<std::string> get_temp_dirs();           // TEMP
std::vector<std::string> get_browser_cache_dirs();  // Chrome, Firefox, Brave caches
std::vector<std::string> get_log_dirs();            // LOCALAPPDATA\Logs
std::vector<std::string> get_app_cache_dirs();      // APPDATA, LOCALAPPDATA

// --- the tests that select files (rules.cpp) --------------------------------

// The cleaning filter of the temp and app-cache categories, on a file entry's
// full path text and its name (empty when the name is not valid Unicode):
// protected paths are never selected; then a junk suffix on the unchanged name,
// or "cache", "temp" or "tmp" in the lower-cased path, selects it. A "temp"
// that starts "template" does not count, so users' document templates stay.
bool passes_cleaning_filter(std::string_view path_text, std::string_view name);

// The log-file test: the path text ends with ".log" and the name holds neither
// "system" nor "kernel" (all case-sensitive).
bool passes_log_file_test(std::string_view path_text, std::string_view name);

// --- the cleaning scan (scan.cpp) -------------------------------------------

// A scan keeps one of these per listed file, so it holds what the answer shows
// in its smallest form: the path shares its folders' text with the other
// records below them, the category is one of kCategories' names, and the
// last-write time becomes its UTC date-time text when the record is encoded.
struct CleanableFile {
    support::KeptPath path;  // kept in the scan's `paths`
    std::uint64_t size = 0;
    std::string_view category;
    platform::FileTime modified;
};
BOOST_DESCRIBE_STRUCT(CleanableFile, (), (path, size, category, modified))

struct CleanScanResult {
    std::string category;
    std::uint32_t files_count = 0;
    std::uint64_t space_to_free = 0;
    std::string description;
    std::string icon;
};
BOOST_DESCRIBE_STRUCT(CleanScanResult, (),
                      (category, files_count, space_to_free, description, icon))

struct CleanScanResults {
    std::uint32_t total_files = 0;
    std::uint64_t total_space = 0;
    std::vector<CleanScanResult> categories;
    support::ChunkedList<CleanableFile> files;
    support::PathKeeper paths;  // the records' paths
};
// The keeper only holds the paths: it is no part of the answer.
BOOST_DESCRIBE_STRUCT(CleanScanResults, (), (total_files, total_space, categories, files))

// The records of the walks below are counted as they are gathered
// (`budget`): once their answer text passes its limit, no record is kept any
// more, while the walk goes on to its end, so that the counts and sizes stay
// those of every listed file. An answer whose budget is over is rejected
// with host::answer_too_large_text.

struct FolderScan {
    std::uint32_t count = 0;
    std::uint64_t size = 0;
    support::ChunkedList<CleanableFile> files;
    support::PathKeeper paths;  // the records' paths
    support::AnswerBudget budget{host::max_answer_bytes};
};

// Lists the file entries of the tree below `folder` (all of them, or with the
// cleaning filter those it selects), in walk order, as records of `category`
// (a text that outlives the records, such as one of kCategories' names).
// The error of this and of every walk below is the walk's, when it could not
// finish (walk::walk).
using Walked = std::expected<void, std::string>;
std::expected<FolderScan, std::string> scan_directory_for_cleaning(
    platform::ListingSource& source, std::string_view folder, bool filter,
    std::string_view category, std::size_t max_answer_bytes = host::max_answer_bytes);

// Adds the files below `folder` that pass the log-file test, as "logs" records
// whose paths `paths` keeps.
Walked scan_log_files(platform::ListingSource& source, std::string_view folder,
                      std::uint32_t& count, std::uint64_t& size,
                      support::ChunkedList<CleanableFile>& files, support::PathKeeper& paths,
                      support::AnswerBudget& budget);

// `scan_for_cleaning_cmd`: the categories in table order, two
// "clean-scan-progress" events each, then the summary line. Deletes nothing.
// Rejected with host::answer_too_large_text when the records' text passes
// `max_answer_bytes` (the events and the line still tell every file), and with
// a walk's error when one could not finish.
std::expected<CleanScanResults, std::string> scan_for_cleaning(
    const host::Window& window, std::size_t max_answer_bytes = host::max_answer_bytes);

// --- the clean operations (clean.cpp) --------------------------------------

struct CleanCounters {
    std::uint32_t files = 0;
    std::uint64_t bytes = 0;
};

struct CleanResult {
    std::string id;
    std::string operation;
    std::uint32_t files_deleted = 0;
    std::uint64_t space_freed = 0;
    std::string timestamp;
    std::string status;
};
BOOST_DESCRIBE_STRUCT(CleanResult, (),
                      (id, operation, files_deleted, space_freed, timestamp, status))

// The deletion walks. Every removal is made relative to the open listing that
// yielded the entry, so a folder swapped for a link is never entered and
// nothing behind a link is touched; links are removed as themselves, links to
// folders stay, and `folder` itself is never removed.
//
// Deletes every file entry below `folder`, and each sub-folder right after its
// own walk when it has become empty. A removal that fails for lack of
// resources (a released folder that cannot be reached again) fails the walk
// too; the counters hold what went.
Walked clean_directory(platform::ListingSource& source, std::string_view folder,
                       CleanCounters& counters);
// Deletes the files below `folder` that pass the log-file test.
Walked clean_log_files_in(platform::ListingSource& source, std::string_view folder,
                          CleanCounters& counters);
// Deletes the files below `folder` that the cleaning filter selects, but for
// what KeptPlaces keeps (a database's files, our own data folder): what the
// scan lists for "cache" there.
Walked clean_filtered_files_in(platform::ListingSource& source, std::string_view folder,
                               CleanCounters& counters);

// The four commands, each its category row's clean operation with its console
// lines; the error is a walk's, and then no summary line is written.
std::expected<CleanResult, std::string> clean_temp_files();
std::expected<CleanResult, std::string> clean_browser_cache();
std::expected<CleanResult, std::string> clean_log_files();
std::expected<CleanResult, std::string> clean_app_cache();

}  // namespace vantrel::commands::cleaner

// A listing's last-write time is written as its UTC date-time text.
template <>
struct vantrel::support::JsonFormat<vantrel::platform::FileTime> {
    static void write(JsonOut& out, const platform::FileTime& time);
};
