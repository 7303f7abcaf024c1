/*
 * Reads, sets and removes the process's environment variables through the wide Windows calls,
 * converting names and values between UTF-8 and UTF-16. Each call first checks that the key can be
 * stored. read_env grows its buffer until the value fits and marks a value that is not valid
 * UTF-16, while set_env refuses NUL characters and over-long values.
 */
#include "platform/env.hpp"

#include <windows.h>

#include <vector>

#include "platform/env_names.hpp"
#include "platform/sys_error.hpp"
#include "platform/windows/wide.hpp"

namespace vantrel::platform {
namespace {

// A variable holds at most 32,767 UTF-16 units, its terminating NUL included;
// the system stores a longer value but reads back only that much.
constexpr std::size_t kMaxValueLength = 32'766;

std::string system_error(const char* call, DWORD error) {
    return std::string(call) + " failed: " + system_error_text(static_cast<int>(error));
}

}  // namespace

EnvValue read_env(std::string_view key) {
    if (!env_names::is_storable_key(key)) return {};
    const std::wstring name = windows::to_wide(key);
    std::vector<wchar_t> buffer(256);
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        // The last error is cleared just before this call, so a 0 answer that leaves it alone
        // reads as an empty value, not as a stale error.
        const DWORD length = ::GetEnvironmentVariableW(name.c_str(), buffer.data(),
                                                       static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            // 0 is both "not set" and "set to the empty text"; the last error tells.
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return {};
            return {EnvState::text, {}};
        }
        // A value that fits comes back as its length without the NUL, so it is below the buffer
        // size. For example, a 300-unit value first answers 301 for a 256-unit buffer, and after
        // the resize answers 300.
        if (length < buffer.size()) {
            const std::wstring_view value(buffer.data(), length);
            const EnvState state =
                windows::is_valid_utf16(value) ? EnvState::text : EnvState::not_unicode;
            return {state, windows::from_wide(value)};
        }
        buffer.resize(length);  // the size needed, terminating NUL included
    }
}

std::expected<void, std::string> set_env(std::string_view key, std::string_view value) {
    if (!env_names::is_storable_key(key)) return env_names::bad_key();
    if (value.find('\0') != std::string_view::npos) {
        return env_names::nul_in_value();
    }
    const std::wstring wide_value = windows::to_wide(value);
    // The limit counts UTF-16 units after conversion, not UTF-8 bytes: 32,766 units pass and
    // 32,767 are refused.
    if (wide_value.size() > kMaxValueLength) {
        return std::unexpected(
            std::string("environment variable value is longer than the system allows"));
    }
    if (!::SetEnvironmentVariableW(windows::to_wide(key).c_str(), wide_value.c_str())) {
        return std::unexpected(system_error("SetEnvironmentVariableW", ::GetLastError()));
    }
    return {};
}

std::expected<void, std::string> unset_env(std::string_view key) {
    if (!env_names::is_storable_key(key)) return env_names::bad_key();
    // Removing a variable that is not set counts as success.
    if (!::SetEnvironmentVariableW(windows::to_wide(key).c_str(), nullptr) &&
        ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
        return std::unexpected(system_error("SetEnvironmentVariableW", ::GetLastError()));
    }
    return {};
}

}  // namespace vantrel::platform
