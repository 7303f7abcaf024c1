/*
 * Shared checks and error values for environment names and values, so each backend refuses the
 * same keys and values with the same texts.
 */
#pragma once

#include <expected>
#include <string>
#include <string_view>

// The name and value rules both environment backends share.
namespace vantrel::platform::env_names {

// A key is storable only when it is non-empty and holds neither '=' nor NUL; for example "A=B"
// fails.
inline bool is_storable_key(std::string_view key) {
    return !key.empty() && key.find('=') == std::string_view::npos &&
           key.find('\0') == std::string_view::npos;
}

inline std::unexpected<std::string> bad_key() {
    return std::unexpected(std::string("environment variable name is empty or holds '=' or NUL"));
}

inline std::unexpected<std::string> nul_in_value() {
    return std::unexpected(std::string("environment variable value holds a NUL character"));
}

}  // namespace vantrel::platform::env_names
