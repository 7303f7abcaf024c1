#include "shell/view_policy.hpp"

#include "shell/app_config.hpp"

namespace vantrel::shell {

bool may_load_in_view(std::string_view url) {
    return is_own_page(url);
}

bool is_attachment(std::string_view content_disposition) {
    std::string_view text = content_disposition;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    constexpr std::string_view word = "attachment";
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    std::string_view rest = text.substr(word.size());
    return rest.empty() || rest.front() == ';' || rest.front() == ' ' || rest.front() == '\t';
}

}  // namespace vantrel::shell
