// The strict reader of the service's answer. A general JSON library cannot
// give these messages, so this is a small reader of its own: one pass over the
// bytes, typed reads for the four fields, and an iterative skip of everything
// else, so no nesting in a hostile body can exhaust the stack.
#include <charconv>
#include <cmath>
#include <limits>

#include "commands/virus_scanner/parts.hpp"
#include "support/found_value.hpp"
#include "support/unicode.hpp"

namespace vantrel::commands::virus_scanner {
namespace {

// The shapes a JSON value can take. Integers are split by sign so each one fits its own 64-bit
// type before any fallback to double.
enum class Kind { null, boolean, unsigned_integer, signed_integer, floating, string, list, map };

// One value as the reader meets it; for a list or a map only its opening
// bracket has been read.
struct Value {
    // Only the member that matches `kind` carries meaning; the others keep their defaults.
    Kind kind = Kind::null;
    bool boolean = false;
    std::uint64_t unsigned_integer = 0;
    std::int64_t signed_integer = 0;
    double floating = 0;
    std::string text;
};

// Words a found value for the "invalid type" and "invalid value" messages. The map case breaks out
// to the final return, which also keeps every path returning a value.
std::string describe(const Value& value) {
    switch (value.kind) {
        case Kind::null:
            return std::string(support::kFoundNull);
        case Kind::boolean:
            return support::found_boolean(value.boolean);
        case Kind::unsigned_integer:
            return support::found_integer(value.unsigned_integer);
        case Kind::signed_integer:
            return support::found_integer(value.signed_integer);
        case Kind::floating:
            return support::found_float(value.floating);
        case Kind::string:
            return support::found_string(value.text);
        case Kind::list:
            return std::string(support::kFoundSequence);
        case Kind::map:
            break;
    }
    return std::string(support::kFoundMap);
}

enum class Field { clean_result, found_viruses, file_name, file_size, other };

// The order matches the Field enumerators, so index i names Field(i). Both field_of and the `seen`
// flags in read_map rely on this.
constexpr std::string_view kFieldNames[] = {"CleanResult", "FoundViruses", "FileName", "FileSize"};

// Keys are compared exactly and case-sensitively; any other key becomes Field::other and its value
// is skipped.
Field field_of(std::string_view key) {
    for (int i = 0; i < 4; ++i) {
        if (key == kFieldNames[i]) return static_cast<Field>(i);
    }
    return Field::other;
}

using Error = std::string;
template <typename T>
using Result = std::expected<T, Error>;

class Reader {
  public:
    explicit Reader(std::string_view input) : in_(input) {}

    // The top value must be a map (fields by name) or a list (fields by position). After the
    // record, only white space may follow. `result` starts as an empty error only because it needs
    // a value, and both branches overwrite it.
    Result<VirusScanResult> read() {
        auto first = next_value();
        if (!first) return std::unexpected(first.error());
        Result<VirusScanResult> result = std::unexpected(Error());
        if (first->kind == Kind::map) {
            result = read_map();
        } else if (first->kind == Kind::list) {
            result = read_list();
        } else {
            return std::unexpected(
                here("invalid type: " + describe(*first) + ", expected struct VirusScanResult"));
        }
        if (!result) return result;
        skip_white_space();
        if (pos_ < in_.size()) return std::unexpected(at_next("trailing characters"));
        return result;
    }

  private:
    // --- positions and messages

