#include "platform/read_file.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/windows/open_file.hpp"

namespace vantrel::platform {

std::expected<RegularFile, std::string> RegularFile::open_native(std::string_view path) {
    // Only a file on a disk opens: a folder, a pipe or a device is refused.
    auto file = windows::open_disk_file_for_reading(path);
    if (!file) return std::unexpected(system_error_text(static_cast<int>(file.error())));
    const std::uint64_t size = file->size;
    return RegularFile(reinterpret_cast<Native>(file->handle.release()), size);
}

void RegularFile::close_native(Native native) { ::CloseHandle(reinterpret_cast<HANDLE>(native)); }

std::expected<std::size_t, std::string> RegularFile::read_at(std::uint64_t offset,
                                                             std::span<char> out) const {
    // On a handle opened without FILE_FLAG_OVERLAPPED, ReadFile with an
    // OVERLAPPED reads at its offset and returns once the read is complete.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(native_), out.data(), wanted, &got, &at)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF) return 0;
        return std::unexpected(system_error_text(static_cast<int>(error)));
    }
    return static_cast<std::size_t>(got);
}

}  // namespace vantrel::platform
