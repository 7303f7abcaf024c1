#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vantrel::platform {

// What the process environment holds for a name.
enum class EnvState {
    unset,        // no such variable
    not_unicode,  // set, but its value is not valid Unicode text
    text,         // set to valid Unicode text
};

struct EnvValue {
    EnvState state = EnvState::unset;
    // `text`: the value as UTF-8. `not_unicode`: on POSIX the raw bytes as the
    // system holds them (callers that show them should convert them lossily), on
    // Windows the UTF-16 value with each unpaired surrogate as U+FFFD. `unset`: empty.
    std::string text;
};

// Reads a variable through the system's own lookup (so on Windows the name's
// letter case does not matter). A name that no variable can have (empty, or
// holding "=" or a NUL character) reads as unset.
EnvValue read_env(std::string_view key);

// Sets a variable for this process and the children it starts afterwards. A key
// that is empty or holds "=" or NUL, a value holding NUL, or a value the system
// refuses is an error value; nothing is changed then.
//
// Not safe while other threads read the environment: call it during start-up,
// before any thread is started.
std::expected<void, std::string> set_env(std::string_view key, std::string_view value);

// Removes a variable; removing one that is not set is no error. Same key rules
// and thread rule as `set_env`.
std::expected<void, std::string> unset_env(std::string_view key);

}  // namespace vantrel::platform
