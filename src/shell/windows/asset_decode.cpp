// Serving the embedded assets on Windows, where the build has no Brotli
// decoder: the page is read from the stored form the build gives it, so the
// shell can place its page script in it; every other asset goes to the browser
// as its Brotli stream.
#include "shell/asset_decode.hpp"

#include "shell/stored_brotli.hpp"

namespace vantrel::shell {

std::expected<ServedAsset, std::string> serve_asset(const AssetMap& assets, std::string_view path) {
    auto key = resolve_asset_key(assets, path);
    if (!key) return std::unexpected("asset `" + std::string(path) + "` not found");
    std::span<const std::uint8_t> stream = assets.at(*key);
    std::string_view mime = mime_type_for(*key);
    if (mime == "text/html") {
        auto page = read_stored_brotli(stream);
        if (!page) return std::unexpected("asset `" + *key + "`: " + page.error());
        return ServedAsset{std::move(*key), mime, std::move(*page), false};
    }
    std::string body(reinterpret_cast<const char*>(stream.data()), stream.size());
    return ServedAsset{std::move(*key), mime, std::move(body), true};
}

}  // namespace vantrel::shell
