#include "commands/cleaner/selection.hpp"

#include "commands/cleaner/cleaner.hpp"
#include "support/unicode.hpp"

namespace vantrel::commands::cleaner {

Selector::Selector(Selection selection, platform::ListingSource& source) : selection_(selection) {
    if (selection == Selection::app_cache_filter) kept_.emplace(source);
}

bool Selector::enters(const walk::Entry& folder_entry) {
    return !kept_ || kept_->may_enter(folder_entry);
}

bool Selector::selects(const walk::Entry& entry, std::string_view path_text) {
    if (takes_every_file()) return true;
    // A name that is not valid Unicode has no text: no suffix matches it.
    const std::string_view name =
        support::is_valid_utf8(entry.name) ? entry.name : std::string_view();
    if (selection_ == Selection::log_files) return passes_log_file_test(path_text, name);
    // Only a file the filter selects is asked about: most are not.
    return filter_.passes(path_text, name) && !(kept_ && kept_->keeps(entry));
}

}  // namespace vantrel::commands::cleaner
