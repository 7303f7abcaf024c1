/*
 * Formats an instant as RFC 3339 UTC text. Seconds are split into days and a second of the day by
 * floor division, days become a proleptic Gregorian date, and each field is zero-padded, with the
 * fraction cut to 3, 6 or 9 digits. The time_point overload splits the clock's ticks the same way.
 */
#include "support/rfc3339.hpp"

#include <charconv>

namespace vantrel::support {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

struct CivilDate {
    std::int64_t year;
    unsigned month;  // 1 to 12
    unsigned day;    // 1 to 31
};

// Proleptic Gregorian date of a day count since 1970-01-01 (H. Hinnant's
// civil_from_days), exact for the whole 64-bit second range.
CivilDate civil_from_days(std::int64_t days) {
    // Moves day 0 to 0000-03-01, so each shifted year starts in March and a leap day falls at its
    // end.
    days += 719'468;
    // An era of 400 years has 146,097 days; subtracting 146,096 first makes the division floor for
    // negative counts.
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const auto day_of_era = static_cast<std::uint64_t>(days - era * 146'097);
    const std::uint64_t year_of_era =
        (day_of_era - day_of_era / 1'460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const std::uint64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Month counted from March, 0 to 11; in the shifted calendar every five months span 153 days.
    const std::uint64_t shifted_month = (5 * day_of_year + 2) / 153;
    const auto day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    const auto month =
        static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    // January and February close the shifted year, so they belong to the next civil year.
    const std::int64_t year =
        static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

void append_padded(std::string& out, std::uint64_t value, int width) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    for (auto length = end - digits; length < width; ++length) out.push_back('0');
    out.append(digits, end);
}

}  // namespace

std::string to_rfc3339(std::int64_t seconds, std::uint32_t nanoseconds) {
    // Floor division, so an instant before 1970 falls on the earlier day.
    std::int64_t days = seconds / kSecondsPerDay;
    std::int64_t in_day = seconds % kSecondsPerDay;
    // Example: -1 gives days 0 and in_day -1, corrected to day -1 and second 86,399, that is
    // 1969-12-31T23:59:59Z.
    if (in_day < 0) {
        in_day += kSecondsPerDay;
        --days;
    }
    const CivilDate date = civil_from_days(days);

    std::string out;
    out.reserve(32);
    // Years outside 0 to 9999 get a sign and at least four digits, as in -0001 or +10000.
    if (date.year >= 0 && date.year <= 9999) {
        append_padded(out, static_cast<std::uint64_t>(date.year), 4);
    } else {
        out.push_back(date.year < 0 ? '-' : '+');
        const std::uint64_t magnitude = date.year < 0 ? 0 - static_cast<std::uint64_t>(date.year)
                                                      : static_cast<std::uint64_t>(date.year);
        append_padded(out, magnitude, 4);
    }
    out.push_back('-');
    append_padded(out, date.month, 2);
    out.push_back('-');
    append_padded(out, date.day, 2);
    out.push_back('T');
    append_padded(out, static_cast<std::uint64_t>(in_day / 3600), 2);
    out.push_back(':');
    append_padded(out, static_cast<std::uint64_t>(in_day / 60 % 60), 2);
    out.push_back(':');
    append_padded(out, static_cast<std::uint64_t>(in_day % 60), 2);
    if (nanoseconds != 0) {
        out.push_back('.');
        // Example: 500,000,000 ns gives ".500", while 1,500 ns gives ".000001500".
        if (nanoseconds % 1'000'000 == 0) {
            append_padded(out, nanoseconds / 1'000'000, 3);
        } else if (nanoseconds % 1'000 == 0) {
            append_padded(out, nanoseconds / 1'000, 6);
        } else {
            append_padded(out, nanoseconds, 9);
        }
    }
    out.push_back('Z');
    return out;
}

std::string to_rfc3339(std::chrono::system_clock::time_point time) {
    // Split the clock's own tick count: converting the floored seconds back to
    // ticks would overflow within a second of the clock's minimum.
    using Period = std::chrono::system_clock::period;
    static_assert(Period::num == 1 && 1'000'000'000 % Period::den == 0,
                  "a tick of the system clock is a whole number of nanoseconds");
    constexpr std::int64_t kTicksPerSecond = Period::den;
    const auto ticks = static_cast<std::int64_t>(time.time_since_epoch().count());
    std::int64_t seconds = ticks / kTicksPerSecond;
    // Floored as above, so rest stays below one second of ticks and its nanosecond value fits in
    // 32 bits.
    std::int64_t rest = ticks % kTicksPerSecond;
    if (rest < 0) {
        rest += kTicksPerSecond;
        --seconds;
    }
    return to_rfc3339(seconds,
                      static_cast<std::uint32_t>(rest * (1'000'000'000 / kTicksPerSecond)));
}

}  // namespace vantrel::support
