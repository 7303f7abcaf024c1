#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantrel::shell {

// The built interface, compiled into the program: each value is a Brotli
// stream, keyed by its path below the origin ("/index.html", "/assets/...").
using AssetMap = std::map<std::string_view, std::span<const std::uint8_t>>;

// The program's own assets (generated at build time from the interface's dist/).
const AssetMap& embedded_assets();

// The SHA-384 digest of each asset as built (before compression), as 96
// lower-case hexadecimal digits, keyed as the assets are.
using AssetDigests = std::map<std::string_view, std::string_view>;
const AssetDigests& embedded_asset_digests();

// MIME type by the path's extension (case-insensitive); "application/octet-stream"
// when the extension is unknown.
std::string_view mime_type_for(std::string_view path);

// The key an asset request resolves to: the path itself when it is a key ("/"
// is "/index.html"); otherwise, in order, path + ".html", path + "/index.html",
// "/index.html". Taking a fallback is noted with one line on standard error.
// Nothing when not even "/index.html" is present.
std::optional<std::string> resolve_asset_key(const AssetMap& assets, std::string_view path);

// The asset path an address asks for, percent-escapes decoded, query and
// fragment left out; nothing when the address is not of the application's own
// origin (another host of the scheme gets nothing).
std::optional<std::string> asset_request_path(std::string_view url);

}  // namespace vantrel::shell
