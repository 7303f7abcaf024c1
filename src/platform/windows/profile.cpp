#include "platform/profile.hpp"

// windows.h first: the headers after it need its types.
// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include "platform/windows/wide.hpp"

namespace vantrel::platform {

std::optional<std::string> profile_folder() {
    PWSTR path = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path);
    std::optional<std::string> folder;
    if (SUCCEEDED(result) && path != nullptr && *path != L'\0') folder = windows::from_wide(path);
    ::CoTaskMemFree(path);  // also after a failure, as the call asks
    return folder;
}

}  // namespace vantrel::platform
