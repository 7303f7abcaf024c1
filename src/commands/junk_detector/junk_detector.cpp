#include "commands/junk_detector/junk_detector.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include "commands/disk_analysis/disk_analysis.hpp"
#include "platform/places.hpp"
#include "support/unicode.hpp"
#include "walk/folder_walk.hpp"

namespace vantrel::commands::junk_detector {
namespace {

using platform::EntryKind;
using walk::Decision;

constexpr std::array<std::string_view, 7> kCachePassFolders{
    "Library/Caches",
    "Library/Application Support/Google/Chrome/Default/Cache",
    "Library/Application Support/Firefox/Profiles",
    "Library/Safari/LocalStorage",
    ".cache",
    "AppData/Local/Temp",
    "AppData/Local/Microsoft/Windows/INetCache",
};

constexpr std::array<std::string_view, 3> kLogsPassFolders{
    "Library/Logs",
    "/var/log",
    "AppData/Local/Temp",
};

constexpr std::array<std::string_view, 7> kTemporaryExtensions{".tmp",   ".temp", ".bak", ".old",
                                                               ".cache", ".dmp",  ".log"};

// The thumbnail database names, lower-cased ("thumbs.db", ".DS_Store",
// "Thumbs.db", "desktop.ini").
constexpr std::array<std::string_view, 3> kThumbnailNames{"thumbs.db", ".ds_store", "desktop.ini"};

struct CategoryText {
    std::string_view description;
    bool safe_to_delete;
};

CategoryText category_text(std::string_view category) {
    if (category == "cache") return {"Browser or application cache", true};
    if (category == "logs") return {"System or application log file", true};
    if (category == "temp") return {"Temporary file", true};
    if (category == "trash") return {"File in trash/recycle bin", false};
    if (category == "thumbnails") return {"Thumbnail cache", true};
    if (category == "crash_dumps") return {"Crash dump or error report", false};
    return {"Junk file", false};
}

bool is_temporary_file(std::string_view name) {
    const auto extension = disk_analysis::lower_case_extension(name);
    if (!extension) return false;
    for (std::string_view listed : kTemporaryExtensions) {
        if (listed.substr(1) == *extension) return true;
    }
    return false;
}

// Whether the category's test records a file with this path text and name.
bool selects(std::string_view category, std::string_view path, std::string_view name) {
    if (category == "cache") return path.contains("Cache") || path.contains("cache");
    if (category == "logs") return path.ends_with(".log") || path.contains("/Logs/");
    if (category == "temp") return is_temporary_file(name);
    return category == "trash";
}

bool is_thumbnail_database(std::string_view name) {
    if (support::is_ascii(name)) {
        // For ASCII the Unicode lower-casing is A-Z to a-z: no copy is needed.
        for (std::string_view listed : kThumbnailNames) {
            if (support::equals_ignoring_ascii_case(name, listed)) return true;
        }
        return false;
    }
    const std::string lower = support::to_lower(name);
    for (std::string_view listed : kThumbnailNames) {
        if (lower == listed) return true;
    }
    return false;
}

// One pass's walk below a start folder: every entry counts, links are neither
// entered nor tested, sub-folders are entered within the depth limit, the list
// limit and the descent bound, and files go to the pass's tests.
class JunkWalk : public walk::Visitor {
  public:
    JunkWalk(const host::Window& window, std::vector<JunkFile>& junk_files, std::uint32_t& entries,
             std::uint32_t start_depth, std::uint32_t depth_limit)
        : window_(window),
          junk_files_(junk_files),
          entries_(entries),
          start_depth_(start_depth),
          depth_limit_(depth_limit) {}

    Decision entry(const walk::Entry& entry) final {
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
        return depth <= depth_limit_ && junk_files_.size() <= kListLimit;
    }

  protected:
    virtual void file(const walk::Entry& entry) = 0;

    void record(std::string path, const walk::Entry& entry, std::string_view category,
                std::string_view description, bool safe_to_delete) {
        junk_files_.push_back(
            {std::move(path), entry.info.size, std::string(category), description, safe_to_delete});
    }

