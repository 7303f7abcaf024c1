// Whether a browser runs on a profile, as Chromium marks it on Windows: while
// it runs, it holds the file "lockfile" of its user data folder open for
// writing, sharing it for reading only. An open for writing then fails with a
// sharing violation; a lock file left by a browser that has ended opens.
#include <windows.h>

#include <string>

#include "platform/windows/handle.hpp"
#include "platform/windows/wide.hpp"
#include "shell/loopback/browser_profile.hpp"

namespace vantrel::shell::loopback {

bool browser_profile_in_use(std::string_view profile) {
    const std::wstring lock = platform::windows::to_wide(std::string(profile) + "\\lockfile");
    platform::windows::Handle file(::CreateFileW(
        lock.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.valid()) return false;
    const DWORD error = ::GetLastError();
    // No lock file: no browser. A sharing violation, a deletion pending (the
    // browser opened it to be deleted on close) or anything else: in use.
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

}  // namespace vantrel::shell::loopback
