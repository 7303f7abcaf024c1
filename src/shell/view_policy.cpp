/*
 * Two checks on what the window's view receives: only the application's own pages may load, and a
 * Content-Disposition value counts as an attachment when it starts with that word, after leading
 * blanks.
 */
#include "shell/view_policy.hpp"

#include "shell/app_config.hpp"
#include "support/unicode.hpp"

namespace vantrel::shell {

bool may_load_in_view(std::string_view url) {
    return is_own_page(url);
}

bool is_attachment(std::string_view content_disposition) {
    std::string_view text = content_disposition;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    constexpr std::string_view word = "attachment";
    if (!support::equals_ignoring_ascii_case(text.substr(0, word.size()), word)) return false;
    std::string_view rest = text.substr(word.size());
    // The word must end the value or be followed by ';' or a blank, so "attachments" or
    // "attachment=x" is not one.
    return rest.empty() || rest.front() == ';' || rest.front() == ' ' || rest.front() == '\t';
}

}  // namespace vantrel::shell
