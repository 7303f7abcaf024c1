/*
 * Walks one folder tree for the advanced disk analysis, gathering file counts and bytes per
 * extension, the folders whose own files pass a size threshold, hidden-entry totals and a running
 * entry count. DiskTreeWalk keeps a stack of per-folder tallies: folder_begin pushes one, entries
 * add to the top one, and folder_end pops it and records the folder if it is large enough. Folders
 * therefore arrive in post-order. analyze_disk_advanced queries volume space first and runs the
 * walk from depth 0. It then sorts and cuts the folder list and sets each extension's share of the
 * counted bytes.
 */
#include "commands/disk_analysis/disk_analysis.hpp"

#include <algorithm>

#include "commands/analyzer/analyzer.hpp"
#include "support/unicode.hpp"
#include "walk/folder_walk.hpp"

namespace vantrel::commands::disk_analysis {
namespace {

using platform::EntryKind;
using walk::Decision;

// Visitor for walk_disk_tree; every counter it gets by reference is only added to, never reset.
class DiskTreeWalk final : public walk::Visitor {
  public:
    DiskTreeWalk(const host::Window& window, FileTypeMap& file_types,
                 std::vector<FolderStats>& folders, std::uint32_t& hidden_count,
                 std::uint64_t& hidden_size, std::uint32_t& entries, std::uint32_t root_depth)
        : window_(window),
          file_types_(file_types),
          folders_(folders),
          hidden_count_(hidden_count),
          hidden_size_(hidden_size),
          entries_(entries),
          root_depth_(root_depth) {}

    void folder_begin(const walk::Folder&) override { open_.push_back({}); }

    void folder_end(const walk::Folder& folder, bool) override {
        // Only the folder's own files count toward its bytes, since a sub-folder's tally is popped
        // on its own and never added to its parent. For example, 12,582,912 bytes of own files
        // exceeds 10,485,760 and is recorded, while a folder holding only sub-folders has 0 and is
        // not.
        const Own own = open_.back();
        open_.pop_back();
        if (own.bytes > kFolderThreshold) {
            folders_.push_back({std::string(folder.text), own.bytes, own.files, own.subfolders});
        }
    }

    Decision entry(const walk::Entry& entry) override {
        // Every entry counts, links and folders included, before its kind is looked at; progress
        // goes out at 500, 1000 and so on.
        ++entries_;
        if (entries_ % kProgressInterval == 0) {
            host::Json payload;
            payload["filesScanned"] = entries_;
            (void)host::emit_event(window_, "disk-analysis-progress", payload);
        }
        // A leading dot counts any entry as hidden, folders and links included, with whatever
        // info.size holds for it; entries inside a hidden folder count as hidden only if their own
        // names start with a dot.
        if (!entry.name.empty() && entry.name.front() == '.') {
            ++hidden_count_;
            hidden_size_ += entry.info.size;
        }
        Own& own = open_.back();
        switch (entry.info.kind) {
            case EntryKind::link:
                return Decision::skip;
            case EntryKind::folder:
                // Once the counter reaches 50,000, no further sub-folder is entered or added to
                // subfolders, though files are still tallied.
                if (entries_ >= kDescentBound) return Decision::skip;
                // Counted as entered even when its depth is past the limit and it
                // is not listed.
                ++own.subfolders;
                // This is the same bound as deepest_entered, measured from the analysis root: with
                // root_depth_ 3, an entry depth of 7 gives 10 and is entered, while 8 gives 11 and
                // is skipped.
                return root_depth_ + entry.depth <= kMaxDepth ? Decision::enter : Decision::skip;
            case EntryKind::file:
                break;
        }
        ++own.files;
        own.bytes += entry.info.size;
        // A file without an extension adds to its folder's tally but to no file type.
        if (auto extension = lower_case_extension(entry.name)) add_file_type(*extension, entry);
        return Decision::skip;
    }

  private:
    struct Own {
        std::uint64_t bytes = 0;
        std::uint32_t files = 0;
        std::uint32_t subfolders = 0;
    };

    void add_file_type(const std::string& extension, const walk::Entry& entry) {
        // try_emplace creates the map entry only for the first file of an extension, which is the
        // one time extension is filled in.
        auto [it, added] = file_types_.try_emplace(extension);
        FileTypeStats& stats = it->second;
        if (added) stats.extension = extension;
        ++stats.count;
        stats.total_size += entry.info.size;
    }

