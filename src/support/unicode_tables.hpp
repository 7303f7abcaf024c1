#pragma once

#include <string>
#include <string_view>

// The table form of the Unicode helpers: the same answers as ICU gives on the
// POSIX side, from tables generated out of the build machine's ICU. The Windows
// build, which has no ICU, uses these; the POSIX build compiles them too, so a
// test can compare the two forms code point by code point.
namespace vantrel::support::unicode_tables {

std::string to_lower(std::string_view utf8);
bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);

}  // namespace vantrel::support::unicode_tables
