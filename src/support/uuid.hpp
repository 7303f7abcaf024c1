#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace vantrel::support {

// The text of a version-4 (random) UUID made from 16 random bytes: the version
// and variant bits are set over them, then the bytes are written as 36
// lower-case characters, 8-4-4-4-12 hexadecimal digits with hyphens.
std::string uuid_v4_text(std::array<std::byte, 16> random);

}  // namespace vantrel::support