    std::string position(std::size_t index) const {
        // Lines count from 1 and columns count bytes from 0 within the line. An index just past
        // the first byte of a line therefore gives column 1.
        std::size_t line = 1, column = 0;
        for (std::size_t i = 0; i < index && i < in_.size(); ++i) {
            if (in_[i] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        return " at line " + std::to_string(line) + " column " + std::to_string(column);
    }
    // Where reading stopped: after what has been read.
    Error here(const std::string& message) const { return message + position(pos_); }
    // At the byte that could not be read (which counts as read).
    Error at_next(const std::string& message) const {
        // Counting the unreadable byte as read places the column on it. The clamp keeps the index
        // within the input at the end.
        return message + position(std::min(pos_ + 1, in_.size()));
    }

    bool at_end() const { return pos_ >= in_.size(); }
    // Callers must check at_end first; there is no bounds check here.
    char peek() const { return in_[pos_]; }

    void skip_white_space() {
        // Only the four JSON white space characters are skipped.
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
            ++pos_;
        }
    }

    // --- scalars and brackets

    Result<Value> next_value() {
        // For '[' and '{' only the bracket is consumed, and the caller reads the contents. Any
        // other byte that cannot start a value is reported at that byte.
        skip_white_space();
        if (at_end()) return std::unexpected(here("EOF while parsing a value"));
        Value value;
        switch (peek()) {
            case 'n':
                if (auto ok = ident("null"); !ok) return std::unexpected(ok.error());
                value.kind = Kind::null;
                return value;
            case 't':
            case 'f': {
                const bool truth = peek() == 't';
                if (auto ok = ident(truth ? "true" : "false"); !ok) {
                    return std::unexpected(ok.error());
                }
                value.kind = Kind::boolean;
                value.boolean = truth;
                return value;
            }
            case '"': {
                auto text = string();
                if (!text) return std::unexpected(text.error());
                value.kind = Kind::string;
                value.text = std::move(*text);
                return value;
            }
            case '[':
                ++pos_;
                value.kind = Kind::list;
                return value;
            case '{':
                ++pos_;
                value.kind = Kind::map;
                return value;
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number();
                return std::unexpected(at_next("expected value"));
        }
    }

    // Matches the word letter by letter. "nul" at the end of the input is an EOF error, while
    // "nulx" is "expected ident". The byte after the word is not checked, so in "nullx" the 'x' is
    // left for the caller to reject.
    Result<void> ident(std::string_view word) {
        for (char expected : word) {
            if (at_end()) return std::unexpected(here("EOF while parsing a value"));
            if (peek() != expected) return std::unexpected(at_next("expected ident"));
            ++pos_;
        }
        return {};
    }

    bool digit_next() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

    // Follows the JSON number grammar: an optional minus, no leading zero before more digits, and
    // at least one digit after a '.' or an exponent marker. "01" fails at the '1', and "1." or
    // "1e" at the end of the input fail as EOF.
    Result<Value> number() {
        const std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        if (!digit_next()) {
            if (at_end()) return std::unexpected(here("EOF while parsing a value"));
            return std::unexpected(at_next("invalid number"));
        }
        if (peek() == '0') {
            ++pos_;
            if (digit_next()) return std::unexpected(at_next("invalid number"));
        } else {
            while (digit_next()) ++pos_;
        }
        bool whole = true;
        if (!at_end() && peek() == '.') {
            whole = false;
            ++pos_;
            if (!digit_next()) {
                if (at_end()) return std::unexpected(here("EOF while parsing a value"));
                return std::unexpected(at_next("invalid number"));
            }
            while (digit_next()) ++pos_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            whole = false;
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            if (!digit_next()) {
                if (at_end()) return std::unexpected(here("EOF while parsing a value"));
                return std::unexpected(at_next("invalid number"));
            }
            while (digit_next()) ++pos_;
        }
        const std::string_view text = in_.substr(start, pos_ - start);
        Value value;
        // "-0" reads as a signed 0. A value such as 18446744073709551616 overflows uint64_t, so
        // from_chars fails and the text is read again below as a double.
        if (whole) {
            // Whole numbers outside both 64-bit ranges are read as floats.
            if (text[0] == '-') {
                auto [end, ec] =
                    std::from_chars(text.data(), text.data() + text.size(), value.signed_integer);
                if (ec == std::errc()) {
                    value.kind = Kind::signed_integer;
                    return value;
                }
            } else {
                auto [end, ec] =
                    std::from_chars(text.data(), text.data() + text.size(), value.unsigned_integer);
                if (ec == std::errc()) {
                    value.kind = Kind::unsigned_integer;
                    return value;
                }
            }
        }
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value.floating);
        // Only numbers whose magnitude is below 1 can underflow. Those become a signed zero, so
        // 1e-400 gives 0.0 and -1e-400 gives -0.0, while 1e400 is reported as out of range.
        if (ec == std::errc::result_out_of_range && below_one(text)) {
            // from_chars reports a value that rounds to zero as out of range;
            // it is zero, only a value too large for a double is out of range.
            value.floating = text[0] == '-' ? -0.0 : 0.0;
        } else if (ec != std::errc() || !std::isfinite(value.floating)) {
            return std::unexpected(here("number out of range"));
        }
        value.kind = Kind::floating;
        return value;
    }

