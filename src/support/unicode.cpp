#include "support/unicode.hpp"

#include <algorithm>
#include <cstdint>

namespace vantrel::support {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return b >= low && b <= high;
}

// Decodes one code point at `pos`. On an ill-formed sequence returns a negative
// value and advances past its maximal subpart (the longest prefix of a valid
// sequence, or one byte), the boundary that WHATWG and Unicode's "U+FFFD
// substitution of maximal subparts" use.
int32_t decode_at(std::string_view bytes, std::size_t& pos) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[pos + i]); };
    const std::size_t rest = bytes.size() - pos;
    const unsigned char lead = at(0);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        ++pos;
        return -1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const bool ok =
            i < rest && (i == 1 ? is_continuation(at(i), low, high) : is_continuation(at(i)));
        if (!ok) {
            pos += i;
            return -1;
        }
        value = (value << 6) | (at(i) & 0x3F);
    }
    pos += length;
    return static_cast<int32_t>(value);
}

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
    append_utf8_lossy(out, bytes);
    return out;
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
    out.reserve(out.size() + bytes.size());
    std::size_t copied = 0;  // bytes before this are in `out`
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Well-formed text is copied in whole runs; only ill-formed sequences
        // are replaced.
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        if (decode_at(bytes, pos) < 0) {
            out.append(bytes.substr(copied, start - copied));
            append_utf8(out, kReplacement);
            copied = pos;
        }
    }
    out.append(bytes.substr(copied));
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

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b,
                              [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace vantrel::support
