// The control for the planted winhttp.dll: an ordinary program that imports
// WinHTTP at load time, as vantrel.exe did, and so loads a winhttp.dll from its
// own folder first.
#include <windows.h>
#include <winhttp.h>

#include <cstdio>

int main() {
    std::printf("WinHttpCheckPlatform: %d\n", static_cast<int>(::WinHttpCheckPlatform()));
    return 0;
}
