/*
 * Scans folder trees for the files that a cleaning rule selects, and gathers a count, a byte total
 * and size-limited records for each. Every public function runs list_tree, which drives a
 * ListingWalk through walk::walk. The Selector decides which folders are entered; each file entry
 * it selects is counted, and its record is kept only while the shared AnswerBudget has room.
 * scan_for_cleaning goes through every category's folders in category order with one budget and
 * sends progress events for each category. It prints the totals, then turns an overrun into an
 * error.
 */
#include <algorithm>
#include <string>

#include "commands/cleaner/categories.hpp"
#include "commands/cleaner/cleaner.hpp"
#include "commands/cleaner/selection.hpp"
#include "platform/console.hpp"
#include "support/rfc3339.hpp"
#include "walk/folder_walk.hpp"

namespace vantrel::commands::cleaner {
namespace {

using platform::EntryKind;
using walk::Decision;

// Where a walk's records go: their list, the keeper of their paths and the
// count of their answer text.
struct Gathering {
    support::ChunkedList<CleanableFile>& files;
    support::PathKeeper& paths;
    support::AnswerBudget& budget;
};

// Lists the selected file entries of a tree into a count, a byte total and a
// record list, entering every sub-folder (links are never entered). Each path
// is built in one reused buffer; a selected one is kept as what it adds to its
// folder's kept text, while the records' answer text stays within its limit.
class ListingWalk final : public walk::Visitor {
  public:
    // count and size are only ever added to, never reset, so several walks can sum into the same
    // totals, as scan_for_cleaning does for a category's folders.
    ListingWalk(platform::ListingSource& source, Selection selection, std::string_view category,
                std::uint32_t& count, std::uint64_t& size, Gathering gathering)
        : selector_(selection, source),
          category_(category),
          count_(count),
          size_(size),
          gathering_(gathering) {}

    // Hands the keeper each folder's text at its depth; keep later receives that same depth and
    // text along with the folder's file entries.
    void folder_begin(const walk::Folder& folder) override {
        gathering_.paths.begin_folder(folder.depth, folder.text);
    }

    // Folders are entered or skipped by the Selector alone; every file entry returns skip, since
    // only folders can be entered.
    Decision entry(const walk::Entry& entry) override {
        if (entry.info.kind == EntryKind::folder) {
            return selector_.enters(entry) ? Decision::enter : Decision::skip;
        }
        // path_ is cleared and refilled for each file entry, so one buffer serves the whole walk.
        path_.clear();
        entry.append_path_text(path_);
        if (!selector_.selects(entry, path_)) return Decision::skip;
        // Count and size grow before the budget check, so the totals include selected files whose
        // records no longer fit.
        ++count_;
        size_ += entry.info.size;
        if (gathering_.budget.over()) return Decision::skip;
        const std::string_view folder = entry.folder.text;
        // rest is the path past its folder's text, so a folder text of 4 bytes leaves the path
        // from its fifth byte on; the min keeps substr in range if the path were shorter than the
        // folder text.
        const std::string_view rest =
            std::string_view(path_).substr(std::min(folder.size(), path_.size()));
        CleanableFile record{gathering_.paths.keep(entry.folder.depth, folder, rest),
                             entry.info.size, category_, entry.info.modified};
        // A record that take refuses is dropped, while the count and size above still include it.
        if (gathering_.budget.take(record)) gathering_.files.push_back(record);
        return Decision::skip;
    }

