// What the build gives the programs: the failure hook of the delay-loaded
// DLLs, and vantrel.exe's manifest and terminal-server awareness.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Delay-loaded through import libraries the tests' build makes: a DLL that
// does not exist, and entry points that bcrypt.dll and winhttp.dll lack.
extern "C" {
// These are resolved only at their first call, through the delay-load helper. The test below
// expects two outcomes: a missing DLL returns FALSE with ERROR_MOD_NOT_FOUND, and a missing entry
// point returns null or a failure status.
__declspec(dllimport) BOOL WINAPI VantrelAbsentCall(int value);
__declspec(dllimport) LONG WINAPI BCryptVantrelAbsentCall(void* handle);
__declspec(dllimport) void* WINAPI WinHttpVantrelAbsentCall(const wchar_t* text);
}

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// GetModuleFileNameW returns the number of characters it copied, so the path is built from exactly
// that length. The folder of the running test program is where vantrel.exe is expected.
fs::path own_folder() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(std::wstring(path, length)).parent_path();
}

TEST(WindowsDelayLoad, AMissingDllOrEntryPointFailsTheCallInsteadOfEndingTheProgram) {
    for (int attempt = 0; attempt < 2; ++attempt) {  // the first call and the ones after it
        ::SetLastError(ERROR_SUCCESS);
        // The last error is cleared just before each call, so the code checked next can only come
        // from the failed load.
        EXPECT_FALSE(VantrelAbsentCall(1));
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
        ::SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(WinHttpVantrelAbsentCall(L"x"), nullptr);
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
        // BCrypt's functions answer a status, where 0 would be success.
        EXPECT_EQ(BCryptVantrelAbsentCall(nullptr), static_cast<LONG>(0xC0000139));
    }
}

class WindowsExecutable : public ::testing::Test {
  protected:
    void SetUp() override {
        // A missing vantrel.exe skips these cases instead of failing them.
        if (!fs::exists(exe_)) GTEST_SKIP() << "vantrel.exe is not beside the tests";
    }
    fs::path exe_ = own_folder() / L"vantrel.exe";
};

TEST_F(WindowsExecutable, IsTerminalServerAware) {
    std::ifstream in(exe_, std::ios::binary);
    const std::string image{std::istreambuf_iterator<char>(in), {}};
    // This assert and the next keep both memcpy calls inside the buffer: first the DOS header,
    // then e_lfanew plus the size of the 64-bit NT headers, added in size_t.
    ASSERT_GT(image.size(), sizeof(IMAGE_DOS_HEADER));
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, image.data(), sizeof dos);
    ASSERT_LT(static_cast<std::size_t>(dos.e_lfanew) + sizeof(IMAGE_NT_HEADERS64), image.size());
    IMAGE_NT_HEADERS64 nt;
    std::memcpy(&nt, image.data() + dos.e_lfanew, sizeof nt);
    // The signature check confirms that e_lfanew pointed at NT headers before the
    // DllCharacteristics flags are read from the 64-bit layout.
    ASSERT_EQ(nt.Signature, static_cast<DWORD>(IMAGE_NT_SIGNATURE));
    EXPECT_NE(nt.OptionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE,
              0);
}

TEST_F(WindowsExecutable, TheManifestNamesWindows10And11AndPerMonitorDpiAwareness) {
    // Mapping the file as data and as an image resource allows the resource lookup without running
    // vantrel.exe or resolving its imports.
    HMODULE module = ::LoadLibraryExW(exe_.c_str(), nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << ::GetLastError();
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    HGLOBAL loaded = ::LoadResource(module, found);
    // LockResource points into the mapping that FreeLibrary releases, so the resource bytes are
    // copied into a string first.
    const std::string manifest(static_cast<const char*>(::LockResource(loaded)),
                               ::SizeofResource(module, found));
    ::FreeLibrary(module);
    // These are plain substring searches, so the manifest must spell each element with exactly
    // this spacing and quoting.
    EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),
              std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos);
    EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
