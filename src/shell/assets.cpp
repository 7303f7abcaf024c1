/*
 * Turns addresses of the application's own origin into asset keys and content types.
 * asset_request_path strips the origin, query and fragment and percent-decodes the rest;
 * resolve_asset_key maps that path to a key the asset map holds, trying fallbacks; mime_type_for
 * picks a type from the last name's extension through a fixed table.
 */
#include "shell/assets.hpp"

#include <array>
#include <memory>

#include "shell/app_config.hpp"
#include "shell/log_text.hpp"
#include "platform/console.hpp"
#include "support/unicode.hpp"

namespace vantrel::shell {
namespace {

struct MimeEntry {
    std::string_view extension;
    std::string_view type;
};

// Extensions are lower case, since mime_type_for lowers the extension before this linear search;
// the first match wins.
constexpr std::array<MimeEntry, 20> mime_table{{
    {"html", "text/html"},        {"htm", "text/html"},        {"js", "text/javascript"},
    {"mjs", "text/javascript"},   {"css", "text/css"},         {"png", "image/png"},
    {"svg", "image/svg+xml"},     {"ico", "image/x-icon"},     {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},       {"gif", "image/gif"},        {"webp", "image/webp"},
    {"json", "application/json"}, {"map", "application/json"}, {"wasm", "application/wasm"},
    {"woff", "font/woff"},        {"woff2", "font/woff2"},     {"ttf", "font/ttf"},
    {"otf", "font/otf"},          {"txt", "text/plain"},
}};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XY escapes; a broken escape, and %00, stay as they are.
std::string percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the "%": in "ab%4" the "%" is copied as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0 && (high | low) != 0) {
                // For "%2F", high is 2 and low is 15, giving 47, which is "/".
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

std::optional<std::string> asset_request_path(std::string_view url) {
    if (!is_own_page(url)) return std::nullopt;
    std::string_view rest = url.substr(asset_origin.size());
    // The query and fragment are cut before decoding, so an escaped "%3F" stays part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    // A bare origin, or one followed only by "?" or "#", asks for the root.
    if (rest.empty()) return std::string("/");
    return percent_decoded(rest);
}

std::string_view mime_type_for(std::string_view path) {
    // Only the last name counts: in "/a.b/c" the dot sits in a folder, "c" has none, and the type
    // is "application/octet-stream".
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string extension = support::ascii_lower(name.substr(dot + 1));
    for (const auto& entry : mime_table) {
        if (entry.extension == extension) return entry.type;
    }
    return "application/octet-stream";
}

std::optional<std::string> resolve_asset_key(const AssetMap& assets, std::string_view path) {
    std::string key = path.empty() || path == "/" ? std::string("/index.html") : std::string(path);
    if (assets.contains(key)) return key;

    // The note is printed once for each missing key, before any of the candidates is tried.
    const std::string candidates[] = {key + ".html", key + "/index.html", "/index.html"};
    platform::print_err("asset " + quoted_for_log(key) + " not found; falling back to " +
                       quoted_for_log(candidates[0]));
    for (const auto& candidate : candidates) {
        if (assets.contains(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace vantrel::shell
