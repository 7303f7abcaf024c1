// How a path to remove is cut into the part opened with links followed, the
// folders opened one by one without following links, and the entry removed.
// Pure text work, so both styles are checked on either system.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/remove_beneath.hpp"

namespace vantrel {
namespace {

using platform::PathStyle;

// "base | folder,folder | name": one line per cut, easy to read in a table.
std::string cut(std::string_view path, std::optional<std::string_view> home, PathStyle style) {
    const platform::PathSteps steps = platform::path_steps(path, home, style);
    std::string out(steps.base);
    out += " | ";
    for (std::size_t i = 0; i < steps.folders.size(); ++i) {
        if (i != 0) out += ',';
        out += steps.folders[i];
    }
    out += " | ";
    out += steps.name;
    return out;
}

struct Case {
    std::string_view path;
    std::optional<std::string_view> home;
    std::string_view expected;
};

void expect_cuts(const std::vector<Case>& cases, PathStyle style) {
    for (const Case& c : cases) EXPECT_EQ(cut(c.path, c.home, style), c.expected) << c.path;
}

TEST(PathSteps, PosixPathsStartFromTheHomeTextOnlyWhenTheyLieInsideIt) {
    const std::vector<Case> cases = {
        {"/home/u/a/b/file", "/home/u", "/home/u | a,b | file"},
        {"/home/u/file", "/home/u", "/home/u |  | file"},
        {"/home/u/file", "/home/u/", "/home/u/ |  | file"},
        // Not at a name boundary, the home itself, or no home at all: the root.
        {"/home/user2/file", "/home/u", "/ | home,user2 | file"},
        {"/home/u", "/home/u", "/ | home | u"},
        {"/home/u/", "/home/u", "/ | home,u | ."},
        {"/home/u/a/file", std::nullopt, "/ | home,u,a | file"},
        {"/home/u/a/file", "", "/ | home,u,a | file"},
        // Empty names and "." go; ".." stays for the system to take as the
        // parent of the folder opened before it.
        {"/home/u//a/./file", "/home/u", "/home/u | a | file"},
        {"/home/u/../v/file", "/home/u", "/home/u | ..,v | file"},
        {"//srv/x", std::nullopt, "// | srv | x"},
        // A path ending in a separator or "." names its last folder itself.
        {"/tmp/d/", "/home/u", "/ | tmp,d | ."},
        {"/tmp/d/.", "/home/u", "/ | tmp,d | ."},
        {"/", std::nullopt, "/ |  | ."},
        // Relative paths start from the current folder.
        {"a/b", "/home/u", " | a | b"},
        {"relative", "/home/u", " |  | relative"},
        {".", std::nullopt, " |  | ."},
        {"", "/home/u", " |  | "},
    };
    expect_cuts(cases, PathStyle::posix);
}

TEST(PathSteps, WindowsRootsSeparatorsAndDotsAreTakenAsWin32TakesThem) {
    const std::vector<Case> cases = {
        {"C:\\Users\\me\\Downloads\\big.iso", "C:\\Users\\me", "C:\\Users\\me | Downloads | big.iso"},
        // Either separator matches either in the home text.
        {"C:/Users/me/x", "C:\\Users\\me", "C:\\Users\\me |  | x"},
        // Letter case is compared as it is: another case starts from the root.
        {"c:\\users\\me\\x", "C:\\Users\\me", "c:\\ | users,me | x"},
        {"C:\\Users\\meme\\x", "C:\\Users\\me", "C:\\ | Users,meme | x"},
        {"D:\\data\\x", "C:\\Users\\me", "D:\\ | data | x"},
        {"\\\\server\\share\\dir\\x", std::nullopt, "\\\\server\\share\\ | dir | x"},
        {"\\\\?\\C:\\dir\\x", std::nullopt, "\\\\?\\C:\\ | dir | x"},
        {"\\\\?\\UNC\\server\\share\\x", std::nullopt, "\\\\?\\UNC\\server\\share\\ |  | x"},
        {"\\\\.\\C:\\dir\\x", std::nullopt, "\\\\.\\C:\\ | dir | x"},
        {"C:dir\\x", std::nullopt, "C: | dir | x"},
        {"\\dir\\x", std::nullopt, "\\ | dir | x"},
        {"dir\\x", std::nullopt, " | dir | x"},
        // "." and ".." are taken away by the text, never above the root.
        {"C:\\a\\.\\b\\..\\x", std::nullopt, "C:\\ | a | x"},
        {"C:\\..\\..\\x", std::nullopt, "C:\\ |  | x"},
        // Inside the home unless ".." climbs out of it.
        {"C:\\Users\\me\\a\\..\\x", "C:\\Users\\me", "C:\\Users\\me |  | x"},
        {"C:\\Users\\me\\..\\you\\x", "C:\\Users\\me", "C:\\ | Users,you | x"},
        // A verbatim path is passed on as it is: only '\' separates, dots stay.
        {"\\\\?\\C:\\a/b\\..\\x", std::nullopt, "\\\\?\\C:\\ | a/b,.. | x"},
        // A trailing separator names the last folder itself (the empty name).
        {"C:\\a\\", std::nullopt, "C:\\ | a | "},
        {"C:\\", std::nullopt, "C:\\ |  | "},
    };
    expect_cuts(cases, PathStyle::windows);
}

TEST(PathSteps, TheLinkReasonNamesTheFolder) {
    EXPECT_EQ(platform::link_on_path_text("pick"),
              "the folder \"pick\" of the path is a link, which deletion does not follow");
}

}  // namespace
}  // namespace vantrel
