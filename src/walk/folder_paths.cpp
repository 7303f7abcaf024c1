/*
 * Keeps two path buffers, one as lossy UTF-8 text and one as native bytes, plus a stack of Levels.
 * Each Level records where its path ends in both buffers and where its name begins in the native
 * one. push extends both buffers, pop truncates them back to the previous level, and top slices
 * views out of them.
 */
#include "walk/folder_paths.hpp"

#include "platform/path.hpp"
#include "support/unicode.hpp"

namespace vantrel::walk {

void FolderPaths::push_root(std::string_view root) {
    text_.clear();
    native_.clear();
    levels_.clear();
    support::append_utf8_lossy(text_, root);
    native_.append(root);
    levels_.push_back({text_.size(), native_.size(), 0});
}

void FolderPaths::push(std::string_view name) {
    // What join_path does, in place: a separator unless the folder ends with one.
    if (!platform::ends_with_separator(text_)) text_.push_back(platform::path_separator());
    support::append_utf8_lossy(text_, name);
    if (!platform::ends_with_separator(native_)) native_.push_back(platform::path_separator());
    // Taken after the separator, so top_name excludes it; for the root it is 0, giving the whole
    // path.
    const std::size_t name_begin = native_.size();
    native_.append(name);
    levels_.push_back({text_.size(), native_.size(), name_begin});
}

void FolderPaths::pop() {
    levels_.pop_back();
    // Popping the root leaves both buffers empty.
    const Level kept = levels_.empty() ? Level{0, 0, 0} : levels_.back();
    text_.resize(kept.text_end);
    native_.resize(kept.native_end);
}

Folder FolderPaths::top(platform::Listing* parent) const {
    const Level& level = levels_.back();
    return {std::string_view(text_).substr(0, level.text_end),
            std::string_view(native_).substr(0, level.native_end),
            static_cast<std::uint32_t>(levels_.size() - 1), parent, top_name()};
}

std::string_view FolderPaths::top_name() const {
    const Level& level = levels_.back();
    return std::string_view(native_).substr(level.name_begin, level.native_end - level.name_begin);
}

}  // namespace vantrel::walk
