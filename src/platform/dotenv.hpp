#pragma once

// The `.env` reader: lets the user set environment variables for this program
// alone with a file named ".env" in the working folder or one of its ancestors.
//
// Loading is silent by design. Nothing here writes to any stream; a missing,
// unreadable or malformed file simply loads less (or nothing). The outcome is
// returned only so that tests can see it.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::platform {

// ---- one line -------------------------------------------------------------

// What one line of the file says.
struct DotenvLine {
    enum class Kind {
        nothing,     // blank line or comment
        assignment,  // `key` = `value`
        bad,         // malformed: loading stops here
    };
    Kind kind = Kind::nothing;
    std::string key;
    std::string value;
};

// Resolves a reference (`$NAME` or `${NAME}`) to the text that replaces it;
// an unknown name resolves to the empty text.
using DotenvLookup = std::function<std::string(std::string_view name)>;

// Parses one line, without its line end. `line` should be valid UTF-8 (the
// loader checks that first); any bytes are tolerated and never crash. Runs in
// time linear in the line's length plus the size of the replaced references.
DotenvLine parse_dotenv_line(std::string_view line, const DotenvLookup& lookup);

// ---- the file -------------------------------------------------------------

// Looks for ".env" in `start` and then in each of its ancestors. A folder named
// ".env", or an entry that does not exist, sends the search one folder up; an
// entry whose metadata cannot be read for any other reason (no permission, a
// link loop, a name too long) ends the search with nothing.
std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start);

// The same search from the current working folder; nothing when that folder
// cannot be read.
std::optional<std::filesystem::path> find_dotenv();

// Why loading stopped.
enum class DotenvEnd {
    no_file,      // no `.env` was found (only from `load_dotenv`)
    open_failed,  // the file could not be opened
    end_of_file,  // every line was read
    read_failed,  // reading failed part way
    not_utf8,     // a line held bytes that are not valid UTF-8
    bad_line,     // a malformed line
};

struct DotenvOutcome {
    std::optional<std::filesystem::path> file;
    DotenvEnd end = DotenvEnd::no_file;
    std::size_t lines_read = 0;  // lines taken from the file, the last one included
    std::size_t set = 0;         // variables set from the file
    std::size_t kept = 0;        // variables that kept the value they already had
    std::size_t refused = 0;     // values the system would not store (skipped)
};

// Loads the assignments of the file at `file` into the process environment,
// each one as soon as its line is parsed, so later lines see it.
DotenvOutcome load_dotenv_from(const std::filesystem::path& file);

// Start-up entry point: finds the `.env` file from the working folder and loads
// it. Never fails and reports nothing; the outcome is for tests only.
// Call it before any other thread is started (it writes the environment).
DotenvOutcome load_dotenv();

}  // namespace vantrel::platform
