#include "shell/loopback/guard.hpp"

#include "shell/invoke_key.hpp"
#include "support/unicode.hpp"

namespace vantrel::shell::loopback {
namespace {

// Only spaces and tabs count as blanks, the two characters HTTP allows as optional whitespace
// around field values and parameters.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Splits `text` at `separator` and gives the values of the `name=value` parts.
std::vector<std::string_view> pair_values(std::string_view text, char separator,
                                          std::string_view name) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        // A part without '=' is skipped, and the trimmed name must match exactly, letter case
        // included. Values are views into `text` and are not percent-decoded. Example: "a=1& key =
        // x &key=y" with name "key" gives "x" and "y".
        std::size_t end = text.find(separator);
        std::string_view part = trim_blanks(text.substr(0, end));
        std::size_t eq = part.find('=');
        if (eq != std::string_view::npos && trim_blanks(part.substr(0, eq)) == name) {
            out.push_back(trim_blanks(part.substr(eq + 1)));
        }
        // The last part has no separator after it, and a trailing separator leaves `text` empty,
        // which ends the loop.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

// Only the media type before any ';' parameter is compared, ignoring letter case:
// "Application/JSON; charset=utf-8" passes, while "application/json-patch" does not.
bool is_json_media_type(std::string_view content_type) {
    return support::equals_ignoring_ascii_case(
        trim_blanks(content_type.substr(0, content_type.find(';'))), "application/json");
}

// A quality of zero ("q=0", "q=0.000"): the coding is refused.
bool is_zero_quality(std::string_view parameter) {
    parameter = trim_blanks(parameter);
    if (parameter.empty() || (parameter[0] != 'q' && parameter[0] != 'Q')) return false;
    std::string_view value = trim_blanks(parameter.substr(1));
    if (value.empty() || value.front() != '=') return false;
    value = trim_blanks(value.substr(1));
    if (value.empty() || value.front() != '0') return false;
    // After the '0', only '.' and '0' may follow, so "q = 0.000" is zero while "q=0.5" and "q=1"
    // are not, because a digit other than 0 appears.
    return value.substr(1).find_first_not_of(".0") == std::string_view::npos;
}

}  // namespace

std::vector<std::string_view> query_values(std::string_view query, std::string_view name) {
    return pair_values(query, '&', name);
}

bool accepts_brotli(std::string_view accept_encoding) {
    // Items are split at commas and their codings at ';'. The first item whose coding is "br"
    // decides the result: a zero quality among its parameters refuses it, and otherwise it is
    // admitted. Example: "gzip, br;q=0" gives false, while "br ; q=0.8, gzip" gives true.
    while (!accept_encoding.empty()) {
        std::size_t comma = accept_encoding.find(',');
        std::string_view item = accept_encoding.substr(0, comma);
        // When no comma is left, the rest is taken as the last item and the text becomes empty.
        accept_encoding.remove_prefix(comma == std::string_view::npos ? accept_encoding.size()
                                                                      : comma + 1);
        std::size_t semicolon = item.find(';');
        if (!support::equals_ignoring_ascii_case(trim_blanks(item.substr(0, semicolon)), "br"))
            continue;
        while (semicolon != std::string_view::npos) {
            item.remove_prefix(semicolon + 1);
            semicolon = item.find(';');
            if (is_zero_quality(item.substr(0, semicolon))) return false;
        }
        return true;
    }
    return false;
}

// origin_ is built from host_, which works only because host_ is declared before origin_ in the
// class. Swapping those two members would read an empty host.
RequestGuard::RequestGuard(std::string start_key, std::string credential, std::uint16_t port)
    : start_key_(std::move(start_key)),
      credential_(std::move(credential)),
      host_("127.0.0.1:" + std::to_string(port)),
      origin_("http://" + host_) {}

std::string RequestGuard::start_address() const {
    return origin_ + std::string(start_path) + "?" + std::string(start_key_field) + "=" +
           start_key_;
}

std::expected<Admitted, std::string> RequestGuard::check(const RequestHead& head) {
    // DNS rebinding: a page of another site that reached our port through a
    // name of its own sends that name as its Host.
    if (head.hosts.size() != 1 || head.hosts[0] != host_) {
        return std::unexpected("the Host field does not name this server");
    }
    // Several Origin fields are refused rather than one of them being picked. A missing Origin
    // passes here, and only the POST routes demand it further on.
    if (head.origins.size() > 1) return std::unexpected("the request has several Origin fields");
    bool has_origin = head.origins.size() == 1;
    if (has_origin && head.origins[0] != origin_) {
        return std::unexpected("the request comes from another origin");
    }
    // A target in absolute form, or the "*" of an OPTIONS request, is refused.
    if (!head.target.starts_with('/')) {
        return std::unexpected("the request target is not a path");
    }

    // The query is split off before routing, and the path is never decoded, so an escaped spelling
    // of a shell path falls through to the asset route.
    Admitted admitted{Route::asset, std::string(head.target), {}};
    if (std::size_t q = admitted.path.find('?'); q != std::string::npos) {
        admitted.query = admitted.path.substr(q + 1);
        admitted.path.resize(q);
    }
    const std::string_view path = admitted.path;
    const std::string_view method = head.method;

    if (path == start_path) {
        if (method != "GET") return std::unexpected("the start address takes only GET");
        auto keys = query_values(admitted.query, start_key_field);
        // Exactly one key field is required, so a repeated key is refused even when one of its
        // copies is right.
        if (keys.size() != 1 || !same_key(keys[0], start_key_)) {
            return std::unexpected("the start address carries a wrong key");
        }
        if (start_used_) return std::unexpected("the start address has been used already");
        if (head.fetch_modes.size() != 1 || head.fetch_modes[0] != "navigate" ||
            head.fetch_dests.size() != 1 || head.fetch_dests[0] != "document") {
            return std::unexpected("the start address is not opened as a top-level navigation");
        }
        // start_used_ is set only after every test has passed, so a request that fails the key or
        // fetch-metadata test leaves the start address usable.
        start_used_ = true;
        admitted.route = Route::start;
        return admitted;
    }

    if (path == channel_path || path == stream_path || path == invoke_path) {
        // The credential is checked before the method, so a request without it receives that
        // refusal whatever its method is.
        if (head.credentials.size() != 1 || !same_key(head.credentials[0], credential_)) {
            return std::unexpected("the request carries no valid credential");
        }
        // proven is set as soon as the credential matches, although the method, Origin or media
        // type tests below can still refuse the request.
        admitted.proven = true;
        if (path == channel_path) {
            if (method != "GET") return std::unexpected("this path takes only GET");
            admitted.route = Route::channel;
            return admitted;
        }
        if (method != "POST") return std::unexpected("this path takes only POST");
        if (!has_origin) return std::unexpected("a call must name its origin");
        if (!is_json_media_type(head.content_type)) {
            return std::unexpected("a call must be sent as application/json");
        }
        admitted.route = path == stream_path ? Route::stream : Route::invoke;
        return admitted;
    }
    // Every other path, the bridge included, is served without a credential, and OPTIONS along
    // with every method other than GET and HEAD ends here.
    if (method != "GET" && method != "HEAD") {
        return std::unexpected("assets take only GET and HEAD");
    }
    admitted.route = path == bridge_path ? Route::bridge : Route::asset;
    return admitted;
}

}  // namespace vantrel::shell::loopback
