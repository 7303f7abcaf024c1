#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/folder_listing.hpp"
#include "host/window.hpp"

// The advanced analysis of one folder tree: volume space, file types, the
// folders whose own files hold the most bytes, and hidden entries.
namespace vantrel::commands::disk_analysis {

// A folder is listed only at depth 10 or less (the root is depth 0).
inline constexpr std::uint32_t kMaxDepth = 10;
// "disk-analysis-progress" when the entry counter reaches a multiple of this.
inline constexpr std::uint32_t kProgressInterval = 500;
// A sub-folder is entered only while the counter, with its own entry counted,
// is below this.
inline constexpr std::uint32_t kDescentBound = 50'000;
// A folder is recorded only when its own files hold more bytes than this.
inline constexpr std::uint64_t kFolderThreshold = 10'485'760;
// The answer holds at most this many folders.
inline constexpr std::size_t kLargestFoldersCut = 50;

struct FileTypeStats {
    std::string extension;
    std::uint32_t count = 0;
    std::uint64_t total_size = 0;
    double percentage = 0.0;
};
BOOST_DESCRIBE_STRUCT(FileTypeStats, (), (extension, count, total_size, percentage))

struct FolderStats {
    std::string path;
    std::uint64_t size = 0;
    std::uint32_t file_count = 0;
    std::uint32_t subfolder_count = 0;
};
BOOST_DESCRIBE_STRUCT(FolderStats, (), (path, size, file_count, subfolder_count))

struct PartitionInfo {
    std::string name;
    std::string mount_point;
    std::uint64_t total_space = 0;
    std::uint64_t free_space = 0;
    std::string file_system;
    std::string disk_type;
};
BOOST_DESCRIBE_STRUCT(PartitionInfo, (), (name, mount_point, total_space, free_space, file_system,
                                          disk_type))

struct DuplicateGroup {
    std::string hash;
    std::vector<std::string> files;
    std::uint64_t size = 0;
    std::uint64_t wasted_space = 0;
};
BOOST_DESCRIBE_STRUCT(DuplicateGroup, (), (hash, files, size, wasted_space))

using FileTypeMap = std::unordered_map<std::string, FileTypeStats>;

struct DiskAnalysis {
    std::uint64_t total_space = 0;
    std::uint64_t used_space = 0;
    std::uint64_t free_space = 0;
    double usage_percentage = 0.0;
    std::vector<PartitionInfo> partitions;  // always empty
    FileTypeMap file_type_distribution;
    std::vector<FolderStats> largest_folders;
    std::vector<DuplicateGroup> duplicate_files;  // always empty
    std::uint32_t hidden_files_count = 0;
    std::uint64_t hidden_files_size = 0;
};
BOOST_DESCRIBE_STRUCT(DiskAnalysis, (), (total_space, used_space, free_space, usage_percentage,
                                         partitions, file_type_distribution, largest_folders,
                                         duplicate_files, hidden_files_count, hidden_files_size))

// Walks the folder `path` at `depth`, adding to the map, the folder list (in
// post-order) and the three counters, and sending "disk-analysis-progress" to
// `window` every 500 entries. Folders that cannot be listed are passed over;
// the error is the walk's, when it could not finish (walk::walk).
std::expected<void, std::string> walk_disk_tree(const host::Window& window, std::string_view path,
                                                FileTypeMap& file_types,
                                                std::vector<FolderStats>& folders,
                                                std::uint32_t& hidden_count,
                                                std::uint64_t& hidden_size, std::uint32_t& entries,
                                                std::uint32_t depth);

// The same over the given listings.
std::expected<void, std::string> walk_disk_tree(
    platform::ListingSource& source, const host::Window& window, std::string_view path,
    FileTypeMap& file_types, std::vector<FolderStats>& folders, std::uint32_t& hidden_count,
    std::uint64_t& hidden_size, std::uint32_t& entries, std::uint32_t depth);

// `analyze_disk_advanced_cmd`. The error is the disk-space query's.
std::expected<DiskAnalysis, std::string> analyze_disk_advanced(const host::Window& window,
                                                               const std::string& root_path);

// The lower-cased extension of a file name as text, or nothing: the text after
// the last "."; a name without one, or whose only "." comes first, has none.
std::optional<std::string> lower_case_extension(std::string_view name);

}  // namespace vantrel::commands::disk_analysis
