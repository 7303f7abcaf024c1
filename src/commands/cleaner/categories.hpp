#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/cleaner/cleaner.hpp"
#include "commands/cleaner/selection.hpp"

// The cleaning categories as one table: everything the scan and the clean
// commands know about a category is in its row, so adding or changing one is
// a change of one row.
namespace vantrel::commands::cleaner {

// A row's position in kCategories, which is also the order every scan and
// report uses.
enum class CategoryId : std::uint8_t { temp, browser, logs, cache };

// How a category's clean command runs and what it prints.
struct CleanOperation {
    std::string_view name;        // the record's `operation`
    // The deletion walk run on each existing folder.
    Walked (*deletion_walk)(platform::ListingSource&, std::string_view, CleanCounters&);
    std::string_view first_line;  // before " from {n} directories"
    bool recursive_mark;          // " (RECURSIVE)" ends the first line
    bool line_for_missing;        // the per-folder line also for a missing folder
    std::string_view last_line;   // before ": {files} files, {bytes} bytes freed"; empty: none
};

struct CleanerCategory {
    CategoryId id;
    std::string_view name;         // "temp", "browser", "logs", "cache": the records' category
    std::string_view description;  // as the scan reports it
    std::string_view icon;         // one emoji, UTF-8
    std::vector<std::string> (*folders)();
    Selection scan_selection;      // what the scan lists in those folders
    CleanOperation clean;
};

inline constexpr std::array<CleanerCategory, 4> kCategories{{
    {CategoryId::temp,
     "temp",
     "System temp directories",
     "\U0001F5D1\uFE0F",
     get_temp_dirs,
     Selection::cleaning_filter,
     {"clean_temp_files", clean_directory, "\U0001F9F9 Cleaning temp files", true, true,
      "\u2705 Temp files cleaned"}},
    {CategoryId::browser,
     "browser",
     "Chrome, Firefox, Safari",
     "\U0001F310",
     get_browser_cache_dirs,
     Selection::every_file,
     {"clean_browser_cache", clean_directory, "\U0001F310 Cleaning browser cache", false, false,
      "\u2705 Browser cache cleaned"}},
    {CategoryId::logs,
     "logs",
     "Old system logs",
     "\U0001F4DD",
     get_log_dirs,
     Selection::log_files,
     {"clean_log_files", clean_log_files_in, "\U0001F4DD Cleaning log files", true, false,
      "\u2705 Log files cleaned"}},
    {CategoryId::cache,
     "cache",
     "Application caches",
     "\U0001F4BE",
     get_app_cache_dirs,
     Selection::app_cache_filter,
     {"clean_app_cache", clean_filtered_files_in, "\U0001F4BE Cleaning app cache", true, true,
      ""}},
}};

constexpr const CleanerCategory& category(CategoryId id) {
    return kCategories[static_cast<std::size_t>(id)];
}

static_assert(
    [] {
        for (std::size_t i = 0; i < kCategories.size(); ++i) {
            if (static_cast<std::size_t>(kCategories[i].id) != i) return false;
        }
        return true;
    }(),
    "each row of kCategories sits at its id's position");

}  // namespace vantrel::commands::cleaner
