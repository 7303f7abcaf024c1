/*
 * Opens entries relative to an open folder handle with NtCreateFile, and deletes them by setting
 * the disposition on their own handle. open_in_folder adds FILE_OPEN_REPARSE_POINT and defers to
 * open_following_in_folder, and reopen is an empty-name open relative to the entry itself.
 * delete_through_handle tries the extended disposition first, then falls back to the plain one
 * and, for a read-only entry, to clearing the attribute.
 */
#include "platform/windows/entry_handles.hpp"

#include <winternl.h>

namespace vantrel::platform::windows {
namespace {

// The extended disposition class (Windows 10 1607 and later); mingw's headers
// name it only for a newer _WIN32_WINNT than the one this build targets.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// These codes are taken to mean that the system does not know the extended disposition class, as
// opposed to refusing this particular deletion.
bool is_refused_class(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED;
}

DWORD plain_disposition(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
        return 0;
    }
    return ::GetLastError();
}

// Plain disposition of a read-only entry: the attribute is cleared through a
// second handle of the same entry, and put back if the deletion fails.
DWORD delete_clearing_read_only(HANDLE file, DWORD first_error) {
    auto writable = reopen(file, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                           FILE_NON_DIRECTORY_FILE);
    // When any step of this retry fails, the caller gets the error of the first attempt, not the
    // error of this step.
    if (!writable) return first_error;
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(writable->get(), FileBasicInfo, &basic, sizeof basic) ||
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
        return first_error;
    }
    const DWORD original = basic.FileAttributes;
    basic.FileAttributes = original & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    // An attribute value of zero leaves the attributes unchanged, so NORMAL stands in when
    // read-only was the only attribute: 0x1 becomes 0, then NORMAL.
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(writable->get(), FileBasicInfo, &basic, sizeof basic)) {
        return first_error;
    }
    if (plain_disposition(writable->get()) == 0) return 0;
    // Putting the attribute back is best effort; its result is not checked.
    basic.FileAttributes = original;
    ::SetFileInformationByHandle(writable->get(), FileBasicInfo, &basic, sizeof basic);
    return first_error;
}

}  // namespace

std::expected<Handle, DWORD> open_in_folder(HANDLE folder, std::wstring_view name,
                                            ACCESS_MASK access, DWORD share, ULONG options) {
    return open_following_in_folder(folder, name, access, share, options | FILE_OPEN_REPARSE_POINT);
}

std::expected<Handle, DWORD> open_following_in_folder(HANDLE folder, std::wstring_view name,
                                                      ACCESS_MASK access, DWORD share,
                                                      ULONG options) {
    // UNICODE_STRING lengths are USHORT byte counts, so a name over 65,535 bytes (32,767 wide
    // characters) cannot be expressed.
    if (name.size() * sizeof(wchar_t) > 0xFFFF) return std::unexpected(ERROR_FILENAME_EXCED_RANGE);
    UNICODE_STRING object_name{};
    object_name.Buffer = const_cast<wchar_t*>(name.data());
    object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    object_name.MaximumLength = object_name.Length;
    // Names are matched exactly as the listing gave them; the system decides
    // whether letter case counts, as it does for every open.
    OBJECT_ATTRIBUTES attributes{};
    // With `folder` as the root directory, the name is looked up inside that very folder, never
    // from a path.
    InitializeObjectAttributes(&attributes, &object_name, 0, folder, nullptr);
    IO_STATUS_BLOCK status_block{};
    HANDLE opened = nullptr;
    const NTSTATUS status = ::NtCreateFile(
        &opened, access | SYNCHRONIZE, &attributes, &status_block, nullptr, 0, share, FILE_OPEN,
        options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status < 0) return std::unexpected(::RtlNtStatusToDosError(status));
    return Handle(opened);
}

std::expected<Handle, DWORD> reopen(HANDLE file, ACCESS_MASK access, DWORD share, ULONG options) {
    // An empty name relative to `file` opens the object `file` itself refers to, and
    // open_in_folder keeps the open from following a reparse point.
    return open_in_folder(file, std::wstring_view(), access, share, options);
}

std::expected<FILE_ATTRIBUTE_TAG_INFO, DWORD> attribute_tag(HANDLE file) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) {
        return std::unexpected(::GetLastError());
    }
    return tag;
}

DWORD delete_through_handle(HANDLE file, bool ignore_read_only) {
    FILE_DISPOSITION_INFO_EX disposition{};
    disposition.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
    if (ignore_read_only) disposition.Flags |= FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
    if (::SetFileInformationByHandle(file, kFileDispositionInfoEx, &disposition,
                                     sizeof disposition)) {
        return 0;
    }
    const DWORD extended_error = ::GetLastError();
    // Only a refused class falls back; any other error, such as a sharing violation, is returned
    // as this deletion's own answer.
    if (!is_refused_class(extended_error)) return extended_error;
    const DWORD error = plain_disposition(file);
    // Only access denied with ignore_read_only goes on to clearing the attribute; every other
    // plain-disposition result is returned as it is.
    if (error != ERROR_ACCESS_DENIED || !ignore_read_only) return error;
    return delete_clearing_read_only(file, error);
}

}  // namespace vantrel::platform::windows
