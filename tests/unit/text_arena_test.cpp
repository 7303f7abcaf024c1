#include "support/text_arena.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vantrel::support {
namespace {

// Texts of every length from empty to well past a block, kept side by side
// and after moves of the arena, read back whole and unchanged.
TEST(TextArena, KeptTextsStayWholeAcrossBlocksAndMoves) {
    TextArena arena;
    std::vector<std::string> originals;
    std::vector<std::string_view> kept;
    for (std::size_t i = 0; i < 40'000; ++i) {
        const std::size_t length = i % 97 == 0 ? 300'000 + i : i % 131;
        originals.push_back(std::string(length, static_cast<char>('a' + i % 26)) +
                            std::to_string(i));
        kept.push_back(arena.keep(originals.back()));
    }
    TextArena moved = std::move(arena);
    TextArena again;
    again = std::move(moved);
    for (std::size_t i = 0; i < originals.size(); ++i) {
        ASSERT_EQ(kept[i], originals[i]) << i;
    }
    // Later texts go on after the moves without touching the earlier ones.
    const std::string_view later = again.keep("later");
    EXPECT_EQ(later, "later");
    EXPECT_EQ(kept.front(), originals.front());
    EXPECT_TRUE(again.keep("").empty());
}

}  // namespace
}  // namespace vantrel::support
