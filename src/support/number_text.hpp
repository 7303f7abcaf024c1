#pragma once

#include <string>

namespace vantrel::support {

// The shortest text that reads back as the same double, in plain notation (no
// exponent) and without a fraction part for a whole number: 12.0 gives "12",
// 12.5 gives "12.5". Non-finite values give "NaN", "inf" and "-inf".
std::string shortest_plain_text(double value);

// The value rounded to exactly `digits` digits after the decimal point (none and
// no point for 0), in plain notation; non-finite values as above.
std::string fixed_text(double value, int digits);

}  // namespace vantrel::support
