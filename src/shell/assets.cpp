#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>

#include "support/console.hpp"

namespace vantrel::shell {
namespace {

struct MimeEntry {
    std::string_view extension;
    std::string_view type;
};

constexpr std::array<MimeEntry, 20> mime_table{{
    {"html", "text/html"},        {"htm", "text/html"},        {"js", "text/javascript"},
    {"mjs", "text/javascript"},   {"css", "text/css"},         {"png", "image/png"},
    {"svg", "image/svg+xml"},     {"ico", "image/x-icon"},     {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},       {"gif", "image/gif"},        {"webp", "image/webp"},
    {"json", "application/json"}, {"map", "application/json"}, {"wasm", "application/wasm"},
    {"woff", "font/woff"},        {"woff2", "font/woff2"},     {"ttf", "font/ttf"},
    {"otf", "font/otf"},          {"txt", "text/plain"},
}};

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::expected<std::string, std::string> brotli_decompress(std::span<const std::uint8_t> data) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::unexpected("cannot create a Brotli decoder");

    std::string out;
    std::array<std::uint8_t, 64 * 1024> chunk{};
    std::size_t available_in = data.size();
    const std::uint8_t* next_in = data.data();
    for (;;) {
        std::size_t available_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        BrotliDecoderResult result = BrotliDecoderDecompressStream(
            state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                return std::unexpected("truncated Brotli stream");
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::unexpected(
                    std::string("invalid Brotli stream: ") +
                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
        }
    }
}

std::string_view mime_type_for(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string extension = lower_ascii(name.substr(dot + 1));
    for (const auto& entry : mime_table) {
        if (entry.extension == extension) return entry.type;
    }
    return "application/octet-stream";
}

std::optional<std::string> resolve_asset_key(const AssetMap& assets, std::string_view path) {
    std::string key = path.empty() || path == "/" ? std::string("/index.html") : std::string(path);
    if (assets.contains(key)) return key;

    const std::string candidates[] = {key + ".html", key + "/index.html", "/index.html"};
    support::print_err("asset `" + key + "` not found; falling back to `" + candidates[0] + "`");
    for (const auto& candidate : candidates) {
        if (assets.contains(candidate)) return candidate;
    }
    return std::nullopt;
}

std::expected<ServedAsset, std::string> serve_asset(const AssetMap& assets, std::string_view path) {
    auto key = resolve_asset_key(assets, path);
    if (!key) return std::unexpected("asset `" + std::string(path) + "` not found");
    auto body = brotli_decompress(assets.at(*key));
    if (!body) return std::unexpected("asset `" + *key + "`: " + body.error());
    std::string_view mime = mime_type_for(*key);
    return ServedAsset{std::move(*key), mime, std::move(*body)};
}

}  // namespace vantrel::shell
