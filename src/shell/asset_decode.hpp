#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "shell/assets.hpp"

// The embedded assets as a window receives them. The POSIX build decodes every
// asset; the Windows build has no Brotli decoder: it reads the pages from their
// stored form and hands every other asset on as its Brotli stream, which the
// browser showing the page decodes itself ("Content-Encoding: br").
namespace vantrel::shell {

// Decompresses one Brotli stream (POSIX build only).
std::expected<std::string, std::string> brotli_decompress(std::span<const std::uint8_t> data);

struct ServedAsset {
    std::string key;
    std::string_view mime_type;
    std::string body;
    // True when `body` is still the asset's Brotli stream.
    bool brotli_encoded = false;
};

// Resolves the asset for a request path and decodes it as far as this build
// does: pages (text/html) always come out decoded.
std::expected<ServedAsset, std::string> serve_asset(const AssetMap& assets, std::string_view path);

}  // namespace vantrel::shell
