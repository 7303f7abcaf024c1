#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/virus_scanner/virus_scanner.hpp"
#include "platform/https.hpp"
#include "platform/read_file.hpp"

// The pieces of the online check, apart for their own tests.
namespace vantrel::commands::virus_scanner {

// Used when CLOUDMERSIVE_BASE_URL is unset, empty or not Unicode.
inline constexpr std::string_view kDefaultBaseUrl = "https://api.cloudmersive.com";
inline constexpr std::string_view kRequestPath = "/virus/scan/file";
// The largest file the check sends: 1 GiB.
inline constexpr std::uint64_t kMaxUploadBytes = std::uint64_t{1} << 30;
// The longest answer body the check reads: 1 MiB (an answer is a few hundred
// bytes of JSON).
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{1} << 20;

// The service's base address, read afresh from the environment.
std::string service_base_url();

// Four 64-bit numbers as 16 lower-case hexadecimal digits each, joined by "-".
std::string boundary_text(const std::array<std::uint64_t, 4>& numbers);
// A new boundary from the system's random source.
std::expected<std::string, std::string> new_boundary();

// The bytes around the file's own in the one-part multipart/form-data body.
struct MultipartFrame {
    std::string head;  // "--B" CRLF, the disposition line, CRLF CRLF
    std::string tail;  // CRLF "--B--" CRLF
};
MultipartFrame multipart_frame(std::string_view boundary, std::string_view file_name);

// The request body: the frame's head, the file's first `size()` bytes read
// from the open file as they are sent, and the frame's tail. A file that has
// shrunk since it was opened fails the read; what it has grown by is not sent.
class MultipartFileBody final : public platform::HttpBody {
  public:
    MultipartFileBody(const MultipartFrame& frame, const platform::RegularFile& file);
    std::uint64_t size() const override;
    std::expected<std::size_t, std::string> read_at(std::uint64_t offset,
                                                    std::span<char> out) const override;

  private:
    const MultipartFrame& frame_;
    const platform::RegularFile& file_;
};

// Reads a response body as a VirusScanResult. The error is the reader's
// message with its position, such as "missing field `CleanResult` at line 1
// column 2".
std::expected<VirusScanResult, std::string> read_virus_scan_result(std::string_view body);

// "None", or Some(["a", "b"]) with each name quoted and escaped.
std::string found_names_form(const std::optional<std::vector<std::string>>& names);

}  // namespace vantrel::commands::virus_scanner
