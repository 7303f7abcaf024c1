// Windows-only behaviour of the platform layer: drive and share roots,
// back-slash joins, UTF-16 texts with unpaired surrogates, reparse tags, file
// times, the read-only second attempt of deletion, and the Win32 services.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/env.hpp"
#include "platform/folder_listing.hpp"
#include "platform/fs.hpp"
#include "platform/path.hpp"
#include "platform/profile.hpp"
#include "platform/random.hpp"
#include "platform/sys_error.hpp"
#include "platform/volume.hpp"
#include "platform/windows/file_info.hpp"
#include "platform/windows/wide.hpp"
#include "temp_folder.hpp"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;
using windows::from_wide;

// A fresh fixture folder and paths in it as UTF-8 texts.
class TempFolder {
  public:
    // text() converts the folder path from UTF-16 to UTF-8 on every call, and operator/ builds
    // child paths with the platform's own join_path, so these tests hand the platform functions
    // the same kind of path they get in use.
    std::string text() const { return from_wide(folder_.path().wstring()); }
    std::string operator/(std::string_view name) const { return join_path(text(), name); }
    // wide() takes the joined UTF-8 path back to UTF-16, so the Win32 and std::filesystem calls
    // below reach exactly the entry the platform functions are given.
    fs::path wide(std::string_view name) const { return windows::to_wide(*this / name); }

  private:
    // Each TempFolder owns a new randomly named folder under the temporary folder, removed with
    // its contents when the test ends.
    testing::WindowsTempFolder folder_{L"vantrel-test-"};
};

// Binary mode keeps "\n" from becoming "\r\n", so the sizes the tests expect, such as 10 for
// "0123456789", hold; the temporary stream closes at the end of the statement, so the file is
// complete before the next line runs.
void write_file(const fs::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
}

TEST(WindowsPath, JoinsWithBackSlashesAndKeepsEitherSeparator) {
    struct Case {
        std::string folder, name, joined;
    };
    // A trailing separator of either kind is kept and not doubled ("C:/x/" plus "a" gives
    // "C:/x/a"); otherwise one back slash is added; an empty folder still gets the separator,
    // giving "\\a".
    const std::vector<Case> cases = {
        {"C:\\", "a", "C:\\a"},   {"C:\\x", "a", "C:\\x\\a"},
        {"C:/x/", "a", "C:/x/a"}, {"\\\\srv\\sh", "f", "\\\\srv\\sh\\f"},
        {"", "a", "\\a"},
    };
    EXPECT_EQ(path_separator(), '\\');
    for (const auto& c : cases) EXPECT_EQ(join_path(c.folder, c.name), c.joined) << c.folder;
}

