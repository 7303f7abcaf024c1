#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "walk/folder_walk.hpp"

namespace vantrel::walk {

// The paths of the folders a walk has open, root first: one text and one
// native buffer that each level extends by its name and gives back when it
// ends, so a walk holds every open level's path once, in memory linear in the
// depth, and joins no whole path per level.
class FolderPaths {
  public:
    // The root: its path as given (the text with invalid UTF-8 as U+FFFD).
    void push_root(std::string_view root);
    // A folder named `name` (bytes as listed) inside the deepest open one.
    void push(std::string_view name);
    // Ends the deepest open folder.
    void pop();

    bool empty() const { return levels_.empty(); }
    // The deepest open folder; `parent` is the listing that yielded it.
    Folder top(platform::Listing* parent) const;
    // Its name as listed (the whole path for the root); valid until the next
    // push or pop.
    std::string_view top_name() const;

  private:
    struct Level {
        std::size_t text_end;
        std::size_t native_end;
        std::size_t name_begin;  // in native_
    };

    std::string text_;
    std::string native_;
    std::vector<Level> levels_;
};

}  // namespace vantrel::walk
