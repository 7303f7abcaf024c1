#include "platform/console_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::platform {
namespace {

using namespace std::string_literals;

// A stand-in for the system's reading of a code page: the upper half of code
// page 850 for the few letters the cases use, everything else as Latin-1 and
// every byte of code page 1 as "?" (so a case shows which page it was read in).
std::optional<std::u16string> read_test_page(std::string_view bytes, unsigned code_page) {
    if (code_page == 2) return std::nullopt;
    std::u16string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (code_page == 1) {
            out += u'?';
        } else if (byte == 0x82) {
            out += u'é';
        } else if (byte == 0x90) {
            out += u'É';
        } else if (byte == 0x8A) {
            out += u'è';
        } else {
            out += static_cast<char16_t>(byte);
        }
    }
    return out;
}

TEST(ConsoleText, Utf8StaysAndOtherOutputIsReadInTheCodePage) {
    struct Case {
        std::string bytes;
        unsigned code_page;
        std::string text;
    };
    const Case cases[] = {
        {"", 850, ""},
        {"LoadPercentage=12\r\n", 1, "LoadPercentage=12\r\n"},  // ASCII is the same in both
        {"Sécurité", 1, "Sécurité"},                            // valid UTF-8: never re-read
        {"\xF0\x9F\x98\x80 ok", 1, "\xF0\x9F\x98\x80 ok"},
        {"S\x82"
         "curit\x82",
         850, "Sécurité"},
        {"\x90v\x8A"
         "nement.exe,\"1\"\r\n",
         850, "Évènement.exe,\"1\"\r\n"},
        // One byte that is no UTF-8 sends the whole output to the code page,
        // including what looked like UTF-8 before it.
        {"é \x82", 850, "Ã© é"},
        {"caf\xC3", 850, "cafÃ"},               // a cut-off sequence
        {"a\x00\x82"s, 850, "a\x00\xC3\xA9"s},  // NUL stays a character
        {"\x82", 1, "?"},
        // A code page the system cannot read: the lossy UTF-8 reading.
        {"S\x82t", 2, "S\uFFFDt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(console_output_as_utf8(c.bytes, c.code_page, &read_test_page), c.text)
            << c.code_page << ": " << c.text;
    }
}

// UTF-16 bytes of `text`, little-endian unless `big_endian`.
std::string utf16_bytes(std::u16string_view text, bool big_endian = false) {
    std::string bytes;
    for (const char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

TEST(ConsoleText, Utf16OutputWithOrWithoutAMarkIsReadAsUtf16) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        // wmic's table, with its mark and its "\r\r\n".
        {"\xFF\xFE" + utf16_bytes(u"Caption   Command\r\r\nSécurité  C:\\s.exe\r\r\n"),
         "Caption   Command\r\r\nSécurité  C:\\s.exe\r\r\n"},
        {"\xFF\xFE" + utf16_bytes(u"日本語 \U0001F600"), "日本語 \xF0\x9F\x98\x80"},
        {"\xFF\xFE", ""},
        {"\xFF\xFE" + utf16_bytes(u"ab") + "c", "ab\uFFFD"},  // a cut-off unit
        {"\xFE\xFF" + utf16_bytes(u"Büro", true), "Büro"},
        // No mark: a NUL after every other byte.
        {utf16_bytes(u"LoadPercentage=12\r\n"), "LoadPercentage=12\r\n"},
        {utf16_bytes(u"\"Éditeur.exe\",\"7\",\"Console\",\"1\",\"123\u00a0456 Ko\"\r\n"),
         "\"Éditeur.exe\",\"7\",\"Console\",\"1\",\"123\u00a0456 Ko\"\r\n"},
        // Mostly ASCII with some units that have no NUL half.
        {utf16_bytes(u"Имя  Путь\r\nA  B\r\n"), "Имя  Путь\r\nA  B\r\n"},
        {utf16_bytes(u"x"), "x"},
        // Not UTF-16: odd sizes, NUL units, too few NUL halves; these take the
        // ways of UTF-8 and the code page.
        {"a\x00b"s, "a\x00b"s},
        {"\x00\x00\x41\x00"s, "\x00\x00\x41\x00"s},
        {"ab\x00\x00"s, "ab\x00\x00"s},
        {"abcd", "abcd"},
        {"Sécurité", "Sécurité"},
        {"S\x82t", "Sét"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(console_output_as_utf8(c.bytes, 850, &read_test_page), c.text) << c.text;
    }
}

TEST(ConsoleText, Utf16AsUtf8) {
    struct Case {
        std::u16string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"é日", "é日"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},  // a surrogate pair
        {u"a\xD83Dz", "a\uFFFDz"},            // an unpaired high surrogate
        {u"a\xDE00z", "a\uFFFDz"},            // an unpaired low surrogate
        {u"\xDE00\xD83D", "\uFFFD\uFFFD"},    // the pair in the wrong order
        {u"\xD83D", "\uFFFD"},                // cut off at the end
        {std::u16string(1, u'\0'), std::string(1, '\0')},
    };
    for (const Case& c : cases) EXPECT_EQ(utf16_as_utf8(c.utf16), c.utf8) << c.utf8;
}

}  // namespace
}  // namespace vantrel::platform
