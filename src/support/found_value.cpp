#include "support/found_value.hpp"

#include <charconv>
#include <cmath>

namespace vantrel::support {

std::string found_boolean(bool value) {
    return value ? "boolean `true`" : "boolean `false`";
}

std::string found_integer(std::int64_t value) {
    return "integer `" + std::to_string(value) + "`";
}

std::string found_integer(std::uint64_t value) {
    return "integer `" + std::to_string(value) + "`";
}

std::string found_float(double value) {
    std::string text;
    if (!std::isfinite(value)) {
        text = value != value ? "NaN" : (value > 0 ? "inf" : "-inf");
    } else {
        char buffer[512];
        auto result =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        text.assign(buffer, result.ptr);
        if (text.find('.') == std::string::npos) text += ".0";
    }
    return "floating point `" + text + "`";
}

std::string found_string(std::string_view text) {
    std::string out = "string \"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace vantrel::support
