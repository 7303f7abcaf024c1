#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading what a tool printed.
namespace vantrel::commands::optimizer {

// Bytes as UTF-8 (each invalid sequence becomes U+FFFD), split into lines at
// "\n" with one "\r" before each break removed; no empty line follows a final
// break.
std::vector<std::string> output_lines(std::string_view bytes);

// The pieces of UTF-8 text between runs of Unicode white space, empty pieces
// dropped.
std::vector<std::string_view> split_words(std::string_view utf8);

// UTF-8 text without its leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view utf8);

// An optional "+", then one or more ASCII digits and nothing else, with a value
// no larger than `max`.
std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max);

// A decimal floating-point number: an optional sign, then digits with an
// optional point and exponent ("12", "12.5", ".5", "5.", "1e3"), or "inf",
// "infinity" or "nan" in any letter case. A figure beyond the double's range
// reads as infinity, one too small for it as zero.
std::optional<double> read_decimal_float(std::string_view text);

}  // namespace vantrel::commands::optimizer
