/*
 * Checks that each ThreatLevel round-trips through its text, its JSON form and a lookup by name,
 * and that the levels are ordered gravest first. Also checks that last_path_name gives the final
 * name of Windows and POSIX paths, where SharePrefix decides whether a bare share prefix yields a
 * name or nothing.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "commands/threat/path_name.hpp"
#include "commands/threat/threat_level.hpp"
#include "support/json_writer.hpp"

namespace vantrel::commands::threat {
namespace {

// Lookup by name is exact. Other case, an empty name, surrounding spaces and unknown words all
// give nullopt.
TEST(ThreatLevels, EachLevelIsWrittenAndNamedByItsOwnText) {
    const std::vector<std::pair<ThreatLevel, std::string_view>> levels{
        {ThreatLevel::critical, "critical"}, {ThreatLevel::high, "high"},
        {ThreatLevel::medium, "medium"},     {ThreatLevel::low, "low"},
        {ThreatLevel::safe, "safe"},
    };
    for (const auto& [level, text] : levels) {
        EXPECT_EQ(threat_level_text(level), text);
        // The JSON form is the same text, quoted.
        EXPECT_EQ(support::json_text(level), "\"" + std::string(text) + "\"");
        EXPECT_EQ(threat_level_named(text), level) << text;
    }
    for (std::string_view other : {"Critical", "", "safe ", "none", "HIGH"}) {
        EXPECT_EQ(threat_level_named(other), std::nullopt) << other;
    }
}

// Comparison follows this order, so sorting ascending puts the gravest level first.
TEST(ThreatLevels, GravestComesFirst) {
    EXPECT_LT(ThreatLevel::critical, ThreatLevel::high);
    EXPECT_LT(ThreatLevel::high, ThreatLevel::medium);
    EXPECT_LT(ThreatLevel::medium, ThreatLevel::low);
    EXPECT_LT(ThreatLevel::low, ThreatLevel::safe);
}

// Expected result under each SharePrefix mode, where nullopt means no name.
struct NameCase {
    std::string_view path;
    std::optional<std::string_view> as_components;
    std::optional<std::string_view> as_root;
};

// With components, a bare share or device prefix gives its last part. With root it gives nothing.
// Both modes agree once a name follows the prefix. "." is skipped and ".." gives nothing. "C:"
// alone has no name while "1:" is taken as one, and "/" and "\" both separate names.
TEST(LastPathName, ASharePrefixIsNamesOrARootAsAsked) {
    const std::vector<NameCase> cases{
        {R"(\\server\share)", "share", std::nullopt},
        {R"(\\server\share\)", "share", std::nullopt},
        {"//host/x", "x", std::nullopt},
        {R"(\\?\C:)", "C:", std::nullopt},
        {R"(\\server)", "server", std::nullopt},
        {R"(\\server\share\f.exe)", "f.exe", "f.exe"},
        {R"(\\?\C:\dir\f.exe)", "f.exe", "f.exe"},
        {R"(C:\Users\u/a.exe)", "a.exe", "a.exe"},
        {"C:a.exe", "a.exe", "a.exe"},
        {"/home/u/dir/./", "dir", "dir"},
        {"/home/u/..", std::nullopt, std::nullopt},
        {"/a/..b", "..b", "..b"},
        {"C:", std::nullopt, std::nullopt},
        {"1:", "1:", "1:"},
        {"", std::nullopt, std::nullopt},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(last_path_name(c.path, SharePrefix::components), c.as_components) << c.path;
        EXPECT_EQ(last_path_name(c.path, SharePrefix::root), c.as_root) << c.path;
    }
}

}  // namespace
}  // namespace vantrel::commands::threat
