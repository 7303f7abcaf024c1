#pragma once

#include <string>
#include <string_view>

// UTF-8 and UTF-16 texts of the Windows backend (wchar_t is 16 bits there).
namespace vantrel::platform::windows {

// UTF-8 to UTF-16; each ill-formed UTF-8 sequence becomes U+FFFD.
std::wstring to_wide(std::string_view utf8);

// UTF-16 to UTF-8; each unpaired surrogate becomes U+FFFD.
std::string from_wide(std::wstring_view utf16);

// True when `utf16` holds no unpaired surrogate.
bool is_valid_utf16(std::wstring_view utf16);

// The wide form of a path for the file calls: its verbatim ("\\?\") form as
// `windows_long_path` gives it, a relative path made full against the current
// folder (a drive-relative one against that drive's), so no call stops at
// MAX_PATH and none strips a trailing dot or blank from a name. Device names
// and paths stay as they are. `path` holds no NUL (callers refuse it first).
std::wstring to_wide_path(std::string_view path);

}  // namespace vantrel::platform::windows
