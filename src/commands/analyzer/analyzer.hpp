#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "host/answer_limit.hpp"
#include "host/window.hpp"
#include "platform/folder_listing.hpp"

// Disk statistics of the profile folder's volume, the large-file search and the
// deletion of chosen files.
namespace vantrel::commands::analyzer {

// A large file is a walk entry that is a file (neither folder nor link) of more
// than this many bytes.
inline constexpr std::uint64_t kLargeFileBytes = 100'000'000;
// The profile folder is depth 0; folders at this depth are seen but not entered.
inline constexpr std::uint32_t kProfileWalkDepth = 4;
// The large-file search reports progress every this many entries.
inline constexpr std::uint32_t kScanProgressInterval = 50;

inline constexpr std::string_view kNoHomeFolder = "Impossible de trouver le répertoire home";
inline constexpr std::string_view kNoDiskInfo = "Impossible d'obtenir les informations du disque";

// Space figures of a volume; `used` is total minus free, never below 0.
struct DiskInfo {
    std::uint64_t total = 0;
    std::uint64_t used = 0;
    std::uint64_t free = 0;
};

// Space of the volume that holds `path`, with one console line (success or
// failure). The error is always kNoDiskInfo.
std::expected<DiskInfo, std::string> get_disk_info(std::string_view path);

struct DiskStats {
    std::uint64_t total_size = 0;
    std::uint64_t used_size = 0;
    std::uint64_t free_size = 0;
    double percentage_used = 0.0;
    std::uint32_t large_files_count = 0;
    std::uint64_t large_files_size = 0;
};
BOOST_DESCRIBE_STRUCT(DiskStats, (), (total_size, used_size, free_size, percentage_used,
                                      large_files_count, large_files_size))

struct LargeFileTotals {
    std::uint32_t count = 0;
    std::uint64_t size = 0;
};

// Count and bytes of the large files within four levels below `root`; the
// error is the walk's, when it could not finish (walk::walk).
std::expected<LargeFileTotals, std::string> count_large_files(platform::ListingSource& source,
                                                              std::string_view root);

// `analyze_disk_cmd`: the profile folder's large files, then the space of the
// volume that holds it, with its console lines.
std::expected<DiskStats, std::string> analyze_disk();

struct LargeFile {
    std::string path;
    std::uint64_t size = 0;
    double size_mb = 0.0;
    std::string modified;
};
BOOST_DESCRIBE_STRUCT(LargeFile, (), (path, size, size_mb, modified))

// The search routine over `root`: the first `limit` large files of the walk,
// largest first, equal sizes in walk order. With a window, "scan-progress" goes
// to it every 50 entries. Once the found records' text passes
// `max_answer_bytes` the walk ends and the search is rejected with
// host::answer_too_large_text; otherwise the error is the walk's, when it
// could not finish.
std::expected<std::vector<LargeFile>, std::string> find_large_files_in(
    platform::ListingSource& source, std::string_view root, std::uint32_t limit,
    const host::Window* progress, std::size_t max_answer_bytes = host::max_answer_bytes);

// `find_large_files_cmd` and `find_large_files_with_progress_cmd` over the
// profile folder; the error is kNoHomeFolder.
std::expected<std::vector<LargeFile>, std::string> find_large_files(std::uint32_t limit);
std::expected<std::vector<LargeFile>, std::string> find_large_files_with_progress(
    const host::Window& window, std::uint32_t limit);

struct DeleteResult {
    std::uint32_t deleted = 0;
    std::uint64_t freed = 0;
};
BOOST_DESCRIBE_STRUCT(DeleteResult, (), (deleted, freed))

// `delete_files_cmd`: removes each path as a file, in list order, and reports
// each failure on standard error. Links are followed only within the home
// folder's own text (platform::remove_file_beneath): a path that meets one on a
// folder below it, or anywhere outside the home folder, is not removed.
DeleteResult delete_files(const std::vector<std::string>& paths);

}  // namespace vantrel::commands::analyzer
