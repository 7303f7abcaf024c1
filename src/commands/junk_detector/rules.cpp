/*
 * The selection tests that the kJunkRules table points at, and the lookup of a named pass's row.
 * Each test gets the path text and the file name. The cache and log tests look only at the path
 * text, and the others look only at the name, which is why their rows may be handed an empty path.
 */
#include "commands/junk_detector/rules.hpp"

#include <string>

#include "commands/disk_analysis/disk_analysis.hpp"
#include "support/unicode.hpp"

namespace vantrel::commands::junk_detector {
namespace {

// Written with their dot; has_temporary_extension drops it before comparing with the lower-cased
// extension.
constexpr std::array<std::string_view, 7> kTemporaryExtensions{".tmp",   ".temp", ".bak", ".old",
                                                               ".cache", ".dmp",  ".log"};

// The thumbnail database names, lower-cased ("thumbs.db", ".DS_Store",
// "Thumbs.db", "desktop.ini").
constexpr std::array<std::string_view, 3> kThumbnailNames{"thumbs.db", ".ds_store", "desktop.ini"};

}  // namespace

bool in_a_cache(std::string_view path_text, std::string_view) {
    // Case matters here: "/home/u/.cache/a" and "/x/Cache/b" are selected, but "/x/CACHE/b" is
    // not.
    return path_text.contains("Cache") || path_text.contains("cache");
}

bool is_log_file(std::string_view path_text, std::string_view) {
    // "/Library/Logs/app.txt" is selected for its folder, while "a.LOG" is not, since the suffix
    // test is case-sensitive.
    return path_text.ends_with(".log") || path_text.contains("/Logs/");
}

bool has_temporary_extension(std::string_view, std::string_view name) {
    const auto extension = disk_analysis::lower_case_extension(name);
    if (!extension) return false;
    for (std::string_view listed : kTemporaryExtensions) {
        if (listed.substr(1) == *extension) return true;
    }
    return false;
}

bool any_file(std::string_view, std::string_view) { return true; }

bool is_thumbnail_database(std::string_view, std::string_view name) {
    if (support::is_ascii(name)) {
        // For ASCII the Unicode lower-casing is A-Z to a-z: no copy is needed.
        for (std::string_view listed : kThumbnailNames) {
            if (support::equals_ignoring_ascii_case(name, listed)) return true;
        }
        return false;
    }
    const std::string lower = support::to_lower(name);
    for (std::string_view listed : kThumbnailNames) {
        if (lower == listed) return true;
    }
    return false;
}

const JunkRule* named_rule(std::string_view category) {
    for (const JunkRule& rule : kJunkRules) {
        // The first matching row in table order wins; "thumbnails" is a root-only row, so no named
        // pass finds it.
        if ((rule.passes & named_pass) != 0 && rule.category == category) return &rule;
    }
    return nullptr;
}

}  // namespace vantrel::commands::junk_detector
