#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

// The stored form of a Brotli stream (RFC 7932): the build writes the pages
// (HTML) this way, as uncompressed meta-blocks, so a build without a Brotli
// decoder can still read them and place its page script in them.
namespace vantrel::shell {

// The content of a Brotli stream made only of uncompressed meta-blocks (and
// the empty last one). A compressed or metadata meta-block, padding bits that
// are not zero, or a stream cut short is an error.
std::expected<std::string, std::string> read_stored_brotli(std::span<const std::uint8_t> stream);

}  // namespace vantrel::shell
