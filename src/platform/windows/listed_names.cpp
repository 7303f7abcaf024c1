/*
 * Keeps the system's UTF-16 form of each listed entry whose UTF-8 text holds U+FFFD, and maps such
 * a text back to a name that can be opened. read appends entries in listing order, handed_out
 * moves a cursor over them so last_ marks the entry just given out, and wide_name tries that entry
 * first, then a single match. All three share kept_ under lock_.
 */
#include "platform/windows/listed_names.hpp"

#include "platform/windows/wide.hpp"

namespace vantrel::platform::windows {
namespace {

bool holds_replacement(std::string_view text) {
    return text.find("\xEF\xBF\xBD") != std::string_view::npos;
}

}  // namespace

void ListedNames::read(std::string_view text, std::wstring_view wide) {
    if (!holds_replacement(text)) return;
    std::lock_guard guard(lock_);
    kept_.emplace_back(text, wide);
}

void ListedNames::handed_out(std::string_view text) {
    const bool kept = holds_replacement(text);
    std::lock_guard guard(lock_);
    // Only texts holding U+FFFD move the cursor, as only those were kept; once every kept entry
    // has been handed out, last_ becomes kNone.
    last_ = kept && next_handed_ < kept_.size() ? next_handed_++ : kNone;
}

std::expected<std::wstring, DWORD> ListedNames::wide_name(std::string_view text) const {
    // Every other text is exactly its UTF-16 form.
    if (!holds_replacement(text)) return to_wide(text);
    std::lock_guard guard(lock_);
    if (last_ != kNone && kept_[last_].first == text) return kept_[last_].second;
    const std::wstring* found = nullptr;
    for (const auto& [kept_text, wide] : kept_) {
        if (kept_text != text) continue;
        // A second match makes the text ambiguous.
        if (found != nullptr) return std::unexpected(static_cast<DWORD>(ERROR_INVALID_NAME));
        found = &wide;
    }
    return found != nullptr ? *found : to_wide(text);
}

}  // namespace vantrel::platform::windows
