#include "support/kept_paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json_writer.hpp"

namespace vantrel::support {
namespace {

// Folders begun as a walk lists them, records kept at every level, folders
// without records, a folder left for its sibling, and a second walk: every
// kept path reads back as the whole text it was kept from.
TEST(KeptPaths, PathsReadBackWholeInWalkOrderAcrossWalks) {
    PathKeeper keeper;
    std::vector<std::pair<KeptPath, std::string>> kept;
    const auto keep = [&](std::uint32_t depth, std::string folder, std::string rest) {
        kept.emplace_back(keeper.keep(depth, folder, rest), folder + rest);
    };
    keeper.begin_folder(0, "C:\\root");
    keep(0, "C:\\root", "\\a");
    keeper.begin_folder(1, "C:\\root\\d");
    keeper.begin_folder(2, "C:\\root\\d\\empty");  // no record below it
    keep(1, "C:\\root\\d", "\\b");
    keeper.begin_folder(2, "C:\\root\\d\\e");
    keep(2, "C:\\root\\d\\e", "\\c");
    keep(2, "C:\\root\\d\\e", "\\c2");
    keeper.begin_folder(1, "C:\\root\\f");  // d and e have ended
    keep(1, "C:\\root\\f", "\\g");
    keep(0, "C:\\root", "\\h");
    keeper.begin_folder(0, "/second");  // another walk
    keeper.begin_folder(1, "/second/x");
    keep(1, "/second/x", "/y");
    // An entry of a folder that was not begun: kept whole all the same.
    keep(3, "/elsewhere/p/q/r", "/s");
    for (const auto& [path, text] : kept) {
        EXPECT_EQ(path.text(), text);
        EXPECT_EQ(json_text(path), json_text(std::string_view(text)));
    }
}

// A chain's records each add one part, whatever the depth: the pieces of the
// deepest path are the levels themselves, not copies of their paths.
TEST(KeptPaths, ADeepChainKeepsEachLevelOnce) {
    PathKeeper keeper;
    std::string folder = "R";
    std::vector<KeptPath> kept;
    for (std::uint32_t depth = 0; depth < 3'000; ++depth) {
        if (depth > 0) folder += "/d";
        keeper.begin_folder(depth, folder);
        kept.push_back(keeper.keep(depth, folder, "/f"));
    }
    const std::vector<std::string_view> pieces = kept.back().pieces();
    ASSERT_EQ(pieces.size(), 3'001u);
    EXPECT_EQ(pieces.front(), "R");
    EXPECT_EQ(pieces[1], "/d");
    EXPECT_EQ(pieces.back(), "/f");
    // The levels above are the very texts the shallower records point to.
    EXPECT_EQ(kept[1].pieces()[1].data(), pieces[1].data());
    EXPECT_EQ(kept.back().text(), folder + "/f");
}

// A path is written as one JSON string, escaped across its pieces, and with
// the replacement character for bytes that are no UTF-8, as a whole text is.
TEST(KeptPaths, WrittenAsOneEscapedString) {
    PathKeeper keeper;
    keeper.begin_folder(0, "/q\"uote");
    keeper.begin_folder(1, "/q\"uote/new\nline");
    const KeptPath path = keeper.keep(1, "/q\"uote/new\nline", "/back\\slash");
    EXPECT_EQ(json_text(path), R"("/q\"uote/new\nline/back\\slash")");
    keeper.begin_folder(0, "/bad\xC3");
    const KeptPath split = keeper.keep(0, "/bad\xC3", "\xA9/ok");  // é cut in two
    EXPECT_EQ(json_text(split), json_text(std::string_view("/bad\xC3\xA9/ok")));
    const KeptPath invalid = keeper.keep(0, "/bad\xC3", "/\xFF");
    EXPECT_EQ(json_text(invalid), json_text(std::string_view("/bad\xC3/\xFF")));
}

}  // namespace
}  // namespace vantrel::support
