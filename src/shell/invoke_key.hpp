#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/random.hpp"

namespace vantrel::shell {

// Fills the buffer with random bytes, or gives the error's description.
using RandomSource = std::function<std::expected<void, std::string>(std::span<std::byte>)>;

// The system random source.
inline std::expected<void, std::string> system_random(std::span<std::byte> out) {
    return platform::random_bytes(out);
}

// A fresh per-run invoke key: 32 random bytes as 64 lower-case hex characters.
std::expected<std::string, std::string> make_invoke_key(const RandomSource& random = system_random);

// Compares two keys in time that depends only on their lengths, so a key cannot
// be guessed byte by byte from how long a refusal takes.
bool same_key(std::string_view a, std::string_view b);

// The same as make_invoke_key, but a failure ends start-up (end_startup) with
// "failed to create the invoke key: <description>".
std::string invoke_key_or_exit(const RandomSource& random = system_random);

}  // namespace vantrel::shell
