#pragma once

#include <boost/describe/class.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/answer_limit.hpp"
#include "host/window.hpp"
#include "platform/folder_listing.hpp"
#include "support/answer_budget.hpp"
#include "support/chunked_list.hpp"
#include "support/kept_paths.hpp"

// The junk scan of one folder tree and its surroundings: cache, log, temporary
// and thumbnail files and the recycle bin's content. It lists; it deletes
// nothing and prints nothing.
namespace vantrel::commands::junk_detector {

// scan_junk_directory lists a folder only at this depth or less (a pass's start
// folder is depth 0).
inline constexpr std::uint32_t kJunkDepthLimit = 5;
// The same for scan_temp_and_thumbnail_files.
inline constexpr std::uint32_t kTempDepthLimit = 8;
// A folder is listed only while the list holds at most this many records.
inline constexpr std::size_t kListLimit = 10'000;
// "junk-scan-progress" whenever the entry counter reaches a multiple of this.
inline constexpr std::uint32_t kProgressInterval = 200;
// A sub-folder is entered only while the counter, with its own entry counted,
// is below this.
inline constexpr std::uint32_t kDescentBound = 50'000;

struct JunkFile {
    support::KeptPath path;  // kept in the list's `paths`
    std::uint64_t size = 0;
    std::string_view category;     // one of the category table's names
    std::string_view description;  // one of the category table's fixed texts
    bool safe_to_delete = false;
};
BOOST_DESCRIBE_STRUCT(JunkFile, (), (path, size, category, description, safe_to_delete))

struct JunkCategory {
    std::string name;
    std::uint32_t count = 0;
    std::uint64_t total_size = 0;
};
BOOST_DESCRIBE_STRUCT(JunkCategory, (), (name, count, total_size))

struct JunkScanResult {
    std::uint64_t total_junk_size = 0;
    support::ChunkedList<JunkFile> junk_files;
    std::vector<JunkCategory> categories;  // in the order of the map that gathered them
    support::PathKeeper paths;             // the records' paths, no part of the answer
};
BOOST_DESCRIBE_STRUCT(JunkScanResult, (), (total_junk_size, junk_files, categories))

// The junk-file list of one scan, which every pass adds to. Its size counts
// every record found (the list limit and the progress events read it); the
// records are kept while their answer text stays within the budget's limit,
// and past it none is kept any more, so a tree that plants millions of junk
// files costs no more than the answer that would carry them. Such a scan is
// rejected with host::answer_too_large_text.
struct JunkList {
    support::ChunkedList<JunkFile> records;
    support::PathKeeper paths;
    support::AnswerBudget budget{host::max_answer_bytes};
    std::size_t found = 0;

    std::size_t size() const { return found; }
};

// Lists the folder `path` at `depth` and the folders below it (to depth 5),
// recording the files that `category` selects ("cache", "logs", "temp",
// "trash"; other texts select nothing) and counting every entry in `entries`,
// with "junk-scan-progress" to `window` every 200. The error is the walk's,
// when it could not finish (walk::walk).
using Walked = std::expected<void, std::string>;
Walked scan_junk_directory(platform::ListingSource& source, const host::Window& window,
                           std::string_view path, JunkList& junk_files, std::uint32_t& entries,
                           std::string_view category, std::uint32_t depth);

// The same walk to depth 8, recording temporary files by their extension and
// thumbnail databases by their name in any letter case.
Walked scan_temp_and_thumbnail_files(platform::ListingSource& source, const host::Window& window,
                                     std::string_view path, JunkList& junk_files,
                                     std::uint32_t& entries, std::uint32_t depth);

// The start folders of the cache and logs passes: each sub-folder joined to
// `root_path` with "/", one that begins with "/" used unchanged.
std::vector<std::string> cache_pass_folders(std::string_view root_path);
std::vector<std::string> logs_pass_folders(std::string_view root_path);

// The four passes (cache, logs, whole root, trash) over one shared list and
// counter, then the totals. `recycle_bin` is the trash pass's folder (none:
// the pass lists nothing). Rejected with host::answer_too_large_text when the
// records' text passes `max_answer_bytes`; otherwise the error is a walk's.
std::expected<JunkScanResult, std::string> scan_for_junk(
    platform::ListingSource& source, const host::Window& window, std::string_view root_path,
    const std::optional<std::string>& recycle_bin,
    std::size_t max_answer_bytes = host::max_answer_bytes);

// `scan_for_junk_cmd`, over the system's listings and its recycle bin.
std::expected<JunkScanResult, std::string> scan_for_junk(const host::Window& window,
                                                         const std::string& root_path);

}  // namespace vantrel::commands::junk_detector