  private:
    Selector selector_;
    const std::string_view category_;
    std::uint32_t& count_;
    std::uint64_t& size_;
    Gathering gathering_;
    std::string path_;
};

Walked list_tree(platform::ListingSource& source, std::string_view folder, Selection selection,
                 std::string_view category, std::uint32_t& count, std::uint64_t& size,
                 Gathering gathering) {
    ListingWalk visitor(source, selection, category, count, size, gathering);
    // Read only: it lists ahead. The clean operations walk on one thread.
    walk::Options options;
    options.threads = walk::scan_threads();
    return walk::walk(source, folder, visitor, options);
}

void send_progress(const host::Window& window, host::Json payload) {
    (void)host::emit_event(window, "clean-scan-progress", payload);
}

}  // namespace

std::expected<FolderScan, std::string> scan_directory_for_cleaning(platform::ListingSource& source,
                                                                   std::string_view folder,
                                                                   bool filter,
                                                                   std::string_view category,
                                                                   std::size_t max_answer_bytes) {
    // The budget lives in the returned scan beside the records it limited; unlike
    // scan_for_cleaning, this function does not turn an overrun into an error.
    FolderScan scan;
    scan.budget = support::AnswerBudget(max_answer_bytes);
    auto walked =
        list_tree(source, folder, filter ? Selection::cleaning_filter : Selection::every_file,
                  category, scan.count, scan.size, {scan.files, scan.paths, scan.budget});
    // A failed walk returns its error and drops whatever was gathered.
    if (!walked) return std::unexpected(std::move(walked.error()));
    return scan;
}

Walked scan_log_files(platform::ListingSource& source, std::string_view folder,
                      std::uint32_t& count, std::uint64_t& size,
                      support::ChunkedList<CleanableFile>& files, support::PathKeeper& paths,
                      support::AnswerBudget& budget) {
    // The log walk takes the logs category's selection and name, so its records carry the same
    // category text as in the full scan.
    const CleanerCategory& logs = category(CategoryId::logs);
    return list_tree(source, folder, logs.scan_selection, logs.name, count, size,
                     {files, paths, budget});
}

std::expected<CleanScanResults, std::string> scan_for_cleaning(const host::Window& window,
                                                               std::size_t max_answer_bytes) {
    platform::SystemListingSource source;
    CleanScanResults results;
    // One budget spans every category, so a large early category can leave no room for the records
    // of later ones.
    support::AnswerBudget budget(max_answer_bytes);
    for (const CleanerCategory& category : kCategories) {
        send_progress(window, {{"category", category.name}, {"status", "scanning"}});
        CleanScanResult result{std::string(category.name), 0, 0, std::string(category.description),
                               std::string(category.icon)};
        // Records go straight to the answer's list: categories come one after
        // the other, so they stay grouped in category order.
        for (const std::string& folder : category.folders()) {
            // A folder whose root metadata cannot be read is passed over without error; the
            // category's counts then come only from its other folders.
            if (!source.root_metadata(folder)) continue;  // does not exist
            auto walked = list_tree(source, folder, category.scan_selection, category.name,
                                    result.files_count, result.space_to_free,
                                    {results.files, results.paths, budget});
            // The first walk that fails ends the whole scan, and the categories already done are
            // discarded.
            if (!walked) return std::unexpected(std::move(walked.error()));
        }
        send_progress(window, {{"category", category.name},
                               {"status", "done"},
                               {"files", result.files_count},
                               {"space", result.space_to_free}});
        // The totals add each category's count and bytes, including files whose records did not
        // fit.
        results.total_files += result.files_count;
        results.total_space += result.space_to_free;
        results.categories.push_back(std::move(result));
    }
    platform::print_out("\U0001F4CA Scan complete: " + std::to_string(results.total_files) +
                        " files, " + std::to_string(results.total_space) + " bytes to free");
    // The totals are printed even when the answer then fails for being too large.
    if (budget.over()) return std::unexpected(host::answer_too_large_text(max_answer_bytes));
    return results;
}

}  // namespace vantrel::commands::cleaner

// A FileTime is written as one JSON string in RFC 3339 form, built from its seconds and
// nanoseconds.
void vantrel::support::JsonFormat<vantrel::platform::FileTime>::write(
    JsonOut& out, const platform::FileTime& time) {
    write_json_string(out, to_rfc3339(time.seconds, time.nanoseconds));
}
