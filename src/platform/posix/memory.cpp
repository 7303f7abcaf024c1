/*
 * Turns the text of /proc/meminfo into total and available memory in bytes. physical_memory reads
 * the whole file into a string for parse_meminfo, which looks up each figure separately with
 * figure_in_bytes. It fails unless both figures are found and well formed.
 */
#include <cerrno>
#include <charconv>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "platform/posix/meminfo.hpp"
#include "platform/sys_error.hpp"

namespace vantrel::platform {
namespace posix {
namespace {

// The figure of the line "`name`:   <digits> kB", in bytes.
std::optional<std::uint64_t> figure_in_bytes(std::string_view text, std::string_view name) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // A line matches only when the name is followed at once by a colon, so "MemTotal" never
        // takes a line such as "MemTotalX:".
        if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') {
            continue;
        }
        line.remove_prefix(name.size() + 1);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        std::uint64_t kib = 0;
        const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), kib);
        // The first matching line decides: any text after the digits other than exactly " kB"
        // makes the figure missing, and no later line is tried. "MemTotal:   16384 kB" gives
        // 16384, returned as 16777216 bytes.
        if (error != std::errc() || std::string_view(rest, line.data() + line.size()) != " kB") {
            return std::nullopt;
        }
        // Figures above max/1024 are refused so that the multiplication below cannot wrap.
        if (kib > std::numeric_limits<std::uint64_t>::max() / 1024) return std::nullopt;
        return kib * 1024;
    }
    return std::nullopt;
}

}  // namespace

std::expected<PhysicalMemory, std::string> parse_meminfo(std::string_view text) {
    const auto total = figure_in_bytes(text, "MemTotal");
    const auto available = figure_in_bytes(text, "MemAvailable");
    if (!total || !available) return std::unexpected("no MemTotal and MemAvailable figures");
    return PhysicalMemory{*total, *available};
}

}  // namespace posix

std::expected<PhysicalMemory, std::string> physical_memory() {
    std::ifstream in("/proc/meminfo", std::ios::binary);
    if (!in) return std::unexpected(system_error_text(errno));
    std::stringstream text;
    text << in.rdbuf();
    return posix::parse_meminfo(text.str());
}

}  // namespace vantrel::platform
