// The Windows tests start as vantrel.exe does: with the DLL search limited to
// the system folder before anything loads winhttp.dll or bcrypt.dll, so that
// the tests exercise the program's own loading of them (scripts/test-windows
// runs them with a planted winhttp.dll beside them).
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/windows/dll_search.hpp"

int main(int argc, char** argv) {
    if (auto limited = vantrel::platform::windows::limit_dll_search_to_system_folder(); !limited) {
        std::fprintf(stderr, "cannot limit the DLL search: %s\n", limited.error().c_str());
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
