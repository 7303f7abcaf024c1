#pragma once

#include <chrono>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Reading WMI (Windows Management Instrumentation), the data that the `wmic`
// tool shows, for the systems that no longer have that tool.
namespace vantrel::platform {

// The values of one instance, as texts, in the order the properties were
// asked for; a null value, or one the instance lacks, is the empty text.
using WmiRow = std::vector<std::string>;

enum class WmiFailure {
    not_available,  // this system has no WMI (POSIX)
    query_failed,   // WMI answered with an error, or not in time
};

struct WmiError {
    WmiFailure failure = WmiFailure::query_failed;
    std::string text;
};

// How long a query may take, from the connection to its last instance: a busy
// or starting WMI service can keep a caller waiting for minutes.
inline constexpr std::chrono::milliseconds kWmiTimeLimit{10'000};

// Every instance of `wmi_class` in the namespace ROOT\CIMV2, in WMI's order,
// with the values of `properties` (names of the class's properties). Windows:
// the query runs on a thread of its own and is waited for at most
// kWmiTimeLimit (query_failed after that); while a query that passed its limit
// still runs, every new one fails at once.
using WmiQuery = std::expected<std::vector<WmiRow>, WmiError> (*)(
    std::string_view wmi_class, std::span<const std::string_view> properties);

std::expected<std::vector<WmiRow>, WmiError> wmi_instances(
    std::string_view wmi_class, std::span<const std::string_view> properties);

}  // namespace vantrel::platform
