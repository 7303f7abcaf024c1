#include "platform/remove_beneath.hpp"

#include <windows.h>

#include "platform/sys_error.hpp"
#include "platform/windows/entry_handles.hpp"
#include "platform/windows/file_info.hpp"
#include "platform/windows/wide.hpp"

namespace vantrel::platform {
namespace {

using windows::Handle;
using windows::kShareAll;

// A folder of the path is held only to open entries relative to it and to tell
// whether it is a link.
constexpr ACCESS_MASK kFolderAccess = FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

std::unexpected<RemovalFailure> failure(RemovalStep step, std::string text) {
    return std::unexpected(RemovalFailure{step, std::move(text)});
}

std::unexpected<RemovalFailure> failure(RemovalStep step, DWORD error) {
    return failure(step, system_error_text(static_cast<int>(error)));
}

// A relative open of one name answers "not found" or "not a folder" where a
// path lookup says the path is not found, as DeleteFileW would have.
DWORD as_path_error(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_DIRECTORY ? ERROR_PATH_NOT_FOUND : error;
}

EntryKind kind_of(HANDLE entry) {
    auto tag = windows::attribute_tag(entry);
    if (!tag) return EntryKind::file;
    return windows::kind_from_attributes(tag->FileAttributes, tag->ReparseTag);
}

// The base, by its text, links followed (the home folder as the profile folder
// resolves, or a root).
std::expected<Handle, RemovalFailure> open_base(std::string_view base) {
    Handle folder(::CreateFileW(windows::to_wide(base.empty() ? "." : base).c_str(), kFolderAccess,
                                kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr));
    if (!folder.valid()) return failure(RemovalStep::metadata, ::GetLastError());
    if (kind_of(folder.get()) != EntryKind::folder) {
        return failure(RemovalStep::metadata, ERROR_PATH_NOT_FOUND);
    }
    return folder;
}

// The folder `name` of `parent`, opened as itself (FILE_OPEN_REPARSE_POINT):
// a symbolic link or junction is refused on the opened handle and never
// entered.
std::expected<Handle, RemovalFailure> open_folder_in(HANDLE parent, std::string_view name) {
    const std::wstring wide = windows::to_wide(name);
    auto folder =
        windows::open_in_folder(parent, wide, kFolderAccess, kShareAll, FILE_DIRECTORY_FILE);
    if (!folder) {
        // A link to a file is no folder either; it is still named as a link.
        auto itself = windows::open_in_folder(parent, wide, FILE_READ_ATTRIBUTES, kShareAll, 0);
        if (itself && kind_of(itself->get()) == EntryKind::link) {
            return failure(RemovalStep::removal, link_on_path_text(name));
        }
        return failure(RemovalStep::metadata, as_path_error(folder.error()));
    }
    switch (kind_of(folder->get())) {
        case EntryKind::folder:
            return std::move(*folder);
        case EntryKind::link:
            return failure(RemovalStep::removal, link_on_path_text(name));
        case EntryKind::file:
            break;
    }
    return failure(RemovalStep::metadata, ERROR_PATH_NOT_FOUND);
}

// The size of what `name` names, a last link followed to its target.
std::expected<std::uint64_t, DWORD> target_size(HANDLE folder, const std::wstring& name) {
    auto target = windows::open_following_in_folder(folder, name, FILE_READ_ATTRIBUTES, kShareAll, 0);
    if (!target) return std::unexpected(target.error());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(target->get(), &info)) return std::unexpected(::GetLastError());
    return windows::combine(info.nFileSizeHigh, info.nFileSizeLow);
}

// The entry itself (a link, never its target; never a folder) opened relative
// to its folder and deleted through its handle. 0 or the Win32 code.
DWORD delete_entry(HANDLE folder, const std::wstring& name, ACCESS_MASK access,
                   bool ignore_read_only) {
    auto entry = windows::open_in_folder(folder, name, access, kShareAll, FILE_NON_DIRECTORY_FILE);
    if (!entry) return entry.error();
    return windows::delete_through_handle(entry->get(), ignore_read_only);
}

}  // namespace

std::expected<std::uint64_t, RemovalFailure> remove_file_beneath(
    std::string_view path, std::optional<std::string_view> home) {
    if (windows::holds_nul(path)) {
        return failure(RemovalStep::metadata, std::string(kNulInPathMessage));
    }
    if (path.empty()) return failure(RemovalStep::metadata, ERROR_PATH_NOT_FOUND);
    const PathSteps steps = path_steps(path, home, PathStyle::windows);

    auto folder = open_base(steps.base);
    if (!folder) return std::unexpected(std::move(folder.error()));
    for (std::string_view step : steps.folders) {
        if (step == "." || step == "..") return failure(RemovalStep::metadata, ERROR_INVALID_NAME);
        auto next = open_folder_in(folder->get(), step);
        if (!next) return std::unexpected(std::move(next.error()));
        *folder = std::move(*next);
    }
    if (steps.name == "." || steps.name == "..") {
        return failure(RemovalStep::metadata, ERROR_INVALID_NAME);
    }

    const std::wstring name = windows::to_wide(steps.name);
    auto size = target_size(folder->get(), name);
    if (!size) return failure(RemovalStep::metadata, size.error());
    // The first attempt as DeleteFileW makes it; on access denied (a read-only
    // file) the second, for deletion only, ignoring the read-only attribute.
    const DWORD first_error =
        delete_entry(folder->get(), name, DELETE | FILE_READ_ATTRIBUTES, false);
    if (first_error == 0) return *size;
    if (first_error == ERROR_ACCESS_DENIED && delete_entry(folder->get(), name, DELETE, true) == 0) {
        return *size;
    }
    return failure(RemovalStep::removal, first_error);
}

}  // namespace vantrel::platform
