/*
 * Reads, sets and removes process environment variables on POSIX, refusing any key env_names does
 * not accept before a system call is made. A value read back keeps its bytes as they are and is
 * marked text only when it is valid UTF-8, otherwise not_unicode.
 */
#include "platform/env.hpp"

#include <cerrno>
#include <cstdlib>

#include "platform/env_names.hpp"
#include "platform/sys_error.hpp"
#include "support/unicode.hpp"

namespace vantrel::platform {

namespace {

std::string system_error(const char* call, int error) {
    return std::string(call) + " failed: " + system_error_text(error);
}

}  // namespace

EnvValue read_env(std::string_view key) {
    if (!env_names::is_storable_key(key)) return {};
    // A refused key and an unset variable both give the default EnvValue.
    const char* value = std::getenv(std::string(key).c_str());
    if (value == nullptr) return {};
    std::string bytes(value);
    const EnvState state = support::is_valid_utf8(bytes) ? EnvState::text : EnvState::not_unicode;
    return {state, std::move(bytes)};
}

std::expected<void, std::string> set_env(std::string_view key, std::string_view value) {
    if (!env_names::is_storable_key(key)) {
        return env_names::bad_key();
    }
    // setenv takes a C string, so a NUL would silently cut the value short; it is refused instead.
    if (value.find('\0') != std::string_view::npos) {
        return env_names::nul_in_value();
    }
    // The last argument, 1, overwrites a value already set.
    if (::setenv(std::string(key).c_str(), std::string(value).c_str(), 1) != 0) {
        return std::unexpected(system_error("setenv", errno));
    }
    return {};
}

std::expected<void, std::string> unset_env(std::string_view key) {
    if (!env_names::is_storable_key(key)) {
        return env_names::bad_key();
    }
    if (::unsetenv(std::string(key).c_str()) != 0) {
        return std::unexpected(system_error("unsetenv", errno));
    }
    return {};
}

}  // namespace vantrel::platform
