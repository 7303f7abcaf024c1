#pragma once

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// Links and junctions for the Windows fixtures. Wine cannot make either (its
// calls fail, or report success and leave a plain entry): each maker says
// whether a real reparse point now stands at `link`, so tests can skip.
namespace vantrel::testing {

inline constexpr const char* kNoLinksHere =
    "links and junctions cannot be made here (Wine cannot make them; Windows needs developer "
    "mode or the right to create symbolic links)";

inline bool is_reparse_point(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

inline bool make_symlink(const std::filesystem::path& link, const std::filesystem::path& target,
                         bool to_folder) {
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (to_folder) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    return ::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) && is_reparse_point(link);
}

// A junction (mount point) at `link` to the folder `target`, an absolute path;
// made by hand, as no Win32 call makes one.
inline bool make_junction(const std::filesystem::path& link, const std::filesystem::path& target) {
    if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
    const std::wstring substitute = L"\\??\\" + target.wstring();
    const std::wstring print = target.wstring();
    // Tag, data length, reserved; then the mount point's four offsets and lengths
    // and its path buffer: the substitute name and the print name, each ended by
    // a NUL.
    const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    const WORD data_length = static_cast<WORD>(4 * sizeof(WORD) + names);
    std::vector<unsigned char> buffer(8 + data_length, 0);
    auto put_word = [&](std::size_t at, WORD value) { std::memcpy(&buffer[at], &value, 2); };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(&buffer[0], &tag, 4);
    put_word(4, data_length);
    put_word(8, 0);
    put_word(10, static_cast<WORD>(substitute.size() * sizeof(wchar_t)));
    put_word(12, static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t)));
    put_word(14, static_cast<WORD>(print.size() * sizeof(wchar_t)));
    std::memcpy(&buffer[16], substitute.c_str(), substitute.size() * sizeof(wchar_t));
    std::memcpy(&buffer[16 + (substitute.size() + 1) * sizeof(wchar_t)], print.c_str(),
                print.size() * sizeof(wchar_t));
    HANDLE folder =
        ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    bool made = false;
    if (folder != INVALID_HANDLE_VALUE) {
        DWORD ignored = 0;
        made = ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                 static_cast<DWORD>(buffer.size()), nullptr, 0, &ignored, nullptr);
        ::CloseHandle(folder);
    }
    if (!made || !is_reparse_point(link)) {
        ::RemoveDirectoryW(link.c_str());
        return false;
    }
    return true;
}

}  // namespace vantrel::testing
