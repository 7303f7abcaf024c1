#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/fs.hpp"

namespace vantrel::platform {

// One entry as the folder listing gives it. `name` is the entry's name as the
// system stores it (bytes on POSIX, UTF-8 from UTF-16 on Windows); it stays valid
// until the next call on the same listing. Kind, size and last-write time come
// from the listing itself (on POSIX an fstatat beside readdir, not following
// links), never from opening the entry.
struct ListedEntry {
    std::string_view name;
    Metadata info;
};

enum class ListStep {
    entry,        // `out` holds the next entry
    entry_error,  // the system named an entry but its metadata cannot be had; skip it
    end,          // no more entries
    read_failed,  // the next entry cannot be read: the listing ends here
};

// An open folder listing. Never yields "." or "..".
class Listing {
  public:
    virtual ~Listing() = default;
    virtual ListStep next(ListedEntry& out) = 0;

    // Gives back the system handle: the entries not yet taken are read into
    // memory now (a read failure is kept and reported in its place) and the folder
    // is closed. Later next() calls serve the stored entries, and children can
    // still be opened. Walks of unbounded depth use this to keep the number of
    // open descriptors bounded.
    virtual void release() = 0;
};

// Where listings come from: the system, or a fake tree in tests.
class ListingSource {
  public:
    virtual ~ListingSource() = default;

    // Metadata of a walk's root, links followed.
    virtual std::expected<Metadata, std::string> root_metadata(std::string_view path) = 0;

    // Opens the listing of the folder `path` names, links followed. The error
    // says why it cannot be opened (missing, not a folder, access denied, NUL
    // in the path...).
    virtual std::expected<std::unique_ptr<Listing>, std::string> open(std::string_view path) = 0;

    // Opens the sub-folder `name` of an open (or released) listing of this
    // source, relative to it and without following a link: if `name` has become
    // a link since it was listed, it cannot be opened.
    virtual std::expected<std::unique_ptr<Listing>, std::string> open_child(
        Listing& parent, std::string_view name) = 0;
};

// The operating system's listings. Holds no state; make one where needed.
class SystemListingSource final : public ListingSource {
  public:
    std::expected<Metadata, std::string> root_metadata(std::string_view path) override;
    std::expected<std::unique_ptr<Listing>, std::string> open(std::string_view path) override;
    std::expected<std::unique_ptr<Listing>, std::string> open_child(Listing& parent,
                                                                    std::string_view name) override;
};

}  // namespace vantrel::platform
