#include "support/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "support/unicode.hpp"

namespace vantrel::support {

void write_json_null(JsonOut& out) {
    out.text += "null";
}

void write_json_bool(JsonOut& out, bool value) {
    out.text += value ? "true" : "false";
}

void write_json_unsigned(JsonOut& out, std::uint64_t value) {
    std::array<char, 24> digits;
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.text.append(digits.data(), end);
}

void write_json_signed(JsonOut& out, std::int64_t value) {
    std::array<char, 24> digits;
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.text.append(digits.data(), end);
}

void write_json_double(JsonOut& out, double value) {
    if (!std::isfinite(value)) return write_json_null(out);
    // The shortest form that reads back as the same value, exactly as the
    // JSON library writes it ("1.0", "0.1", "1e+21"), so answers keep their bytes.
    std::array<char, 64> digits;
    char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.text.append(digits.data(), end);
}

namespace {

// The escaped form of valid UTF-8 text, without the quotes.
void append_escaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + plain_from, i - plain_from);
        plain_from = i + 1;
        out += '\\';
        switch (c) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '\b': out += 'b'; break;
            case '\f': out += 'f'; break;
            case '\n': out += 'n'; break;
            case '\r': out += 'r'; break;
            case '\t': out += 't'; break;
            default:
                out += "u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
    }
    out.append(text.data() + plain_from, text.size() - plain_from);
}

}  // namespace

void write_json_string(JsonOut& out, std::string_view text) {
    if (!is_valid_utf8(text)) {
        // Rare: the JSON library's own replacement, so such text keeps the
        // bytes it had when answers were written through it.
        out.text += nlohmann::ordered_json(std::string(text))
                        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        return;
    }
    out.text += '"';
    append_escaped(out.text, text);
    out.text += '"';
}

void write_json_string(JsonOut& out, std::span<const std::string_view> pieces) {
    for (std::string_view piece : pieces) {
        if (is_valid_utf8(piece)) continue;
        // A piece may end inside a sequence that the next completes: the
        // joined text decides.
        std::string joined;
        for (std::string_view each : pieces) joined += each;
        return write_json_string(out, joined);
    }
    out.text += '"';
    for (std::string_view piece : pieces) append_escaped(out.text, piece);
    out.text += '"';
}

}  // namespace vantrel::support
