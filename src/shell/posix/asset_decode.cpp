// Decoding the embedded assets (POSIX side: the window hands the page decoded
// bodies). The Windows build has no Brotli library; its page is served by a
// browser, which decodes a Brotli body sent as "Content-Encoding: br" itself.
#include "shell/asset_decode.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>

namespace vantrel::shell {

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

std::expected<ServedAsset, std::string> serve_asset(const AssetMap& assets, std::string_view path) {
    auto key = resolve_asset_key(assets, path);
    if (!key) return std::unexpected("asset `" + std::string(path) + "` not found");
    auto body = brotli_decompress(assets.at(*key));
    if (!body) return std::unexpected("asset `" + *key + "`: " + body.error());
    std::string_view mime = mime_type_for(*key);
    return ServedAsset{std::move(*key), mime, std::move(*body)};
}

}  // namespace vantrel::shell
