// Lower-casing and the code point properties from ICU.
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include "support/unicode.hpp"

namespace vantrel::support {
namespace {

// ICU measures in int32_t.
constexpr std::size_t kMaxIcuLength = static_cast<std::size_t>(INT32_MAX);

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

std::string to_lower(std::string_view utf8) {
    if (utf8.empty()) return {};
    // Names and paths are mostly ASCII, which needs no case mapper.
    if (is_ascii(utf8)) return ascii_lower(utf8);
    // The case mapper copies ill-formed bytes through; callers promise valid
    // text, but a stray byte must not leave the result ill-formed.
    std::string input;
    if (!is_valid_utf8(utf8)) {
        input = utf8_lossy(utf8);
        utf8 = input;
    }
    // ICU measures in int32_t; texts of that size (names, paths) never occur here.
    if (utf8.size() > kMaxIcuLength / 2) return std::string(utf8);

    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale: no language-specific rules (no Turkish dotless i),
    // but the context-sensitive final sigma still applies.
    std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
    if (U_FAILURE(status) || !map) return std::string(utf8);

    const auto source_length = static_cast<int32_t>(utf8.size());
    // Lower-casing grows UTF-8 text by at most 3 bytes per 2 (U+0130 -> i + U+0307),
    // so one retry with the size ICU asks for is the most that can be needed.
    std::string out(utf8.size() + utf8.size() / 2 + 4, '\0');
    int32_t written = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                           utf8.data(), source_length, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.assign(static_cast<std::size_t>(written), '\0');
        written = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                       utf8.data(), source_length, &status);
    }
    if (U_FAILURE(status)) return std::string(utf8);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

bool is_white_space(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

bool is_alphabetic(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

bool is_numeric(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

}  // namespace vantrel::support
