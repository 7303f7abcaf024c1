#include "platform/env.hpp"

#include <cerrno>
#include <cstdlib>

#include "platform/sys_error.hpp"
#include "support/unicode.hpp"

namespace vantrel::platform {

namespace {

bool is_storable_key(std::string_view key) {
    return !key.empty() && key.find('=') == std::string_view::npos &&
           key.find('\0') == std::string_view::npos;
}

std::string system_error(const char* call, int error) {
    return std::string(call) + " failed: " + system_error_text(error);
}

}  // namespace

EnvValue read_env(std::string_view key) {
    if (!is_storable_key(key)) return {};
    const char* value = std::getenv(std::string(key).c_str());
    if (value == nullptr) return {};
    std::string bytes(value);
    const EnvState state = support::is_valid_utf8(bytes) ? EnvState::text : EnvState::not_unicode;
    return {state, std::move(bytes)};
}

std::expected<void, std::string> set_env(std::string_view key, std::string_view value) {
    if (!is_storable_key(key)) {
        return std::unexpected(
            std::string("environment variable name is empty or holds '=' or NUL"));
    }
    if (value.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string("environment variable value holds a NUL character"));
    }
    if (::setenv(std::string(key).c_str(), std::string(value).c_str(), 1) != 0) {
        return std::unexpected(system_error("setenv", errno));
    }
    return {};
}

std::expected<void, std::string> unset_env(std::string_view key) {
    if (!is_storable_key(key)) {
        return std::unexpected(
            std::string("environment variable name is empty or holds '=' or NUL"));
    }
    if (::unsetenv(std::string(key).c_str()) != 0) {
        return std::unexpected(system_error("unsetenv", errno));
    }
    return {};
}

}  // namespace vantrel::platform
