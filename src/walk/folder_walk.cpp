#include "walk/folder_walk.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "platform/path.hpp"
#include "support/unicode.hpp"

namespace vantrel::walk {
namespace {

using platform::EntryKind;
using platform::Listing;
using platform::ListStep;

struct Level {
    std::unique_ptr<Listing> listing;
    std::string text;    // path text of the folder
    std::string native;  // its path as the system names it
    std::uint32_t depth = 0;
    platform::Listing* parent = nullptr;  // the listing that yielded it
    std::string name;                     // its name there (the root: its path)

    walk::Folder folder() const { return {text, native, depth, parent, name}; }
};

class Walker {
  public:
    Walker(platform::ListingSource& source, Visitor& visitor, const Options& options)
        : source_(source),
          visitor_(visitor),
          options_(options),
          max_open_(options.max_open_listings == 0 ? 1 : options.max_open_listings) {}

    void run(std::string_view root) {
        Level level{nullptr, support::utf8_lossy(root), std::string(root), 0,
                    nullptr, std::string(root)};
        if (options_.root_is_entry) {
            auto info = source_.root_metadata(root);
            if (!info) return;
            const Entry entry{root, *info, 0, level.folder(), nullptr};
            const Decision decision = visitor_.entry(entry);
            if (decision != Decision::enter || info->kind != EntryKind::folder) return;
        }
        visitor_.folder_begin(level.folder());
        auto listing = source_.open(root);
        if (!listing) {
            visitor_.folder_end(level.folder(), false);
            return;
        }
        level.listing = std::move(*listing);
        levels_.push_back(std::move(level));
        loop();
    }

  private:
    void loop() {
        platform::ListedEntry listed;
        while (!levels_.empty()) {
            Level& level = levels_.back();
            const ListStep step = level.listing->next(listed);
            if (step == ListStep::entry_error) continue;
            if (step != ListStep::entry) {
                finish_top(true);
                continue;
            }
            const Entry entry{listed.name, listed.info, level.depth + 1, level.folder(),
                              level.listing.get()};
            const Decision decision = visitor_.entry(entry);
            if (decision == Decision::stop) return;
            if (decision == Decision::enter && listed.info.kind == EntryKind::folder) {
                descend(listed.name);
            }
        }
    }

    void descend(std::string_view listed_name) {
        // The listed name lives in the listing's buffer, which releasing a
        // listing may reuse.
        std::string name(listed_name);
        const Level& parent = levels_.back();
        Level level{nullptr,
                    platform::join_path(parent.text, support::utf8_lossy(name)),
                    platform::join_path(parent.native, name),
                    parent.depth + 1,
                    parent.listing.get(),
                    std::move(name)};
        visitor_.folder_begin(level.folder());
        if (options_.folders_by_path_text && !support::is_valid_utf8(level.name)) {
            visitor_.folder_end(level.folder(), false);
            return;
        }
        keep_descriptors_bounded();
        auto child = source_.open_child(*levels_.back().listing, level.name);
        if (!child) {
            visitor_.folder_end(level.folder(), false);
            return;
        }
        level.listing = std::move(*child);
        levels_.push_back(std::move(level));
    }

    // Makes room for one more open listing: levels [0, first_open_) have given
    // their descriptor back already.
    void keep_descriptors_bounded() {
        if (first_open_ > levels_.size()) first_open_ = levels_.size();
        if (levels_.size() - first_open_ < max_open_) return;
        levels_[first_open_].listing->release();
        ++first_open_;
    }

    void finish_top(bool listed) {
        Level done = std::move(levels_.back());
        levels_.pop_back();
        done.listing.reset();
        visitor_.folder_end(done.folder(), listed);
    }

    platform::ListingSource& source_;
    Visitor& visitor_;
    const Options& options_;
    const std::size_t max_open_;
    std::vector<Level> levels_;
    std::size_t first_open_ = 0;
};

}  // namespace

std::string Entry::path_text() const {
    // One buffer of the final size: the folder part, then the name's text.
    std::string path;
    path.reserve(folder.text.size() + 1 + name.size());
    append_path_text(path);
    return path;
}

void Entry::append_path_text(std::string& out) const {
    if (is_root()) {
        out.append(folder.text);
        return;
    }
    platform::append_folder_part(out, folder.text);
    support::append_utf8_lossy(out, name);
}

std::string Entry::path_native() const {
    if (is_root()) return std::string(folder.native);
    return platform::join_path(folder.native, name);
}

void walk(platform::ListingSource& source, std::string_view root, Visitor& visitor,
          const Options& options) {
    Walker(source, visitor, options).run(root);
}

void walk(std::string_view root, Visitor& visitor, const Options& options) {
    platform::SystemListingSource source;
    walk(source, root, visitor, options);
}

}  // namespace vantrel::walk
