#pragma once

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

// Every instance of `wmi_class` in the namespace ROOT\CIMV2, in WMI's order,
// with the values of `properties` (names of the class's properties). The
// query waits for WMI at most as long as a tool may run.
using WmiQuery = std::expected<std::vector<WmiRow>, WmiError> (*)(
    std::string_view wmi_class, std::span<const std::string_view> properties);

std::expected<std::vector<WmiRow>, WmiError> wmi_instances(
    std::string_view wmi_class, std::span<const std::string_view> properties);

}  // namespace vantrel::platform
