// The Windows build answers the Unicode questions from generated tables, the
// POSIX build from ICU: both forms must agree on every code point. The UTF-8
// decoder (shared by both) must agree with ICU's on where ill-formed input ends.
#include "support/unicode_tables.hpp"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <array>
#include <string>
#include <vector>

#include "support/unicode.hpp"

namespace vantrel::support {
namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;

bool is_surrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

std::string utf8_of(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

TEST(UnicodeTables, PropertiesMatchIcuForEveryCodePoint) {
    std::size_t differences = 0;
    for (char32_t c = 0; c <= kLastCodePoint + 1; ++c) {
        if (unicode_tables::is_white_space(c) != is_white_space(c) ||
            unicode_tables::is_alphabetic(c) != is_alphabetic(c) ||
            unicode_tables::is_numeric(c) != is_numeric(c)) {
            if (++differences <= 10)
                ADD_FAILURE() << "properties differ at U+" << std::hex
                              << static_cast<std::uint32_t>(c);
        }
    }
    EXPECT_EQ(differences, 0u);
}

TEST(UnicodeTables, LowerCaseMatchesIcuForEveryCodePoint) {
    std::size_t differences = 0;
    for (char32_t c = 0; c <= kLastCodePoint; ++c) {
        if (is_surrogate(c)) continue;
        const std::string text = utf8_of(c);
        if (unicode_tables::to_lower(text) != to_lower(text)) {
            if (++differences <= 10)
                ADD_FAILURE() << "lower-case differs at U+" << std::hex
                              << static_cast<std::uint32_t>(c);
        }
    }
    EXPECT_EQ(differences, 0u);
}

// Final sigma depends on its neighbours: every code point is tried before and
// after a capital sigma that a cased letter precedes, and between the two.
TEST(UnicodeTables, FinalSigmaContextMatchesIcuForEveryNeighbour) {
    const std::string sigma = "\u03A3";
    std::size_t differences = 0;
    for (char32_t c = 0; c <= kLastCodePoint; ++c) {
        if (is_surrogate(c)) continue;
        const std::string n = utf8_of(c);
        for (const std::string& text :
             {n + sigma, "A" + sigma + n, "A" + n + sigma, "A" + sigma + n + "b"}) {
            if (unicode_tables::to_lower(text) != to_lower(text)) {
                if (++differences <= 10)
                    ADD_FAILURE() << "final sigma differs beside U+" << std::hex
                                  << static_cast<std::uint32_t>(c);
            }
        }
    }
    EXPECT_EQ(differences, 0u);
}

TEST(UnicodeTables, LongerTextsMatchIcu) {
    const std::vector<std::string> texts = {
        "ὈΔΥΣΣΕΎΣ",
        "ΣΑΣ ΣΑΣ. Σ",
        "A'Σ",
        "AΣ'",
        "AΣ\u0301B",
        "İSTANBUL",
        "ǅungla ǈj ǋn",
        "ＡＢＣ ẞ Ω K Å",
        "",
        "plain ascii 123",
        std::string("\xCE\xA3\xFF\xCE\xA3", 5),  // ill-formed input is cleaned first
    };
    for (const auto& text : texts)
        EXPECT_EQ(unicode_tables::to_lower(text), to_lower(text)) << text;
}

// Walks `bytes` with both decoders and compares each step's end and value.
void expect_same_decoding(const std::string& bytes, std::size_t& differences) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    int32_t icu_at = 0;
    std::size_t ours_at = 0;
    while (icu_at < length) {
        UChar32 icu = 0;
        U8_NEXT(s, icu_at, length, icu);
        const char32_t ours = next_code_point(bytes, ours_at);
        const char32_t icu_value = icu < 0 ? 0xFFFD : static_cast<char32_t>(icu);
        if (ours != icu_value || ours_at != static_cast<std::size_t>(icu_at)) {
            ++differences;
            return;
        }
    }
}

TEST(UnicodeTables, DecoderMatchesIcuOnEveryShortSequence) {
    std::size_t differences = 0;
    std::string bytes(3, '\0');
    for (unsigned a = 0x80; a < 0x100; ++a) {
        for (unsigned b = 0; b < 0x100; ++b) {
            for (unsigned c :
                 {0x00u, 0x41u, 0x7Fu, 0x80u, 0x8Fu, 0x90u, 0x9Fu, 0xA0u, 0xBFu, 0xC0u, 0xFFu}) {
                bytes = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
                expect_same_decoding(bytes, differences);
                for (unsigned d : {0x41u, 0x80u, 0xBFu, 0xC0u}) {
                    expect_same_decoding(bytes + static_cast<char>(d), differences);
                }
            }
            expect_same_decoding(std::string{static_cast<char>(a), static_cast<char>(b)},
                                 differences);
        }
    }
    EXPECT_EQ(differences, 0u);
}

}  // namespace
}  // namespace vantrel::support
