#include "platform/folder_listing.hpp"

#include <windows.h>

#include <vector>

#include "platform/stored_entries.hpp"
#include "platform/sys_error.hpp"
#include "platform/windows/directory_reader.hpp"
#include "platform/windows/entry_handles.hpp"
#include "platform/windows/file_info.hpp"
#include "platform/windows/listed_names.hpp"
#include "platform/windows/wide.hpp"

namespace vantrel::platform {
namespace {

using windows::Handle;

// What a listing's folder handle may do: list, read attributes, and be the
// folder its entries are opened relative to.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Without delete sharing the folder can be neither renamed nor removed while
// the handle is open.
constexpr DWORD kPinnedShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool is_dot_or_dot_dot(std::wstring_view name) {
    return name == L"." || name == L"..";
}

Metadata metadata_from_record(const FILE_FULL_DIR_INFO& record) {
    Metadata out;
    // For a reparse point the directory record carries the reparse tag in the
    // place of the extended attributes' size, as the find calls report it.
    const DWORD tag =
        (record.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? record.EaSize : 0;
    out.kind = windows::kind_from_attributes(record.FileAttributes, tag);
    out.size = static_cast<std::uint64_t>(record.EndOfFile.QuadPart);
    FILETIME written{};
    written.dwLowDateTime = record.LastWriteTime.LowPart;
    written.dwHighDateTime = static_cast<DWORD>(record.LastWriteTime.HighPart);
    out.modified = windows::from_file_time(written);
    return out;
}

// Refused when `name` cannot be one name of the listed folder: empty, "." or
// "..", or holding a separator, which a relative open would resolve as a path
// through the reparse points on the way.
std::expected<void, std::string> check_entry_name(std::string_view name) {
    if (windows::holds_nul(name)) return std::unexpected(std::string(kNulInPathMessage));
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("\\/") != std::string_view::npos) {
        return std::unexpected(system_error_text(ERROR_INVALID_NAME));
    }
    return {};
}

// Fails with ERROR_DIRECTORY unless `folder` is a folder and no link (a
// name-surrogate reparse point).
DWORD check_is_folder(HANDLE folder) {
    auto tag = windows::attribute_tag(folder);
    if (!tag) return tag.error();
    if (windows::kind_from_attributes(tag->FileAttributes, tag->ReparseTag) != EntryKind::folder) {
        return ERROR_DIRECTORY;
    }
    return 0;
}

// A walk's root, links followed, as the listing of a path follows them.
std::expected<Handle, DWORD> open_root_folder(const std::string& path, DWORD share) {
    Handle folder(::CreateFileW(windows::to_wide_path(path).c_str(), kFolderAccess, share, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.valid()) return std::unexpected(::GetLastError());
    if (const DWORD error = check_is_folder(folder.get()); error != 0) {
        return std::unexpected(error);
    }
    return folder;
}

// The sub-folder `name` of `parent`, never through a link: a link is opened as
// itself and refused.
std::expected<Handle, DWORD> open_sub_folder(HANDLE parent, const std::wstring& name, DWORD share) {
    auto folder = windows::open_in_folder(parent, name, kFolderAccess, share, FILE_DIRECTORY_FILE);
    if (!folder) return folder;
    if (const DWORD error = check_is_folder(folder->get()); error != 0) {
        return std::unexpected(error);
    }
    return folder;
}

std::string error_text(DWORD error) {
    return system_error_text(static_cast<int>(error));
}

ListingError error_of(DWORD error) {
    return listing_error(static_cast<int>(error));
}

// Which folder a handle is open on: its volume and its file index there.
struct FolderIdentity {
    DWORD volume = 0;
    DWORD index_high = 0;
    DWORD index_low = 0;
    bool known = false;

    bool operator==(const FolderIdentity&) const = default;
};

FolderIdentity identity_of(HANDLE folder) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(folder, &info)) return {};
    return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, true};
}

