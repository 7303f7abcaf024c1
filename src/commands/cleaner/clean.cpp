#include <array>
#include <chrono>
#include <cstdlib>
#include <string>

#include "commands/cleaner/categories.hpp"
#include "commands/cleaner/cleaner.hpp"
#include "commands/cleaner/selection.hpp"
#include "platform/random.hpp"
#include "platform/console.hpp"
#include "support/rfc3339.hpp"
#include "support/unicode.hpp"
#include "support/uuid.hpp"
#include "walk/folder_walk.hpp"

namespace vantrel::commands::cleaner {
namespace {

using platform::EntryKind;
using walk::Decision;

// Deletes the selected file entries of a tree, each through the listing that
// yielded it; with `remove_folders`, each sub-folder is removed right after its
// own walk when it has become empty. The walk opens sub-folders relative to
// their parent without following links, so a folder that became a link after
// it was listed is never entered.
class DeletionWalk final : public walk::Visitor {
  public:
    DeletionWalk(platform::ListingSource& source, Selection selection, bool remove_folders,
                 CleanCounters& counters)
        : selector_(selection, source), remove_folders_(remove_folders), counters_(counters) {}

    Decision entry(const walk::Entry& entry) override {
        if (entry.info.kind == EntryKind::folder) {
            return selector_.enters(entry) ? Decision::enter : Decision::skip;
        }
        // Every file is taken without building its path text.
        if (!selector_.takes_every_file() && !selector_.selects(entry, entry.path_text())) {
            return Decision::skip;
        }
        // In use, access denied, already gone or a link to a folder: it stays,
        // silently.
        if (entry.listing->remove_file(entry.name)) {
            ++counters_.files;
            counters_.bytes += entry.info.size;
        }
        return Decision::skip;
    }

    void folder_end(const walk::Folder& folder, bool) override {
        // The walked folder itself (the root) is never removed. A sub-folder
        // that still holds an entry stays, silently.
        if (!remove_folders_ || folder.parent == nullptr) return;
        (void)folder.parent->remove_empty_folder(folder.name);
    }

  private:
    Selector selector_;
    const bool remove_folders_;
    CleanCounters& counters_;
};

void delete_in_tree(platform::ListingSource& source, std::string_view folder, Selection selection,
                    bool remove_folders, CleanCounters& counters) {
    DeletionWalk visitor(source, selection, remove_folders, counters);
    walk::walk(source, folder, visitor);
}

std::string new_uuid_v4() {
    std::array<std::byte, 16> random{};
    // Without the system's random source no record can be made: a broken
    // invariant of the platform, not something ordinary input leads to.
    if (!platform::random_bytes(random)) std::abort();
    return support::uuid_v4_text(random);
}

// Runs a category's clean operation on its folders, with its console lines.
CleanResult run(CategoryId id) {
    const CleanerCategory& row = category(id);
    const CleanOperation& op = row.clean;
    platform::SystemListingSource source;
    CleanCounters counters;
    const std::vector<std::string> folders = row.folders();
    platform::print_out(std::string(op.first_line) + " from " + std::to_string(folders.size()) +
                       " directories" + (op.recursive_mark ? " (RECURSIVE)" : ""));
    for (const std::string& folder : folders) {
        const std::string line = "  Cleaning: " + support::utf8_lossy(folder);
        if (op.line_for_missing) platform::print_out(line);
        if (!source.root_metadata(folder)) continue;  // does not exist
        if (!op.line_for_missing) platform::print_out(line);
        op.deletion_walk(source, folder, counters);
    }
    if (!op.last_line.empty()) {
        platform::print_out(std::string(op.last_line) + ": " + std::to_string(counters.files) +
                           " files, " + std::to_string(counters.bytes) + " bytes freed");
    }
    return {new_uuid_v4(),
            std::string(op.name),
            counters.files,
            counters.bytes,
            support::to_rfc3339(std::chrono::system_clock::now()),
            "completed"};
}

}  // namespace

void clean_directory(platform::ListingSource& source, std::string_view folder,
                     CleanCounters& counters) {
    delete_in_tree(source, folder, Selection::every_file, true, counters);
}

void clean_log_files_in(platform::ListingSource& source, std::string_view folder,
                        CleanCounters& counters) {
    delete_in_tree(source, folder, Selection::log_files, false, counters);
}

void clean_filtered_files_in(platform::ListingSource& source, std::string_view folder,
                             CleanCounters& counters) {
    delete_in_tree(source, folder, Selection::app_cache_filter, false, counters);
}

CleanResult clean_temp_files() { return run(CategoryId::temp); }

CleanResult clean_browser_cache() { return run(CategoryId::browser); }

CleanResult clean_log_files() { return run(CategoryId::logs); }

CleanResult clean_app_cache() { return run(CategoryId::cache); }

}  // namespace vantrel::commands::cleaner
