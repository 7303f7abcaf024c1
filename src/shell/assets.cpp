#include "shell/assets.hpp"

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

}  // namespace vantrel::shell
