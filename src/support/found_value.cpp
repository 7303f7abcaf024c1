/*
 * Names unexpected values for type-mismatch messages: booleans and integers in backticks, floats
 * as their shortest plain decimal with a point, strings quoted with quotes and backslashes
 * escaped.
 */
#include "support/found_value.hpp"

#include <cmath>

#include "support/number_text.hpp"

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
    std::string text = shortest_plain_text(value);
    // A whole value gives "2" from shortest_plain_text, so ".0" makes it "2.0"; "NaN", "inf" and
    // "-inf" are kept unchanged.
    if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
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
