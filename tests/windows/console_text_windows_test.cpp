// Tool output in the console's code page: the system's own reading of the OEM
// code pages that Windows installations use, through the decoder.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/console_text.hpp"
#include "platform/windows/code_page.hpp"

namespace vantrel::platform {
namespace {

TEST(WindowsConsoleText, OemCodePagesAreReadAsTheirTextsAndUtf8StaysAsItIs) {
    struct Case {
        unsigned code_page;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {437,
         "S\x82"
         "curit\x82"
         ".exe",
         "Sécurité.exe"},  // US English
        {850,
         "S\x82"
         "curit\x82"
         " D\x90MARRAGE",
         "Sécurité DÉMARRAGE"},  // Western Europe
        {850, "\xA0\xB5\xC7\xE0\x99", "áÁÃÓÖ"},
        {852, "Z\xA0\xA7\xA5\x9F", "Zážąč"},          // Central Europe
        {866, "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},  // Cyrillic
        {932, "\x93\xFA\x96\x7B\x8C\xEA", "日本語"},  // Japanese, two bytes each
        {936, "\xD6\xD0\xCE\xC4", "中文"},            // Simplified Chinese
        // Valid UTF-8 is never read in the code page, whichever it is.
        {850, "Sécurité", "Sécurité"},
        {932, "Привет 日本", "Привет 日本"},
        {437, "plain ASCII\r\n", "plain ASCII\r\n"},
        {437, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(console_output_as_utf8(c.bytes, c.code_page, &windows::read_code_page), c.text)
            << c.code_page << " " << c.text;
    }
}

TEST(WindowsConsoleText, ACodePageTheSystemCannotReadLeavesTheLossyReading) {
    EXPECT_EQ(windows::read_code_page("abc", 12345), std::nullopt);
    EXPECT_EQ(console_output_as_utf8("S\x82t", 12345, &windows::read_code_page), "S\uFFFDt");
}

}  // namespace
}  // namespace vantrel::platform
