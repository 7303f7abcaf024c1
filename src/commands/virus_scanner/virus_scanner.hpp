#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/threat/threat_level.hpp"
#include "platform/https.hpp"
#include "host/task.hpp"
#include "host/window.hpp"

// The online check of one file with the Cloudmersive virus-scan service.
namespace vantrel::commands::virus_scanner {

struct MalwareScanReport {
    std::string path;  // the argument text, unchanged
    bool is_clean = false;
    std::string threat_type;  // "none" or "virus"
    threat::ThreatLevel threat_level = threat::ThreatLevel::safe;  // safe or critical
    std::string reason;
    std::uint64_t file_size = 0;  // from the metadata read at the start
};
BOOST_DESCRIBE_STRUCT(MalwareScanReport, (), (path, is_clean, threat_type, threat_level, reason,
                                              file_size))

// The service's answer.
struct VirusScanResult {
    bool clean_result = false;
    std::optional<std::vector<std::string>> found_viruses;
    std::optional<std::string> file_name;   // read and never used
    std::optional<std::int64_t> file_size;  // read and never used
};

// What a caller may change about one check: only the client's time-outs.
struct CheckSettings {
    platform::HttpTimeouts timeouts;
};

// The report step: the file size, the filter, then (unless the filter accepts
// the path) the service scan, and the report. Its blocking calls and the
// exchange run on the runtime's blocking pool.
host::Task<std::expected<MalwareScanReport, std::string>> get_virus_scan_report(
    std::string path, CheckSettings settings = {});

// The service client: the key, the existence test, opening the file (sent from
// the open file, never held whole), the request and the (bounded) answer.
host::Task<std::expected<VirusScanResult, std::string>> scan_file_with_cloudmersive(
    std::string path, CheckSettings settings = {});

// The known-false-positive filter: a pure test on the path text.
bool is_false_positive(std::string_view path);

}  // namespace vantrel::commands::virus_scanner
