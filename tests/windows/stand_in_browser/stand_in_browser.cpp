// A browser stand-in for the Windows end-to-end run: it writes its whole
// command line (UTF-8) to browser-command-line.txt beside itself and ends at
// once, as Edge or Chrome do when they hand the window to a process of theirs
// that already runs. The test then opens the start address from that command
// line in a real browser of its own.
#include <windows.h>

#include <string>

int wmain() {
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return 1;
    path.resize(length);
    path.resize(path.find_last_of(L'\\') + 1);
    path += L"browser-command-line.txt";

    const wchar_t* line = ::GetCommandLineW();
    int bytes = ::WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return 1;
    std::string text(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), bytes, nullptr, nullptr);
    text.pop_back();  // the NUL

    // Written under another name and renamed, so the test never reads half of it.
    std::wstring partial = path + L".part";
    HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    bool ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size();
    ::CloseHandle(file);
    if (!ok || !::MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
    return 0;
}
