#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel::support {

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Converts arbitrary bytes to UTF-8 text, each invalid sequence becoming U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The same, appended to `out`: a path is built in one buffer this way.
void append_utf8_lossy(std::string& out, std::string_view bytes);

// Full Unicode lower-casing with the root locale (multi-character mappings and
// the final sigma rule included). Bytes that are not valid UTF-8 are read as
// `utf8_lossy` reads them, so the result is always valid UTF-8.
std::string to_lower(std::string_view utf8);

// ASCII case folding: A-Z to a-z, every other byte unchanged. For ASCII text
// this is the full Unicode lower-casing; names that protocols define in ASCII
// (URL schemes and hosts, header names, media types) use it on any text.
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lower(std::string_view text);

// True when every byte of `text` is ASCII.
bool is_ascii(std::string_view text);

// True when `a` and `b` are equal but for the case of ASCII letters.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Code point properties.
bool is_white_space(char32_t c);  // Unicode White_Space
bool is_alphabetic(char32_t c);   // Unicode Alphabetic
bool is_numeric(char32_t c);      // general category Nd, Nl or No

// Decodes the code point at `pos` of valid UTF-8 text and advances `pos` past it.
char32_t next_code_point(std::string_view utf8, std::size_t& pos);

// Appends the UTF-8 form of `c`.
void append_utf8(std::string& out, char32_t c);

}  // namespace vantrel::support
