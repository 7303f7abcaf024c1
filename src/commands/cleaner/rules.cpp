#include <algorithm>
#include <array>
#include <vector>

#include "commands/cleaner/cleaner.hpp"
#include "commands/cleaner/selection.hpp"
#include "platform/path.hpp"
#include "support/unicode.hpp"

namespace vantrel::commands::cleaner {
namespace {

// Texts that keep a file whose lower-cased path holds one of them. Those with
// "/" match only paths that hold forward slashes.
constexpr std::array<std::string_view, 10> kProtectedTexts{
    ".app/",
    "system",
    "kernel",
    "library/preferences",
    "library/application support",
    ".framework",
    "bin/",
    "sbin/",
    "usr/bin",
    "usr/sbin",
};

constexpr std::array<std::string_view, 6> kJunkSuffixes{".tmp", ".temp", ".cache",
                                                        ".bak", ".old",  ".log"};

// The full Unicode lower-casing of valid UTF-8 text. For ASCII that is A-Z to
// a-z, which spares most paths the general mapping, and a short ASCII path is
// lowered into `scratch` without an allocation.
class LowerCased {
  public:
    explicit LowerCased(std::string_view text) {
        if (!support::is_ascii(text)) {
            owned_ = support::to_lower(text);
            view_ = owned_;
            return;
        }
        char* out = scratch_.data();
        if (text.size() > scratch_.size()) {
            owned_.resize(text.size());
            out = owned_.data();
        }
        for (std::size_t i = 0; i < text.size(); ++i) out[i] = support::ascii_lower(text[i]);
        view_ = std::string_view(out, text.size());
    }
    LowerCased(const LowerCased&) = delete;
    LowerCased& operator=(const LowerCased&) = delete;

    std::string_view text() const { return view_; }

  private:
    std::array<char, 512> scratch_;
    std::string owned_;
    std::string_view view_;
};

// Whether `text` occurs in `lower` other than wholly within its first `skip`
// characters: what a name adds to a folder part already tested.
bool holds_from(std::string_view lower, std::string_view text, std::size_t skip = 0) {
    const std::size_t start = skip + 1 > text.size() ? skip + 1 - text.size() : 0;
    return lower.find(text, start) != std::string_view::npos;
}

// "temp" somewhere in the text other than as the start of "template" (with the
// same `skip`).
bool holds_temp(std::string_view lower, std::size_t skip = 0) {
    const std::size_t start = skip >= 3 ? skip - 3 : 0;
    for (auto at = lower.find("temp", start); at != std::string_view::npos;
         at = lower.find("temp", at + 1)) {
        if (lower.substr(at, 8) != "template") return true;
    }
    return false;
}

bool holds_protected_text(std::string_view lower, std::size_t skip = 0) {
    return std::ranges::any_of(
        kProtectedTexts, [&](std::string_view text) { return holds_from(lower, text, skip); });
}

// The same for a name, which seldom holds a "/": then only the texts without
// one need looking for.
bool holds_protected_text_in_name(std::string_view lower_name) {
    static const std::vector<std::string_view> without_slash = [] {
        std::vector<std::string_view> texts;
        for (std::string_view text : kProtectedTexts) {
            if (!text.contains('/')) texts.push_back(text);
        }
        return texts;
    }();
    if (lower_name.contains('/')) return holds_protected_text(lower_name);
    return std::ranges::any_of(without_slash,
                               [&](std::string_view text) { return lower_name.contains(text); });
}

bool has_junk_suffix(std::string_view name) {
    return std::ranges::any_of(kJunkSuffixes,
                               [&](std::string_view suffix) { return name.ends_with(suffix); });
}

bool holds_path_word(std::string_view lower, std::size_t skip = 0) {
    return holds_from(lower, "cache", skip) || holds_temp(lower, skip) ||
           holds_from(lower, "tmp", skip);
}

}  // namespace

bool passes_cleaning_filter(std::string_view path_text, std::string_view name) {
    const LowerCased lowered(path_text);
    const std::string_view lower = lowered.text();
    if (holds_protected_text(lower)) return false;
    return has_junk_suffix(name) || holds_path_word(lower);
}

// A text is found in the path wholly within the folder part, across its end,
// or wholly within the name. The folder part ends with a separator, which
// "template" does not hold, so the exception of a "temp" found within the
// folder part is decided there too. ASCII lower-cases character by character,
// so the folder part's lowering is the start of the path's.
bool CleaningFilter::passes(std::string_view path_text, std::string_view name) {
    if (name.empty() || name.size() >= path_text.size() || !path_text.ends_with(name) ||
        !support::is_ascii(name) || !prepare(path_text.substr(0, path_text.size() - name.size()))) {
        return passes_cleaning_filter(path_text, name);
    }
    if (folder_protected_) return false;
    const std::size_t skip = folder_.size();
    lower_.resize(skip + name.size());
    std::ranges::transform(name, lower_.begin() + static_cast<std::ptrdiff_t>(skip),
                           [](char c) { return support::ascii_lower(c); });
    const std::string_view lower_name = std::string_view(lower_).substr(skip);
    // A protected text that the folder part begins and the name completes, or
    // one within the name.
    for (std::string_view rest : protected_completions_) {
        if (lower_name.starts_with(rest)) return false;
    }
    if (holds_protected_text_in_name(lower_name)) return false;
    return folder_selects_ || has_junk_suffix(name) || holds_path_word(lower_, skip);
}

bool CleaningFilter::prepare(std::string_view folder_part) {
    if (!folder_.empty() && folder_part == folder_) return true;
    folder_.clear();
    if (!platform::ends_with_separator(folder_part) || !support::is_ascii(folder_part)) {
        return false;
    }
    folder_.assign(folder_part);
    lower_.assign(folder_part);
    for (char& c : lower_) c = support::ascii_lower(c);
    folder_protected_ = holds_protected_text(lower_);
    folder_selects_ = holds_path_word(lower_);
    protected_completions_.clear();
    for (std::string_view text : kProtectedTexts) {
        for (std::size_t begun = 1; begun < text.size(); ++begun) {
            if (lower_.ends_with(text.substr(0, begun))) {
                protected_completions_.push_back(text.substr(begun));
            }
        }
    }
    return true;
}

bool passes_log_file_test(std::string_view path_text, std::string_view name) {
    return path_text.ends_with(".log") && !name.contains("system") && !name.contains("kernel");
}

}  // namespace vantrel::commands::cleaner
