#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "shell/assets.hpp"

// Decoded assets for a window that takes plain bodies (the POSIX build only).
namespace vantrel::shell {

// Decompresses one Brotli stream.
std::expected<std::string, std::string> brotli_decompress(std::span<const std::uint8_t> data);

struct ServedAsset {
    std::string key;
    std::string_view mime_type;
    std::string body;
};

// Resolves and decompresses the asset for a request path.
std::expected<ServedAsset, std::string> serve_asset(const AssetMap& assets, std::string_view path);

}  // namespace vantrel::shell
