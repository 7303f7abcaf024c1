#include "platform/fs.hpp"

#include <windows.h>

#include "platform/sys_error.hpp"
#include "platform/windows/entry_handles.hpp"
#include "platform/windows/file_info.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/wide.hpp"

namespace vantrel::platform {
namespace windows {

bool holds_nul(std::string_view path) {
    return path.find('\0') != std::string_view::npos;
}

std::string last_error_text() {
    return system_error_text(static_cast<int>(::GetLastError()));
}

}  // namespace windows

namespace {

using windows::Handle;
using windows::kShareAll;

// Opens the entry for its attributes only (no read access, so a device or pipe
// never blocks), folders included; `follow` false opens a link itself.
std::expected<Metadata, std::string> read_metadata(std::string_view path, bool follow) {
    if (windows::holds_nul(path)) return std::unexpected(std::string(kNulInPathMessage));
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!follow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    Handle file(::CreateFileW(windows::to_wide_path(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                              nullptr, OPEN_EXISTING, flags, nullptr));
    if (!file.valid()) return std::unexpected(windows::last_error_text());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) {
        return std::unexpected(windows::last_error_text());
    }
    DWORD tag = 0;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag_info{};
        if (::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag_info,
                                           sizeof tag_info)) {
            tag = tag_info.ReparseTag;
        }
    }
    Metadata out;
    out.kind = windows::kind_from_attributes(info.dwFileAttributes, tag);
    out.size = windows::combine(info.nFileSizeHigh, info.nFileSizeLow);
    out.modified = windows::from_file_time(info.ftLastWriteTime);
    return out;
}

// The second attempt after "access denied": the entry itself (a link, never its
// target) opened for deletion only; no backup semantics, so a folder cannot be
// opened and is never removed.
bool delete_ignoring_read_only(const std::wstring& path) {
    Handle file(::CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) return false;
    return windows::delete_through_handle(file.get(), true) == 0;
}

}  // namespace

std::expected<Metadata, std::string> metadata(std::string_view path) {
    return read_metadata(path, true);
}

std::expected<Metadata, std::string> symlink_metadata(std::string_view path) {
    return read_metadata(path, false);
}

std::expected<void, std::string> remove_file(std::string_view path) {
    if (windows::holds_nul(path)) return std::unexpected(std::string(kNulInPathMessage));
    const std::wstring wide = windows::to_wide_path(path);
    if (::DeleteFileW(wide.c_str())) return {};
    const DWORD first_error = ::GetLastError();
    if (first_error == ERROR_ACCESS_DENIED && delete_ignoring_read_only(wide)) return {};
    return std::unexpected(system_error_text(static_cast<int>(first_error)));
}

std::expected<void, std::string> remove_empty_folder(std::string_view path) {
    // RemoveDirectoryW would remove a junction or a folder link itself; a link
    // is refused as it is on POSIX.
    auto itself = symlink_metadata(path);
    if (!itself) return std::unexpected(itself.error());
    if (itself->kind != EntryKind::folder) {
        return std::unexpected(system_error_text(ERROR_DIRECTORY));
    }
    if (!::RemoveDirectoryW(windows::to_wide_path(path).c_str())) {
        return std::unexpected(windows::last_error_text());
    }
    return {};
}

}  // namespace vantrel::platform
