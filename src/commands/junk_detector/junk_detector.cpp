/*
 * Scans fixed cache and log folders below a root, then the root itself and an optional recycle
 * bin, for junk files, and totals them by category. Each walk drives a JunkWalk that counts every
 * entry into a shared counter and sends progress events. It enters folders within the depth, list
 * and descent bounds, tests each file against the rule rows of its pass, and keeps records in a
 * shared JunkList while the answer budget lasts. scan_for_junk runs the walks in a fixed order and
 * stops at the first failed walk. It refuses an over-budget answer, then groups the kept records
 * by category.
 */
#include "commands/junk_detector/junk_detector.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <unordered_map>
#include <utility>

#include "commands/junk_detector/rules.hpp"
#include "platform/places.hpp"
#include "walk/folder_walk.hpp"

namespace vantrel::commands::junk_detector {
namespace {

using platform::EntryKind;
using walk::Decision;

// These are relative to the root; join_pass_folder joins each one to it, and each is walked with
// the "cache" row.
constexpr std::array<std::string_view, 7> kCachePassFolders{
    "Library/Caches",
    "Library/Application Support/Google/Chrome/Default/Cache",
    "Library/Application Support/Firefox/Profiles",
    "Library/Safari/LocalStorage",
    ".cache",
    "AppData/Local/Temp",
    "AppData/Local/Microsoft/Windows/INetCache",
};

// "/var/log" is used as it is, and "AppData/Local/Temp" is also a cache-pass folder, so it is
// walked twice, once for each category.
constexpr std::array<std::string_view, 3> kLogsPassFolders{
    "Library/Logs",
    "/var/log",
    "AppData/Local/Temp",
};

// One pass's walk below a start folder: every entry counts, links are neither
// entered nor tested, sub-folders are entered within the depth limit, the list
// limit and the descent bound, and files go to the pass's tests.
class JunkWalk final : public walk::Visitor {
  public:
    // `rules` are the rows tested on each file, those of them in `pass`.
    JunkWalk(const host::Window& window, JunkList& junk_files, std::uint32_t& entries,
             std::uint32_t start_depth, std::uint32_t depth_limit, std::span<const JunkRule> rules,
             Pass pass)
        : window_(window),
          junk_files_(junk_files),
          entries_(entries),
          start_depth_(start_depth),
          depth_limit_(depth_limit),
          rules_(rules),
          pass_(pass) {}

    // Hands the keeper each folder's text at its depth, which add later passes to keep along with
    // that folder's entries.
    void folder_begin(const walk::Folder& folder) override {
        junk_files_.paths.begin_folder(folder.depth, folder.text);
    }

    Decision entry(const walk::Entry& entry) override {
        // The counter is shared by every walk of one scan, so both the progress counts and the
        // descent bound span all of them.
        ++entries_;
        if (entries_ % kProgressInterval == 0) {
            host::Json payload;
            payload["filesScanned"] = entries_;
            payload["junkFound"] = static_cast<std::uint64_t>(junk_files_.size());
            (void)host::emit_event(window_, "junk-scan-progress", payload);
        }
        switch (entry.info.kind) {
            case EntryKind::link:
                return Decision::skip;
            case EntryKind::folder:
                // A folder is entered only while the shared counter is under kDescentBound and
                // may_list accepts the start depth plus the entry's depth.
                return entries_ < kDescentBound && may_list(start_depth_ + entry.depth)
                           ? Decision::enter
                           : Decision::skip;
            case EntryKind::file:
                break;
        }
        file(entry);
        return Decision::skip;
    }

    // Whether a folder at `depth` is listed when its scan begins now.
    bool may_list(std::uint32_t depth) const {
        // The list size is checked only when a folder's listing would begin, so files in a folder
        // already entered are still tested after the list passes kListLimit.
        return depth <= depth_limit_ && junk_files_.size() <= kListLimit;
    }

  private:
    // Tests the file with each row of the pass; the path is built, in one
    // reused buffer, only when a row reads it or selects the file.
    void file(const walk::Entry& entry) {
        path_.clear();
        bool have_path = false;
        for (const JunkRule& rule : rules_) {
            // A row is tested only when its passes bit mask shares a bit with this walk's pass.
            if ((rule.passes & pass_) == 0) continue;
            // A row that reads the path gets it built first; a row that does not is tested with
            // path_ still empty, and the path is built only once some row selects the file.
            if (rule.reads_path && !have_path) {
                entry.append_path_text(path_);
                have_path = true;
            }
            if (!rule.selects(path_, entry.name)) continue;
            if (!have_path) {
                entry.append_path_text(path_);
                have_path = true;
            }
            // A file that several rows select is added once for each of them.
            add(entry, rule);
        }
    }

    // Counts the record, and keeps it while the records' text stays within
    // the answer's limit; `path_` holds the entry's path.
    void add(const walk::Entry& entry, const JunkRule& rule) {
        // found grows for every selected file, even once the budget is over and no record is
        // built.
        ++junk_files_.found;
        if (junk_files_.budget.over()) return;
        const std::string_view folder = entry.folder.text;
        const std::string_view rest =
            std::string_view(path_).substr(std::min(folder.size(), path_.size()));
        const JunkFile record{junk_files_.paths.keep(entry.folder.depth, folder, rest),
                              entry.info.size, rule.category, rule.description,
                              rule.safe_to_delete};
        // A record that take refuses is dropped, while found still includes it.
        if (junk_files_.budget.take(record)) junk_files_.records.push_back(record);
    }

