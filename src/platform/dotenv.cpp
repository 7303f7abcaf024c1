#include "platform/dotenv.hpp"

#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <unordered_map>

#include "platform/env.hpp"
#include "support/unicode.hpp"

namespace vantrel::platform {

namespace fs = std::filesystem;
using support::is_alphabetic;
using support::is_numeric;
using support::is_valid_utf8;
using support::is_white_space;
using support::next_code_point;

namespace {

// ---- line format ----------------------------------------------------------

bool is_key_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool is_key_char(char c) {
    return is_key_start(c) || (c >= '0' && c <= '9') || c == '.';
}

// Skips any Unicode White_Space from `pos`.
std::size_t skip_white_space(std::string_view line, std::size_t pos) {
    while (pos < line.size()) {
        std::size_t next = pos;
        if (!is_white_space(next_code_point(line, next))) break;
        pos = next;
    }
    return pos;
}

// Reads a key at `pos`: [A-Za-z_] then [A-Za-z0-9_.]*. Empty when no key starts there.
std::string_view read_key(std::string_view line, std::size_t& pos) {
    if (pos >= line.size() || !is_key_start(line[pos])) return {};
    const std::size_t start = pos++;
    while (pos < line.size() && is_key_char(line[pos])) ++pos;
    return line.substr(start, pos - start);
}

// A reference name is made of letters and digits of any script; "_" is not one.
bool is_name_char(char32_t c) {
    return is_alphabetic(c) || is_numeric(c);
}

DotenvLine bad_line() {
    return {DotenvLine::Kind::bad, {}, {}};
}

// Reads the value that starts at `pos` (after "=" and the white space behind it).
// Returns false when the line is bad.
bool read_value(std::string_view line, std::size_t pos, const DotenvLookup& lookup,
                std::string& value) {
    enum class Quote { none, single, dbl };
    enum class Mode {
        normal,      // inside or outside quotes, as `quote` says
        escaped,     // after a backslash
        bare_ref,    // after "$", reading letters and digits
        braced_ref,  // after "${", reading up to "}"
        trailing,    // a blank ended the value: only blanks, tabs, a comment may follow
    };
    Quote quote = Quote::none;
    Mode mode = Mode::normal;
    std::string name;
    auto resolve = [&] {
        // "$" with no name after it refers to the empty name, which is never set.
        if (!name.empty()) value += lookup(name);
        name.clear();
    };

    while (pos < line.size()) {
        const std::size_t start = pos;
        const char32_t c = next_code_point(line, pos);
        // Characters are copied as the bytes they were read from.
        const std::string_view raw = line.substr(start, pos - start);
        switch (mode) {
            case Mode::trailing:
                if (c == ' ' || c == '\t') continue;
                if (c == '#') return true;  // the rest is a comment
                return false;
            case Mode::escaped:
                if (c == '\\' || c == '\'' || c == '"' || c == '$' || c == ' ') {
                    value += raw;
                } else if (c == 'n') {
                    value += '\n';
                } else {
                    return false;
                }
                mode = Mode::normal;
                continue;
            case Mode::braced_ref:
                if (c == '}') {
                    resolve();
                    mode = Mode::normal;
                } else {
                    name += raw;
                }
                continue;
            case Mode::bare_ref:
                if (name.empty() && c == '{') {
                    mode = Mode::braced_ref;
                    continue;
                }
                if (is_name_char(c)) {
                    name += raw;
                    continue;
                }
                resolve();
                if (c == '$') continue;  // the next reference starts right away
                // The character that ended the name is taken as it is: it closes no
                // quote, starts no escape and does not end the value.
                value += raw;
                mode = Mode::normal;
                continue;
            case Mode::normal:
                break;
        }

        if (quote == Quote::single) {
            if (c == '\'') {
                quote = Quote::none;
            } else {
                value += raw;
            }
            continue;
        }
        if (c == '\\') {
            mode = Mode::escaped;
        } else if (c == '$') {
            mode = Mode::bare_ref;
        } else if (quote == Quote::dbl) {
            if (c == '"') {
                quote = Quote::none;
            } else {
                value += raw;
            }
        } else if (c == '\'') {
            quote = Quote::single;
        } else if (c == '"') {
            quote = Quote::dbl;
        } else if (c == ' ' || c == '\t') {
            mode = Mode::trailing;
        } else {
            value += raw;
        }
    }

    switch (mode) {
        case Mode::braced_ref:
            return false;
        case Mode::bare_ref:
            resolve();
            break;
        case Mode::escaped:
            // A backslash at the very end is dropped; inside double quotes the
            // run is still open, which the check below rejects.
            break;
        case Mode::normal:
        case Mode::trailing:
            break;
    }
    return quote == Quote::none;
}

// ---- reading the file ------------------------------------------------------

// Hands out the file's lines through one fixed buffer. A line ends at LF; the LF
// and one CR right before it are removed. The last line needs no LF (and keeps a
// CR it ends with, since no LF follows it).
class LineReader {
  public:
    enum class Result { line, end, error };

    explicit LineReader(std::ifstream& in) : in_(in) {}

