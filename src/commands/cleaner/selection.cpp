#include "commands/cleaner/selection.hpp"

#include "commands/cleaner/cleaner.hpp"
#include "support/unicode.hpp"

namespace vantrel::commands::cleaner {

bool Selector::selects(const walk::Entry& entry, std::string_view path_text) {
    if (takes_every_file()) return true;
    // A name that is not valid Unicode has no text: no suffix matches it.
    const std::string_view name =
        support::is_valid_utf8(entry.name) ? entry.name : std::string_view();
    return selection_ == Selection::cleaning_filter ? filter_.passes(path_text, name)
                                                    : passes_log_file_test(path_text, name);
}

}  // namespace vantrel::commands::cleaner