    const host::Window& window_;
    JunkList& junk_files_;
    std::uint32_t& entries_;
    const std::uint32_t start_depth_;
    const std::uint32_t depth_limit_;
    const std::span<const JunkRule> rules_;
    const Pass pass_;
    std::string path_;
};

// A pass's walk lists ahead; no folder below the depth limit is entered.
walk::Options scan_options(std::uint32_t depth_limit, std::uint32_t start_depth) {
    walk::Options options;
    options.threads = walk::scan_threads();
    // Both walk functions below call may_list(start_depth) first, which fails when start_depth
    // exceeds depth_limit, so this unsigned subtraction does not wrap for them.
    options.deepest_entered = depth_limit - start_depth;
    return options;
}

std::string join_pass_folder(std::string_view root_path, std::string_view folder) {
    // An absolute folder is kept as it is; any other goes below root_path, so "/home/u" with
    // "Library/Logs" gives "/home/u/Library/Logs".
    if (folder.starts_with('/')) return std::string(folder);
    std::string joined(root_path);
    joined.push_back('/');
    joined.append(folder);
    return joined;
}

template <std::size_t N>
std::vector<std::string> join_all(std::string_view root_path,
                                  const std::array<std::string_view, N>& folders) {
    std::vector<std::string> joined;
    for (std::string_view folder : folders) joined.push_back(join_pass_folder(root_path, folder));
    return joined;
}

}  // namespace

Walked scan_junk_directory(platform::ListingSource& source, const host::Window& window,
                           std::string_view path, JunkList& junk_files, std::uint32_t& entries,
                           std::string_view category, std::uint32_t depth) {
    // A category no row names still walks: its entries count and report
    // progress, and nothing is recorded.
    const JunkRule* rule = named_rule(category);
    // named_rule gives at most one row, so this walk tests a single rule or none.
    const std::span<const JunkRule> rules =
        rule != nullptr ? std::span<const JunkRule>(rule, 1) : std::span<const JunkRule>();
    JunkWalk visitor(window, junk_files, entries, depth, kJunkDepthLimit, rules, named_pass);
    // A start already past the depth limit, or a list already over kListLimit, walks nothing and
    // succeeds.
    if (!visitor.may_list(depth)) return {};
    return walk::walk(source, path, visitor, scan_options(kJunkDepthLimit, depth));
}

Walked scan_temp_and_thumbnail_files(platform::ListingSource& source, const host::Window& window,
                                     std::string_view path, JunkList& junk_files,
                                     std::uint32_t& entries, std::uint32_t depth) {
    // The root walk tests every row of kJunkRules under root_pass, with its own depth limit.
    JunkWalk visitor(window, junk_files, entries, depth, kTempDepthLimit, kJunkRules, root_pass);
    if (!visitor.may_list(depth)) return {};
    return walk::walk(source, path, visitor, scan_options(kTempDepthLimit, depth));
}

std::vector<std::string> cache_pass_folders(std::string_view root_path) {
    return join_all(root_path, kCachePassFolders);
}

std::vector<std::string> logs_pass_folders(std::string_view root_path) {
    return join_all(root_path, kLogsPassFolders);
}

std::expected<JunkScanResult, std::string> scan_for_junk(
    platform::ListingSource& source, const host::Window& window, std::string_view root_path,
    const std::optional<std::string>& recycle_bin, std::size_t max_answer_bytes) {
    JunkList junk_files;
    junk_files.budget = support::AnswerBudget(max_answer_bytes);
    // One counter spans all the walks, so the progress counts and the descent bound build up
    // across passes.
    std::uint32_t entries = 0;
    Walked walked;
    for (const std::string& folder : cache_pass_folders(root_path)) {
        // Each walk runs only while walked holds no error, so after the first failure the rest are
        // passed over and that error is returned.
        if (walked)
            walked = scan_junk_directory(source, window, folder, junk_files, entries, "cache", 0);
    }
    for (const std::string& folder : logs_pass_folders(root_path)) {
        if (walked)
            walked = scan_junk_directory(source, window, folder, junk_files, entries, "logs", 0);
    }
    if (walked)
        walked = scan_temp_and_thumbnail_files(source, window, root_path, junk_files, entries, 0);
    // The recycle bin is walked last, and only when a folder for it is given.
    if (walked && recycle_bin) {
        walked = scan_junk_directory(source, window, *recycle_bin, junk_files, entries, "trash", 0);
    }
    if (!walked) return std::unexpected(std::move(walked.error()));

    // The budget is checked only after all the walks, so every pass still runs before the answer
    // is refused.
    if (junk_files.budget.over()) {
        return std::unexpected(host::answer_too_large_text(max_answer_bytes));
    }
    JunkScanResult result;
    // The totals come from kept records only, and the categories follow the map's iteration order,
    // which std::unordered_map leaves unspecified.
    std::unordered_map<std::string, std::pair<std::uint32_t, std::uint64_t>> totals;
    for (const JunkFile& file : junk_files.records) {
        auto& [count, bytes] = totals[std::string(file.category)];
        ++count;
        bytes += file.size;
        result.total_junk_size += file.size;
    }
    for (const auto& [name, counted] : totals) {
        result.categories.push_back({name, counted.first, counted.second});
    }
    // The records move into the result together with the keeper that their paths were kept in.
    result.junk_files = std::move(junk_files.records);
    result.paths = std::move(junk_files.paths);
    return result;
}

std::expected<JunkScanResult, std::string> scan_for_junk(const host::Window& window,
                                                         const std::string& root_path) {
    // The system listings and the platform's recycle-bin folder fill the arguments that this
    // caller does not give.
    platform::SystemListingSource source;
    return scan_for_junk(source, window, root_path, platform::recycle_bin_folder());
}

}  // namespace vantrel::commands::junk_detector