    Result next(std::string& line) {
        line.clear();
        bool have_bytes = false;
        for (;;) {
            if (pos_ == len_) {
                if (done_) return have_bytes ? Result::line : Result::end;
                in_.read(buffer_, sizeof buffer_);
                len_ = static_cast<std::size_t>(in_.gcount());
                pos_ = 0;
                if (in_.bad()) return Result::error;
                if (len_ == 0) {
                    done_ = true;
                    return have_bytes ? Result::line : Result::end;
                }
            }
            const char* from = buffer_ + pos_;
            const std::size_t available = len_ - pos_;
            const void* lf = std::memchr(from, '\n', available);
            if (lf == nullptr) {
                line.append(from, available);
                pos_ = len_;
                have_bytes = true;
                continue;
            }
            const auto count = static_cast<std::size_t>(static_cast<const char*>(lf) - from);
            line.append(from, count);
            pos_ += count + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return Result::line;
        }
    }

  private:
    std::ifstream& in_;
    char buffer_[8192];
    std::size_t len_ = 0;
    std::size_t pos_ = 0;
    bool done_ = false;
};

}  // namespace

DotenvLine parse_dotenv_line(std::string_view line, const DotenvLookup& lookup) {
    std::size_t pos = skip_white_space(line, 0);
    if (pos == line.size() || line[pos] == '#') return {};

    std::string_view key = read_key(line, pos);
    if (key.empty()) return bad_line();
    pos = skip_white_space(line, pos);

    // "export KEY=value": the word is only a prefix unless "=" follows it.
    if (key == "export" && (pos == line.size() || line[pos] != '=')) {
        key = read_key(line, pos);
        if (key.empty()) return bad_line();
        pos = skip_white_space(line, pos);
    }
    if (pos == line.size() || line[pos] != '=') return bad_line();
    pos = skip_white_space(line, pos + 1);

    DotenvLine result{DotenvLine::Kind::assignment, std::string(key), {}};
    if (pos == line.size() || line[pos] == '#') return result;
    if (!read_value(line, pos, lookup, result.value)) return bad_line();
    return result;
}

std::optional<fs::path> find_dotenv(const fs::path& start) {
    fs::path folder = start;
    for (;;) {
        const fs::path candidate = folder / ".env";
        std::error_code error;
        const fs::file_status status = fs::status(candidate, error);
        if (status.type() == fs::file_type::not_found) {
            // Absent: look one folder up.
        } else if (error) {
            return std::nullopt;  // present but unreadable: the search ends here
        } else if (status.type() != fs::file_type::directory) {
            return candidate;
        }
        fs::path parent = folder.parent_path();
        if (parent.empty() || parent == folder) return std::nullopt;
        folder = std::move(parent);
    }
}

std::optional<fs::path> find_dotenv() {
    std::error_code error;
    fs::path cwd = fs::current_path(error);
    if (error || cwd.empty()) return std::nullopt;
    return find_dotenv(cwd);
}

DotenvOutcome load_dotenv_from(const fs::path& file) {
    DotenvOutcome outcome;
    outcome.file = file;

    // Only a regular file is read: a named pipe would block start-up and a
    // device such as /dev/zero would never end a line. Either counts as a file
    // that cannot be opened.
    std::error_code status_error;
    if (!fs::is_regular_file(fs::status(file, status_error))) {
        outcome.end = DotenvEnd::open_failed;
        return outcome;
    }

    std::ifstream in;
    // Unbuffered stream: the reader's own buffer is the only one.
    in.rdbuf()->pubsetbuf(nullptr, 0);
    in.open(file, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        outcome.end = DotenvEnd::open_failed;
        return outcome;
    }

    // What earlier lines of this file gave each key, for references to names the
    // environment does not hold as text.
    std::unordered_map<std::string, std::string> file_values;
    const DotenvLookup lookup = [&file_values](std::string_view name) -> std::string {
        platform::EnvValue current = platform::read_env(name);
        if (current.state == platform::EnvState::text) return std::move(current.text);
        if (auto it = file_values.find(std::string(name)); it != file_values.end()) {
            return it->second;
        }
        return {};
    };

    LineReader reader(in);
    std::string line;
    for (;;) {
        const LineReader::Result got = reader.next(line);
        if (got == LineReader::Result::end) {
            outcome.end = DotenvEnd::end_of_file;
            return outcome;
        }
        if (got == LineReader::Result::error) {
            outcome.end = DotenvEnd::read_failed;
            return outcome;
        }
        ++outcome.lines_read;
        if (!is_valid_utf8(line)) {
            outcome.end = DotenvEnd::not_utf8;
            return outcome;
        }
        DotenvLine parsed = parse_dotenv_line(line, lookup);
        if (parsed.kind == DotenvLine::Kind::bad) {
            outcome.end = DotenvEnd::bad_line;
            return outcome;
        }
        if (parsed.kind == DotenvLine::Kind::nothing) continue;

        // Applied before the next line is read, so later references see it. A
        // variable that already holds text wins over the file.
        if (platform::read_env(parsed.key).state == platform::EnvState::text) {
            ++outcome.kept;
        } else if (platform::set_env(parsed.key, parsed.value)) {
            ++outcome.set;
        } else {
            // The system will not store this value (it holds a NUL character, or
            // is too long). That line alone is skipped; loading goes on, since the
            // line itself is well-formed and later lines may not depend on it.
            ++outcome.refused;
        }
        file_values.insert_or_assign(std::move(parsed.key), std::move(parsed.value));
    }
}

DotenvOutcome load_dotenv() {
    std::optional<fs::path> file = find_dotenv();
    if (!file) return {};
    return load_dotenv_from(*file);
}

}  // namespace vantrel::platform
