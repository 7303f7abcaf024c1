#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/folder_listing.hpp"

// The folder walk every scan and cleaner uses: depth-first, in listing order, a
// folder's entry before its contents, links seen but never entered. Kind, size
// and time come from the listing. A folder that cannot be opened is passed over
// silently, an entry whose metadata cannot be had is skipped, and a listing whose
// next entry cannot be read ends there; none of them reaches the visitor as an
// entry. What to enter, what to count and when to stop is the visitor's: depth
// limits, shared entry counters and early stops live in each command.
//
// A folder that cannot be opened because the process or the system has run
// out of descriptors or memory is not passed over: the walk ends there and
// fails (support::out_of_resources_text), as it does when one of its threads
// fails (an exception such as std::bad_alloc, in the visitor or in the walk),
// so that no command takes what it saw for the whole tree.
//
// The root is looked up by its path once, when it is opened; its listing then
// keeps its descriptor for the whole walk and every folder below is reached
// from it, never through a path (Listing::release).
//
// The walk keeps an explicit stack of open listings instead of recursing, so a
// deep tree cannot overflow the thread's stack. Memory is one listing per level
// being walked and each level's name once (the paths of all open levels share
// one buffer, folder_paths.hpp), so it grows linearly with the depth; the
// visitor's own lists are its business. At most
// `max_open_listings` listings hold a system descriptor at once (two at least:
// the root's, which stays open, and the deepest): when a deeper folder is
// opened the shallowest open one below the root reads the rest of its entries
// into memory and closes (Listing::release), so a tree of any depth walks
// within the descriptor limit, while ordinary trees (a few dozen levels) never
// pay for it.
namespace vantrel::walk {

enum class Decision : std::uint8_t {
    skip,   // go on with the next entry (a folder is not entered)
    enter,  // walk into this folder now, before the next entry
    stop,   // end the whole walk at once
};

// A folder the walk lists.
struct Folder {
    // Its path as text (invalid UTF-8 as U+FFFD), as records show it.
    std::string_view text;
    // Its path as the system names it (bytes on POSIX), for calls that must
    // reach exactly this folder.
    std::string_view native;
    // The root is depth 0.
    std::uint32_t depth = 0;
    // The open listing that yielded this folder and its name there, so that a
    // cleaner can remove it relative to that listing once it is walked; null
    // (and the whole root path) for the root.
    platform::Listing* parent = nullptr;
    std::string_view name;
};

struct Entry {
    // The name as the listing gives it (bytes on POSIX); for the root entry, the
    // root path as given to the walk.
    std::string_view name;
    platform::Metadata info;
    // The root is depth 0, the entries of the root's listing depth 1, and so on.
    std::uint32_t depth = 0;
    // The folder whose listing holds the entry; for the root entry, the root
    // itself (text and native path of the root, depth 0).
    Folder folder;
    // The open listing that yielded the entry, for removals relative to it
    // (Listing::remove_file, remove_empty_folder); valid during the visitor's
    // call only. Null for the root entry.
    platform::Listing* listing = nullptr;

    bool is_root() const { return depth == 0; }
    // The entry's path as text: the folder's text joined with the name's text by
    // the platform's join (the root's text for the root entry). Invalid UTF-8
    // becomes U+FFFD.
    std::string path_text() const;
    // The same text, appended to `out`.
    void append_path_text(std::string& out) const;
    // The entry's path as the system names it: the folder's native path joined
    // with the name.
    std::string path_native() const;
};

class Visitor {
  public:
    virtual ~Visitor() = default;

    // Every entry, in walk order. `enter` only matters for a folder: links are
    // never entered, whatever the answer.
    virtual Decision entry(const Entry& entry) = 0;

    // A folder the walk is about to list: the root, or a folder entry answered
    // with `enter`.
    virtual void folder_begin(const Folder& folder) { (void)folder; }

    // After the folder's listing ended and was closed, and everything below it
    // was walked (post-order), or right after folder_begin when it could not be
    // opened (`listed` false). Not called for folders still open when the walk
    // stops.
    virtual void folder_end(const Folder& folder, bool listed) {
        (void)folder;
        (void)listed;
    }
};

struct Options {
    // The root is the walk's first entry (depth 0), with its metadata read
    // following links, and is listed only when that entry is a folder the visitor
    // enters; a root whose metadata cannot be read gives nothing at all. Without
    // this the root is not an entry and is listed straight away, as depth 0.
    // Either way a root that is a link to a folder is followed.
    bool root_is_entry = false;

    // Sub-folders are reached through their path text, as the Windows walks do:
    // a sub-folder whose name has no exact text form (not valid UTF-8 on POSIX)
    // names no existing folder there, so it is reported as not listable
    // (folder_begin, then folder_end with `listed` false).
    bool folders_by_path_text = false;

    // Most listings on the way from the root to the visitor's folder that hold
    // a system descriptor at once, the root's included (at least 2).
    std::size_t max_open_listings = 32;

    // Threads that read listings. With 1 the walk runs on the visitor's thread
    // alone, as every walk that removes entries must. With more, worker
    // threads (one fewer, at least two) list folders and read their entries
    // ahead of the visitor (prefetch_walk.hpp): the visitor sees
    // the same calls in the same order with the same entries, but an entry's
    // `listing` and a folder's `parent` are null, so it can only read.
    std::size_t threads = 1;

    // A hint for the threads that list ahead: the visitor enters no folder
    // whose depth is above this, so none is listed ahead. One it enters all
    // the same is listed then, on the visitor's thread.
    std::uint32_t deepest_entered = UINT32_MAX;
};

// The threads a read-only scan lists with: the processors this process may
// run on (its affinity, not the machine's count), capped at 8.
std::size_t scan_threads();

// Nothing when the walk ran to its end or to the visitor's stop; else the
// failure's text, and the visitor has seen only part of the tree.
using WalkResult = std::expected<void, std::string>;

[[nodiscard]] WalkResult walk(platform::ListingSource& source, std::string_view root,
                              Visitor& visitor, const Options& options = {});

// The same over the system's folder listings.
[[nodiscard]] WalkResult walk(std::string_view root, Visitor& visitor, const Options& options = {});

}  // namespace vantrel::walk
