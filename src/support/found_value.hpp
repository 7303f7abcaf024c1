#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How a value that a strict reader did not expect is named in its "invalid
// type: <found>, expected <wanted>" messages. The argument readers of the
// commands and the online check's answer reader use the same words:
// "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"", "sequence", "map".
namespace vantrel::support {

inline constexpr std::string_view kFoundNull = "null";
inline constexpr std::string_view kFoundSequence = "sequence";
inline constexpr std::string_view kFoundMap = "map";

std::string found_boolean(bool value);
std::string found_integer(std::int64_t value);
std::string found_integer(std::uint64_t value);
// The shortest decimal that reads back as the same double, in plain notation,
// always with a decimal point ("2.0", "12.5").
std::string found_float(double value);
// The text in double quotes, with double quotes and backslashes escaped.
std::string found_string(std::string_view text);

}  // namespace vantrel::support
