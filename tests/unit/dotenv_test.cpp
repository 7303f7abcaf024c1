#include "platform/dotenv.hpp"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/env.hpp"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;
using Kind = DotenvLine::Kind;

// ---- the line format, with a fixed lookup ---------------------------------

struct LineCase {
    std::string line;
    Kind kind;
    std::string key;
    std::string value;
};

DotenvLine parse(const std::string& line) {
    static const std::map<std::string, std::string, std::less<>> known = {
        {"A", "alpha"},           {"A_B", "ab"}, {"\xCE\xA9", "omega"},  // Ω
        {"x\xD9\xA3", "x-three"},  // x followed by Arabic-Indic digit three
        {"weird name", "w"},
    };
    const DotenvLookup lookup = [](std::string_view name) -> std::string {
        auto it = known.find(name);
        return it == known.end() ? std::string() : it->second;
    };
    return parse_dotenv_line(line, lookup);
}

const std::vector<LineCase> kLineCases = {
    // Blank and comment lines.
    {"", Kind::nothing, "", ""},
    {" \t ", Kind::nothing, "", ""},
    {"# comment", Kind::nothing, "", ""},
    {"   # indented comment", Kind::nothing, "", ""},
    {"\xE3\x80\x80# after an ideographic space", Kind::nothing, "", ""},
    // Keys and the white space around them (any Unicode White_Space).
    {"KEY=value", Kind::assignment, "KEY", "value"},
    {"  KEY  =  value", Kind::assignment, "KEY", "value"},
    {"\xC2\xA0KEY\xE3\x80\x80=\xE2\x80\x83value", Kind::assignment, "KEY", "value"},
    {"_k.1_=v", Kind::assignment, "_k.1_", "v"},
    {"1KEY=v", Kind::bad, "", ""},
    {".KEY=v", Kind::bad, "", ""},
    {"=v", Kind::bad, "", ""},
    {"KEY-X=v", Kind::bad, "", ""},
    {"KEY", Kind::bad, "", ""},
    {"KEY value", Kind::bad, "", ""},
    {"\xEF\xBB\xBFKEY=v", Kind::bad, "", ""},    // a byte-order mark is no letter
    {"\xC3\xA9t\xC3\xA9=v", Kind::bad, "", ""},  // keys are ASCII
    {std::string("\0=v", 3), Kind::bad, "", ""},
    // "export".
    {"export KEY=v", Kind::assignment, "KEY", "v"},
    {"export\tKEY = v", Kind::assignment, "KEY", "v"},
    {"export=v", Kind::assignment, "export", "v"},
    {"export =v", Kind::assignment, "export", "v"},
    {"export export=v", Kind::assignment, "export", "v"},
    {"exportKEY=v", Kind::assignment, "exportKEY", "v"},
    {"export", Kind::bad, "", ""},
    {"export KEY", Kind::bad, "", ""},
    {"export 1KEY=v", Kind::bad, "", ""},
    // Empty values.
    {"KEY=", Kind::assignment, "KEY", ""},
    {"KEY=   ", Kind::assignment, "KEY", ""},
    {"KEY= # only a comment", Kind::assignment, "KEY", ""},
    {"KEY=#x", Kind::assignment, "KEY", ""},
    {"KEY=''", Kind::assignment, "KEY", ""},
    // Unquoted values, blanks and comments.
    {"KEY=value # comment", Kind::assignment, "KEY", "value"},
    {"KEY=value\t#comment", Kind::assignment, "KEY", "value"},
    {"KEY=value #", Kind::assignment, "KEY", "value"},
    {"KEY=value  \t ", Kind::assignment, "KEY", "value"},
    {"KEY=a#b", Kind::assignment, "KEY", "a#b"},
    {"KEY=two words", Kind::bad, "", ""},
    {"KEY=value \xC2\xA0", Kind::bad, "", ""},  // only blanks and tabs may trail
    {"KEY=a\xC2\xA0"
     "b",
     Kind::assignment, "KEY",
     "a\xC2\xA0"
     "b"},
    {"KEY=C:\\\\dir", Kind::assignment, "KEY", "C:\\dir"},
    // Quotes.
    {"KEY='two words'", Kind::assignment, "KEY", "two words"},
    {"KEY=\"two words\"", Kind::assignment, "KEY", "two words"},
    {"KEY='a'b\"c\"", Kind::assignment, "KEY", "abc"},
    {"KEY=\"it's\"", Kind::assignment, "KEY", "it's"},
    {"KEY='say \"hi\"'", Kind::assignment, "KEY", "say \"hi\""},
    {"KEY='#' # comment", Kind::assignment, "KEY", "#"},
    {"KEY=\"a # b\"", Kind::assignment, "KEY", "a # b"},
    {"KEY=\"a\" b", Kind::bad, "", ""},
    {"KEY='open", Kind::bad, "", ""},
    {"KEY=\"open", Kind::bad, "", ""},
    // Single quotes are literal: no escapes, no references.
    {"KEY='$A \\n ${A} \\'", Kind::assignment, "KEY", "$A \\n ${A} \\"},
    // Escapes, outside and inside double quotes.
    {"KEY=a\\nb", Kind::assignment, "KEY", "a\nb"},
    {"KEY=\"a\\nb\"", Kind::assignment, "KEY", "a\nb"},
    {"KEY=a\\\\b", Kind::assignment, "KEY", "a\\b"},
    {"KEY=\"say \\\"hi\\\"\"", Kind::assignment, "KEY", "say \"hi\""},
    {"KEY=\\'x\\\"", Kind::assignment, "KEY", "'x\""},
    {"KEY=\\$A", Kind::assignment, "KEY", "$A"},
    {"KEY=\"\\$A\"", Kind::assignment, "KEY", "$A"},
    {"KEY=a\\ b", Kind::assignment, "KEY", "a b"},
    {"KEY=a\\tb", Kind::bad, "", ""},
    {"KEY=\"a\\tb\"", Kind::bad, "", ""},
    {"KEY=a\\#", Kind::bad, "", ""},
    // A backslash at the very end is dropped; inside double quotes the run stays open.
    {"KEY=abc\\", Kind::assignment, "KEY", "abc"},
    {"KEY=\"abc\\", Kind::bad, "", ""},
    // References.
    {"KEY=$A", Kind::assignment, "KEY", "alpha"},
    {"KEY=${A}", Kind::assignment, "KEY", "alpha"},
    {"KEY=x${A}y", Kind::assignment, "KEY", "xalphay"},
    {"KEY=x$A.y", Kind::assignment, "KEY", "xalpha.y"},
    {"KEY=$A_B", Kind::assignment, "KEY", "alpha_B"},  // "_" ends a bare name
    {"KEY=${A_B}", Kind::assignment, "KEY", "ab"},
    {"KEY=$A$A", Kind::assignment, "KEY", "alphaalpha"},
    {"KEY=$UNKNOWN", Kind::assignment, "KEY", ""},
    {"KEY=a$", Kind::assignment, "KEY", "a"},
    {"KEY=$-x", Kind::assignment, "KEY", "-x"},
    {"KEY=${}x", Kind::assignment, "KEY", "x"},
    {"KEY=${weird name}", Kind::assignment, "KEY", "w"},
    {"KEY=$\xCE\xA9-", Kind::assignment, "KEY", "omega-"},     // letters of any script
    {"KEY=$x\xD9\xA3!", Kind::assignment, "KEY", "x-three!"},  // digits of any script
    {"KEY=${A", Kind::bad, "", ""},
    {"KEY=\"${A\"", Kind::bad, "", ""},
    {"KEY=\"${A}\"", Kind::assignment, "KEY", "alpha"},
    {"KEY=\"x $A y\"", Kind::assignment, "KEY", "x alpha y"},
    // The character that ends a bare name is taken as it is.
    {"KEY=\"$A\"", Kind::bad, "", ""},  // the quote does not close the run
    {"KEY=\"$A\"\"", Kind::assignment, "KEY", "alpha\""},
    {"KEY=$A b", Kind::assignment, "KEY", "alpha b"},    // the blank does not end the value
    {"KEY=$A\\n", Kind::assignment, "KEY", "alpha\\n"},  // the backslash escapes nothing
    {"KEY=$A'q", Kind::assignment, "KEY", "alpha'q"},
    {"KEY=$A#x", Kind::assignment, "KEY", "alpha#x"},
    // NUL is a character like any other inside a value.
    {std::string("KEY=a\0b", 7), Kind::assignment, "KEY", std::string("a\0b", 3)},
};

