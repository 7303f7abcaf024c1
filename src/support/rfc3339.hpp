#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vantrel::support {

// UTC date-time text of an instant given as whole seconds since
// 1970-01-01T00:00:00Z (negative before it) and nanoseconds within that second
// (0 to 999,999,999): YYYY-MM-DDTHH:MM:SS, then a fraction only when the
// sub-second part is not zero (3 digits for a whole number of milliseconds, 6 for
// a whole number of microseconds, otherwise 9), then "Z". Years outside 0 to 9999
// carry a sign and at least four digits.
std::string to_rfc3339(std::int64_t seconds, std::uint32_t nanoseconds);

// The same for a system clock reading.
std::string to_rfc3339(std::chrono::system_clock::time_point time);

}  // namespace vantrel::support
