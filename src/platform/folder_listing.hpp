#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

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

// Why a folder cannot be opened, or an entry removed: the system error text,
// and whether the cause is the process's or the system's lack of resources
// (descriptors or memory) rather than anything about the folder. A walk passes
// over a folder it cannot list for the folder's own reasons (access denied,
// gone, not a folder), but a folder it could not open for lack of resources
// would make its result silently partial.
struct ListingError {
    ListingError(std::string error_text, bool out_of_resources = false)  // NOLINT: a text alone
        : text(std::move(error_text)), lacks_resources(out_of_resources) {}
    ListingError(const char* error_text) : ListingError(std::string(error_text)) {}  // NOLINT

    std::string text;
    bool lacks_resources = false;
};

// The error of a failed system call with the error code `code` (errno on
// POSIX, the Win32 code on Windows); lacks_resources for the codes of running
// out of descriptors or memory (EMFILE, ENFILE, ENOMEM; ERROR_TOO_MANY_OPEN_FILES,
// ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY, ERROR_NO_SYSTEM_RESOURCES and
// the other quota and pool codes).
ListingError listing_error(int code);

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
    // open descriptors bounded. A root's listing (one ListingSource::open made)
    // keeps its handle whatever is asked: every folder below it is reached
    // again from that handle, so the root's path is looked up once, when it is
    // opened, and a link put in its place later leads nowhere.
    virtual void release() = 0;

    // Removals relative to this listing. They reach the entry `name` of the
    // folder this listing was opened on, through the listing itself and never
    // through a path, so nothing a folder or link is swapped for between the
    // listing and the removal can redirect them outside that folder. `name` is
    // a name this listing yielded; it must not hold a separator. Both work
    // after release() too: the folder is reached again from the nearest open
    // ancestor (at worst the root, which stays open), name by name, never
    // through a link, and each folder reached must be the very one that was
    // listed (POSIX: device and inode; Windows: volume serial number and file
    // index), so a folder moved away and replaced meanwhile is not taken for
    // it; if that way is broken nothing is removed (ENOENT,
    // ERROR_FILE_NOT_FOUND).
    //
    // POSIX: unlinkat and unlinkat(AT_REMOVEDIR) on the listing's descriptor.
    // Windows: the listing keeps a handle to its folder (a sub-folder's opened
    // relative to its parent's handle, never through a reparse point); the
    // entry is opened relative to that handle (NtCreateFile with RootDirectory)
    // with FILE_OPEN_REPARSE_POINT, so a link is opened as itself, and deleted
    // through its own handle by disposition: FileDispositionInfoEx with POSIX
    // semantics, ignoring the read-only attribute for remove_file; where the
    // system refuses that class (Wine), the plain disposition, after clearing
    // the read-only attribute (put back if the deletion fails). Names that are
    // empty, "." or "..", or hold "\" or "/" are refused (ERROR_INVALID_NAME).
    // A name whose UTF-16 form holds an unpaired surrogate reads as U+FFFD; the
    // listing keeps its UTF-16 form and reaches the entry by that (also in
    // open_child). A text that two entries share, when it is not the entry
    // handed out last, is refused (ERROR_INVALID_NAME) rather than guessed.

    // Removes the entry as a file: a file, or a link to a file (the link itself,
    // never its target), read-only or not. A folder and a link to a folder
    // (junction, folder symlink) are refused ("Is a directory" on POSIX, access
    // denied on Windows) and stay, as Windows' file deletion refuses them.
    virtual std::expected<void, ListingError> remove_file(std::string_view name) = 0;

    // Removes the entry when it is an empty folder. A link, to a folder or not,
    // is refused and stays (ERROR_DIRECTORY on Windows, as for a file).
    virtual std::expected<void, ListingError> remove_empty_folder(std::string_view name) = 0;
};

// Where listings come from: the system, or a fake tree in tests.
class ListingSource {
  public:
    virtual ~ListingSource() = default;

    // Metadata of a walk's root, links followed.
    virtual std::expected<Metadata, std::string> root_metadata(std::string_view path) = 0;

    // Opens the listing of the folder `path` names, links followed. The error
    // says why it cannot be opened (missing, not a folder, access denied, NUL
    // in the path, out of descriptors...).
    virtual std::expected<std::unique_ptr<Listing>, ListingError> open(std::string_view path) = 0;

    // Opens the sub-folder `name` of an open (or released) listing of this
    // source, relative to it and without following a link: if `name` has become
    // a link since it was listed, it cannot be opened.
    virtual std::expected<std::unique_ptr<Listing>, ListingError> open_child(
        Listing& parent, std::string_view name) = 0;

    // Whether a walk may use this source from several threads at once: open
    // children of a listing that is not released while another thread reads
    // that listing's entries, with at most one thread reading a listing at a
    // time, every other call made under one lock of the walk's. False unless
    // the source says so.
    virtual bool shared_by_threads() const { return false; }
};

// The operating system's listings. Holds no state; make one where needed.
class SystemListingSource : public ListingSource {
  public:
    std::expected<Metadata, std::string> root_metadata(std::string_view path) override;
    std::expected<std::unique_ptr<Listing>, ListingError> open(std::string_view path) override;
    std::expected<std::unique_ptr<Listing>, ListingError> open_child(
        Listing& parent, std::string_view name) override;
    // Opening relative to a listing reads only its descriptor (POSIX) or
    // handle (Windows), which reading its entries leaves alone.
    bool shared_by_threads() const override { return true; }
};

}  // namespace vantrel::platform
