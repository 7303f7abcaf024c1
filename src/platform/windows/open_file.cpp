#include "platform/windows/open_file.hpp"

#include "platform/windows/entry_handles.hpp"
#include "platform/windows/file_info.hpp"
#include "platform/windows/wide.hpp"

namespace vantrel::platform::windows {
namespace {

// What an opened handle says of itself: its size, or why it is not read.
std::expected<std::uint64_t, DWORD> judge(HANDLE file, bool refuse_elsewhere, bool& is_link) {
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        return std::unexpected(static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return std::unexpected(::GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::unexpected(static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    if (refuse_elsewhere && data_is_elsewhere(info.dwFileAttributes)) {
        return std::unexpected(static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    }
    is_link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return combine(info.nFileSizeHigh, info.nFileSizeLow);
}

}  // namespace

std::expected<OpenedFile, DWORD> open_disk_file_for_reading(
    std::string_view path, DataElsewhere elsewhere, const std::function<void()>& before_read) {
    const bool refuse_elsewhere = elsewhere == DataElsewhere::refuse;
    if (holds_nul(path)) return std::unexpected(static_cast<DWORD>(ERROR_INVALID_NAME));
    // Known devices ("NUL", "CON", "\\.\...") report themselves in the
    // attributes without being opened; anything else is judged on its handle
    // below. Through the verbatim form: no MAX_PATH limit, and "x." is not "x".
    const std::wstring wide = to_wide_path(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        ((attributes & FILE_ATTRIBUTE_DEVICE) != 0 ||
         (refuse_elsewhere && data_is_elsewhere(attributes)))) {
        return std::unexpected(static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    }
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // The entry itself, with no right to read: nothing behind a link is
    // reached, and no content is asked for yet.
    Handle found(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShare, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!found.valid()) return std::unexpected(::GetLastError());
    bool is_link = false;
    auto size = judge(found.get(), refuse_elsewhere, is_link);
    if (!size) return std::unexpected(size.error());
    if (before_read) before_read();
    if (!is_link) {
        // The very file judged, for reading: no path is looked up again.
        auto file = reopen(found.get(), GENERIC_READ, kShare,
                           FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY);
        if (!file) return std::unexpected(file.error());
        return OpenedFile{std::move(*file), *size};
    }
    // A link is followed by the open, and what it leads to is judged again.
    Handle file(::CreateFileW(wide.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) return std::unexpected(::GetLastError());
    bool target_is_link = false;
    auto target_size = judge(file.get(), refuse_elsewhere, target_is_link);
    if (!target_size) return std::unexpected(target_size.error());
    return OpenedFile{std::move(file), *target_size};
}

std::expected<DWORD, DWORD> read_some(HANDLE file, void* buffer, DWORD wanted) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer, wanted, &got, nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
        return std::unexpected(error);
    }
    return got;
}

}  // namespace vantrel::platform::windows
