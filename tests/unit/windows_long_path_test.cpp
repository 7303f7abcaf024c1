#include "platform/windows_long_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

using platform::WindowsPathKind;

struct Case {
    const char* path;
    const char* base;
    const char* expected;
};

TEST(WindowsLongPath, Table) {
    const Case cases[] = {
        // Drive paths: the prefix, and nothing stripped from a component.
        {"C:\\Users\\me\\AppData", "", "\\\\?\\C:\\Users\\me\\AppData"},
        {"c:\\x.", "", "\\\\?\\c:\\x."},
        {"C:\\tmp\\x \\f.txt", "", "\\\\?\\C:\\tmp\\x \\f.txt"},
        {"C:\\tmp\\...", "", "\\\\?\\C:\\tmp\\..."},
        {"C:\\", "", "\\\\?\\C:\\"},
        {"C:/", "", "\\\\?\\C:\\"},
        {"C:\\tmp\\", "", "\\\\?\\C:\\tmp\\"},
        // Forward slashes and runs of separators.
        {"C:/Users//me/\\file", "", "\\\\?\\C:\\Users\\me\\file"},
        // "." and ".." as the system resolves them, never above the drive.
        {"C:\\a\\.\\b\\..\\c", "", "\\\\?\\C:\\a\\c"},
        {"C:\\..\\..\\a", "", "\\\\?\\C:\\a"},
        {"C:\\a\\..", "", "\\\\?\\C:\\"},
        {"C:\\a\\.", "", "\\\\?\\C:\\a"},
        // Shares.
        {"\\\\server\\share\\dir\\f", "", "\\\\?\\UNC\\server\\share\\dir\\f"},
        {"//server/share/dir", "", "\\\\?\\UNC\\server\\share\\dir"},
        {"\\\\server\\share", "", "\\\\?\\UNC\\server\\share\\"},
        {"\\\\server\\share\\..\\..\\x", "", "\\\\?\\UNC\\server\\share\\x"},
        // Already verbatim, devices and the empty path: unchanged.
        {"\\\\?\\C:\\a\\..\\b/c.", "D:\\", "\\\\?\\C:\\a\\..\\b/c."},
        {"\\\\?\\UNC\\server\\share", "", "\\\\?\\UNC\\server\\share"},
        {"\\??\\C:\\x", "", "\\??\\C:\\x"},
        {"\\\\.\\PhysicalDrive0", "C:\\", "\\\\.\\PhysicalDrive0"},
        {"//./pipe/name", "C:\\", "//./pipe/name"},
        {"NUL", "C:\\work", "NUL"},
        {"con", "C:\\work", "con"},
        {"CONIN$", "C:\\work", "CONIN$"},
        {"COM1:", "C:\\work", "COM1:"},
        {"", "C:\\work", ""},
        // Relative paths made full against the base.
        {"a\\b", "C:\\work", "\\\\?\\C:\\work\\a\\b"},
        {"a/b.", "C:\\work\\", "\\\\?\\C:\\work\\a\\b."},
        {"..\\up", "C:\\work\\deep", "\\\\?\\C:\\work\\up"},
        {".", "C:\\work", "\\\\?\\C:\\work"},
        {"sub\\", "\\\\srv\\sh\\dir", "\\\\?\\UNC\\srv\\sh\\dir\\sub\\"},
        {"NULL", "C:\\work", "\\\\?\\C:\\work\\NULL"},
        {"COM0", "C:\\work", "\\\\?\\C:\\work\\COM0"},
        // Rooted: the base's drive or share, not its folders.
        {"\\top\\f", "D:\\work\\deep", "\\\\?\\D:\\top\\f"},
        {"/top", "\\\\srv\\sh\\dir", "\\\\?\\UNC\\srv\\sh\\top"},
        // Drive-relative: the base is that drive's current folder.
        {"D:name", "D:\\cur", "\\\\?\\D:\\cur\\name"},
        {"D:", "D:\\cur", "\\\\?\\D:\\cur"},
        // A verbatim base.
        {"a\\b", "\\\\?\\C:\\long", "\\\\?\\C:\\long\\a\\b"},
        {"a", "\\\\?\\UNC\\srv\\sh\\d", "\\\\?\\UNC\\srv\\sh\\d\\a"},
        // A base that is no full path leaves a relative path as it is.
        {"a\\b", "", "a\\b"},
        {"a\\b", "relative", "a\\b"},
        // Nor does a server without its share: joined to it, a name would
        // lengthen the server's own.
        {"x", "\\\\s", "x"},
        {"..\\x", "\\\\s", "..\\x"},
        {"\\x", "//s/", "\\x"},
        {"x", "\\\\s\\\\sh", "x"},
        {"x", "\\\\?\\UNC\\", "x"},
        {"x", "\\\\?\\UNC\\s", "x"},
        {"\\\\server", "", "\\\\server"},
        {"\\\\server\\", "", "\\\\server\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::windows_long_path(c.path, c.base), c.expected)
            << "path " << c.path << ", base " << c.base;
    }
}

TEST(WindowsLongPath, KindsTellWhatARelativePathNeeds) {
    const std::pair<const char*, WindowsPathKind> cases[] = {
        {"\\\\?\\C:\\", WindowsPathKind::verbatim},
        {"\\??\\C:\\", WindowsPathKind::verbatim},
        {"\\\\.\\NUL", WindowsPathKind::device},
        {"\\\\.", WindowsPathKind::device},
        {"lpt9", WindowsPathKind::device},
        {"\\\\s\\share", WindowsPathKind::unc},
        {"C:\\x", WindowsPathKind::drive_absolute},
        {"C:/x", WindowsPathKind::drive_absolute},
        {"C:x", WindowsPathKind::drive_relative},
        {"C:", WindowsPathKind::drive_relative},
        {"\\x", WindowsPathKind::rooted},
        {"/x", WindowsPathKind::rooted},
        {"x", WindowsPathKind::relative},
        {"1:\\x", WindowsPathKind::relative},
        {"", WindowsPathKind::empty},
    };
    for (const auto& [path, kind] : cases) {
        EXPECT_EQ(platform::windows_path_kind(path), kind) << path;
    }
}

TEST(WindowsLongPath, PathsOfAThousandCharactersKeepEveryComponent) {
    std::string path = "C:\\root";
    for (int i = 0; i < 100; ++i) path += "\\folder " + std::to_string(i) + ".";
    ASSERT_GT(path.size(), 1000u);
    EXPECT_EQ(platform::windows_long_path(path, ""), "\\\\?\\" + path);
}

}  // namespace
}  // namespace vantrel
