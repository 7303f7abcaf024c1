#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "commands/cleaner/cleaner.hpp"
#include "commands/cleaner/selection.hpp"
#include "scoped_env.hpp"
#include "support/uuid.hpp"

namespace vantrel {
namespace {

using commands::cleaner::passes_cleaning_filter;
using commands::cleaner::passes_log_file_test;

struct RuleCase {
    const char* path;
    const char* name;  // "" stands for a name that is not valid Unicode
    bool selected;
};

std::vector<RuleCase> cleaning_filter_cases() {
    return {
        // Junk suffixes on the unchanged name; path words in any letter case.
        {"/u/docs/notes.bak", "notes.bak", true},
        {"/u/docs/notes.BAK", "notes.BAK", false},
        {"/u/docs/A.OLD", "A.OLD", false},
        {"/u/docs/A.TMP", "A.TMP", true},  // its own ".tmp" lower-cased holds "tmp"
        {"/u/Tmp/A.TMP", "A.TMP", true},
        {"/u/docs/x.old", "x.old", true},
        {"/u/docs/x.log", "x.log", true},
        {"/u/docs/readme.txt", "readme.txt", false},
        {"/u/MyCACHE/readme.txt", "readme.txt", true},
        {"/u/docs/x.temp", "x.temp", true},
        // Protected texts, "/" in a text matching only "/".
        {"/u/Tmp/System32/x.tmp", "x.tmp", false},
        {"/u/tmp/KERNEL/x.tmp", "x.tmp", false},
        {"/u/tmp/My.app/x.tmp", "x.tmp", false},
        {"C:\\u\\tmp\\My.app\\x.tmp", "x.tmp", true},
        {"/u/tmp/bin/x.tmp", "x.tmp", false},
        {"C:\\u\\tmp\\bin\\x.tmp", "x.tmp", true},
        {"/opt/usr/binary/x.tmp", "x.tmp", false},
        {"/u/Library/Preferences/x.cache", "x.cache", false},
        {"/u/Qt.framework/x.cache", "x.cache", false},
        // A profile path that holds "System" protects everything below it.
        {"/home/SystemAdmin/AppData/Local/Temp/x.tmp", "x.tmp", false},
        // Full Unicode lower-casing: the Kelvin sign becomes "k".
        {"/u/tmp/\xE2\x84\xAA"
         "ernel/x.tmp",
         "x.tmp", false},
        {"/u/\xC3\x80"
         "CACHE/readme.txt",
         "readme.txt", true},
        // A name that is not valid Unicode matches no suffix; the path still counts.
        {"/u/docs/\xEF\xBF\xBD.bak", "", false},
        {"/u/cache/\xEF\xBF\xBD.bak", "", true},
        // "temp" at the start of "template" does not count...
        {"/u/AppData/Roaming/Microsoft/Templates/Normal.dotm", "Normal.dotm", false},
        {"/u/AppData/Roaming/Microsoft/TEMPLATES/Normal.dotm", "Normal.dotm", false},
        {"/u/docs/letter.template", "letter.template", false},
        // ...but any other "temp", "cache", "tmp" or a junk suffix still does.
        {"/u/AppData/Roaming/Microsoft/Templates/old.tmp", "old.tmp", true},
        {"/u/AppData/Roaming/Microsoft/Templates/Normal.dotm.bak", "Normal.dotm.bak", true},
        {"/u/Temp/Templates/Normal.dotm", "Normal.dotm", true},
        {"/u/Templates/tempfile.doc", "tempfile.doc", true},
        {"/u/templatemp/x.doc", "x.doc", true},
        {"/u/Templates/cache/x.doc", "x.doc", true},
        {"/u/tmp/Templates/x.doc", "x.doc", true},
    };
}

TEST(CleaningFilter, Table) {
    for (const RuleCase& c : cleaning_filter_cases()) {
        EXPECT_EQ(passes_cleaning_filter(c.path, c.name), c.selected) << c.path;
    }
}

// The filter that a walk keeps from entry to entry tests a folder once: what it
// decides from the folder must hold for every name in it, and a text that only
// the name completes must still count.
TEST(CleaningFilter, SameAnswersWhenKeptOverAWalk) {
    std::vector<RuleCase> cases = cleaning_filter_cases();
    const std::vector<RuleCase> walk_order{
        // One folder, names that select, refuse or neither.
        {"/u/docs/a.bak", "a.bak", true},
        {"/u/docs/b.txt", "b.txt", false},
        {"/u/docs/tmpfile", "tmpfile", true},
        {"/u/docs/kernel.tmp", "kernel.tmp", false},
        {"/u/docs/Template.doc", "Template.doc", false},
        {"/u/docs/c.TMP", "c.TMP", true},
        // A folder that selects every name that is not protected.
        {"/u/Cache/a.txt", "a.txt", true},
        {"/u/Cache/system.txt", "system.txt", false},
        {"/u/Cache/B.TXT", "B.TXT", true},
        // A protected folder refuses every name.
        {"/u/System/a.tmp", "a.tmp", false},
        {"/u/System/b.cache", "b.cache", false},
        // Texts that the folder part begins and the name completes.
        {"/tmp/library/preferences.tmp", "preferences.tmp", false},
        {"/tmp/usr/bin.tmp", "bin.tmp", false},
        {"/tmp/x/bin", "bin", true},
        {"/tmp/usr/bi", "bi", true},
        {"/tmp/x/mySystem.txt", "mySystem.txt", false},
        {"/tmp/x/Qt.Framework", "Qt.Framework", false},
        // Names that hold a "/" (no listing gives one) still meet every text.
        {"/tmp/x/a/bin/c", "a/bin/c", false},
        {"/tmp/x/a/b.c", "a/b.c", true},
        {"/tmp/Library/Application Support", "Application Support", false},
        {"/u/Templates/temp", "temp", true},
        {"/u/temp/late.doc", "late.doc", true},
        // A folder part that is the separator alone; a non-ASCII folder, then
        // an ASCII one again.
        {"/x.tmp", "x.tmp", true},
        {"/readme", "readme", false},
        {"/u/\xC3\x80/readme", "readme", false},
        {"/u/\xC3\x80"
         "CACHE/readme",
         "readme", true},
        {"/u/docs/readme", "readme", false},
        // A name that does not end the path takes the general way.
        {"/u/docs/readme", "other.tmp", true},
    };
    cases.insert(cases.end(), walk_order.begin(), walk_order.end());
    commands::cleaner::CleaningFilter filter;
    for (const RuleCase& c : cases) {
        EXPECT_EQ(filter.passes(c.path, c.name), c.selected) << c.path << " " << c.name;
    }
}

// Folders and names cut from the filter's own texts at every boundary, in walk
// order (several names per folder): the kept filter must answer as the plain
// one does for each.
TEST(CleaningFilter, SameAnswersOnGeneratedWalks) {
    constexpr std::array<std::string_view, 34> pieces{
        "a",        "B",     "temp",    "Templ", "ate",     "te",    "mp",
        "cache",    "CaChe", "tm",      "p",     "sys",     "tem",   "kernel",
        "ker",      "nel",   "library", "Pref",  "erences", "appli", "cation support",
        ".app",     "app",   ".frame",  "work",  "bin",     "sbin",  "usr",
        "\xC3\x80", ".tmp",  ".TMP",    ".log",  ".old",    " "};
    std::mt19937 random(20261215);
    auto piece = [&] { return std::string(pieces[random() % pieces.size()]); };
    auto run_of_pieces = [&](std::size_t most) {
        std::string text;
        for (std::size_t n = 1 + random() % most; n > 0; --n) text += piece();
        return text;
    };
    commands::cleaner::CleaningFilter filter;
    for (int folder_round = 0; folder_round < 3000; ++folder_round) {
        std::string folder = "/";
        for (std::size_t depth = random() % 4; depth > 0; --depth) folder += run_of_pieces(3) + "/";
        for (int name_round = 0; name_round < 6; ++name_round) {
            std::string name = run_of_pieces(3);
            if (random() % 10 == 0) name += "/" + run_of_pieces(2);
            const std::string path = folder + name;
            ASSERT_EQ(filter.passes(path, name), passes_cleaning_filter(path, name))
                << path << " | " << name;
        }
    }
}

TEST(LogFileTest, Table) {
    const std::vector<RuleCase> cases{
        {"/L/report.log", "report.log", true},
        {"/L/report.LOG", "report.LOG", false},
        {"/L/System.log", "System.log", true},
        {"/L/system.log", "system.log", false},
        {"/L/mykernel.log", "mykernel.log", false},
        {"/system/kernel/x.log", "x.log", true},  // only the name is tested
        {"/L/x.log.bak", "x.log.bak", false},
        {"/L/\xEF\xBF\xBDsystem.log", "", true},  // no name text: nothing to refuse
    };
    for (const RuleCase& c : cases) {
        EXPECT_EQ(passes_log_file_test(c.path, c.name), c.selected) << c.path;
    }
}

struct EnvCase {
    std::optional<std::string> temp, app_data, local_app_data;
    std::vector<std::string> temp_dirs, browser_dirs, log_dirs, cache_dirs;
};

TEST(CleaningFolders, BuiltFromTheEnvironmentAtEachCall) {
    const std::string chrome = "\\Google\\Chrome\\User Data\\Default\\Cache";
    const std::string firefox = "\\Mozilla\\Firefox\\Profiles";
    const std::string brave = "\\BraveSoftware\\Brave-Browser\\User Data\\Default\\Cache";
#ifndef _WIN32
    const std::string bad = "/x\xff";  // not valid UTF-8
#endif
    const std::vector<EnvCase> cases{
        {std::nullopt, std::nullopt, std::nullopt, {}, {}, {}, {}},
        {"/t",
         "/r",
         "/l",
         {"/t"},
         {"/l" + chrome, "/l" + firefox, "/l" + brave},
         {"/l\\Logs"},
         {"/r", "/l"}},
        // All three browser folders lie in the local application data.
        {std::nullopt, "/r", std::nullopt, {}, {}, {}, {"/r"}},
#ifndef _WIN32
        // A value that is not Unicode (on Windows one with an unpaired surrogate,
        // which tests/windows sets) counts as unset.
        {bad, "/r", bad, {}, {}, {}, {"/r"}},
        {"", bad, "", {""}, {chrome, firefox, brave}, {"\\Logs"}, {""}},
#endif
        {"", std::nullopt, "", {""}, {chrome, firefox, brave}, {"\\Logs"}, {""}},
        {"C:\\T\\",
         "R\\",
         "L\\",
         {"C:\\T\\"},
         {"L\\" + chrome, "L\\" + firefox, "L\\" + brave},
         {"L\\\\Logs"},
         {"R\\", "L\\"}},
    };
    for (const EnvCase& c : cases) {
        testing::ScopedEnv temp("TEMP", c.temp);
        testing::ScopedEnv app_data("APPDATA", c.app_data);
        testing::ScopedEnv local("LOCALAPPDATA", c.local_app_data);
        EXPECT_EQ(commands::cleaner::get_temp_dirs(), c.temp_dirs);
        EXPECT_EQ(commands::cleaner::get_browser_cache_dirs(), c.browser_dirs);
        EXPECT_EQ(commands::cleaner::get_log_dirs(), c.log_dirs);
        EXPECT_EQ(commands::cleaner::get_app_cache_dirs(), c.cache_dirs);
    }
}

TEST(UuidText, VersionAndVariantBitsOverTheRandomBytes) {
    std::array<std::byte, 16> ones{};
    ones.fill(std::byte{0xFF});
    EXPECT_EQ(support::uuid_v4_text(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    std::array<std::byte, 16> counting{};
    for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = std::byte(i * 17);
    EXPECT_EQ(support::uuid_v4_text(counting), "00112233-4455-4677-8899-aabbccddeeff");
    EXPECT_EQ(support::uuid_v4_text({}), "00000000-0000-4000-8000-000000000000");
}

}  // namespace
}  // namespace vantrel