  private:
    const host::Window& window_;
    std::vector<JunkFile>& junk_files_;
    std::uint32_t& entries_;
    const std::uint32_t start_depth_;
    const std::uint32_t depth_limit_;
};

class CategoryWalk final : public JunkWalk {
  public:
    CategoryWalk(const host::Window& window, std::vector<JunkFile>& junk_files,
                 std::uint32_t& entries, std::uint32_t start_depth, std::string_view category)
        : JunkWalk(window, junk_files, entries, start_depth, kJunkDepthLimit),
          category_(category),
          text_(category_text(category)) {}

  private:
    void file(const walk::Entry& entry) override {
        std::string path = entry.path_text();
        if (selects(category_, path, entry.name)) {
            record(std::move(path), entry, category_, text_.description, text_.safe_to_delete);
        }
    }

    const std::string_view category_;
    const CategoryText text_;
};

class TempAndThumbnailWalk final : public JunkWalk {
  public:
    using JunkWalk::JunkWalk;

  private:
    void file(const walk::Entry& entry) override {
        if (is_temporary_file(entry.name)) {
            record(entry.path_text(), entry, "temp", "Temporary file", true);
        }
        if (is_thumbnail_database(entry.name)) {
            record(entry.path_text(), entry, "thumbnails", "Thumbnail cache file", true);
        }
    }
};

// A pass's walk lists ahead; no folder below the depth limit is entered.
walk::Options scan_options(std::uint32_t depth_limit, std::uint32_t start_depth) {
    walk::Options options;
    options.threads = walk::scan_threads();
    options.deepest_entered = depth_limit - start_depth;
    return options;
}

std::string join_pass_folder(std::string_view root_path, std::string_view folder) {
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

void scan_junk_directory(platform::ListingSource& source, const host::Window& window,
                         std::string_view path, std::vector<JunkFile>& junk_files,
                         std::uint32_t& entries, std::string_view category, std::uint32_t depth) {
    CategoryWalk visitor(window, junk_files, entries, depth, category);
    if (!visitor.may_list(depth)) return;
    walk::walk(source, path, visitor, scan_options(kJunkDepthLimit, depth));
}

void scan_temp_and_thumbnail_files(platform::ListingSource& source, const host::Window& window,
                                   std::string_view path, std::vector<JunkFile>& junk_files,
                                   std::uint32_t& entries, std::uint32_t depth) {
    TempAndThumbnailWalk visitor(window, junk_files, entries, depth, kTempDepthLimit);
    if (!visitor.may_list(depth)) return;
    walk::walk(source, path, visitor, scan_options(kTempDepthLimit, depth));
}

std::vector<std::string> cache_pass_folders(std::string_view root_path) {
    return join_all(root_path, kCachePassFolders);
}

std::vector<std::string> logs_pass_folders(std::string_view root_path) {
    return join_all(root_path, kLogsPassFolders);
}

JunkScanResult scan_for_junk(platform::ListingSource& source, const host::Window& window,
                             std::string_view root_path,
                             const std::optional<std::string>& recycle_bin) {
    std::vector<JunkFile> junk_files;
    std::uint32_t entries = 0;
    for (const std::string& folder : cache_pass_folders(root_path)) {
        scan_junk_directory(source, window, folder, junk_files, entries, "cache", 0);
    }
    for (const std::string& folder : logs_pass_folders(root_path)) {
        scan_junk_directory(source, window, folder, junk_files, entries, "logs", 0);
    }
    scan_temp_and_thumbnail_files(source, window, root_path, junk_files, entries, 0);
    if (recycle_bin) {
        scan_junk_directory(source, window, *recycle_bin, junk_files, entries, "trash", 0);
    }

    JunkScanResult result;
    std::unordered_map<std::string, std::pair<std::uint32_t, std::uint64_t>> totals;
    for (const JunkFile& file : junk_files) {
        auto& [count, bytes] = totals[file.category];
        ++count;
        bytes += file.size;
        result.total_junk_size += file.size;
    }
    for (const auto& [name, counted] : totals) {
        result.categories.push_back({name, counted.first, counted.second});
    }
    result.junk_files = std::move(junk_files);
    return result;
}

JunkScanResult scan_for_junk(const host::Window& window, const std::string& root_path) {
    platform::SystemListingSource source;
    return scan_for_junk(source, window, root_path, platform::recycle_bin_folder());
}

}  // namespace vantrel::commands::junk_detector
