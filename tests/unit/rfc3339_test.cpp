/*
 * Tests to_rfc3339 from seconds plus nanoseconds and from system_clock time points: UTC text
 * ending in Z, days found by rounding the seconds down, signed years outside 0000 to 9999, and
 * well-formed text even at the int64 extremes.
 */
#include "support/rfc3339.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace vantrel {
namespace {

// Seconds since 1970, the nanoseconds within that second, and the expected text.
struct TimeCase {
    std::int64_t seconds;
    std::uint32_t nanoseconds;
    const char* text;
};

TEST(Rfc3339, DateTimeTextAndFractionRule) {
    // The fraction takes the fewest groups of three digits that hold it exactly: 250'000'000 gives
    // ".250", 120'000 gives ".000120", 1'500 gives ".000001500", and 0 gives none. Year 10000 gets
    // a "+", year -1 is "-0001".
    const TimeCase cases[] = {
        {0, 0, "1970-01-01T00:00:00Z"},
        {1'709'294'400, 0, "2024-03-01T12:00:00Z"},
        {1'709'294'400, 250'000'000, "2024-03-01T12:00:00.250Z"},
        {1'709'294'400, 1'000'000, "2024-03-01T12:00:00.001Z"},
        {1'709'294'400, 120'000, "2024-03-01T12:00:00.000120Z"},
        {1'709'294'400, 1'000, "2024-03-01T12:00:00.000001Z"},
        {1'709'294'400, 1'500, "2024-03-01T12:00:00.000001500Z"},
        {1'709'294'400, 123'456'789, "2024-03-01T12:00:00.123456789Z"},
        {1'709'294'400, 100, "2024-03-01T12:00:00.000000100Z"},
        {951'868'799, 0, "2000-02-29T23:59:59Z"},
        // Before 1970 the seconds round down to the earlier day.
        {-1, 0, "1969-12-31T23:59:59Z"},
        {-1, 500'000'000, "1969-12-31T23:59:59.500Z"},
        {-86'400, 0, "1969-12-31T00:00:00Z"},
        {-86'401, 0, "1969-12-30T23:59:59Z"},
        {-2'203'891'200, 0, "1900-03-01T00:00:00Z"},
        {-11'644'473'600, 0, "1601-01-01T00:00:00Z"},
        {-62'135'596'800, 0, "0001-01-01T00:00:00Z"},
        {253'402'300'799, 999'999'999, "9999-12-31T23:59:59.999999999Z"},
        {253'402'300'800, 0, "+10000-01-01T00:00:00Z"},
        {-62'135'596'800 - 366 * 86'400, 0, "0000-01-01T00:00:00Z"},
        {-62'135'596'800 - 366 * 86'400 - 1, 0, "-0001-12-31T23:59:59Z"},
    };
    for (const TimeCase& c : cases) {
        EXPECT_EQ(support::to_rfc3339(c.seconds, c.nanoseconds), c.text)
            << c.seconds << " s + " << c.nanoseconds << " ns";
    }
}

TEST(Rfc3339, SystemClockReadingKeepsItsSubSecondPart) {
    using namespace std::chrono;
    using Clock = system_clock;
    // Negative ticks still give a non-negative fraction: -1'250 ms is second -2 plus 750 ms, so
    // 23:59:58.750.
    const std::pair<Clock::time_point, const char*> cases[] = {
        {Clock::time_point{} - milliseconds(1'250), "1969-12-31T23:59:58.750Z"},
        {Clock::time_point{} - nanoseconds(1), "1969-12-31T23:59:59.999999999Z"},
        {Clock::time_point{} + seconds(1'709'294'400) + microseconds(5),
         "2024-03-01T12:00:00.000005Z"},
        // The whole range of the clock's nanosecond ticks.
        {Clock::time_point::min(), "1677-09-21T00:12:43.145224192Z"},
        {Clock::time_point::min() + nanoseconds(854'775'807), "1677-09-21T00:12:43.999999999Z"},
        {Clock::time_point::max(), "2262-04-11T23:47:16.854775807Z"},
    };
    // min() and max() are given in nanosecond ticks; another clock period would not build.
    static_assert(std::is_same_v<Clock::duration, nanoseconds>, "the texts above count in ns");
    for (const auto& [time, text] : cases) {
        EXPECT_EQ(support::to_rfc3339(time), text) << time.time_since_epoch().count() << " ticks";
    }
}

// Only the form is checked here, not the date. With 0 ns there is no fraction, so "T" sits 10
// characters from the end, before "HH:MM:SSZ".
TEST(Rfc3339, ExtremeSecondsGiveWellFormedText) {
    for (std::int64_t seconds : {INT64_MAX, INT64_MIN}) {
        const std::string text = support::to_rfc3339(seconds, 0);
        ASSERT_GE(text.size(), 20u);
        EXPECT_EQ(text.back(), 'Z');
        EXPECT_EQ(text.substr(text.size() - 10, 1), "T") << text;
    }
}

}  // namespace
}  // namespace vantrel
