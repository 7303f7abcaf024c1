/*
 * Turns what a tool printed into lines, words, trimmed text and numbers. output_lines decodes the
 * bytes lossily before splitting them. split_words and trim_white_space walk the text one code
 * point at a time, so their results are byte slices of the input that begin on code-point
 * boundaries. read_unsigned and read_decimal_float check the whole text against their own grammar
 * before std::from_chars runs, so a number followed by anything else is refused. is_one_or_more
 * runs only when from_chars reports a figure out of range.
 */
#include "commands/optimizer/tool_text.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "support/unicode.hpp"

namespace vantrel::commands::optimizer {
namespace {

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Digits, an optional point with more digits, at least one digit in all, then an
// optional exponent with its own digits.
bool is_decimal_figure(std::string_view text) {
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < text.size() && is_ascii_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_ascii_digit(text[i])) ++i, ++digits;
    }
    // Digits on either side of the point count together, so ".5" and "5." pass while "." and "e3"
    // fail here.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t exponent_start = i;
        while (i < text.size() && is_ascii_digit(text[i])) ++i;
        // "1e" and "1e+" fail: an exponent needs at least one digit.
        if (i == exponent_start) return false;
    }
    // Anything left over, as in "1.5x" or "1 ", fails the figure.
    return i == text.size();
}

// For a figure too large or too small for a double: true when its value is one
// or more, so that it reads as infinity rather than as zero.
bool is_one_or_more(std::string_view figure) {
    const auto e = figure.find_first_of("eE");
    const std::string_view mantissa = figure.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = figure.substr(e + 1);
        const bool negative = digits.starts_with('-');
        if (digits.starts_with('+') || negative) digits.remove_prefix(1);
        // The cap at 10^9 keeps exponent * 10 from overflowing on a very long exponent, while
        // staying far beyond any double's range.
        for (const char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
        if (negative) exponent = -exponent;
    }
    const auto point = mantissa.find('.');
    const long long whole_digits =
        static_cast<long long>(point == std::string_view::npos ? mantissa.size() : point);
    // Zeros are counted across the point: "0.001" has one whole digit and three leading zeros, so
    // "0.001e400" gives 1 - 3 + 400 > 0 and reads as one or more, while "123e-400" gives 3 - 400
    // and does not.
    long long leading_zeros = 0;
    for (const char c : mantissa) {
        if (c == '.') continue;
        if (c != '0') break;
        ++leading_zeros;
    }
    // The first significant digit stands at 10^(whole_digits - leading_zeros - 1).
    return whole_digits - leading_zeros + exponent > 0;
}

}  // namespace

std::vector<std::string> output_lines(std::string_view bytes) {
    // Decoding comes first, so every offset below indexes the decoded text.
    const std::string text = support::utf8_lossy(bytes);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        std::size_t line_end = end;
        // A "\r" is removed only before a "\n": "a\r\nb\r" gives "a" and "b\r".
        if (!last && line_end > start && text[line_end - 1] == '\r') --line_end;
        lines.emplace_back(text, start, line_end - start);
        // After a final "\n", start passes the end, so no empty line follows it; empty input gives
        // no lines.
        start = end + 1;
    }
    return lines;
}

std::vector<std::string_view> split_words(std::string_view utf8) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    std::size_t word_start = std::string_view::npos;
    while (pos < utf8.size()) {
        const std::size_t here = pos;
        const char32_t c = support::next_code_point(utf8, pos);
        if (support::is_white_space(c)) {
            if (word_start != std::string_view::npos) {
                words.push_back(utf8.substr(word_start, here - word_start));
                word_start = std::string_view::npos;
            }
        } else if (word_start == std::string_view::npos) {
            word_start = here;
        }
    }
    if (word_start != std::string_view::npos) words.push_back(utf8.substr(word_start));
    return words;
}

std::string_view trim_white_space(std::string_view utf8) {
    std::size_t begin = 0;
    std::size_t end = 0;  // just past the last character that is not white space
    std::size_t pos = 0;
    bool seen = false;
    while (pos < utf8.size()) {
        const std::size_t here = pos;
        const char32_t c = support::next_code_point(utf8, pos);
        if (support::is_white_space(c)) continue;
        if (!seen) begin = here;
        seen = true;
        end = pos;
    }
    // Empty or all-white-space text gives an empty view.
    return seen ? utf8.substr(begin, end - begin) : std::string_view();
}

std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // Each character must be a digit, so "-1", " 1" and "1 " are refused before from_chars sees
    // them.
    for (const char c : text) {
        if (!is_ascii_digit(c)) return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports out_of_range past 2^64 - 1; with max 100, "0100" is accepted as 100 and
    // "101" is refused.
    if (error != std::errc() || end != text.data() + text.size() || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> read_decimal_float(std::string_view text) {
    bool negative = false;
    // The sign is taken off first, so from_chars never sees one, and "+-1" fails the grammar
    // check.
    if (text.starts_with('+') || text.starts_with('-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    if (support::equals_ignoring_ascii_case(text, "inf") ||
        support::equals_ignoring_ascii_case(text, "infinity")) {
        return sign * std::numeric_limits<double>::infinity();
    }
    if (support::equals_ignoring_ascii_case(text, "nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (!is_decimal_figure(text)) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // The sign is kept: "1e400" gives infinity, and "-1e-400" gives negative zero.
        return sign * (is_one_or_more(text) ? std::numeric_limits<double>::infinity() : 0.0);
    }
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return sign * value;
}

}  // namespace vantrel::commands::optimizer
