#include "platform/own_file.hpp"

#include <windows.h>

#include "platform/own_file_parts.hpp"
#include "platform/sys_error.hpp"
#include "platform/windows/file_info.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/open_file.hpp"
#include "platform/windows/wide.hpp"

namespace vantrel::platform {
namespace {

std::string last_error_text() {
    return system_error_text(static_cast<int>(::GetLastError()));
}

}  // namespace

std::expected<std::string, std::string> read_own_file(std::string_view path,
                                                      std::size_t max_bytes) {
    if (windows::holds_nul(path)) return std::unexpected(std::string(kNulInPathMessage));
    // The reparse point itself is opened, never what it names; a folder cannot
    // be opened without backup semantics, and no open of a file waits.
    windows::Handle file(::CreateFileW(windows::to_wide(path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr));
    if (!file.valid()) return std::unexpected(last_error_text());
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return std::unexpected(std::string("not a regular file"));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) return std::unexpected(last_error_text());
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return std::unexpected(std::string("not a regular file"));
    }
    if (windows::combine(info.nFileSizeHigh, info.nFileSizeLow) > max_bytes) {
        return std::unexpected(std::string(own_file_parts::too_large));
    }
    return own_file_parts::read_at_most(
        max_bytes, [&](char* buffer, std::size_t wanted) -> std::expected<std::size_t, std::string> {
            auto got = windows::read_some(file.get(), buffer, static_cast<DWORD>(wanted));
            if (!got) return std::unexpected(system_error_text(static_cast<int>(got.error())));
            return *got;
        });
}

std::expected<void, std::string> replace_own_file(std::string_view path,
                                                  std::string_view content) {
    if (windows::holds_nul(path)) return std::unexpected(std::string(kNulInPathMessage));
    const std::wstring target = windows::to_wide(path);
    auto suffix = own_file_parts::temporary_suffix();
    if (!suffix) return std::unexpected(suffix.error());
    const std::wstring temporary = target + windows::to_wide(*suffix);
    windows::Handle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return std::unexpected(last_error_text());
    DWORD wrote = 0;
    bool written = ::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()),
                               &wrote, nullptr) &&
                   wrote == content.size();
    DWORD error = written ? 0 : ::GetLastError();
    file.reset();
    // A rename replaces the name's entry: a link there is replaced itself.
    if (error == 0 && !::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = ::GetLastError();
    }
    if (error != 0) {
        ::DeleteFileW(temporary.c_str());
        return std::unexpected(system_error_text(static_cast<int>(error)));
    }
    return {};
}

}  // namespace vantrel::platform