    const host::Window& window_;
    FileTypeMap& file_types_;
    std::vector<FolderStats>& folders_;
    std::uint32_t& hidden_count_;
    std::uint64_t& hidden_size_;
    std::uint32_t& entries_;
    const std::uint32_t root_depth_;
    std::vector<Own> open_;  // one per folder being listed, deepest last
};

}  // namespace

// For example, "archive.tar.GZ" gives "gz", while ".bashrc" and "README" give nothing.
std::optional<std::string> lower_case_extension(std::string_view name) {
    // A "." is never part of an invalid sequence, so splitting the bytes and
    // then converting gives the same text as converting and then splitting.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view raw = name.substr(dot + 1);
    return support::to_lower(raw);
}

std::expected<void, std::string> walk_disk_tree(
    platform::ListingSource& source, const host::Window& window, std::string_view path,
    FileTypeMap& file_types, std::vector<FolderStats>& folders, std::uint32_t& hidden_count,
    std::uint64_t& hidden_size, std::uint32_t& entries, std::uint32_t depth) {
    // A start past the limit walks nothing and succeeds, which also keeps kMaxDepth - depth below
    // from wrapping.
    if (depth > kMaxDepth) return {};
    DiskTreeWalk visitor(window, file_types, folders, hidden_count, hidden_size, entries, depth);
    walk::Options options;
    // Sub-folders are walked through their path text.
    options.folders_by_path_text = true;
    options.threads = walk::scan_threads();
    // For example, a walk started at depth 4 goes at most 6 levels below its start.
    options.deepest_entered = kMaxDepth - depth;
    return walk::walk(source, path, visitor, options);
}

std::expected<void, std::string> walk_disk_tree(const host::Window& window, std::string_view path,
                                                FileTypeMap& file_types,
                                                std::vector<FolderStats>& folders,
                                                std::uint32_t& hidden_count,
                                                std::uint64_t& hidden_size, std::uint32_t& entries,
                                                std::uint32_t depth) {
    platform::SystemListingSource source;
    return walk_disk_tree(source, window, path, file_types, folders, hidden_count, hidden_size,
                          entries, depth);
}

std::expected<DiskAnalysis, std::string> analyze_disk_advanced(const host::Window& window,
                                                               const std::string& root_path) {
    DiskAnalysis analysis;
    std::vector<FolderStats> folders;

    // The space query runs before the walk, so if it fails the analysis ends without walking.
    auto info = analyzer::get_disk_info(root_path);
    if (!info) return std::unexpected(info.error());

    std::uint32_t entries = 0;
    auto walked =
        walk_disk_tree(window, root_path, analysis.file_type_distribution, folders,
                       analysis.hidden_files_count, analysis.hidden_files_size, entries, 0);
    if (!walked) return std::unexpected(std::move(walked.error()));

    analysis.total_space = info->total;
    analysis.used_space = info->used;
    analysis.free_space = info->free;
    // No guard: a zero total gives 0/0, written as null.
    analysis.usage_percentage =
        static_cast<double>(info->used) / static_cast<double>(info->total) * 100.0;

    // Sorted by own-file bytes, largest first; the sort is stable, so folders of equal size keep
    // their post-order.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const FolderStats& a, const FolderStats& b) { return a.size > b.size; });
    if (folders.size() > kLargestFoldersCut) folders.resize(kLargestFoldersCut);
    analysis.largest_folders = std::move(folders);

    // Each share is of the bytes of files that have an extension, so across the map the shares add
    // to about 100 whatever else the tree holds; the empty check avoids the division when no file
    // had an extension.
    if (!analysis.file_type_distribution.empty()) {
        std::uint64_t sum = 0;
        for (const auto& [key, stats] : analysis.file_type_distribution) sum += stats.total_size;
        for (auto& [key, stats] : analysis.file_type_distribution) {
            stats.percentage =
                static_cast<double>(stats.total_size) / static_cast<double>(sum) * 100.0;
        }
    }
    return analysis;
}

}  // namespace vantrel::commands::disk_analysis
