#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/memory.hpp"

namespace vantrel::platform::posix {

// Reads MemTotal and MemAvailable ("Name:   123 kB" lines, in KiB) from the text
// of /proc/meminfo. A missing or unreadable figure, or one that overflows
// 64 bits in bytes, is an error.
std::expected<PhysicalMemory, std::string> parse_meminfo(std::string_view text);

}  // namespace vantrel::platform::posix
