// A DLL named winhttp.dll, planted beside a program as an attacker would: when
// any process loads it, it leaves the file "planted-winhttp-loaded" beside
// itself. scripts/test-windows puts it beside vantrel.exe and the tests, which
// must never load it, and beside planted_dll_control.exe, which shows it works.
#include <windows.h>

#include <string>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(self, path, MAX_PATH);
    std::wstring marker(path, length);
    marker = marker.substr(0, marker.find_last_of(L'\\') + 1) + L"planted-winhttp-loaded";
    HANDLE file =
        ::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    return TRUE;
}

// The one function the control program imports.
extern "C" __declspec(dllexport) BOOL WINAPI WinHttpCheckPlatform() {
    return TRUE;
}