    // True when the magnitude of a well-formed JSON number that is not zero
    // is below 1: the decimal exponent of its first significant digit is
    // negative. The written exponent saturates, so no length of digits
    // overflows the sum.
    static bool below_one(std::string_view text) {
        // The sign does not affect the magnitude, so it is dropped before the digits are examined.
        if (text[0] == '-') text.remove_prefix(1);
        const std::size_t exponent_at = text.find_first_of("eE");
        const std::string_view digits = text.substr(0, exponent_at);
        const std::size_t point = std::min(digits.find('.'), digits.size());
        // A number made only of '0' and '.' digits (such as 0.000) is zero and counts as below
        // one, whatever its exponent.
        const std::size_t first = digits.find_first_not_of("0.");
        if (first == std::string_view::npos) return true;  // all zeros
        // The power of ten of the first significant digit, as written.
        const auto whole_digits = static_cast<std::int64_t>(point);
        // For "0.00123e2": point is 1 and the first significant digit is at index 4, after the
        // point, so the magnitude is 1 - 4 = -3; adding the exponent 2 gives -1, which is below
        // one. For "12.5e-3": point is 2 and first is 0, so the magnitude is 2 - 1 - 0 = 1; adding
        // -3 gives -2.
        std::int64_t magnitude = first < point ? whole_digits - 1 - static_cast<std::int64_t>(first)
                                               : whole_digits - static_cast<std::int64_t>(first);
        if (exponent_at != std::string_view::npos) {
            std::string_view exponent = text.substr(exponent_at + 1);
            // A well-formed number has at least one character after 'e', so front() is safe here.
            const bool negative = exponent.front() == '-';
            if (exponent.front() == '+' || exponent.front() == '-') exponent.remove_prefix(1);
            constexpr std::int64_t kSaturated = std::int64_t{1} << 40;
            std::int64_t written = 0;
            // Capping at 2^40 keeps written * 10 + 9 far inside int64_t, and the sum with the
            // digit-position magnitude cannot overflow either.
            for (char c : exponent) written = std::min(written * 10 + (c - '0'), kSaturated);
            magnitude += negative ? -written : written;
        }
        return magnitude < 0;
    }

    // Reads exactly four hex digits into a value from 0 to 0xFFFF. OR-ing with 0x20 folds 'A' to
    // 'F' onto 'a' to 'f', and no other byte lands in that range.
    Result<unsigned> hex4() {
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return std::unexpected(here("EOF while parsing a string"));
            const char c = peek();
            unsigned digit;
            if (c >= '0' && c <= '9') {
                digit = unsigned(c - '0');
            } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
                digit = unsigned((c | 0x20) - 'a' + 10);
            } else {
                return std::unexpected(at_next("invalid escape"));
            }
            code = code * 16 + digit;
            ++pos_;
        }
        return code;
    }

