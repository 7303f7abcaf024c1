/*
 * Walks the profile folder to a fixed depth to count or collect files above the large-file size,
 * reads the space of the volume holding it, and deletes chosen files. Both walks share
 * profile_walk_options and descend_within_profile_depth, and a visitor object accumulates results
 * as walk::walk calls its entry method for each entry. The search visitor can also stop the walk
 * when it has enough files or its answer budget is spent. After that, find_large_files_in checks
 * the budget before the walk's own error and sorts by size. Console lines report each disk-info
 * step.
 */
#include "commands/analyzer/analyzer.hpp"

#include <algorithm>

#include "platform/console.hpp"
#include "platform/fs.hpp"
#include "platform/profile.hpp"
#include "platform/remove_beneath.hpp"
#include "platform/volume.hpp"
#include "support/answer_budget.hpp"
#include "support/rfc3339.hpp"
#include "support/unicode.hpp"
#include "walk/folder_walk.hpp"

namespace vantrel::commands::analyzer {
namespace {

using platform::EntryKind;
using walk::Decision;

bool is_large_file(const walk::Entry& entry) {
    // Strictly greater: a file of exactly 100,000,000 bytes is not large, and links and folders
    // never count whatever their size.
    return entry.info.kind == EntryKind::file && entry.info.size > kLargeFileBytes;
}

// The profile walk of both commands: the root itself is the first entry (links
// followed for it), entries down to depth 4, folders at depth 4 not entered.
Decision descend_within_profile_depth(const walk::Entry& entry) {
    // Example: a folder at depth 3 is entered, so its children at depth 4 are visited, but a
    // folder at depth 4 is skipped.
    return entry.depth < kProfileWalkDepth ? Decision::enter : Decision::skip;
}

walk::Options profile_walk_options() {
    walk::Options options;
    options.root_is_entry = true;
    options.threads = walk::scan_threads();
    // Kept equal to the depth rule above: depth 3 is the deepest folder entered.
    options.deepest_entered = kProfileWalkDepth - 1;
    return options;
}

class LargeFileCounter final : public walk::Visitor {
  public:
    Decision entry(const walk::Entry& entry) override {
        if (is_large_file(entry)) {
            ++totals.count;
            totals.size += entry.info.size;
        }
        return descend_within_profile_depth(entry);
    }
    LargeFileTotals totals;
};

class LargeFileSearch final : public walk::Visitor {
  public:
    LargeFileSearch(std::uint32_t limit, const host::Window* progress, std::size_t max_answer_bytes)
        : limit_(limit), progress_(progress), budget(max_answer_bytes) {}

    Decision entry(const walk::Entry& entry) override {
        if (progress_ != nullptr) {
            ++scanned_;
            // Every entry counts, folders included: after 100 entries two events have gone out,
            // and a failed emit is ignored.
            if (scanned_ % kScanProgressInterval == 0) {
                // The entry in hand is not tested yet, so it is not in filesFound.
                host::Json payload;
                payload["filesScanned"] = scanned_;
                payload["filesFound"] = found.size();
                (void)host::emit_event(*progress_, "scan-progress", payload);
            }
        }
        if (is_large_file(entry)) {
            const auto& time = entry.info.modified;
            // size_mb divides by 1,048,576, so 150,000,000 bytes gives about 143.05.
            LargeFile file{entry.path_text(), entry.info.size,
                           static_cast<double>(entry.info.size) / 1'048'576.0,
                           support::to_rfc3339(time.seconds, time.nanoseconds)};
            // Past the answer's limit the search has no answer to give.
            if (!budget.take(file)) return Decision::stop;
            found.push_back(std::move(file));
        }
        // Checked after each entry, so the walk stops right after the limit-th file is kept; with
        // limit 0 it stops at the first entry, the root, with nothing found.
        if (found.size() >= limit_) return Decision::stop;
        return descend_within_profile_depth(entry);
    }

  private:
    const std::uint64_t limit_;
    const host::Window* progress_;
    std::uint32_t scanned_ = 0;

