/*
 * Answers the Unicode questions from generated tables. Each property is a binary search over a
 * sorted list of inclusive ranges. Lower-casing first repairs the bytes with utf8_lossy and
 * decodes them into one vector of code points, then writes each code point's mapping from
 * lower_mappings and lower_pool, or the code point itself when it has none. Capital sigma is the
 * one case that depends on context: its neighbours are checked in both directions, skipping
 * case-ignorable code points.
 */
#include "support/unicode_tables.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "support/unicode.hpp"
#include "support/unicode_table_data.hpp"

namespace vantrel::support::unicode_tables {
namespace {

using unicode_data::CodePointRange;
using unicode_data::LowerMapping;

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kFinalSigma = 0x03C2;

// upper_bound finds the first range that starts after c, so c can only lie in the range just
// before it. Example: with ranges 10–20 and 30–40, c = 25 lands before 30–40, and 10–20 ends below
// 25, so the answer is false; c = 35 lands at the end, and 30–40 holds it, so the answer is true.
bool in_ranges(std::span<const CodePointRange> ranges, char32_t c) {
    auto it =
        std::upper_bound(ranges.begin(), ranges.end(), c,
                         [](char32_t value, const CodePointRange& r) { return value < r.first; });
    return it != ranges.begin() && c <= std::prev(it)->last;
}

// The final-sigma context looks past case-ignorable code points (apostrophes,
// combining marks) for a cased letter; a code point that is both counts as
// ignorable.
enum class CaseClass { ignorable, cased, other };

CaseClass case_class(char32_t c) {
    if (in_ranges(unicode_data::case_ignorable(), c)) return CaseClass::ignorable;
    if (in_ranges(unicode_data::cased(), c)) return CaseClass::cased;
    return CaseClass::other;
}

// Scans backward from just before `at`; reaching the start of the text counts as finding no cased
// letter.
bool cased_letter_before(const std::vector<char32_t>& text, std::size_t at) {
    while (at > 0) {
        const CaseClass found = case_class(text[--at]);
        if (found != CaseClass::ignorable) return found == CaseClass::cased;
    }
    return false;
}

bool cased_letter_after(const std::vector<char32_t>& text, std::size_t at) {
    for (++at; at < text.size(); ++at) {
        const CaseClass found = case_class(text[at]);
        if (found != CaseClass::ignorable) return found == CaseClass::cased;
    }
    return false;
}

void append_lower(std::string& out, char32_t c) {
    const auto mappings = unicode_data::lower_mappings();
    auto it = std::lower_bound(
        mappings.begin(), mappings.end(), c,
        [](const LowerMapping& m, char32_t value) { return m.code_point < value; });
    if (it == mappings.end() || it->code_point != c) {
        append_utf8(out, c);
        return;
    }
    for (char32_t lowered : unicode_data::lower_pool().subspan(it->offset, it->length)) {
        append_utf8(out, lowered);
    }
}

}  // namespace

// The sigma rule needs neighbours on both sides, so the whole text is decoded first; there are
// never more code points than bytes.
std::string to_lower(std::string_view utf8) {
    const std::string valid = utf8_lossy(utf8);
    std::vector<char32_t> text;
    text.reserve(valid.size());
    for (std::size_t pos = 0; pos < valid.size();) text.push_back(next_code_point(valid, pos));

    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Example: in ΟΔΟΣ the Σ follows a cased letter and nothing follows it, so it becomes ς;
        // in ΣΑ nothing cased precedes it, so it takes the table's mapping.
        if (text[i] == kCapitalSigma && cased_letter_before(text, i) &&
            !cased_letter_after(text, i)) {
            append_utf8(out, kFinalSigma);
        } else {
            append_lower(out, text[i]);
        }
    }
    return out;
}

bool is_white_space(char32_t c) {
    return in_ranges(unicode_data::white_space(), c);
}

bool is_alphabetic(char32_t c) {
    return in_ranges(unicode_data::alphabetic(), c);
}

bool is_numeric(char32_t c) {
    return in_ranges(unicode_data::numeric(), c);
}

}  // namespace vantrel::support::unicode_tables
