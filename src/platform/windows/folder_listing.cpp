#include "platform/folder_listing.hpp"

#include <windows.h>

#include "platform/path.hpp"
#include "platform/stored_entries.hpp"
#include "platform/sys_error.hpp"
#include "platform/windows/file_info.hpp"
#include "platform/windows/wide.hpp"

namespace vantrel::platform {
namespace {

bool is_dot_or_dot_dot(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

Metadata metadata_from_find(const WIN32_FIND_DATAW& data) {
    Metadata out;
    // dwReserved0 holds the reparse tag when the entry is a reparse point.
    out.kind = windows::kind_from_attributes(data.dwFileAttributes, data.dwReserved0);
    out.size = windows::combine(data.nFileSizeHigh, data.nFileSizeLow);
    out.modified = windows::from_file_time(data.ftLastWriteTime);
    return out;
}

class WindowsListing final : public Listing {
  public:
    // `first` is the entry FindFirstFileExW gave (unused when `find` is invalid:
    // an empty drive root has no entry at all).
    WindowsListing(HANDLE find, const WIN32_FIND_DATAW& first, std::string path)
        : find_(find),
          pending_(first),
          has_pending_(find != INVALID_HANDLE_VALUE),
          path_(std::move(path)) {}

    ~WindowsListing() override {
        if (find_ != INVALID_HANDLE_VALUE) ::FindClose(find_);
    }

    ListStep next(ListedEntry& out) override {
        if (released_) return stored_.next(out);
        for (;;) {
            if (find_ == INVALID_HANDLE_VALUE) return ListStep::end;
            if (!has_pending_) {
                if (!::FindNextFileW(find_, &pending_)) {
                    const DWORD error = ::GetLastError();
                    ::FindClose(find_);
                    find_ = INVALID_HANDLE_VALUE;
                    return error == ERROR_NO_MORE_FILES ? ListStep::end : ListStep::read_failed;
                }
            }
            has_pending_ = false;
            if (is_dot_or_dot_dot(pending_.cFileName)) continue;
            name_ = windows::from_wide(pending_.cFileName);
            out.name = name_;
            out.info = metadata_from_find(pending_);
            return ListStep::entry;
        }
    }

    void release() override {
        if (released_) return;
        stored_.take_rest([this](ListedEntry& entry) { return next(entry); });
        if (find_ != INVALID_HANDLE_VALUE) ::FindClose(find_);
        find_ = INVALID_HANDLE_VALUE;
        released_ = true;
    }

    const std::string& path() const { return path_; }

  private:
    HANDLE find_;
    WIN32_FIND_DATAW pending_;
    bool has_pending_;
    std::string path_;
    std::string name_;
    bool released_ = false;
    StoredEntries stored_;
};

bool is_folder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::expected<std::unique_ptr<Listing>, std::string> open_listing(std::string path) {
    const std::wstring folder = windows::to_wide(path);
    const std::wstring pattern = windows::to_wide(join_path(path, "*"));
    WIN32_FIND_DATAW first{};
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &first,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A drive root has no "." or "..": empty, it yields nothing at all.
        if (error != ERROR_FILE_NOT_FOUND || !is_folder(folder)) {
            return std::unexpected(system_error_text(static_cast<int>(error)));
        }
    }
    return std::make_unique<WindowsListing>(find, first, std::move(path));
}

}  // namespace

std::expected<std::unique_ptr<Listing>, std::string> SystemListingSource::open(
    std::string_view path) {
    if (windows::holds_nul(path)) return std::unexpected(std::string(kNulInPathMessage));
    return open_listing(std::string(path));
}

std::expected<std::unique_ptr<Listing>, std::string> SystemListingSource::open_child(
    Listing& parent, std::string_view name) {
    if (windows::holds_nul(name)) return std::unexpected(std::string(kNulInPathMessage));
    // Every listing of this source is a WindowsListing.
    const auto& folder = static_cast<const WindowsListing&>(parent);
    const std::string child = join_path(folder.path(), name);
    // The child is held open without delete sharing while it is checked and its
    // listing starts, so it cannot be renamed away and replaced by a link in
    // between: a child that is a link (a name-surrogate reparse point) is refused.
    HANDLE guard = ::CreateFileW(
        windows::to_wide(child).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (guard == INVALID_HANDLE_VALUE) return std::unexpected(windows::last_error_text());
    std::expected<std::unique_ptr<Listing>, std::string> listing;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(guard, FileAttributeTagInfo, &tag, sizeof tag)) {
        listing = std::unexpected(windows::last_error_text());
    } else if (windows::kind_from_attributes(tag.FileAttributes, tag.ReparseTag) !=
               EntryKind::folder) {
        listing = std::unexpected(system_error_text(ERROR_DIRECTORY));
    } else {
        listing = open_listing(child);
    }
    ::CloseHandle(guard);
    return listing;
}

}  // namespace vantrel::platform
