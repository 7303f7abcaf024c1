#include "support/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::support {
namespace {

struct Utf8Case {
    std::string bytes;
    bool valid;
    std::string lossy;
};

TEST(Unicode, ValidityAndLossyConversionUseMaximalSubparts) {
    const std::vector<Utf8Case> cases = {
        {"", true, ""},
        {"plain ascii", true, "plain ascii"},
        {"\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", true,
         "\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
        {"\xEF\xBF\xBE", true, "\xEF\xBF\xBE"},  // a noncharacter is still valid UTF-8
        {std::string("a\0b", 3), true, std::string("a\0b", 3)},
        {"a\xFF"
         "b",
         false,
         "a\xEF\xBF\xBD"
         "b"},
        // A truncated sequence is one maximal subpart: one replacement.
        {"\xF0\x9F\x98", false, "\xEF\xBF\xBD"},
        {"\xE2\x82x", false, "\xEF\xBF\xBDx"},
        // Bytes that can never start a longer valid sequence are replaced one by one.
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xF4\x90\x80\x80", false,
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\x80z", false, "\xEF\xBF\xBDz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
        EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << testing::PrintToString(c.bytes);
    }
}

TEST(Unicode, LowerCasingIsFullAndContextual) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Photo.JPG", "photo.jpg"},
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ -> σας
        {"\xCE\x91\xCE\xA3 \xCE\x92\xCE\xA3", "\xCE\xB1\xCF\x82 \xCE\xB2\xCF\x82"},  // ΑΣ ΒΣ
        {"\xCE\xA3", "\xCF\x83"},   // a lone Σ is not final
        {"\xC4\xB0", "i\xCC\x87"},  // İ -> i + combining dot above (full mapping)
        {"I", "i"},                 // root locale: no Turkish dotless ı
        {"\xC3\x80\xC3\x89\xC3\x8E", "\xC3\xA0\xC3\xA9\xC3\xAE"},  // ÀÉÎ
        {"\xD0\x96\xD0\xA3\xD0\x9A", "\xD0\xB6\xD1\x83\xD0\xBA"},  // ЖУК
        {"", ""},
        // Bytes that are not UTF-8 read as U+FFFD, in ASCII and in other text.
        {"A\xFF.LOG", "a\xEF\xBF\xBD.log"},
        {"\xC3\x80\xC3", "\xC3\xA0\xEF\xBF\xBD"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(to_lower(in), out) << in;
    }
}

TEST(Unicode, LowerCasingGrowsTextWhenTheMappingIsLonger) {
    std::string many_dotted_i;
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        many_dotted_i += "\xC4\xB0";
        expected += "i\xCC\x87";
    }
    EXPECT_EQ(to_lower(many_dotted_i), expected);
}

TEST(Unicode, CodePointProperties) {
    struct Case {
        char32_t c;
        bool white_space;
        bool alphabetic;
        bool numeric;
    };
    const std::vector<Case> cases = {
        {U' ', true, false, false},    {U'\t', true, false, false},
        {U'\n', true, false, false},   {U'\r', true, false, false},
        {0x0B, true, false, false},    {0x85, true, false, false},
        {0xA0, true, false, false},  // no-break space
        {0x1680, true, false, false},  {0x2003, true, false, false},
        {0x2028, true, false, false},  {0x3000, true, false, false},  // ideographic space
        {0x200B, false, false, false},  // zero width space is not White_Space
        {0xFEFF, false, false, false},  // nor the byte-order mark
        {U'a', false, true, false},    {U'Z', false, true, false},
        {0x03A9, false, true, false},                                 // Ω
        {0x0436, false, true, false},                                 // ж
        {0x0627, false, true, false},                                 // Arabic alef
        {0x0905, false, true, false},                                 // Devanagari a
        {0x4E2D, false, true, false},                                 // 中
        {0x56DB, false, true, false},                                 // 四: a letter, not a number
        {U'7', false, false, true},    {0x0663, false, false, true},  // Arabic-Indic 3 (Nd)
        {0x0967, false, false, true},                                 // Devanagari 1 (Nd)
        {0x216B, false, true, true},   // Roman numeral twelve (Nl, also Alphabetic)
        {0x00BD, false, false, true},  // ½ (No)
        {0x00B2, false, false, true},  // ² (No)
        {U'_', false, false, false},   {U'$', false, false, false},
        {U'.', false, false, false},   {0xFFFD, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_white_space(c.c), c.white_space) << std::hex << static_cast<unsigned>(c.c);
        EXPECT_EQ(is_alphabetic(c.c), c.alphabetic) << std::hex << static_cast<unsigned>(c.c);
        EXPECT_EQ(is_numeric(c.c), c.numeric) << std::hex << static_cast<unsigned>(c.c);
    }
}

TEST(Unicode, DecodesAndEncodesCodePoints) {
    const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
    const std::vector<std::pair<char32_t, std::size_t>> expected = {
        {U'a', 1}, {0xE9, 3}, {0x4E2D, 6}, {0x1F600, 10}};
    std::size_t pos = 0;
    std::string rebuilt;
    for (const auto& [c, end] : expected) {
        EXPECT_EQ(next_code_point(text, pos), c);
        EXPECT_EQ(pos, end);
        append_utf8(rebuilt, c);
    }
    EXPECT_EQ(rebuilt, text);

    // Ill-formed bytes read as U+FFFD and still move forward.
    const std::string broken = "\xE2\x82x";
    pos = 0;
    EXPECT_EQ(next_code_point(broken, pos), 0xFFFDu);
    EXPECT_EQ(pos, 2u);
    EXPECT_EQ(next_code_point(broken, pos), U'x');
    EXPECT_EQ(pos, 3u);

    std::string out;
    append_utf8(out, 0xD800);  // a lone surrogate has no UTF-8 form
    append_utf8(out, 0x110000);
    EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vantrel::support
