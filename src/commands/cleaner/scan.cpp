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

// Lists the selected file entries of a tree into a count, a byte total and a
// record list whose paths `texts` keeps, entering every sub-folder (links are
// never entered). Each path is built in one reused buffer and kept only when
// its entry is selected.
class ListingWalk final : public walk::Visitor {
  public:
    ListingWalk(platform::ListingSource& source, Selection selection, std::string_view category,
                std::uint32_t& count, std::uint64_t& size,
                support::ChunkedList<CleanableFile>& files, support::TextArena& texts)
        : selector_(selection, source),
          category_(category),
          count_(count),
          size_(size),
          files_(files),
          texts_(texts) {}

    Decision entry(const walk::Entry& entry) override {
        if (entry.info.kind == EntryKind::folder) {
            return selector_.enters(entry) ? Decision::enter : Decision::skip;
        }
        path_.clear();
        entry.append_path_text(path_);
        if (!selector_.selects(entry, path_)) return Decision::skip;
        ++count_;
        size_ += entry.info.size;
        files_.push_back({texts_.keep(path_), entry.info.size, category_, entry.info.modified});
        return Decision::skip;
    }

  private:
    Selector selector_;
    const std::string_view category_;
    std::uint32_t& count_;
    std::uint64_t& size_;
    support::ChunkedList<CleanableFile>& files_;
    support::TextArena& texts_;
    std::string path_;
};

Walked list_tree(platform::ListingSource& source, std::string_view folder, Selection selection,
                 std::string_view category, std::uint32_t& count, std::uint64_t& size,
                 support::ChunkedList<CleanableFile>& files, support::TextArena& texts) {
    ListingWalk visitor(source, selection, category, count, size, files, texts);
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
                                                                   std::string_view category) {
    FolderScan scan;
    auto walked =
        list_tree(source, folder, filter ? Selection::cleaning_filter : Selection::every_file,
                  category, scan.count, scan.size, scan.files, scan.texts);
    if (!walked) return std::unexpected(std::move(walked.error()));
    return scan;
}

Walked scan_log_files(platform::ListingSource& source, std::string_view folder,
                      std::uint32_t& count, std::uint64_t& size,
                      support::ChunkedList<CleanableFile>& files, support::TextArena& texts) {
    const CleanerCategory& logs = category(CategoryId::logs);
    return list_tree(source, folder, logs.scan_selection, logs.name, count, size, files, texts);
}

std::expected<CleanScanResults, std::string> scan_for_cleaning(const host::Window& window) {
    platform::SystemListingSource source;
    CleanScanResults results;
    for (const CleanerCategory& category : kCategories) {
        send_progress(window, {{"category", category.name}, {"status", "scanning"}});
        CleanScanResult result{std::string(category.name), 0, 0,
                               std::string(category.description), std::string(category.icon)};
        // Records go straight to the answer's list: categories come one after
        // the other, so they stay grouped in category order.
        for (const std::string& folder : category.folders()) {
            if (!source.root_metadata(folder)) continue;  // does not exist
            auto walked =
                list_tree(source, folder, category.scan_selection, category.name,
                          result.files_count, result.space_to_free, results.files, results.texts);
            if (!walked) return std::unexpected(std::move(walked.error()));
        }
        send_progress(window, {{"category", category.name},
                               {"status", "done"},
                               {"files", result.files_count},
                               {"space", result.space_to_free}});
        results.total_files += result.files_count;
        results.total_space += result.space_to_free;
        results.categories.push_back(std::move(result));
    }
    platform::print_out("\U0001F4CA Scan complete: " + std::to_string(results.total_files) +
                       " files, " + std::to_string(results.total_space) + " bytes to free");
    return results;
}

}  // namespace vantrel::commands::cleaner

void vantrel::support::JsonFormat<vantrel::platform::FileTime>::write(
    JsonOut& out, const platform::FileTime& time) {
    write_json_string(out, to_rfc3339(time.seconds, time.nanoseconds));
}
