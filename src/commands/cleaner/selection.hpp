#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/cleaner/kept_places.hpp"
#include "platform/folder_listing.hpp"
#include "walk/folder_walk.hpp"

// What a cleaning walk selects among the file entries it meets: one rule shared
// by the scan and the clean operations, so a scan never lists what the clean of
// the same rule would keep.
namespace vantrel::commands::cleaner {

enum class Selection : std::uint8_t {
    every_file,       // every file entry (links included)
    cleaning_filter,  // passes_cleaning_filter
    log_files,        // passes_log_file_test
    // passes_cleaning_filter, except what KeptPlaces keeps: the walks over the
    // two application-data folders.
    app_cache_filter,
};

// passes_cleaning_filter over the entries of a walk, which come folder by
// folder: when the path is ASCII, its folder part is lower-cased and tested
// once per folder, and each entry lowers and tests only its name and what the
// name completes.
// The answer is always the one passes_cleaning_filter gives.
class CleaningFilter {
  public:
    bool passes(std::string_view path_text, std::string_view name);

  private:
    // Makes `folder_part` (the path before the name, ending with a separator)
    // the prepared folder; false when it is not ASCII.
    bool prepare(std::string_view folder_part);

    std::string folder_;  // the prepared folder part, as given
    std::string lower_;   // it lower-cased, followed by the current name lower-cased
    bool folder_protected_ = false;
    bool folder_selects_ = false;
    // The rests of the protected texts whose beginning ends the folder part: a
    // name that starts with one completes a protected text.
    std::vector<std::string_view> protected_completions_;
};

// One walk's selection, over the listings of `source`.
class Selector {
  public:
    Selector(Selection selection, platform::ListingSource& source);

    // Whether the walk enters a folder entry (a folder that is not a link).
    bool enters(const walk::Entry& folder_entry);
    // Whether a file entry (anything but a folder that is not a link) is
    // selected; `path_text` is the entry's path_text().
    bool selects(const walk::Entry& entry, std::string_view path_text);
    // Whether every file entry is selected, whatever its path.
    bool takes_every_file() const { return selection_ == Selection::every_file; }

  private:
    const Selection selection_;
    CleaningFilter filter_;
    std::optional<KeptPlaces> kept_;  // with app_cache_filter
};

}  // namespace vantrel::commands::cleaner
