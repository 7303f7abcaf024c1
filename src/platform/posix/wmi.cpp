/*
 * On POSIX, WMI is never available: each call fails with not_available, whatever class and
 * properties are asked for.
 */
#include "platform/wmi.hpp"

namespace vantrel::platform {

std::expected<std::vector<WmiRow>, WmiError> wmi_instances(std::string_view,
                                                           std::span<const std::string_view>) {
    return std::unexpected(WmiError{WmiFailure::not_available, "WMI is a Windows facility"});
}

}  // namespace vantrel::platform
