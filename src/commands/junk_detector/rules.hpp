#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The junk categories as one table of rows: a category's name, the texts its
// records carry, the passes that use it and the test that selects a file.
namespace vantrel::commands::junk_detector {

// The passes a row takes part in (flags).
enum Pass : std::uint8_t {
    named_pass = 1,  // a pass that names the category (scan_junk_directory)
    root_pass = 2,   // the whole-root pass (scan_temp_and_thumbnail_files)
};

struct JunkRule {
    std::string_view category;
    std::string_view description;
    bool safe_to_delete;
    std::uint8_t passes;  // Pass flags
    // Whether the test reads the path text; one that does not is given an
    // empty text, so no path is built for a file it does not select.
    bool reads_path;
    bool (*selects)(std::string_view path_text, std::string_view name);
};

// The tests (rules.cpp).
bool in_a_cache(std::string_view path_text, std::string_view name);
bool is_log_file(std::string_view path_text, std::string_view name);
bool has_temporary_extension(std::string_view path_text, std::string_view name);
bool any_file(std::string_view path_text, std::string_view name);
bool is_thumbnail_database(std::string_view path_text, std::string_view name);

// A file that several rows of one pass select is recorded once for each, in
// table order.
inline constexpr std::array<JunkRule, 5> kJunkRules{{
    {"cache", "Browser or application cache", true, named_pass, true, in_a_cache},
    {"logs", "System or application log file", true, named_pass, true, is_log_file},
    {"temp", "Temporary file", true, named_pass | root_pass, false, has_temporary_extension},
    {"trash", "File in trash/recycle bin", false, named_pass, false, any_file},
    {"thumbnails", "Thumbnail cache file", true, root_pass, false, is_thumbnail_database},
}};

// The row a named pass of `category` uses; none when no row has that name for
// a named pass (such a pass selects nothing).
const JunkRule* named_rule(std::string_view category);

}  // namespace vantrel::commands::junk_detector
