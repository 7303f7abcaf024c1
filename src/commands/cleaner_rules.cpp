#include <algorithm>
#include <array>

#include "commands/cleaner.hpp"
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

// "temp" somewhere in the text other than as the start of "template".
bool holds_temp(std::string_view lower) {
    for (auto at = lower.find("temp"); at != std::string_view::npos;
         at = lower.find("temp", at + 1)) {
        if (lower.substr(at, 8) != "template") return true;
    }
    return false;
}

}  // namespace

bool passes_cleaning_filter(std::string_view path_text, std::string_view name) {
    const LowerCased lowered(path_text);
    const std::string_view lower = lowered.text();
    for (std::string_view text : kProtectedTexts) {
        if (lower.contains(text)) return false;
    }
    for (std::string_view suffix : kJunkSuffixes) {
        if (name.ends_with(suffix)) return true;
    }
    return lower.contains("cache") || holds_temp(lower) || lower.contains("tmp");
}

bool passes_log_file_test(std::string_view path_text, std::string_view name) {
    return path_text.ends_with(".log") && !name.contains("system") && !name.contains("kernel");
}

}  // namespace vantrel::commands::cleaner
