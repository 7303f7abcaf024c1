/*
 * Tests quote_windows_argument and windows_command_line against read_back, a reader that splits a
 * command line by the C runtime's rules. The first test pins the quoted form of single arguments.
 * The second builds a full line from a program and a list of awkward arguments, then checks that
 * read_back returns exactly that list. That shows each argument survives the round trip with its
 * own boundaries, neither merged with its neighbours nor split.
 */
#include "platform/windows_command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

// The reading side, written from the C runtime's documented rules: blanks and
// tabs separate arguments outside quotes; 2n back-slashes before a quote give n
// and the quote toggles quoting; 2n+1 give n and a literal quote; other
// back-slashes are literal.
std::vector<std::string> read_back(const std::string& line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    // The program: up to the closing quote, no escapes.
    if (line.empty() || line[0] != '"') return args;
    // The program is skipped through its closing quote with no escape handling, since the line is
    // expected to start with a quoted program.
    i = line.find('"', 1) + 1;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Blanks and tabs between arguments have just been skipped. If they ran to the end of the
        // line, no empty argument is added.
        if (i >= line.size()) break;
        std::string arg;
        bool quoted = false;
        // Outside quotes a blank or tab ends the argument; inside quotes it is kept.
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
            if (i < line.size() && line[i] == '"') {
                // For example, three back-slashes and a quote give one back-slash and a literal
                // quote, while two back-slashes and a quote give one back-slash and toggle
                // quoting.
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    arg.push_back('"');
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(backslashes, '\\');
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
                    arg.push_back(line[i++]);
                }
            }
        }
        // An argument is pushed even when empty, so a '""' token reads back as an empty string.
        args.push_back(arg);
    }
    return args;
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsItAndEscapesQuotesAndTheirBackslashes) {
    // Quotes are expected only for an empty argument or one holding a blank or tab, so a line
    // break stays unquoted. Back-slashes double only before a quote, the closing quote included.
    // So 'two words\' ends with two back-slashes inside its quotes, while 'trailing\' is left as
    // it is.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", R"("")"},
        {"/PID", "/PID"},
        {"caption,command,location", "caption,command,location"},
        {"HKCU\\Software\\Run", "HKCU\\Software\\Run"},
        {"My App", R"("My App")"},
        {"tab\there", "\"tab\there\""},
        {"a\"b", R"(a\"b)"},
        {"a\\\"b", R"(a\\\"b)"},
        {"trailing\\", "trailing\\"},
        {"two words\\", R"("two words\\")"},
        {"a\\\\b c", R"("a\\b c")"},
        {"\"", R"(\")"},
        {"%APPDATA% & del *", R"("%APPDATA% & del *")"},
        {"-rf", "-rf"},
        {"line\nbreak", "line\nbreak"},
    };
    for (const auto& [argument, quoted] : cases) {
        EXPECT_EQ(platform::quote_windows_argument(argument), quoted) << argument;
    }
}

TEST(WindowsCommandLine, EveryArgumentReadsBackAsItselfAndAlone) {
    // The list mixes empty, lead-blank, trailing back-slash, quote, tab and multi-byte arguments,
    // each a case where a wrong split would merge or cut arguments.
    const std::vector<std::string> args{
        "delete",   "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
        "/v",       "",
        " lead",    "trail\\\\",
        "\"\\\"\"", "a \\\" b\\",
        "\t",       "é ü \xe2\x80\x8b",
        "/f"};
    const std::string line = platform::windows_command_line("C:\\Windows\\System32\\reg.exe", args);
    // The program path is expected in quotes even though it holds no blank.
    EXPECT_TRUE(line.starts_with("\"C:\\Windows\\System32\\reg.exe\" delete "));
    EXPECT_EQ(read_back(line), args);
}

}  // namespace
}  // namespace vantrel
