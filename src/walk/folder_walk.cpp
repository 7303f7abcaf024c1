/*
 * Runs the walk on the visitor's thread with an explicit stack, unless more than one thread is
 * asked for and the source can be shared, in which case prefetching_walk takes over. Walker keeps
 * listings_ and paths_ one level each, and first_open_ marks where the listings that still hold a
 * descriptor begin. run opens the root, loop reads the deepest listing and asks the visitor,
 * descend pushes a level and finish_top pops one; folder_begin and folder_end bracket every level.
 */
#include "walk/folder_walk.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/path.hpp"
#include "platform/processors.hpp"
#include "support/failure_text.hpp"
#include "support/unicode.hpp"
#include "walk/folder_paths.hpp"
#include "walk/prefetch_walk.hpp"

namespace vantrel::walk {
namespace {

using platform::EntryKind;
using platform::Listing;
using platform::ListStep;

class Walker {
  public:
    Walker(platform::ListingSource& source, Visitor& visitor, const Options& options)
        : source_(source),
          visitor_(visitor),
          options_(options),
          max_open_(options.max_open_listings == 0 ? 1 : options.max_open_listings) {}

    WalkResult run(std::string_view root) {
        paths_.push_root(root);
        // A root the visitor does not enter, or whose metadata cannot be read, ends the walk with
        // success and no folder calls.
        if (!root_is_listed(source_, root, visitor_, options_, paths_.top(nullptr))) return {};
        visitor_.folder_begin(paths_.top(nullptr));
        auto listing = source_.open(root);
        if (!listing) {
            // Only a shortage of descriptors or memory fails the walk; any other failure reports
            // the root as not listed.
            if (listing.error().lacks_resources) return walk_failure(listing.error());
            visitor_.folder_end(paths_.top(nullptr), false);
            return {};
        }
        listings_.push_back(std::move(*listing));
        loop();
        return result_;
    }

  private:
    Listing* parent_of_top() const {
        return listings_.size() < 2 ? nullptr : listings_[listings_.size() - 2].get();
    }

    void loop() {
        platform::ListedEntry listed;
        while (!listings_.empty()) {
            Listing& listing = *listings_.back();
            const ListStep step = listing.next(listed);
            // An unreadable entry is skipped and the same listing is read again; any step other
            // than entry ends this level.
            if (step == ListStep::entry_error) continue;
            if (step != ListStep::entry) {
                finish_top();
                continue;
            }
            const Entry entry{listed.name, listed.info,
                              static_cast<std::uint32_t>(listings_.size()),
                              paths_.top(parent_of_top()), &listing};
            const Decision decision = visitor_.entry(entry);
            // Stop leaves the open levels without folder_end; their listings close when the walker
            // is destroyed.
            if (decision == Decision::stop) return;
            // An enter answer for anything but a folder, links included, is ignored and the loop
            // goes on.
            if (decision == Decision::enter && listed.info.kind == EntryKind::folder &&
                !descend(listed.name)) {
                return;
            }
        }
    }

    // False when the walk cannot go on.
    bool descend(std::string_view listed_name) {
        // The paths keep their own copy of the name: the listed one lives in the
        // listing's buffer, which releasing a listing may reuse.
        paths_.push(listed_name);
        Listing* parent = listings_.back().get();
        visitor_.folder_begin(paths_.top(parent));
        if (options_.folders_by_path_text && !support::is_valid_utf8(paths_.top_name())) {
            unlisted(parent);
            return true;
        }
        // Runs before the open, so the new descriptor fits within the limit.
        keep_descriptors_bounded();
        auto child = source_.open_child(*parent, paths_.top_name());
        if (!child) {
            if (child.error().lacks_resources) {
                result_ = walk_failure(child.error());
                return false;
            }
            unlisted(parent);
            return true;
        }
        listings_.push_back(std::move(*child));
        return true;
    }

    void unlisted(Listing* parent) {
        visitor_.folder_end(paths_.top(parent), false);
        paths_.pop();
    }

    // Makes room for one more open listing: listings [1, first_open_) have
    // given their descriptor back already; the root's keeps its own.
    void keep_descriptors_bounded() {
        // After pops, first_open_ may exceed the stack size; the lower bound keeps the root's
        // listing from ever being released. Example: with a limit of 32 and 32 listings, open is
        // 32, so listings_[1] is released and first_open_ becomes 2.
        first_open_ = std::clamp<std::size_t>(first_open_, 1, listings_.size());
        const std::size_t open = 1 + (listings_.size() - first_open_);
        // Nothing is released while under the limit, or once every listing past the root has given
        // its descriptor back.
        if (open < max_open_ || first_open_ == listings_.size()) return;
        listings_[first_open_]->release();
        ++first_open_;
    }

    void finish_top() {
        std::unique_ptr<Listing> done = std::move(listings_.back());
        listings_.pop_back();
        // The listing is closed before folder_end, as the visitor's contract promises.
        done.reset();
        visitor_.folder_end(paths_.top(listings_.empty() ? nullptr : listings_.back().get()),
                            true);
        paths_.pop();
    }

    platform::ListingSource& source_;
    Visitor& visitor_;
    const Options& options_;
    const std::size_t max_open_;
    // One listing per open level, root first; the paths hold their names.
    std::vector<std::unique_ptr<Listing>> listings_;
    FolderPaths paths_;
    std::size_t first_open_ = 1;
    WalkResult result_;
};

}  // namespace

WalkResult walk_failure(const platform::ListingError& error) {
    return std::unexpected(support::out_of_resources_text(error.text));
}

bool root_is_listed(platform::ListingSource& source, std::string_view root, Visitor& visitor,
                    const Options& options, const Folder& folder) {
    if (!options.root_is_entry) return true;
    auto info = source.root_metadata(root);
    if (!info) return false;
    const Entry entry{root, *info, 0, folder, nullptr};
    // The root is listed only when the visitor enters it and its metadata says it is a folder.
    return visitor.entry(entry) == Decision::enter && info->kind == EntryKind::folder;
}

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

WalkResult walk(platform::ListingSource& source, std::string_view root, Visitor& visitor,
                const Options& options) {
    // An exception from the visitor or from the walk's own work (memory that
    // cannot be had) ends the walk, after the walker has closed what it held.
    try {
        if (options.threads > 1 && source.shared_by_threads()) {
            return prefetching_walk(source, root, visitor, options);
        }
        return Walker(source, visitor, options).run(root);
    } catch (...) {
        // Any exception becomes the failure text; the walker's listings close while the stack
        // unwinds.
        return std::unexpected(support::current_failure_text());
    }
}

std::size_t scan_threads() {
    constexpr std::size_t kMostThreads = 8;
    return std::clamp<std::size_t>(platform::usable_processors(), 1, kMostThreads);
}

WalkResult walk(std::string_view root, Visitor& visitor, const Options& options) {
    platform::SystemListingSource source;
    return walk(source, root, visitor, options);
}

}  // namespace vantrel::walk
