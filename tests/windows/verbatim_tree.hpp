#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/handle.hpp"
#include "platform/windows/wide.hpp"

// Fixture trees made and read with the system's own calls in the verbatim
// ("\\?\") form, so their paths may be of any length and their names end with a
// dot or a blank, independently of the code under test.
namespace vantrel::testing {

// The verbatim form of a full drive path, by its plain definition.
inline std::wstring verbatim(std::wstring_view path) {
    return L"\\\\?\\" + std::wstring(path);
}
inline std::wstring verbatim(std::string_view path) {
    return verbatim(platform::windows::to_wide(path));
}

inline bool make_folder(const std::wstring& path) {
    return ::CreateDirectoryW(verbatim(path).c_str(), nullptr) != 0;
}

// A file holding `content`, then grown to `size` bytes when that is larger
// (a sparse tail where the file system has them).
inline bool make_file(const std::wstring& path, std::string_view content, std::uint64_t size = 0) {
    platform::windows::Handle file(::CreateFileW(verbatim(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    DWORD written = 0;
    if (!content.empty() && !::WriteFile(file.get(), content.data(),
                                         static_cast<DWORD>(content.size()), &written, nullptr)) {
        return false;
    }
    if (size > content.size()) {
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(size);
        if (!::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) ||
            !::SetEndOfFile(file.get())) {
            return false;
        }
    }
    return true;
}

inline bool exists(const std::wstring& path) {
    return ::GetFileAttributesW(verbatim(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The names in a folder as the find calls give them, without "." and "..".
inline std::vector<std::wstring> names_in(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW(verbatim(folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring_view name = data.cFileName;
        if (name != L"." && name != L"..") names.emplace_back(name);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return names;
}

}  // namespace vantrel::testing
