#pragma once

#include <cstdint>

#include "walk/folder_walk.hpp"

// What a cleaning walk selects among the file entries it meets: one rule shared
// by the scan and the clean operations, so a scan never lists what the clean of
// the same rule would keep.
namespace vantrel::commands::cleaner {

enum class Selection : std::uint8_t {
    every_file,       // every file entry (links included)
    cleaning_filter,  // passes_cleaning_filter
    log_files,        // passes_log_file_test
};

// Whether a file entry (anything but a folder that is not a link) is selected;
// `path_text` is the entry's path_text().
bool selects(Selection selection, const walk::Entry& entry, std::string_view path_text);

}  // namespace vantrel::commands::cleaner
