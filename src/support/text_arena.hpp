#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace vantrel::support {

// Keeps many short texts in a few large blocks, one allocation per block
// instead of one per text. The views it hands out stay valid as long as the
// arena lives, moves of the arena included.
class TextArena {
  public:
    TextArena() = default;
    TextArena(TextArena&&) noexcept = default;
    TextArena& operator=(TextArena&&) noexcept = default;

    // A copy of `text` inside the arena.
    std::string_view keep(std::string_view text);

  private:
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;  // the unused end of the newest block
    std::size_t free_bytes_ = 0;
};

}  // namespace vantrel::support