TEST(WindowsVolume, RootIsTheDriveOrSharePrefixWithOneBackSlash) {
    struct Case {
        std::string path, root;
    };
    const std::vector<Case> cases = {
        {"C:\\Users\\name", "C:\\"},
        {"d:", "d:\\"},
        {"C:relative", "C:\\"},
        {"\\\\server\\share\\folder\\x", "\\\\server\\share\\"},
        {"\\\\server\\share", "\\\\server\\share\\"},
        {"//server/share/x", "//server/share\\"},
        {"\\\\?\\C:\\Users", "\\\\?\\C:\\"},
        {"\\\\?\\UNC\\server\\share\\x", "\\\\?\\UNC\\server\\share\\"},
        {"\\\\.\\PhysicalDrive0", "\\\\.\\PhysicalDrive0\\"},
        {"relative\\folder", "C:\\"},
        {"\\rooted\\without\\drive", "C:\\"},
        {"", "C:\\"},
        {std::string("E:\\x\0F:\\", 8), "E:\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(volume_root(c.path), c.root) << c.path;
}

TEST(WindowsText, Utf16ConversionReplacesUnpairedSurrogates) {
    struct Case {
        std::wstring wide;
        std::string utf8;
        bool valid;
    };
    // The pair 0xD83D 0xDE00 is one character of four UTF-8 bytes; a lone high or low surrogate,
    // or a pair in the wrong order, becomes U+FFFD for each unit and is_valid_utf16 reports false.
    const std::vector<Case> cases = {
        {L"", "", true},
        {L"plain", "plain", true},
        {L"caf\u00e9 \u4e2d", "café 中", true},
        {std::wstring{0xD83D, 0xDE00}, "😀", true},
        {std::wstring{L'a', 0xD800, L'b'}, "a\uFFFDb", false},
        {std::wstring{L'a', 0xDC00}, "a\uFFFD", false},
        {std::wstring{0xDE00, 0xD83D}, "\uFFFD\uFFFD", false},
        {std::wstring{0xD83D}, "\uFFFD", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(from_wide(c.wide), c.utf8) << c.utf8;
        EXPECT_EQ(windows::is_valid_utf16(c.wide), c.valid) << c.utf8;
        // Only valid texts are converted back, because from U+FFFD the original lone surrogate
        // cannot be recovered.
        if (c.valid) {
            EXPECT_EQ(windows::to_wide(c.utf8), c.wide) << c.utf8;
        }
    }
    // The literal is split because "\xFFb" would be read as one hex escape; the invalid byte 0xFF
    // becomes U+FFFD between 'a' and 'b'.
    EXPECT_EQ(windows::to_wide("a\xFF"
                               "b"),
              (std::wstring{L'a', 0xFFFD, L'b'}));
}

TEST(WindowsFileInfo, ReparseTagsWithTheNameSurrogateBitAreLinks) {
    struct Case {
        DWORD attributes;
        DWORD tag;
        EntryKind kind;
    };
    constexpr DWORD kReparse = FILE_ATTRIBUTE_REPARSE_POINT;
    // A tag makes a link only with FILE_ATTRIBUTE_REPARSE_POINT set and bit 0x20000000 set in the
    // tag: 0xA0000003 and 0xA000000C have it, 0x80000013 and 0x9000601A do not and keep their file
    // or folder kind, and the last case has the tag without the attribute, so the tag is ignored.
    const std::vector<Case> cases = {
        {FILE_ATTRIBUTE_ARCHIVE, 0, EntryKind::file},
        {FILE_ATTRIBUTE_DIRECTORY, 0, EntryKind::folder},
        {kReparse | FILE_ATTRIBUTE_DIRECTORY, 0xA0000003, EntryKind::link},    // junction
        {kReparse | FILE_ATTRIBUTE_DIRECTORY, 0xA000000C, EntryKind::link},    // folder symlink
        {kReparse, 0xA000000C, EntryKind::link},                               // file symlink
        {kReparse, 0x80000013, EntryKind::file},                               // deduplicated file
        {kReparse | FILE_ATTRIBUTE_DIRECTORY, 0x9000601A, EntryKind::folder},  // cloud folder
        {FILE_ATTRIBUTE_DIRECTORY, 0xA000000C, EntryKind::folder},  // tag without the attribute
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows::kind_from_attributes(c.attributes, c.tag), c.kind) << std::hex << c.tag;
    }
}

TEST(WindowsFileInfo, FileTimesCountHundredNanosecondsFrom1601) {
    struct Case {
        std::uint64_t intervals;
        std::int64_t seconds;
        std::uint32_t nanoseconds;
    };
    // 116444736000000000 intervals is the Unix epoch; for the last case, 133800000001234567 minus
    // that is 17355264001234567, which divided by 10^7 gives 1735526400 s with remainder 1234567
    // intervals, i.e. 123456700 ns; zero is 1601 itself, 11644473600 s before the epoch.
    const std::vector<Case> cases = {
        {116444736000000000ull, 0, 0},
        {116444736000000001ull, 0, 100},
        {116444736009999999ull, 0, 999999900},
        {0, -11644473600, 0},
        {133800000001234567ull, 1735526400, 123456700},
    };
    for (const auto& c : cases) {
        // FILETIME holds the low 32 bits first, then the high 32 bits, so the casts split the
        // 64-bit count.
        FILETIME time{static_cast<DWORD>(c.intervals), static_cast<DWORD>(c.intervals >> 32)};
        const FileTime got = windows::from_file_time(time);
        EXPECT_EQ(got.seconds, c.seconds) << c.intervals;
        EXPECT_EQ(got.nanoseconds, c.nanoseconds) << c.intervals;
    }
}

TEST(WindowsFs, ListingAndMetadataGiveSizesOver4GiBAndExactTimes) {
    TempFolder dir;
    // 5 GiB + 7 is 5368709127, above 2^32, so a size read from the low 32-bit half alone would
    // come out as 1073741831 and fail the check.
    constexpr std::uint64_t kBig = 5ull * 1024 * 1024 * 1024 + 7;
    FILETIME written{};
    written.dwLowDateTime = static_cast<DWORD>(133800000001234567ull);
    written.dwHighDateTime = static_cast<DWORD>(133800000001234567ull >> 32);
    {
        HANDLE file = ::CreateFileW(dir.wide("big").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER size{};
        size.QuadPart = static_cast<LONGLONG>(kBig);
        DWORD ignored = 0;
        ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
        ASSERT_TRUE(::SetFilePointerEx(file, size, nullptr, FILE_BEGIN));
        ASSERT_TRUE(::SetEndOfFile(file));
        // Only the last-write time is set, to the same count as the last case above, so both
        // metadata and the listing must keep 123456700 ns and not round to whole seconds.
        ASSERT_TRUE(::SetFileTime(file, nullptr, nullptr, &written));
        ::CloseHandle(file);
    }
    fs::create_directory(dir.wide("sub"));

    auto info = metadata(dir / "big");
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->kind, EntryKind::file);
    EXPECT_EQ(info->size, kBig);
    EXPECT_EQ(info->modified.seconds, 1735526400);
    EXPECT_EQ(info->modified.nanoseconds, 123456700u);

    SystemListingSource source;
    auto listing = source.open(dir.text());
    ASSERT_TRUE(listing) << listing.error().text;
    std::map<std::string, Metadata> seen;
    ListedEntry entry;
    while ((*listing)->next(entry) == ListStep::entry) seen[std::string(entry.name)] = entry.info;
    ASSERT_EQ(seen.size(), 2u);  // no "." or ".."
    EXPECT_EQ(seen["big"].size, kBig);
    EXPECT_EQ(seen["big"].modified.nanoseconds, 123456700u);
    EXPECT_EQ(seen["sub"].kind, EntryKind::folder);

    // open_child opens a named entry of an open listing: the empty "sub" ends at once, while the
    // file "big" and a missing folder each give an error.
    auto child = source.open_child(**listing, "sub");
    ASSERT_TRUE(child) << child.error().text;
    EXPECT_EQ((*child)->next(entry), ListStep::end);
    EXPECT_FALSE(source.open_child(**listing, "big"));
    EXPECT_FALSE(source.open(dir / "missing"));
}

TEST(WindowsFs, ReleasedListingServesTheRestAndStillOpensChildren) {
    TempFolder dir;
    for (const char* name : {"a", "b", "c"}) fs::create_directory(dir.wide(name));
    write_file(dir.wide("d"), "xyz");
    SystemListingSource source;
    auto listing = source.open(dir.text());
    ASSERT_TRUE(listing) << listing.error().text;
    std::set<std::string> names;
    ListedEntry entry;
    // One entry is taken before release(); the rest must still come from next() afterwards.
    ASSERT_EQ((*listing)->next(entry), ListStep::entry);
    names.insert(std::string(entry.name));
    (*listing)->release();
    // Entries made after the release are not seen: the rest was read at once.
    fs::create_directory(dir.wide("later"));
    std::size_t children = 0;
    while ((*listing)->next(entry) == ListStep::entry) {
        names.insert(std::string(entry.name));
        if (entry.info.kind == EntryKind::folder) {
            auto child = source.open_child(**listing, entry.name);
            EXPECT_TRUE(child) << entry.name;
            ++children;
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"a", "b", "c", "d"}));
    // The first entry may be one of the three folders, so at least two folders are met after the
    // release, and each must still open as a child.
    EXPECT_GE(children, 2u);
    // Once the end is reached, further calls keep returning end.
    EXPECT_EQ((*listing)->next(entry), ListStep::end);
}

TEST(WindowsFs, ReadOnlyFileIsRemovedByTheSecondAttempt) {
    TempFolder dir;
    write_file(dir.wide("readonly"), "12345");
    ASSERT_TRUE(::SetFileAttributesW(dir.wide("readonly").c_str(), FILE_ATTRIBUTE_READONLY));
    // A second read-only file checks the plain deletion, so "readonly" is untouched until
    // remove_file is given it.
    write_file(dir.wide("probe"), "x");
    ASSERT_TRUE(::SetFileAttributesW(dir.wide("probe").c_str(), FILE_ATTRIBUTE_READONLY));
    // The first attempt alone is refused, so the removal below needs the second.
    ASSERT_FALSE(::DeleteFileW(dir.wide("probe").c_str()));
    ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    auto removed = remove_file(dir / "readonly");
    EXPECT_TRUE(removed) << removed.error();
    EXPECT_FALSE(fs::exists(dir.wide("readonly")));
}

TEST(WindowsFs, FoldersAreNeverRemovedAsFilesAndOnlyEmptyOnesAsFolders) {
    TempFolder dir;
    fs::create_directory(dir.wide("empty"));
    fs::create_directory(dir.wide("full"));
    write_file(dir.wide("full") / L"f", "x");
    ::SetFileAttributesW(dir.wide("empty").c_str(),
                         FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);

    // The folder is read-only here, and remove_file still refuses it, so its second attempt does
    // not delete folders; the attribute is cleared before remove_empty_folder is asked.
    EXPECT_FALSE(remove_file(dir / "empty"));
    EXPECT_TRUE(fs::exists(dir.wide("empty")));
    EXPECT_FALSE(remove_empty_folder(dir / "full"));
    EXPECT_TRUE(fs::exists(dir.wide("full") / L"f"));
    ::SetFileAttributesW(dir.wide("empty").c_str(), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(remove_empty_folder(dir / "empty"));
    EXPECT_FALSE(fs::exists(dir.wide("empty")));
    EXPECT_FALSE(remove_empty_folder(dir / "missing"));
}

TEST(WindowsFs, FileLinkIsListedAsALinkAndRemovedItself) {
    TempFolder dir;
    write_file(dir.wide("target"), "0123456789");
    // Wine reports success but leaves no link behind, so the link is checked too.
    const bool made =
        ::CreateSymbolicLinkW(dir.wide("link").c_str(), dir.wide("target").c_str(),
                              SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        (::GetFileAttributesW(dir.wide("link").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        ::GetFileAttributesW(dir.wide("link").c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!made) {
        GTEST_SKIP() << "symbolic links cannot be made here (Wine cannot make them; Windows "
                        "needs developer mode or the right to create links)";
    }
    // symlink_metadata reports the link itself, metadata follows it to the 10-byte target, and
    // remove_file removes only the link.
    auto itself = symlink_metadata(dir / "link");
    ASSERT_TRUE(itself) << itself.error();
    EXPECT_EQ(itself->kind, EntryKind::link);
    auto followed = metadata(dir / "link");
    ASSERT_TRUE(followed) << followed.error();
    EXPECT_EQ(followed->size, 10u);
    auto removed = remove_file(dir / "link");
    EXPECT_TRUE(removed) << removed.error();
    EXPECT_TRUE(fs::exists(dir.wide("target")));
}

TEST(WindowsFs, NulInAPathIsRefusedWithItsOwnMessage) {
    // The length 6 keeps the NUL inside the string; each function returns kNulInPathMessage, not a
    // system error text.
    const std::string bad("C:\\a\0b", 6);
    EXPECT_EQ(metadata(bad).error(), kNulInPathMessage);
    EXPECT_EQ(remove_file(bad).error(), kNulInPathMessage);
    SystemListingSource source;
    EXPECT_EQ(source.open(bad).error().text, kNulInPathMessage);
}

TEST(WindowsEnv, ReadTellsUnsetFromEmptyFromNotUnicode) {
    const std::wstring name = L"VANTREL_WINDOWS_TEST_VARIABLE";
    ::SetEnvironmentVariableW(name.c_str(), nullptr);
    EXPECT_EQ(read_env("VANTREL_WINDOWS_TEST_VARIABLE").state, EnvState::unset);

    ASSERT_TRUE(set_env("VANTREL_WINDOWS_TEST_VARIABLE", "caf\u00e9"));
    // The system's lookup ignores letter case.
    EnvValue value = read_env("vantrel_windows_test_variable");
    EXPECT_EQ(value.state, EnvState::text);
    EXPECT_EQ(value.text, "café");

    ASSERT_TRUE(::SetEnvironmentVariableW(name.c_str(), L""));
    value = read_env("VANTREL_WINDOWS_TEST_VARIABLE");
    EXPECT_EQ(value.state, EnvState::text);
    EXPECT_EQ(value.text, "");

    const std::wstring lone{L'a', 0xD800};
    ASSERT_TRUE(::SetEnvironmentVariableW(name.c_str(), lone.c_str()));
    value = read_env("VANTREL_WINDOWS_TEST_VARIABLE");
    // A lone surrogate is reported as not_unicode, with the text still given, the surrogate
    // replaced by U+FFFD.
    EXPECT_EQ(value.state, EnvState::not_unicode);
    EXPECT_EQ(value.text, "a\uFFFD");

    ASSERT_TRUE(unset_env("VANTREL_WINDOWS_TEST_VARIABLE"));
    EXPECT_EQ(read_env("VANTREL_WINDOWS_TEST_VARIABLE").state, EnvState::unset);
    EXPECT_TRUE(unset_env("VANTREL_WINDOWS_TEST_VARIABLE"));  // not set: no error
}

TEST(WindowsServices, SystemErrorTextHasNoTrailingWhiteSpace) {
    for (int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DIRECTORY}) {
        // The text is the system message followed by " (os error N)"; the message part must be
        // non-empty, end in a character that is not white space, and hold no CR or LF.
        const std::string text = system_error_text(code);
        const std::string suffix = " (os error " + std::to_string(code) + ")";
        ASSERT_TRUE(text.ends_with(suffix)) << text;
        const std::string message = text.substr(0, text.size() - suffix.size());
        EXPECT_FALSE(message.empty()) << text;
        EXPECT_TRUE(std::regex_search(message, std::regex("\\S$"))) << text;
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << text;
    }
}

TEST(WindowsServices, VolumeProfileAndRandomBytes) {
    auto space = volume_space("C:\\");
    ASSERT_TRUE(space) << space.error();
    EXPECT_GT(space->total, 0u);
    EXPECT_LE(space->free, space->total);
    // A path that does not exist gives an error, not the space of the drive it names.
    EXPECT_FALSE(volume_space("C:\\no\\such\\folder\\anywhere"));

    auto profile = profile_folder();
    ASSERT_TRUE(profile);
    // The profile folder starts with a drive letter, a colon and a back slash, followed by at
    // least one more character.
    EXPECT_TRUE(std::regex_match(*profile, std::regex("^[A-Za-z]:\\\\.+"))) << *profile;

    std::array<std::byte, 32> first{}, second{};
    ASSERT_TRUE(random_bytes(first));
    ASSERT_TRUE(random_bytes(second));
    // Two separate 32-byte draws are equal only with chance 2^-256, so equal arrays mean
    // random_bytes is not filling them.
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace vantrel::platform
