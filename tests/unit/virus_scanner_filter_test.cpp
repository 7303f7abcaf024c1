/*
 * Table-driven checks of two path helpers and of the multipart upload framing used by the online
 * virus check. Each FilterCase row pairs a path text with the verdict is_false_positive should
 * give. Each NameCase row pairs a path with the name last_path_name should find under the root
 * share prefix, or none. The multipart tests pin the exact bytes placed before and after a file
 * for a fixed boundary. They also pin the shape of boundary strings, both the text built from four
 * given numbers and two freshly made ones.
 */
#include <gtest/gtest.h>

#include <regex>

#include "commands/threat/path_name.hpp"
#include "commands/virus_scanner/parts.hpp"

namespace vantrel::commands::virus_scanner {
namespace {

// One row of the filter table: the path text handed to is_false_positive and the verdict the row
// expects.
struct FilterCase {
    const char* path;
    bool accepted;
};

// Parameterized over FilterCase, so every row runs as its own test case.
class KnownFalsePositives : public ::testing::TestWithParam<FilterCase> {};

TEST_P(KnownFalsePositives, AcceptOnlyWhatTheRulesSay) {
    // The path is streamed after the check so a failure names its row, since the instantiation
    // gives rows no names of their own.
    EXPECT_EQ(is_false_positive(GetParam().path), GetParam().accepted) << GetParam().path;
}

// The rows fall into groups: markers with endings, tool names inside the file name, folders that
// do not count, and letter-case folding of the name. A marker's '/' matches only '/', so the
// back-slash AppData path is refused while the same path written with '/' is accepted.
// 'mybash_helper.exe' is expected true because 'bash' sits inside the file name, while 'tool.exe'
// holds no tool name and is false.
INSTANTIATE_TEST_SUITE_P(
    Paths, KnownFalsePositives,
    ::testing::Values(
        // A marker (lower-cased on both sides) and an ending (letter case counts).
        FilterCase{R"(C:\Program Files\Tool\guide.txt)", true},
        FilterCase{R"(C:\Program Files\Tool\GUIDE.TXT)", false},
        FilterCase{R"(C:\PROGRAM FILES\Tool\guide.md)", true},
        // A "/" in a marker matches only "/".
        FilterCase{R"(C:\Users\u\AppData\Local\Programs\Tool\guide.md)", false},
        FilterCase{"C:/Users/u/AppData/Local/Programs/Tool/guide.md", true},
        FilterCase{R"(C:\Users\u\.vscode\extensions\x\main.js)", false},
        FilterCase{"/home/u/.vscode/extensions/x/main.js", true},
        FilterCase{"/home/u/proj/node_modules/pkg/package.json", true},
        FilterCase{"/home/u/proj/node_modules/pkg/run.exe", false},
        FilterCase{"/home/u/proj/NODE_MODULES/pkg/a.yaml", true},
        FilterCase{"/usr/local/lib/x.py", true}, FilterCase{"/usr/local/lib/x.PY", false},
        FilterCase{"/opt/app/readme.md", true}, FilterCase{"/home/u/.cargo/registry/lib.rs", false},
        FilterCase{"/home/u/.cargo/registry/notes.txt", true},
        FilterCase{"/usr/lib/python3/dist-packages/mod/__init__.pyi", true},
        FilterCase{"/home/u/Library/Application Support/App/config.json", true},
        FilterCase{"/home/u/library/application support/App/config.json", true},
        // No marker, or a marker without an ending: the tool names, inside the file name.
        FilterCase{"/home/u/Downloads/publish.exe", true},
        FilterCase{"/home/u/Downloads/flash.dll", true},
        FilterCase{"/home/u/Downloads/REFRESH.BAT", true},
        FilterCase{"/home/u/Downloads/mybash_helper.exe", true},
        FilterCase{"/home/u/Downloads/tool.exe", false},
        FilterCase{"/home/u/Downloads/xcmd.pyc", true},
        FilterCase{"/home/u/Downloads/powershell.pyi", true},
        FilterCase{"/home/u/Downloads/powershell.exe", true},  // holds "sh"
        FilterCase{"/home/u/Downloads/cmd.exe", false},
        // Only the file name counts for the tool names, not the folders.
        FilterCase{"/home/u/bash/tool.exe", false},
        FilterCase{"/home/u/bash/", true},  // trailing separators do not count
        FilterCase{"/home/u/bash/..", false}, FilterCase{"", false},
        // Unicode lower-casing before the tool-name test.
        FilterCase{"/x/ＳＨ.exe", false}, FilterCase{"/x/SH.EXE", true}));

// One row for last_path_name: the path, and the name it should return, or nullopt where the path
// names nothing, such as a root, a bare drive, a bare share or '..'.
struct NameCase {
    const char* path;
    std::optional<std::string_view> name;
};

class UploadFileNames : public ::testing::TestWithParam<NameCase> {};

// Every row uses SharePrefix::root, and the rows expect '\\server\share' and '\\server\share\' to
// give no name, so server and share count as the root rather than as names.
TEST_P(UploadFileNames, LastNamedComponentOverBothSeparators) {
    EXPECT_EQ(threat::last_path_name(GetParam().path, threat::SharePrefix::root), GetParam().name) << GetParam().path;
}

// Both separators count and may be mixed. Trailing separators and '.' components are passed over,
// so '/home/u/dir/./' gives 'dir'. '..b' is an ordinary name, and 'C:a.exe' drops only the drive.
INSTANTIATE_TEST_SUITE_P(
    Paths, UploadFileNames,
    ::testing::Values(
        NameCase{"/home/u/a.exe", "a.exe"}, NameCase{R"(C:\Users\u\a.exe)", "a.exe"},
        NameCase{R"(C:\Users/u\mixed/b.bin)", "b.bin"}, NameCase{"/home/u/dir/", "dir"},
        NameCase{"/home/u/dir/.", "dir"}, NameCase{"/home/u/dir/./", "dir"},
        NameCase{"a.exe", "a.exe"}, NameCase{"/home/u/..", std::nullopt},
        NameCase{"/", std::nullopt}, NameCase{R"(\)", std::nullopt}, NameCase{"", std::nullopt},
        NameCase{".", std::nullopt}, NameCase{"C:", std::nullopt}, NameCase{R"(C:\)", std::nullopt},
        NameCase{"C:a.exe", "a.exe"}, NameCase{R"(\\server\share)", std::nullopt},
        NameCase{R"(\\server\share\)", std::nullopt}, NameCase{R"(\\server\share\f.exe)", "f.exe"},
        NameCase{R"(\\?\C:\f.exe)", "f.exe"}, NameCase{"/a/..b", "..b"}));

TEST(MultipartBody, FrameBytesAroundTheFile) {
    // The upload file name and how it stands between the quotes of the
    // disposition line: no byte of a name ends the quotes or the line.
    const std::pair<std::string, std::string> names[] = {
        {"sample.bin", "sample.bin"},
        {R"(back\slash)", R"(back\\slash)"},
        {R"(we"ird)", "we%22ird"},
        {"a\nb", "a%0Ab"},
        {"a\r\nb", "a%0D%0Ab"},
        {"end\\", "end\\\\"},
        {"100%.exe", "100%.exe"},
        {R"(we"ird\na)"
         "\r\n"
         "me.exe",
         R"(we%22ird\\na%0D%0Ame.exe)"},
    };
    // Each pair is a raw name and its expected quoted form. Back-slashes double, a quote becomes
    // %22, and CR and LF become %0D and %0A. A lone '%' passes unchanged, so '100%.exe' is not
    // escaped even though '%' starts the escapes.
    for (const auto& [name, quoted] : names) {
        const auto frame = multipart_frame("B-1", name);
        EXPECT_EQ(frame.head,
                  "--B-1\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + quoted +
                      "\"\r\n\r\n")
            << name;
        // The tail ends the part and the whole body with the boundary followed by '--', and it is
        // the same for every name.
        EXPECT_EQ(frame.tail, "\r\n--B-1--\r\n");
    }
}

TEST(MultipartBody, BoundaryIsFourZeroPaddedHexNumbers) {
    // Each of the four 64-bit numbers is written as 16 lower-case hex digits, zero padded, and the
    // groups are joined by '-'. So 0xabcdef becomes 0000000000abcdef, and the largest value
    // becomes sixteen f's.
    EXPECT_EQ(boundary_text({0, 1, 0xabcdef, 0xffffffffffffffff}),
              "0000000000000000-0000000000000001-0000000000abcdef-ffffffffffffffff");
    const auto first = new_boundary();
    const auto second = new_boundary();
    // new_boundary returns a value that may be empty, so both results are checked before they are
    // dereferenced.
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(std::regex_match(*first, std::regex("([0-9a-f]{16}-){3}[0-9a-f]{16}"))) << *first;
    // Four 16-digit groups and three dashes give 4 × 16 + 3 = 67 characters.
    EXPECT_EQ(first->size(), 67u);
    // Two calls in a row must give different boundaries, so the boundary is not a constant.
    EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace vantrel::commands::virus_scanner
