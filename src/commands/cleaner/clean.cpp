#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "commands/cleaner/categories.hpp"
#include "commands/cleaner/cleaner.hpp"
#include "commands/cleaner/selection.hpp"
#include "platform/console.hpp"
#include "platform/random.hpp"
#include "support/failure_text.hpp"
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
        if (failure_) return Decision::stop;  // a folder's removal lacked resources
        if (entry.info.kind == EntryKind::folder) {
            return selector_.enters(entry) ? Decision::enter : Decision::skip;
        }
        // Every file is taken without building its path text.
        if (!selector_.takes_every_file() && !selector_.selects(entry, entry.path_text())) {
            return Decision::skip;
        }
        // In use, access denied, already gone or a link to a folder: it stays,
        // silently.
        auto removed = entry.listing->remove_file(entry.name);
        if (removed) {
            ++counters_.files;
            counters_.bytes += entry.info.size;
        } else if (note_shortage(removed.error())) {
            return Decision::stop;
        }
        return Decision::skip;
    }

    void folder_end(const walk::Folder& folder, bool) override {
        // The walked folder itself (the root) is never removed. A sub-folder
        // that still holds an entry stays, silently.
        if (!remove_folders_ || folder.parent == nullptr) return;
        auto removed = folder.parent->remove_empty_folder(folder.name);
        if (!removed) note_shortage(removed.error());
    }

    // The walk's result, or the failure of a removal that lacked resources.
    Walked result(Walked walked) const {
        if (walked && failure_) return std::unexpected(*failure_);
        return walked;
    }

  private:
    // A folder that could not be reached again for want of descriptors or
    // memory is no file to leave silently: the clean stops and fails.
    bool note_shortage(const platform::ListingError& error) {
        if (!error.lacks_resources || failure_) return false;
        failure_ = support::out_of_resources_text(error.text);
        return true;
    }

    Selector selector_;
    const bool remove_folders_;
    CleanCounters& counters_;
    std::optional<std::string> failure_;
};

Walked delete_in_tree(platform::ListingSource& source, std::string_view folder, Selection selection,
                      bool remove_folders, CleanCounters& counters) {
    DeletionWalk visitor(source, selection, remove_folders, counters);
    return visitor.result(walk::walk(source, folder, visitor));
}

std::string new_uuid_v4() {
    std::array<std::byte, 16> random{};
    // Without the system's random source no record can be made: a broken
    // invariant of the platform, not something ordinary input leads to.
    if (!platform::random_bytes(random)) std::abort();
    return support::uuid_v4_text(random);
}

// Runs a category's clean operation on its folders, with its console lines.
std::expected<CleanResult, std::string> run(CategoryId id) {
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
        auto walked = op.deletion_walk(source, folder, counters);
        if (!walked) return std::unexpected(std::move(walked.error()));
    }
    if (!op.last_line.empty()) {
        platform::print_out(std::string(op.last_line) + ": " + std::to_string(counters.files) +
                           " files, " + std::to_string(counters.bytes) + " bytes freed");
    }
    return CleanResult{new_uuid_v4(),
                       std::string(op.name),
                       counters.files,
                       counters.bytes,
                       support::to_rfc3339(std::chrono::system_clock::now()),
                       "completed"};
}

}  // namespace

Walked clean_directory(platform::ListingSource& source, std::string_view folder,
                       CleanCounters& counters) {
    return delete_in_tree(source, folder, Selection::every_file, true, counters);
}

Walked clean_log_files_in(platform::ListingSource& source, std::string_view folder,
                          CleanCounters& counters) {
    return delete_in_tree(source, folder, Selection::log_files, false, counters);
}

Walked clean_filtered_files_in(platform::ListingSource& source, std::string_view folder,
                               CleanCounters& counters) {
    return delete_in_tree(source, folder, Selection::app_cache_filter, false, counters);
}

std::expected<CleanResult, std::string> clean_temp_files() {
    return run(CategoryId::temp);
}

std::expected<CleanResult, std::string> clean_browser_cache() {
    return run(CategoryId::browser);
}

std::expected<CleanResult, std::string> clean_log_files() {
    return run(CategoryId::logs);
}

std::expected<CleanResult, std::string> clean_app_cache() {
    return run(CategoryId::cache);
}

}  // namespace vantrel::commands::cleaner
