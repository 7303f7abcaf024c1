#include "platform/console_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include "disk_fixture.hpp"
#include "recording_window.hpp"
#endif

namespace vantrel {
namespace {

TEST(ConsoleLine, ControlCharactersAreWrittenEscapedAndTheRestAsItIs) {
    struct Case {
        std::string line;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"", ""},
        {"C:\\Users\\u\\new\\file.tmp", "C:\\Users\\u\\new\\file.tmp"},
        {"/tmp/new\nline.bin", "/tmp/new\\u000Aline.bin"},
        {"a\r\nb", "a\\u000D\\u000Ab"},
        {"tab\there", "tab\\u0009here"},
        {std::string("nul\0byte", 8), "nul\\u0000byte"},
        {"\x1B[31mred", "\\u001B[31mred"},
        {"del\x7F", "del\\u007F"},
        // C1 controls, next-line among them, and the Unicode line and
        // paragraph separators.
        {"a\xC2\x85"
         "b\xC2\x9F"
         "c",
         "a\\u0085b\\u009Fc"},
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a\\u2028b\\u2029"},
        // Neighbours of those that are no controls stay.
        {"\xC2\xA0\xC2\xA9\xE2\x80\xA7\xE2\x80\xAA", "\xC2\xA0\xC2\xA9\xE2\x80\xA7\xE2\x80\xAA"},
        {"\U0001F4CA Scan complete: 0 files, 0 bytes to free",
         "\U0001F4CA Scan complete: 0 files, 0 bytes to free"},
        // A lone lead byte at the end is kept as it is.
        {"end\xC2", "end\xC2"},
        {"end\xE2\x80", "end\xE2\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::console_line_text(c.line), c.shown) << c.line;
    }
}

#ifndef _WIN32

// A path with a line break stays on its one line of standard error.
TEST(ConsoleLine, APathWithALineBreakKeepsItsFailureLineWhole) {
    testing::TempDir dir;
    const std::string path = dir / "new\nline.bin";
    auto window = std::make_shared<testing::RecordingWindow>();
    testing::CapturedFd err(2);
    const auto reply = testing::invoke(window, "delete_files_cmd", {{"paths", {path}}});
    const std::vector<std::string> lines = err.lines();
    ASSERT_TRUE(reply.success) << reply.value;
    EXPECT_EQ(lines, (std::vector<std::string>{"Erreur lors de la lecture des métadonnées de " +
                                               (dir / "new\\u000Aline.bin") +
                                               ": No such file or directory (os error 2)"}));
}

#endif

}  // namespace
}  // namespace vantrel