class WindowsListing final : public Listing {
  public:
    // `folder` is a handle of the listed folder (with delete sharing: others may
    // rename it, while everything done through the handle stays in it), which
    // the listing reads its entries through; `parent` the listing it was opened
    // from (null for a root), which the walk keeps alive
    // while this one exists; `name` its name there, as the system stores it.
    WindowsListing(Handle folder, WindowsListing* parent, std::wstring name)
        : folder_(std::move(folder)),
          identity_(identity_of(folder_.get())),
          parent_(parent),
          own_name_(std::move(name)) {}

    ListStep next(ListedEntry& out) override {
        if (released_) {
            const ListStep step = stored_.next(out);
            if (step == ListStep::entry) names_.handed_out(out.name);
            return step;
        }
        for (;;) {
            const FILE_FULL_DIR_INFO* record = nullptr;
            const auto step = reader_.next(folder_.get(), record);
            if (step == windows::DirectoryReader::Step::end) return ListStep::end;
            if (step == windows::DirectoryReader::Step::failed) return ListStep::read_failed;
            const std::wstring_view wide = windows::name_of(*record);
            if (is_dot_or_dot_dot(wide)) continue;
            name_ = windows::from_wide(wide);
            names_.read(name_, wide);
            if (!storing_) names_.handed_out(name_);
            out.name = name_;
            out.info = metadata_from_record(*record);
            return ListStep::entry;
        }
    }

    void release() override {
        // A root keeps its handle: everything below is reached from it.
        if (released_ || parent_ == nullptr) return;
        storing_ = true;
        stored_.take_rest([this](ListedEntry& entry) { return next(entry); });
        folder_.reset();
        released_ = true;
    }

    std::expected<void, ListingError> remove_file(std::string_view name) override {
        // As a non-folder: a folder, a junction and a folder link are refused
        // (access denied, as DeleteFileW refuses them); a file link is opened as
        // itself.
        return remove_entry(name, FILE_NON_DIRECTORY_FILE, true);
    }

    std::expected<void, ListingError> remove_empty_folder(std::string_view name) override {
        // As a folder: a file is refused with ERROR_DIRECTORY, a link after it
        // is opened; a folder that still holds an entry with ERROR_DIR_NOT_EMPTY.
        // The read-only attribute is not ignored, as RemoveDirectoryW does not
        // ignore it.
        return remove_entry(name, FILE_DIRECTORY_FILE, false);
    }

    // The system's own name behind a name this listing handed out.
    std::expected<std::wstring, std::string> system_name(std::string_view name) const {
        if (auto checked = check_entry_name(name); !checked) {
            return std::unexpected(checked.error());
        }
        auto wide = names_.wide_name(name);
        if (!wide) return std::unexpected(error_text(wide.error()));
        return std::move(*wide);
    }

