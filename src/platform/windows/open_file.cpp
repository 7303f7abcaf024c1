#include "platform/windows/open_file.hpp"

#include "platform/windows/file_info.hpp"
#include "platform/windows/wide.hpp"

namespace vantrel::platform::windows {

std::expected<OpenedFile, DWORD> open_disk_file_for_reading(std::string_view path,
                                                            DataElsewhere elsewhere) {
    const bool refuse_elsewhere = elsewhere == DataElsewhere::refuse;
    if (holds_nul(path)) return std::unexpected(static_cast<DWORD>(ERROR_INVALID_NAME));
    // Known devices ("NUL", "CON", "\\.\...") report themselves in the
    // attributes without being opened; anything else is checked again below.
    // Through the verbatim form: no MAX_PATH limit, and "x." is not "x".
    const std::wstring wide = to_wide_path(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        ((attributes & FILE_ATTRIBUTE_DEVICE) != 0 ||
         (refuse_elsewhere && data_is_elsewhere(attributes)))) {
        return std::unexpected(static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    }
    Handle file(::CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) return std::unexpected(::GetLastError());
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return std::unexpected(static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) return std::unexpected(::GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::unexpected(static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    if (refuse_elsewhere && data_is_elsewhere(info.dwFileAttributes)) {
        return std::unexpected(static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    }
    return OpenedFile{std::move(file), combine(info.nFileSizeHigh, info.nFileSizeLow)};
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
