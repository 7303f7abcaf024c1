#include "support/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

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
    std::array<char, 400> buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, digits);
    return std::string(buffer.data(), result.ptr);
}

}  // namespace vantrel::support