    // A string at its opening quote; the text with its escapes decoded.
    Result<std::string> string() {
        // The caller stands on the opening quote, which is skipped here.
        ++pos_;
        std::string out;
        for (;;) {
            if (at_end()) return std::unexpected(here("EOF while parsing a string"));
            const char c = peek();
            if (c == '"') {
                ++pos_;
                break;
            }
            // Raw bytes below 0x20 are rejected; such characters may appear in the text only
            // through escapes.
            if (static_cast<unsigned char>(c) < 0x20) {
                return std::unexpected(
                    at_next("control character (\\u0000-\\u001F) found while parsing a string"));
            }
            if (c != '\\') {
                // Other bytes are copied as they are; UTF-8 validity is checked once over the
                // whole decoded text at the end.
                out.push_back(c);
                ++pos_;
                continue;
            }
            ++pos_;
            if (at_end()) return std::unexpected(here("EOF while parsing a string"));
            const char escape = peek();
            ++pos_;
            switch (escape) {
                case '"':
                case '\\':
                case '/':
                    out.push_back(escape);
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    auto code = hex4();
                    if (!code) return std::unexpected(code.error());
                    char32_t point = *code;
                    // A low surrogate is only valid as the second half of a pair, so on its own it
                    // is an error.
                    if (point >= 0xDC00 && point <= 0xDFFF) {
                        return std::unexpected(here("lone trailing surrogate in hex escape"));
                    }
                    if (point >= 0xD800 && point <= 0xDBFF) {
                        if (in_.substr(pos_, 2) != "\\u") {
                            return std::unexpected(here("lone leading surrogate in hex escape"));
                        }
                        pos_ += 2;
                        auto low = hex4();
                        if (!low) return std::unexpected(low.error());
                        if (*low < 0xDC00 || *low > 0xDFFF) {
                            return std::unexpected(here("lone leading surrogate in hex escape"));
                        }
                        point = 0x10000 + ((point - 0xD800) << 10) + (*low - 0xDC00);
                    }
                    support::append_utf8(out, point);
                    break;
                }
                default:
                    return std::unexpected(here("invalid escape"));
            }
        }
        // The check runs on the decoded text, so invalid raw bytes are caught just as decoded
        // escapes are.
        if (!support::is_valid_utf8(out))
            return std::unexpected(here("invalid unicode code point"));
        return out;
    }

    // --- the four fields

    Error invalid_type(const Value& found, std::string_view expected) const {
        return here("invalid type: " + describe(found) + ", expected " + std::string(expected));
    }

    Result<bool> read_clean_result() {
        auto value = next_value();
        if (!value) return std::unexpected(value.error());
        // JSON null is not accepted here; CleanResult must be a real boolean.
        if (value->kind != Kind::boolean) return std::unexpected(invalid_type(*value, "a boolean"));
        return value->boolean;
    }

    Result<std::optional<std::string>> read_file_name() {
        auto value = next_value();
        if (!value) return std::unexpected(value.error());
        // Null reads as an absent name rather than as an error.
        if (value->kind == Kind::null) return std::optional<std::string>();
        if (value->kind != Kind::string) return std::unexpected(invalid_type(*value, "a string"));
        return std::optional<std::string>(std::move(value->text));
    }

    Result<std::optional<std::int64_t>> read_file_size() {
        auto value = next_value();
        if (!value) return std::unexpected(value.error());
        switch (value->kind) {
            case Kind::null:
                return std::optional<std::int64_t>();
            case Kind::signed_integer:
                return std::optional<std::int64_t>(value->signed_integer);
            case Kind::unsigned_integer:
                // Positive values above INT64_MAX are rejected as an invalid value, not as an
                // invalid type, and negative values are stored as they are.
                if (value->unsigned_integer >
                    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                    return std::unexpected(
                        here("invalid value: " + describe(*value) + ", expected i64"));
                }
                return std::optional<std::int64_t>(
                    static_cast<std::int64_t>(value->unsigned_integer));
            default:
                // Floats, including whole numbers written with a fraction such as 5.0, are
                // rejected as the wrong type.
                return std::unexpected(invalid_type(*value, "i64"));
        }
    }

    // Null means the field is absent, and an empty list gives an empty vector. Every element must
    // be a string, and a comma directly before ']' is rejected.
    Result<std::optional<std::vector<std::string>>> read_found_viruses() {
        auto value = next_value();
        if (!value) return std::unexpected(value.error());
        if (value->kind == Kind::null) return std::optional<std::vector<std::string>>();
        if (value->kind != Kind::list) return std::unexpected(invalid_type(*value, "a sequence"));
        std::vector<std::string> names;
        skip_white_space();
        if (at_end()) return std::unexpected(here("EOF while parsing a list"));
        if (peek() == ']') {
            ++pos_;
            return std::optional(std::move(names));
        }
        for (;;) {
            auto name = next_value();
            if (!name) return std::unexpected(name.error());
            if (name->kind != Kind::string) return std::unexpected(invalid_type(*name, "a string"));
            names.push_back(std::move(name->text));
            skip_white_space();
            if (at_end()) return std::unexpected(here("EOF while parsing a list"));
            if (peek() == ']') {
                ++pos_;
                return std::optional(std::move(names));
            }
            if (peek() != ',') return std::unexpected(at_next("expected `,` or `]`"));
            ++pos_;
            skip_white_space();
            if (at_end()) return std::unexpected(here("EOF while parsing a list"));
            if (peek() == ']') return std::unexpected(at_next("trailing comma"));
        }
    }

    template <typename T>
    static Result<void> store(Result<T> value, T& field) {
        if (!value) return std::unexpected(value.error());
        field = std::move(*value);
        return {};
    }

    Result<void> read_field(Field field, VirusScanResult& out) {
        switch (field) {
            case Field::clean_result:
                return store(read_clean_result(), out.clean_result);
            case Field::found_viruses:
                return store(read_found_viruses(), out.found_viruses);
            case Field::file_name:
                return store(read_file_name(), out.file_name);
            case Field::file_size:
                return store(read_file_size(), out.file_size);
            case Field::other:
                break;
        }
        // Values of unknown keys are read and discarded, whatever their shape.
        return skip_value();
    }

    // --- the two forms of the record

    // A key and its colon, at the key's opening quote (or what stands there).
    Result<std::string> key() {
        // Callers skip white space first. A non-string key, or the end of the input, is reported
        // here.
        if (at_end()) return std::unexpected(here("EOF while parsing an object"));
        if (peek() != '"') return std::unexpected(at_next("key must be a string"));
        auto text = string();
        if (!text) return text;
        return text;
    }

    Result<void> colon() {
        skip_white_space();
        if (at_end()) return std::unexpected(here("EOF while parsing an object"));
        if (peek() != ':') return std::unexpected(at_next("expected `:`"));
        ++pos_;
        return {};
    }

    Result<VirusScanResult> read_map() {
        VirusScanResult out;
        // The flags are indexed by Field. A known field that appears twice is an error, while
        // unknown keys may repeat freely. Only CleanResult is required; the other fields keep
        // their defaults when missing.
        bool seen[4] = {};
        skip_white_space();
        if (!at_end() && peek() == '}') {
            ++pos_;
        } else {
            for (;;) {
                skip_white_space();
                auto name = key();
                if (!name) return std::unexpected(name.error());
                const Field field = field_of(*name);
                if (field != Field::other) {
                    auto index = static_cast<int>(field);
                    if (seen[index]) {
                        return std::unexpected(
                            here("duplicate field `" + std::string(kFieldNames[index]) + "`"));
                    }
                    seen[index] = true;
                }
                if (auto ok = colon(); !ok) return std::unexpected(ok.error());
                if (auto ok = read_field(field, out); !ok) return std::unexpected(ok.error());
                skip_white_space();
                if (at_end()) return std::unexpected(here("EOF while parsing an object"));
                if (peek() == '}') {
                    ++pos_;
                    break;
                }
                if (peek() != ',') return std::unexpected(at_next("expected `,` or `}`"));
                ++pos_;
                skip_white_space();
                // If the input ends after a comma, key() reports "EOF while parsing an object" on
                // the next turn.
                if (!at_end() && peek() == '}') return std::unexpected(at_next("trailing comma"));
            }
        }
        // An empty map `{}` also ends here with the missing CleanResult error.
        if (!seen[0]) return std::unexpected(here("missing field `CleanResult`"));
        return out;
    }

    // The positional form needs exactly four elements, in the order CleanResult, FoundViruses,
    // FileName, FileSize. Fewer elements give an "invalid length" error naming the count; a fifth
    // element gives "trailing characters".
    Result<VirusScanResult> read_list() {
        VirusScanResult out;
        constexpr Field order[] = {Field::clean_result, Field::found_viruses, Field::file_name,
                                   Field::file_size};
        for (int count = 0; count < 4; ++count) {
            skip_white_space();
            if (at_end()) return std::unexpected(here("EOF while parsing a list"));
            if (peek() == ']') {
                // The ']' is consumed first, so the error position falls just after it.
                ++pos_;
                return std::unexpected(here("invalid length " + std::to_string(count) +
                                            ", expected struct VirusScanResult with 4 elements"));
            }
            if (count > 0) {
                if (peek() != ',') return std::unexpected(at_next("expected `,` or `]`"));
                ++pos_;
                skip_white_space();
                if (at_end()) return std::unexpected(here("EOF while parsing a list"));
                if (peek() == ']') return std::unexpected(at_next("trailing comma"));
            }
            if (auto ok = read_field(order[count], out); !ok) return std::unexpected(ok.error());
        }
        skip_white_space();
        if (at_end()) return std::unexpected(here("EOF while parsing a list"));
        if (peek() == ']') {
            ++pos_;
            return out;
        }
        if (peek() != ',') return std::unexpected(at_next("expected `,` or `]`"));
        ++pos_;
        skip_white_space();
        if (!at_end() && peek() == ']') return std::unexpected(at_next("trailing comma"));
        // The positional form has no room for extras, so any fifth element is refused at its first
        // byte.
        return std::unexpected(at_next("trailing characters"));
    }

    // --- skipping a value of any shape, without recursion

    Result<void> skip_value() {
        // `open` is a stack of the closing brackets still owed. It grows with nesting depth, while
        // the call stack stays flat. Skipping [1,{"a":[]}] pushes ']', reads 1, takes the comma,
        // pushes '}', reads the key "a" and its colon, closes the empty [] at once, then pops '}'
        // and ']', and returns once `open` is empty.
        std::string open;  // the brackets of the containers being skipped
        for (;;) {
            auto value = next_value();
            if (!value) return std::unexpected(value.error());
            if (value->kind == Kind::list || value->kind == Kind::map) {
                const char close = value->kind == Kind::list ? ']' : '}';
                skip_white_space();
                // An empty container closes at once and counts as a finished value.
                if (!at_end() && peek() == close) {
                    ++pos_;
                } else {
                    open.push_back(close);
                    // For a list, the end of the input is reported here. For a map, key() reports
                    // it as EOF while parsing an object.
                    if (close == ']' && at_end()) {
                        return std::unexpected(here("EOF while parsing a list"));
                    }
                    if (close == '}') {
                        if (auto ok = key_and_colon(); !ok) return ok;
                    }
                    continue;  // the container's first value
                }
            }
            // A value has ended: close what it ended, up to the next value.
            for (;;) {
                // An empty stack means the outermost skipped value has ended; anything after it
                // belongs to the caller.
                if (open.empty()) return {};
                skip_white_space();
                const char close = open.back();
                if (at_end()) {
                    return std::unexpected(here(close == ']' ? "EOF while parsing a list"
                                                             : "EOF while parsing an object"));
                }
                if (peek() == close) {
                    ++pos_;
                    open.pop_back();
                    continue;
                }
                if (peek() != ',') {
                    return std::unexpected(
                        at_next(close == ']' ? "expected `,` or `]`" : "expected `,` or `}`"));
                }
                ++pos_;
                skip_white_space();
                // A comma must be followed by another element or member, so a closing bracket
                // right after one is a trailing comma.
                if (!at_end() && peek() == close) return std::unexpected(at_next("trailing comma"));
                if (close == ']' && at_end()) {
                    return std::unexpected(here("EOF while parsing a list"));
                }
                if (close == '}') {
                    if (auto ok = key_and_colon(); !ok) return ok;
                }
                break;  // the next value
            }
        }
    }

    // Used by skip_value before each member of a map it is skipping.
    Result<void> key_and_colon() {
        skip_white_space();
        auto name = key();
        if (!name) return std::unexpected(name.error());
        return colon();
    }

    // A view only: the text must outlive the Reader. pos_ only moves forward and never goes past
    // in_.size().
    std::string_view in_;
    std::size_t pos_ = 0;
};

}  // namespace

std::expected<VirusScanResult, std::string> read_virus_scan_result(std::string_view body) {
    return Reader(body).read();
}

std::string found_names_form(const std::optional<std::vector<std::string>>& names) {
    if (!names) return "None";
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "Some([";
    for (std::size_t i = 0; i < names->size(); ++i) {
        if (i > 0) out += ", ";
        out.push_back('"');
        for (char c : (*names)[i]) {
            const auto byte = static_cast<unsigned char>(c);
            switch (c) {
                case '"':
                case '\\':
                    out.push_back('\\');
                    out.push_back(c);
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\0':
                    out += "\\0";
                    break;
                default:
                    if (byte < 0x20 || byte == 0x7f) {
                        out += "\\u{";
                        if (byte >= 0x10) out.push_back(kHex[byte >> 4]);
                        out.push_back(kHex[byte & 0xf]);
                        out += "}";
                    } else {
                        out.push_back(c);
                    }
            }
        }
        out.push_back('"');
    }
    out += "])";
    return out;
}

}  // namespace vantrel::commands::virus_scanner
