/*
 * Checks support::fixed_text against the C library's "%.*f" text for values whose fixed form runs
 * from one character to over a thousand, and checks support::shortest_plain_text for the shortest
 * plain decimal form and for NaN and the infinities.
 */
#include "support/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace vantrel {
namespace {

struct FixedCase {
    double value;
    int digits;
};

// The C library's own fixed form, the reference (the cases stay below 2 KiB).
std::string printf_fixed(double value, int digits) {
    char text[2048];
    const int length = std::snprintf(text, sizeof text, "%.*f", digits, value);
    // A negative length is an encoding failure, and a length of 2048 or more means snprintf cut
    // the text short; either case gives a marker that no expected string can equal.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof text) return "(too long)";
    return std::string(text, static_cast<std::size_t>(length));
}

TEST(NumberText, FixedTextOfEveryLengthIsThePrintfForm) {
    // 99.96 to one digit carries into 100.0 and -0.0 keeps its sign as "-0". The largest double
    // has 309 integer digits, so its sign, digits and point plus 89 decimals make 400 characters.
    const FixedCase cases[] = {
        {1536.0, 0},
        {12.345, 1},
        {0.0, 1},
        {-0.0, 0},
        {99.96, 1},
        {1e300, 300},                               // 602 characters
        {-std::numeric_limits<double>::max(), 89},  // 400 characters
        {-std::numeric_limits<double>::max(), 90},  // 401
        {std::numeric_limits<double>::denorm_min(), 1100},
    };
    for (const FixedCase& c : cases) {
        const std::string text = support::fixed_text(c.value, c.digits);
        EXPECT_EQ(text, printf_fixed(c.value, c.digits)) << c.value << " to " << c.digits;
    }
    // 1e300 has 301 integer digits; with the point and 300 decimals that gives 602.
    EXPECT_EQ(support::fixed_text(1e300, 300).size(), 602u);
    EXPECT_EQ(support::fixed_text(-std::numeric_limits<double>::max(), 90).size(), 401u);
}

TEST(NumberText, ShortestPlainTextAndNonFiniteValues) {
    // The smallest subnormal reads back from 5e-324, so its plain form has 323 zeros after the
    // point before the 5.
    const std::pair<double, std::string> cases[] = {
        {12.0, "12"},
        {12.5, "12.5"},
        {-0.25, "-0.25"},
        {std::numeric_limits<double>::denorm_min(), "0." + std::string(323, '0') + "5"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(support::shortest_plain_text(value), text) << value;
    }
    // An infinity ignores the digit count and keeps its sign.
    EXPECT_EQ(support::fixed_text(-std::numeric_limits<double>::infinity(), 300), "-inf");
}

}  // namespace
}  // namespace vantrel
