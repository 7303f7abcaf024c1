#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel::support {

using Sha384Digest = std::array<std::uint8_t, 48>;

// The SHA-384 digest (FIPS 180-4) of `data`. A small portable implementation:
// the loopback shell digests the scripts it makes at run time, on every build,
// for the integrity attributes of its page.
Sha384Digest sha384(std::string_view data);

// Standard Base64 (RFC 4648, with padding).
std::string base64(const std::uint8_t* data, std::size_t size);

}  // namespace vantrel::support
