/*
 * Stores walk paths as chains of shared folder parts. PathKeeper records each open folder by where
 * its text ends, so begin_folder must be called for each folder before keep is called for its
 * entries. keep makes parts only for the levels that lack them and hangs each on its parent's.
 */
#include "support/kept_paths.hpp"

#include <algorithm>

namespace vantrel::support {

std::vector<std::string_view> KeptPath::pieces() const {
    // One slot per part in the chain plus one for rest; the chain runs leaf to root, so slots fill
    // from the end.
    std::vector<std::string_view> pieces(folder_ != nullptr ? folder_->count + 1 : 1);
    std::size_t at = pieces.size() - 1;
    pieces[at] = rest_;
    for (const PathPart* part = folder_; part != nullptr; part = part->parent) {
        pieces[--at] = part->text;
    }
    return pieces;
}

std::string KeptPath::text() const {
    std::string text;
    for (std::string_view piece : pieces()) text += piece;
    return text;
}

void PathKeeper::begin_folder(std::uint32_t depth, std::string_view text) {
    // Levels at and below depth belong to walks that have ended, so they are dropped before the
    // new folder is pushed.
    open_.resize(std::min<std::size_t>(depth, open_.size()));
    open_.push_back({text.size(), nullptr});
}

KeptPath PathKeeper::keep(std::uint32_t folder_depth, std::string_view folder_text,
                          std::string_view rest) {
    const std::size_t levels = std::size_t{folder_depth} + 1;
    // Entries of a folder come after the walks of its sub-folders have ended.
    if (open_.size() > levels) open_.resize(levels);
    // The open levels describe this folder only if there are folder_depth + 1 of them, the last
    // ends where folder_text ends, and the ends never shrink going down.
    bool known = open_.size() == levels && open_.back().text_end == folder_text.size();
    for (std::size_t level = 1; known && level < levels; ++level) {
        known = open_[level - 1].text_end <= open_[level].text_end;
    }
    if (!known) {
        // A folder that was not begun as the walk lists: its text whole.
        return {add_part(nullptr, folder_text), texts_.keep(rest)};
    }
    std::size_t made = levels;
    while (made > 0 && open_[made - 1].part == nullptr) --made;
    for (std::size_t level = made; level < levels; ++level) {
        const std::size_t begin = level == 0 ? 0 : open_[level - 1].text_end;
        open_[level].part = add_part(level == 0 ? nullptr : open_[level - 1].part,
                                     folder_text.substr(begin, open_[level].text_end - begin));
    }
    return {open_.back().part, texts_.keep(rest)};
}

const PathPart* PathKeeper::add_part(const PathPart* parent, std::string_view text) {
    parts_.push_back({parent, texts_.keep(text), parent != nullptr ? parent->count + 1 : 1});
    return &parts_[parts_.size() - 1];
}

}  // namespace vantrel::support

void vantrel::support::JsonFormat<vantrel::support::KeptPath>::write(JsonOut& out,
                                                                     const KeptPath& path) {
    const std::vector<std::string_view> pieces = path.pieces();
    write_json_string(out, std::span<const std::string_view>(pieces));
}
