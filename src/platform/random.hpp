#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace vantrel::platform {

// Fills `out` with bytes from the system's cryptographic random source
// (getrandom on Linux; ProcessPrng, else BCryptGenRandom, on Windows). The
// error is the system error text.
std::expected<void, std::string> random_bytes(std::span<std::byte> out);

}  // namespace vantrel::platform
