#include "support/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace vantrel::support {
namespace {

std::string non_finite_text(double value) {
    if (std::isnan(value)) return "NaN";
    return value > 0 ? "inf" : "-inf";
}

}  // namespace

std::string shortest_plain_text(double value) {
    if (!std::isfinite(value)) return non_finite_text(value);
    // The largest double has 309 digits before the point.
    std::array<char, 400> buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
}

std::string fixed_text(double value, int digits) {
    if (!std::isfinite(value)) return non_finite_text(value);
    // A sign, up to 309 digits before the point, the point and `digits` after
    // it: 400 bytes hold the text for up to 89 digits, a longer one gets a
    // bigger buffer.
    std::string text(400, '\0');
    for (;;) {
        const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                          std::chars_format::fixed, digits);
        if (result.ec == std::errc()) {
            text.resize(static_cast<std::size_t>(result.ptr - text.data()));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

}  // namespace vantrel::support
