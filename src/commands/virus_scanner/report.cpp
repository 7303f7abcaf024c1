#include <exception>

#include "commands/threat/path_name.hpp"
#include "commands/virus_scanner/parts.hpp"
#include "commands/virus_scanner/virus_scanner.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/read_file.hpp"
#include "host/blocking.hpp"
#include "platform/console.hpp"

namespace vantrel::commands::virus_scanner {
namespace {

using platform::print_err;
using platform::print_out;

// Says on standard error why the check failed; the same text is its error.
std::string fail(std::string text) {
    print_err("❌ [VIRUS_SCANNER] " + text);
    return text;
}

// A blocking call that ends without a result (it threw, for example when a
// buffer cannot be allocated) gives the runtime's own text instead.
template <typename Work>
auto guarded(Work work) {
    return [work = std::move(work)]() -> decltype(work()) {
        try {
            return work();
        } catch (const std::exception&) {
            return std::unexpected(std::string("background task failed"));
        }
    };
}

// The exchange, from the open file. The frame's two strings and the file are
// the body's three parts, read piece by piece as the client sends.
std::expected<platform::HttpResponse, std::string> exchange(
    platform::HttpsClient& client, const std::string& url, const std::string& key,
    const MultipartFrame& frame, const std::string& boundary, const platform::RegularFile& file) {
    const MultipartFileBody body(frame, file);
    platform::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {
        {"apikey", key, true},
        {"content-type", "multipart/form-data; boundary=" + boundary},
        {"content-length", std::to_string(body.size())},
        {"accept", "*/*"},
    };
    request.body = &body;
    request.max_response_bytes = kMaxAnswerBytes;
    return client.send(request);
}

std::string too_large(std::uint64_t max_bytes) {
    return std::string(platform::kFileTooLargeMessage) + std::to_string(max_bytes) + " bytes";
}

// Opens the file to send: a regular file no longer than the limit.
std::expected<platform::RegularFile, std::string> open_upload(const std::string& path) {
    auto file = platform::RegularFile::open(path);
    if (file && file->size() > kMaxUploadBytes) return std::unexpected(too_large(kMaxUploadBytes));
    return file;
}

}  // namespace

host::Task<std::expected<VirusScanResult, std::string>> scan_file_with_cloudmersive(
    std::string path, CheckSettings settings) {
    print_out("🔍 [VIRUS_SCANNER] Starting Cloudmersive API scan for: " + path);

    const auto key = platform::read_env("CLOUDMERSIVE_API_KEY");
    if (key.state != platform::EnvState::text) {
        co_return std::unexpected(fail("CLOUDMERSIVE_API_KEY environment variable not set"));
    }
    print_out("✓ [VIRUS_SCANNER] API Key loaded");

    if (!platform::metadata(path)) {
        co_return std::unexpected(fail("File not found: " + path));
    }
    print_out("✓ [VIRUS_SCANNER] File exists: " + path);

    // Awaited as named objects: g++ 12 may destroy a temporary of a co_await
    // expression twice.
    auto open = host::on_blocking_pool(guarded([path] { return open_upload(path); }));
    auto file = co_await open;
    if (!file) {
        co_return std::unexpected(fail("Failed to read file: " + file.error()));
    }
    // The count that will be sent: the length of the opened file.
    print_out("✓ [VIRUS_SCANNER] File read successfully: " + std::to_string(file->size()) +
              " bytes");

    auto client = platform::HttpsClient::create(settings.timeouts);
    if (!client) {
        co_return std::unexpected(fail("Failed to create HTTP client: " + client.error()));
    }

    // The name the service is told: a share prefix ("\\server\share") names no file.
    const std::string file_name(
        threat::last_path_name(path, threat::SharePrefix::root).value_or("file"));
    const std::string url = service_base_url() + std::string(kRequestPath);
    auto boundary = new_boundary();
    print_out("📤 [VIRUS_SCANNER] Sending request to Cloudmersive API...");
    print_out("   Endpoint: " + url);
    print_out("   File: " + file_name);
    if (!boundary) {
        const std::string text = platform::http_error_text("builder error", "", boundary.error());
        co_return std::unexpected(fail("API request failed: " + text));
    }
    const MultipartFrame frame = multipart_frame(*boundary, file_name);

    // The exchange blocks inside the client and reads the file as it sends, so
    // it too waits on the blocking pool.
    auto send = host::on_blocking_pool(
        guarded([&] { return exchange(*client, url, key.text, frame, *boundary, *file); }));
    auto response = co_await send;
    if (!response) {
        co_return std::unexpected(fail("API request failed: " + response.error()));
    }
    print_out("📥 [VIRUS_SCANNER] API Response Status: " + std::to_string(response->status) + " " +
              std::string(platform::http_reason_phrase(response->status)));

    std::expected<VirusScanResult, std::string> answer =
        std::unexpected(response->body ? std::string() : response->body.error());
    if (response->body) {
        answer = read_virus_scan_result(*response->body);
        if (!answer) {
            answer = std::unexpected(
                platform::http_error_text("error decoding response body", "", answer.error()));
        }
    }
    if (!answer) {
        co_return std::unexpected(fail("Failed to parse API response: " + answer.error()));
    }
    print_out(std::string("✓ [VIRUS_SCANNER] Scan Result: clean=") +
              (answer->clean_result ? "true" : "false") +
              ", viruses=" + found_names_form(answer->found_viruses));
    co_return answer;
}

host::Task<std::expected<MalwareScanReport, std::string>> get_virus_scan_report(
    std::string path, CheckSettings settings) {
    print_out("");
    print_out("📋 [VIRUS_REPORT] Starting scan report for: " + path);
    auto stat = host::on_blocking_pool(guarded([path] { return platform::metadata(path); }));
    auto metadata = co_await stat;
    if (!metadata) co_return std::unexpected("Failed to get file metadata: " + metadata.error());

    MalwareScanReport report;
    report.path = path;
    report.file_size = metadata->size;
    print_out("📊 [VIRUS_REPORT] File size: " + std::to_string(report.file_size) + " bytes");

    if (is_false_positive(path)) {
        print_out("⚠️  [VIRUS_REPORT] File is a known false positive (system file)");
        report.is_clean = true;
        report.threat_type = "none";
        report.threat_level = threat::ThreatLevel::safe;
        report.reason = "✅ File is safe (system file)";
        co_return report;
    }

    print_out("🌐 [VIRUS_REPORT] Calling Cloudmersive API...");
    auto scan = scan_file_with_cloudmersive(path, settings);
    auto answer = co_await scan;
    if (!answer) co_return std::unexpected(answer.error());
    if (answer->clean_result) {
        report.is_clean = true;
        report.threat_type = "none";
        report.threat_level = threat::ThreatLevel::safe;
        report.reason = "✅ File is clean - No viruses detected";
    } else {
        report.is_clean = false;
        report.threat_type = "virus";
        report.threat_level = threat::ThreatLevel::critical;
        report.reason = "⚠️ Virus detected: ";
        const auto& names = answer->found_viruses;
        for (std::size_t i = 0; names && i < names->size(); ++i) {
            if (i > 0) report.reason += ", ";
            report.reason += (*names)[i];
        }
    }
    co_return report;
}

}  // namespace vantrel::commands::virus_scanner
