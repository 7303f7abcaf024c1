// The Windows build has no ICU: lower-casing and the code point properties come
// from the tables generated out of the build machine's ICU.
#include "support/unicode.hpp"
#include "support/unicode_tables.hpp"

namespace vantrel::support {

std::string to_lower(std::string_view utf8) {
    // Names and paths are mostly ASCII, which needs no table.
    if (is_ascii(utf8)) return ascii_lower(utf8);
    return unicode_tables::to_lower(utf8);
}

bool is_white_space(char32_t c) {
    return unicode_tables::is_white_space(c);
}

bool is_alphabetic(char32_t c) {
    return unicode_tables::is_alphabetic(c);
}

bool is_numeric(char32_t c) {
    return unicode_tables::is_numeric(c);
}

}  // namespace vantrel::support
