#pragma once

#include <string_view>

#include "walk/folder_walk.hpp"

// The walk of Options::threads > 1, for visitors that only read. The visitor's
// thread goes through the tree exactly as the one-thread walk does (the same
// calls in the same order, the same decisions taking effect at the same
// entries) while worker threads open sub-folders and read their entries ahead
// of it:
//
// - Every folder entry of a folder read ahead becomes a task, kept in one
//   queue in the order the visitor will reach the folders (depth-first, in
//   listing order), so the threads list what is needed soonest first.
// - A task opens its folder relative to its parent's listing, never through a
//   link (ListingSource::open_child), and reads up to a few thousand entries;
//   the visitor's thread reads the rest of a larger folder itself, from the
//   listing, when it gets there.
// - When the visitor reaches a folder it takes what was read ahead, waits for a
//   task under way, or lists the folder itself if no thread has started it. A
//   folder it does not enter ends the tasks below it at their next entry; a
//   stop ends them all, and the walk returns once every thread has.
// - The work ahead is bounded: folders listed ahead and not yet reached, and
//   the memory of what they hold. Listings close as soon as their entries are
//   read and their sub-folders opened, and those on the visitor's way keep the
//   one-thread walk's descriptor bound.
// - Threads start only as tasks appear, never more than Options::threads - 1
//   beside the visitor's, but two even for a walk of two threads: the
//   visitor's thread mostly waits, and one worker would list no faster than
//   the one-thread walk.
//
// The listings of a source are used from several threads: opening a child of
// an open listing while another thread reads that listing's entries, and at
// most one thread reading a listing at a time. Every other call (opening from
// a released listing, releasing, closing) is made under one lock.
namespace vantrel::walk {

// Shared by both walks. Whether a walk lists its root: always without Options::root_is_entry; with
// it, once the visitor has had the root as its first entry (`folder` is the
// root's), when the root is a folder it entered.
bool root_is_listed(platform::ListingSource& source, std::string_view root, Visitor& visitor,
                    const Options& options, const Folder& folder);

// The failure of a folder that could not be opened for lack of resources.
WalkResult walk_failure(const platform::ListingError& error);

WalkResult prefetching_walk(platform::ListingSource& source, std::string_view root,
                            Visitor& visitor, const Options& options);

}  // namespace vantrel::walk
