#include "commands/cleaner_selection.hpp"

#include "commands/cleaner.hpp"
#include "support/unicode.hpp"

namespace vantrel::commands::cleaner {

bool selects(Selection selection, const walk::Entry& entry, std::string_view path_text) {
    if (selection == Selection::every_file) return true;
    // A name that is not valid Unicode has no text: no suffix matches it.
    const std::string_view name =
        support::is_valid_utf8(entry.name) ? entry.name : std::string_view();
    return selection == Selection::cleaning_filter ? passes_cleaning_filter(path_text, name)
                                                   : passes_log_file_test(path_text, name);
}

}  // namespace vantrel::commands::cleaner