TEST(DotenvLineFormat, TableOfLines) {
    for (const auto& c : kLineCases) {
        const DotenvLine got = parse(c.line);
        EXPECT_EQ(got.kind, c.kind) << testing::PrintToString(c.line);
        if (c.kind == Kind::assignment && got.kind == Kind::assignment) {
            EXPECT_EQ(got.key, c.key) << testing::PrintToString(c.line);
            EXPECT_EQ(got.value, c.value) << testing::PrintToString(c.line);
        }
    }
}

TEST(DotenvLineFormat, BareAndBracedNamesAskForDifferentVariables) {
    std::vector<std::string> asked;
    const DotenvLookup lookup = [&asked](std::string_view name) {
        asked.emplace_back(name);
        return std::string();
    };
    EXPECT_EQ(parse_dotenv_line("K=\"$A_B ${A_B}\"", lookup).kind, Kind::assignment);
    EXPECT_EQ(asked, (std::vector<std::string>{"A", "A_B"}));
}

TEST(DotenvLineFormat, LongLinesParse) {
    std::string body;
    for (int i = 0; i < 400'000; ++i) body += "ab\\n";  // 1.6 MB with an escape every 4 bytes
    std::string expected;
    for (int i = 0; i < 400'000; ++i) expected += "ab\n";
    const DotenvLine got = parse("KEY=\"" + body + "\"");
    ASSERT_EQ(got.kind, Kind::assignment);
    EXPECT_EQ(got.value, expected);
}

// ---- files, the process environment, the search -----------------------------

// A temporary folder, removed with everything in it afterwards.
class TempTree {
  public:
    TempTree() {
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        root_ = fs::temp_directory_path() /
                ("vt_dotenv_" + std::to_string(stamp) + "_" + std::to_string(counter++));
        fs::create_directories(root_);
    }
    ~TempTree() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const fs::path& root() const { return root_; }

    fs::path write(const fs::path& relative, const std::string& bytes) const {
        const fs::path file = root_ / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

  private:
    fs::path root_;
};

// Unsets the given variables before and after a test; the test binary is shared
// with other suites.
class EnvNames {
  public:
    explicit EnvNames(std::vector<std::string> names) : names_(std::move(names)) { clear(); }
    ~EnvNames() { clear(); }

  private:
    void clear() {
        for (const auto& name : names_) (void)unset_env(name);
    }
    std::vector<std::string> names_;
};

// The environment's value, or "<unset>" / "<not unicode>".
std::string env(const std::string& name) {
    const platform::EnvValue value = read_env(name);
    if (value.state == EnvState::unset) return "<unset>";
    if (value.state == EnvState::not_unicode) return "<not unicode>";
    return value.text;
}

TEST(DotenvLoad, AppliesEachLineInTurn) {
    const std::string p = "VT_DOTENV_APPLY_";
    const std::string bare = "VTDOTENVAPPLYBARE";  // no "_": a bare reference can name it
    EnvNames names({p + "A", p + "B", p + "C", p + "D", p + "E", p + "F", p + "G", bare});
    TempTree tree;
    std::string text;
    text += "# settings\r\n";
    text += "\r\n";
    text += p + "A=one\r\n";  // CRLF line ends
    text += "export " + p + "B = 'two words' # kept in quotes\n";
    text += bare + "=bare\n";
    text += p + "C=${" + p + "A}-${" + p + "B}-$" + bare + ".x\n";  // earlier lines are seen
    text += p + "D=\n";
    text += p + "E=\"line\\nbreak\"\n";
    text += p + "F=first\n";
    text += p + "F=second\n";  // F now holds text, so it keeps the first value
    text += p + "G=last";      // no line end on the last line
    const DotenvOutcome outcome = load_dotenv_from(tree.write(".env", text));
    EXPECT_EQ(outcome.end, DotenvEnd::end_of_file);
    EXPECT_EQ(outcome.lines_read, 11u);
    EXPECT_EQ(outcome.set, 8u);
    EXPECT_EQ(outcome.kept, 1u);
    EXPECT_EQ(env(p + "A"), "one");
    EXPECT_EQ(env(p + "B"), "two words");
    EXPECT_EQ(env(p + "C"), "one-two words-bare.x");
    EXPECT_EQ(env(p + "D"), "");
    EXPECT_EQ(env(p + "E"), "line\nbreak");
    EXPECT_EQ(env(p + "F"), "first");
    EXPECT_EQ(env(p + "G"), "last");
}

TEST(DotenvLoad, OnlyOneCarriageReturnBeforeTheLineFeedIsRemoved) {
    const std::string p = "VT_DOTENV_CR_";
    EnvNames names({p + "A", p + "B"});
    TempTree tree;
    const fs::path file = tree.write(".env", p + "A=1\r\r\n" + p + "B=2\r");
    load_dotenv_from(file);
    EXPECT_EQ(env(p + "A"), "1\r");
    EXPECT_EQ(env(p + "B"), "2\r");  // the last line has no line feed, so its CR stays
}

TEST(DotenvLoad, VariablesHoldingTextKeepTheirValue) {
    const std::string p = "VT_DOTENV_KEEP_";
    const std::string set = "VTDOTENVKEEPSET";  // no "_": a bare reference can name it
    EnvNames names({set, p + "RAW", p + "REF", p + "REF_RAW"});
    ASSERT_TRUE(set_env(set, "from environment"));
#ifdef _WIN32
    // Set, but not valid Unicode: an unpaired surrogate.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VT_DOTENV_KEEP_RAW", std::wstring(1, 0xD800).c_str()));
#else
    ASSERT_TRUE(set_env(p + "RAW", "\xFF\xFE"));  // set, but not valid Unicode
#endif
    ASSERT_EQ(env(p + "RAW"), "<not unicode>");
    TempTree tree;
    std::string text;
    text += set + "='from file'\n";
    text += p + "REF=$" + set + "\n";
    text += p + "RAW=fixed\n";
    text += p + "REF_RAW=${" + p + "RAW}\n";
    const DotenvOutcome outcome = load_dotenv_from(tree.write(".env", text));
    EXPECT_EQ(outcome.end, DotenvEnd::end_of_file);
    EXPECT_EQ(outcome.kept, 1u);
    EXPECT_EQ(outcome.set, 3u);
    EXPECT_EQ(env(set), "from environment");
    EXPECT_EQ(env(p + "REF"), "from environment");
    EXPECT_EQ(env(p + "RAW"), "fixed");
    EXPECT_EQ(env(p + "REF_RAW"), "fixed");
}

// Raw bytes that are not UTF-8 exist only in a POSIX environment (the Windows
// form, an unpaired surrogate, is in tests/windows/).
#ifndef _WIN32
TEST(DotenvLoad, ReferenceToAnEnvironmentValueThatIsNotUnicodeIsEmpty) {
    const std::string p = "VT_DOTENV_RAWREF_";
    EnvNames names({p + "RAW", p + "REF"});
    ASSERT_TRUE(set_env(p + "RAW", "\xC3"));
    TempTree tree;
    const fs::path file = tree.write(".env", p + "REF=[${" + p + "RAW}]\n");
    load_dotenv_from(file);
    EXPECT_EQ(env(p + "REF"), "[]");
}
#endif

TEST(DotenvLoad, ValuesTheSystemRefusesAreSkipped) {
    const std::string p = "VT_DOTENV_NUL_";
    EnvNames names({p + "A", p + "B", p + "C"});
    TempTree tree;
    const fs::path file = tree.write(".env", p + "A=x" + std::string(1, '\0') + "y\n" +
                                                 // Not stored, but an earlier line of the
                                                 // file: the reference takes its value,
                                                 // NUL included, so this one is refused too.
                                                 p + "B=${" + p + "A}\n" + p + "C=after\n");
    const DotenvOutcome outcome = load_dotenv_from(file);
    EXPECT_EQ(outcome.end, DotenvEnd::end_of_file);
    EXPECT_EQ(outcome.refused, 2u);
    EXPECT_EQ(outcome.set, 1u);
    EXPECT_EQ(env(p + "A"), "<unset>");
    EXPECT_EQ(env(p + "B"), "<unset>");
    EXPECT_EQ(env(p + "C"), "after");
}

struct StopCase {
    const char* name;
    std::string second_line;  // between a good first line and a good third line
    DotenvEnd end;
};

TEST(DotenvLoad, FirstBadOrUndecodableLineEndsLoading) {
    const std::vector<StopCase> cases = {
        {"two words", "=two words", DotenvEnd::bad_line},
        {"no equals", " alone", DotenvEnd::bad_line},
        {"open quote", "='never closed", DotenvEnd::bad_line},
        {"bad escape", "=a\\qb", DotenvEnd::bad_line},
        {"name then quote", "=\"$HOME\"", DotenvEnd::bad_line},
        {"invalid utf8 value", "=\xFF", DotenvEnd::not_utf8},
        {"invalid utf8 comment", " # \xC3(", DotenvEnd::not_utf8},
    };
    const std::string p = "VT_DOTENV_STOP_";
    for (const auto& c : cases) {
        EnvNames names({p + "FIRST", p + "SECOND", p + "THIRD"});
        TempTree tree;
        const fs::path file = tree.write(
            ".env", p + "FIRST=1\n" + p + "SECOND" + c.second_line + "\n" + p + "THIRD=3\n");
        const DotenvOutcome outcome = load_dotenv_from(file);
        EXPECT_EQ(outcome.end, c.end) << c.name;
        EXPECT_EQ(outcome.lines_read, 2u) << c.name;
        EXPECT_EQ(env(p + "FIRST"), "1") << c.name;
        EXPECT_EQ(env(p + "SECOND"), "<unset>") << c.name;
        EXPECT_EQ(env(p + "THIRD"), "<unset>") << c.name;
    }
}

TEST(DotenvLoad, ByteOrderMarkMakesTheFirstLineBad) {
    const std::string p = "VT_DOTENV_BOM_";
    EnvNames names({p + "A", p + "B"});
    TempTree tree;
    const fs::path file = tree.write(".env", "\xEF\xBB\xBF" + p + "A=1\n" + p + "B=2\n");
    const DotenvOutcome outcome = load_dotenv_from(file);
    EXPECT_EQ(outcome.end, DotenvEnd::bad_line);
    EXPECT_EQ(outcome.lines_read, 1u);
    EXPECT_EQ(env(p + "A"), "<unset>");
    EXPECT_EQ(env(p + "B"), "<unset>");
}

TEST(DotenvLoad, LinesLongerThanTheBufferAreReadWhole) {
    const std::string p = "VT_DOTENV_LONG_";
    EnvNames names({p + "BIG", p + "EDGE", p + "REFS", p + "AFTER", p + "Z"});
    // 3 MB of mixed one-, two- and three-byte characters.
    std::string big;
    while (big.size() < 3'000'000) big += "x\xC3\xA9\xE4\xB8\xADyz";
    // A two-byte character split by the 8,192-byte read boundary.
    const std::string first = p + "EDGE=";
    const std::string edge = std::string(8191 - first.size(), 'e') + "\xC3\xA9" + "tail";
    std::string refs;
    for (int i = 0; i < 200'000; ++i) refs += "${" + p + "Z}";
    std::string expected_refs(200'000, 'z');

    TempTree tree;
    const fs::path file =
        tree.write(".env", first + edge + "\n" + p + "Z=z\n" + p + "BIG='" + big + "'\n" + p +
                               "REFS=" + refs + "\n" + p + "AFTER=done\n");
    const DotenvOutcome outcome = load_dotenv_from(file);
    EXPECT_EQ(outcome.end, DotenvEnd::end_of_file);
    EXPECT_EQ(env(p + "EDGE"), edge);
#ifdef _WIN32
    // A Windows variable holds at most 32,767 UTF-16 units: the two long values
    // are refused and skipped.
    EXPECT_EQ(outcome.set, 3u);
    EXPECT_EQ(outcome.refused, 2u);
    EXPECT_EQ(env(p + "BIG"), "<unset>");
    EXPECT_EQ(env(p + "REFS"), "<unset>");
#else
    EXPECT_EQ(outcome.set, 5u);
    EXPECT_TRUE(env(p + "BIG") == big);  // not EXPECT_EQ: a mismatch would print 3 MB
    EXPECT_TRUE(env(p + "REFS") == expected_refs);
#endif
    EXPECT_EQ(env(p + "AFTER"), "done");
}

TEST(DotenvLoad, UnopenableAndUnreadableFilesLoadNothing) {
    TempTree tree;
    EXPECT_EQ(load_dotenv_from(tree.root() / "missing" / ".env").end, DotenvEnd::open_failed);

    const DotenvOutcome empty = load_dotenv_from(tree.write(".env", ""));
    EXPECT_EQ(empty.end, DotenvEnd::end_of_file);
    EXPECT_EQ(empty.lines_read, 0u);

    // Only regular files are read: a folder, a named pipe (which would block
    // start-up) and an endless device all load nothing, at once.
    fs::create_directories(tree.root() / "folder");
    const DotenvOutcome folder = load_dotenv_from(tree.root() / "folder");
    EXPECT_EQ(folder.end, DotenvEnd::open_failed);
    EXPECT_EQ(folder.set, 0u);

#ifndef _WIN32  // named pipes and devices in the file tree are POSIX's
    const fs::path fifo = tree.root() / "fifo.env";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(load_dotenv_from(fifo).end, DotenvEnd::open_failed);

    const fs::path endless = tree.root() / "zero.env";
    fs::create_symlink("/dev/zero", endless);
    EXPECT_EQ(load_dotenv_from(endless).end, DotenvEnd::open_failed);
#endif
}

TEST(DotenvSearch, WalksUpToTheNearestFile) {
    TempTree tree;
    const fs::path top = tree.write(".env", "");
    fs::create_directories(tree.root() / "a" / "b");
    EXPECT_EQ(find_dotenv(tree.root() / "a" / "b"), top);  // two levels up

    // A folder named ".env" is passed over.
    fs::create_directories(tree.root() / "a" / ".env" / "inside");
    EXPECT_EQ(find_dotenv(tree.root() / "a" / "b"), top);
    EXPECT_EQ(find_dotenv(tree.root() / "a"), top);

#ifndef _WIN32  // Wine cannot make symbolic links
    // So is a link to nothing: its target does not exist.
    fs::create_symlink(tree.root() / "nowhere", tree.root() / "a" / "b" / ".env");
    EXPECT_EQ(find_dotenv(tree.root() / "a" / "b"), top);
#endif

    // The nearest file wins.
    const fs::path nearer = tree.write(fs::path("c") / ".env", "");
    EXPECT_EQ(find_dotenv(tree.root() / "c"), nearer);
}

TEST(DotenvSearch, MetadataFailureOtherThanAbsenceEndsTheSearch) {
    TempTree tree;
    tree.write(".env", "");
#ifndef _WIN32  // Wine cannot make symbolic links
    // A link to itself: reading its metadata fails with a link loop.
    fs::create_directories(tree.root() / "loop");
    fs::create_symlink(".env", tree.root() / "loop" / ".env");
    EXPECT_EQ(find_dotenv(tree.root() / "loop"), std::nullopt);
#endif

#ifndef _WIN32  // Windows reports an over-long path as not found, so the search goes on
    // A path too long for the system: the first look fails with "name too long".
    fs::path deep = tree.root();
    for (int i = 0; i < 50; ++i) deep /= std::string(100, 'd');
    EXPECT_EQ(find_dotenv(deep), std::nullopt);
#endif
}

TEST(DotenvSearch, LoadStartsFromTheWorkingFolder) {
    const std::string p = "VT_DOTENV_CWD_";
    EnvNames names({p + "A"});
    TempTree tree;
    const fs::path file = tree.write(".env", p + "A=found\n");
    fs::create_directories(tree.root() / "one" / "two");

    const fs::path saved = fs::current_path();
    fs::current_path(tree.root() / "one" / "two");
    const DotenvOutcome outcome = load_dotenv();
    fs::current_path(saved);

    ASSERT_TRUE(outcome.file.has_value());
    EXPECT_TRUE(fs::equivalent(*outcome.file, file));
    EXPECT_EQ(outcome.end, DotenvEnd::end_of_file);
    EXPECT_EQ(env(p + "A"), "found");
}

// ---- the environment facility ----------------------------------------------

TEST(PlatformEnv, TellsUnsetFromNotUnicodeAndRefusesUnstorableInput) {
    const std::string name = "VT_DOTENV_PLATFORM_X";
    EnvNames names({name});
    EXPECT_EQ(read_env(name).state, EnvState::unset);

    ASSERT_TRUE(set_env(name, ""));
    EXPECT_EQ(read_env(name).state, EnvState::text);  // set to the empty text is still set
    ASSERT_TRUE(set_env(name, "\xCE\xA9"));
    EXPECT_EQ(read_env(name).text, "\xCE\xA9");
#ifndef _WIN32  // a Windows value is UTF-16: raw bytes cannot be stored
    ASSERT_TRUE(set_env(name, "a\xFF"));
    EXPECT_EQ(read_env(name).state, EnvState::not_unicode);
    EXPECT_EQ(read_env(name).text, "a\xFF");
#endif
    const std::string before = read_env(name).text;
    EXPECT_FALSE(set_env(name, std::string("a\0b", 3)));
    EXPECT_EQ(read_env(name).text, before);  // unchanged
    EXPECT_FALSE(set_env("", "v"));
    EXPECT_FALSE(set_env("VT_DOTENV=X", "v"));
    EXPECT_FALSE(set_env(std::string("VT_DOTENV\0X", 11), "v"));
    EXPECT_EQ(read_env("").state, EnvState::unset);
    EXPECT_EQ(read_env(std::string(name + '\0', name.size() + 1)).state, EnvState::unset);

    ASSERT_TRUE(unset_env(name));
    EXPECT_EQ(read_env(name).state, EnvState::unset);
}

}  // namespace
}  // namespace vantrel::platform
