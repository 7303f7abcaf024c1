#include "support/unicode.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

namespace vantrel::support {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// ICU's U8_NEXT wants an int32_t length; texts longer than that are walked in
// windows, which never split a sequence because each window restarts at the
// position the previous call stopped on.
constexpr std::size_t kMaxIcuLength = static_cast<std::size_t>(INT32_MAX);

// Decodes one code point at `pos`. On an ill-formed sequence returns a negative
// value and advances past its maximal subpart (the longest prefix of a valid
// sequence, or one byte), the boundary that WHATWG and Unicode's "U+FFFD
// substitution of maximal subparts" use.
int32_t decode_at(std::string_view bytes, std::size_t& pos) {
    const std::size_t rest = bytes.size() - pos;
    const auto length = static_cast<int32_t>(rest < kMaxIcuLength ? rest : kMaxIcuLength);
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data() + pos);
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    pos += static_cast<std::size_t>(i);
    return c;
}

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // ASCII runs are the common case; skip them without the decoder.
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        if (decode_at(bytes, pos) < 0) return false;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            out.push_back(bytes[start]);
            continue;
        }
        if (decode_at(bytes, pos) < 0) {
            append_utf8(out, kReplacement);
        } else {
            out.append(bytes.substr(start, pos - start));
        }
    }
    return out;
}

std::string to_lower(std::string_view utf8) {
    if (utf8.empty()) return {};
    // Names and paths are mostly ASCII, whose full lower-casing is A-Z to a-z;
    // they need no case mapper.
    const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string lower(utf8);
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return lower;
    }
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

char32_t next_code_point(std::string_view utf8, std::size_t& pos) {
    if (pos >= utf8.size()) return 0;
    const auto lead = static_cast<unsigned char>(utf8[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    // Ill-formed input still makes progress: its maximal subpart reads as U+FFFD.
    const int32_t c = decode_at(utf8, pos);
    return c < 0 ? kReplacement : static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace vantrel::support