  public:
    std::vector<LargeFile> found;
    support::AnswerBudget budget;  // the found records' answer text
};

std::expected<std::vector<LargeFile>, std::string> search_profile(std::uint32_t limit,
                                                                  const host::Window* progress) {
    auto home = platform::profile_folder();
    if (!home) return std::unexpected(std::string(kNoHomeFolder));
    platform::SystemListingSource source;
    return find_large_files_in(source, *home, limit, progress);
}

}  // namespace

std::expected<DiskInfo, std::string> get_disk_info(std::string_view path) {
    auto space = platform::volume_space(path);
    if (!space) {
        platform::print_out("✗ Failed to get disk info for path: " + std::string(path));
        return std::unexpected(std::string(kNoDiskInfo));
    }
    DiskInfo info;
    info.total = space->total;
    info.free = space->free;
    // Clamped so a volume reporting more free than total gives 0 used rather than wrapping around.
    info.used = space->total > space->free ? space->total - space->free : 0;
    platform::print_out("✓ Disk info retrieved: total=" + std::to_string(info.total) + ", used=" +
                       std::to_string(info.used) + ", free=" + std::to_string(info.free));
    return info;
}

std::expected<LargeFileTotals, std::string> count_large_files(platform::ListingSource& source,
                                                              std::string_view root) {
    LargeFileCounter counter;
    auto walked = walk::walk(source, root, counter, profile_walk_options());
    if (!walked) return std::unexpected(std::move(walked.error()));
    return counter.totals;
}

std::expected<DiskStats, std::string> analyze_disk() {
    auto home = platform::profile_folder();
    if (!home) return std::unexpected(std::string(kNoHomeFolder));

    platform::SystemListingSource source;
    // The walk runs first; if it fails, the volume is never queried and its console lines never
    // print.
    const auto totals = count_large_files(source, *home);
    if (!totals) return std::unexpected(totals.error());

    const std::string drive = support::utf8_lossy(platform::volume_root(*home));
    platform::print_out("📊 Getting disk info for: " + drive);
    auto info = get_disk_info(drive);
    if (!info) {
        platform::print_out("✗ Failed to get disk info: " + info.error());
        // The error here is always kNoDiskInfo, so the caller sees that text with this prefix.
        return std::unexpected("Failed to get disk info: " + info.error());
    }
    platform::print_out("✓ Disk info: total=" + std::to_string(info->total) +
                       " bytes, free=" + std::to_string(info->free) + " bytes");

    DiskStats stats;
    stats.total_size = info->total;
    stats.free_size = info->free;
    stats.used_size = info->total > info->free ? info->total - info->free : 0;
    // A total of 0 gives 0.0 instead of dividing by zero; for example 250 GB used of 500 GB gives
    // 50.0.
    stats.percentage_used =
        stats.total_size == 0
            ? 0.0
            : static_cast<double>(stats.used_size) / static_cast<double>(stats.total_size) * 100.0;
    stats.large_files_count = totals->count;
    stats.large_files_size = totals->size;
    return stats;
}

std::expected<std::vector<LargeFile>, std::string> find_large_files_in(
    platform::ListingSource& source, std::string_view root, std::uint32_t limit,
    const host::Window* progress, std::size_t max_answer_bytes) {
    LargeFileSearch search(limit, progress, max_answer_bytes);
    auto walked = walk::walk(source, root, search, profile_walk_options());
    // Checked before the walk's result: a walk stopped by the budget yields the too-large text
    // even if the walk also reports an error.
    if (search.budget.over()) return std::unexpected(host::answer_too_large_text(max_answer_bytes));
    if (!walked) return std::unexpected(std::move(walked.error()));
    // Stable, so equal sizes keep walk order: sizes 200, 300, 200 become 300, then the two 200s in
    // the order found.
    std::stable_sort(search.found.begin(), search.found.end(),
                     [](const LargeFile& a, const LargeFile& b) { return a.size > b.size; });
    return std::move(search.found);
}

std::expected<std::vector<LargeFile>, std::string> find_large_files(std::uint32_t limit) {
    return search_profile(limit, nullptr);
}

std::expected<std::vector<LargeFile>, std::string> find_large_files_with_progress(
    const host::Window& window, std::uint32_t limit) {
    return search_profile(limit, &window);
}

DeleteResult delete_files(const std::vector<std::string>& paths) {
    // Links are followed only within the home folder's own text: below it, and
    // on any other path, no link or junction can take a removal elsewhere.
    const std::optional<std::string> home = platform::profile_folder();
    // Without a profile folder no home text is passed, so remove_file_beneath gets no folder
    // within which to follow links.
    const std::optional<std::string_view> home_text =
        home ? std::optional<std::string_view>(*home) : std::nullopt;
    DeleteResult result;
    for (const std::string& path : paths) {
        auto removed = platform::remove_file_beneath(path, home_text);
        if (!removed) {
            // The message names the step that failed, reading metadata or removing; the path is
            // skipped and the remaining paths are still tried.
            const bool metadata = removed.error().step == platform::RemovalStep::metadata;
            platform::print_err((metadata ? "Erreur lors de la lecture des métadonnées de "
                                         : "Erreur lors de la suppression de ") +
                               path + ": " + removed.error().text);
            continue;
        }
        ++result.deleted;
        // freed adds the byte count remove_file_beneath reports for each removed file.
        result.freed += *removed;
    }
    return result;
}

}  // namespace vantrel::commands::analyzer