    // A handle of this folder: its own while open; after release() a fresh one,
    // reached name by name from the nearest ancestor that still holds one (the
    // root at worst, which never lets go of its own), never through a link,
    // each folder on the way checked to be the one that was listed (a folder
    // moved away and replaced gives ERROR_FILE_NOT_FOUND), and kept until the
    // listing ends.
    std::expected<HANDLE, DWORD> folder_handle() {
        if (folder_.valid()) return folder_.get();
        std::vector<WindowsListing*> chain;  // folders without a handle, deepest first
        WindowsListing* held = this;
        while (held != nullptr && !held->folder_.valid()) {
            chain.push_back(held);
            held = held->parent_;
        }
        // Only a root has no parent, and a root never gives its handle back.
        if (held == nullptr) return std::unexpected(static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        Handle reached;
        HANDLE base = held->folder_.get();
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const WindowsListing* step = *it;
            auto opened = open_sub_folder(base, step->own_name_, windows::kShareAll);
            if (!opened) return std::unexpected(opened.error());
            if (!step->identity_.known || identity_of(opened->get()) != step->identity_) {
                return std::unexpected(static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
            }
            reached = std::move(*opened);
            base = reached.get();
        }
        folder_ = std::move(reached);
        return folder_.get();
    }

  private:
    std::expected<void, ListingError> remove_entry(std::string_view name, ULONG kind_option,
                                                   bool ignore_read_only) {
        auto wide = system_name(name);
        if (!wide) return std::unexpected(wide.error());
        auto folder = folder_handle();
        if (!folder) return std::unexpected(error_of(folder.error()));
        auto entry = windows::open_in_folder(*folder, *wide, DELETE | FILE_READ_ATTRIBUTES,
                                             windows::kShareAll, kind_option);
        if (!entry) return std::unexpected(error_of(entry.error()));
        if (kind_option == FILE_DIRECTORY_FILE) {
            // A junction or folder link has the directory attribute: it is
            // refused here, so RemoveDirectoryW's removal of the link itself
            // never happens.
            if (const DWORD error = check_is_folder(entry->get()); error != 0) {
                return std::unexpected(error_of(error));
            }
        }
        if (const DWORD error = windows::delete_through_handle(entry->get(), ignore_read_only);
            error != 0) {
            return std::unexpected(error_of(error));
        }
        return {};
    }

    Handle folder_;
    FolderIdentity identity_;  // of the folder listed, to know it when reached again
    windows::DirectoryReader reader_;
    WindowsListing* parent_;
    std::wstring own_name_;
    std::string name_;
    windows::ListedNames names_;
    bool storing_ = false;  // the rest is being read into stored_
    bool released_ = false;
    StoredEntries stored_;
};

// Lists the folder `pinned` holds: the handle has no delete sharing, so the
// folder cannot be renamed away and replaced by a link between the check and
// the start of the listing. The listing reads through a second handle of it,
// with delete sharing, so a long walk does not lock others out of the folder.
std::expected<std::unique_ptr<Listing>, ListingError> list_pinned(Handle pinned,
                                                                  WindowsListing* parent,
                                                                  std::wstring name) {
    auto kept =
        windows::reopen(pinned.get(), kFolderAccess, windows::kShareAll, FILE_DIRECTORY_FILE);
    if (!kept) return std::unexpected(error_of(kept.error()));
    return std::make_unique<WindowsListing>(std::move(*kept), parent, std::move(name));
}

}  // namespace

ListingError listing_error(int code) {
    switch (static_cast<DWORD>(code)) {
        case ERROR_TOO_MANY_OPEN_FILES:
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NO_SYSTEM_RESOURCES:
        case ERROR_NONPAGED_SYSTEM_RESOURCES:
        case ERROR_PAGED_SYSTEM_RESOURCES:
        case ERROR_WORKING_SET_QUOTA:
        case ERROR_PAGEFILE_QUOTA:
        case ERROR_COMMITMENT_LIMIT:
        case ERROR_NOT_ENOUGH_QUOTA:
            return {error_text(static_cast<DWORD>(code)), true};
        default:
            return {error_text(static_cast<DWORD>(code)), false};
    }
}

std::expected<std::unique_ptr<Listing>, ListingError> SystemListingSource::open(
    std::string_view path) {
    if (windows::holds_nul(path)) return std::unexpected(std::string(kNulInPathMessage));
    std::string owned(path);
    auto pinned = open_root_folder(owned, kPinnedShare);
    if (!pinned) return std::unexpected(error_of(pinned.error()));
    return list_pinned(std::move(*pinned), nullptr, {});
}

std::expected<std::unique_ptr<Listing>, ListingError> SystemListingSource::open_child(
    Listing& parent, std::string_view name) {
    // Every listing of this source is a WindowsListing.
    auto& folder = static_cast<WindowsListing&>(parent);
    auto wide = folder.system_name(name);
    if (!wide) return std::unexpected(wide.error());
    auto parent_handle = folder.folder_handle();
    if (!parent_handle) return std::unexpected(error_of(parent_handle.error()));
    auto pinned = open_sub_folder(*parent_handle, *wide, kPinnedShare);
    if (!pinned) return std::unexpected(error_of(pinned.error()));
    return list_pinned(std::move(*pinned), &folder, std::move(*wide));
}

}  // namespace vantrel::platform
