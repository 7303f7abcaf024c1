#include "shell/loopback/page_integrity.hpp"

#include <vector>

#include "support/sha384.hpp"
#include "support/unicode.hpp"

namespace vantrel::shell::loopback {
namespace {

struct Attribute {
    std::string_view name;
    std::string_view value;
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The attributes of a start tag from just after its name; `end` becomes the
// position of its closing ">" (npos when the tag never closes).
std::vector<Attribute> read_attributes(std::string_view html, std::size_t at, std::size_t& end) {
    std::vector<Attribute> out;
    end = std::string_view::npos;
    while (at < html.size()) {
        while (at < html.size() && (is_space(html[at]) || html[at] == '/')) ++at;
        if (at >= html.size()) return out;
        if (html[at] == '>') {
            end = at;
            return out;
        }
        std::size_t name_start = at;
        while (at < html.size() && !is_space(html[at]) && html[at] != '=' && html[at] != '>' &&
               html[at] != '/') {
            ++at;
        }
        Attribute attribute{html.substr(name_start, at - name_start), {}};
        while (at < html.size() && is_space(html[at])) ++at;
        if (at < html.size() && html[at] == '=') {
            ++at;
            while (at < html.size() && is_space(html[at])) ++at;
            if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
                char quote = html[at++];
                std::size_t close = html.find(quote, at);
                if (close == std::string_view::npos) return out;
                attribute.value = html.substr(at, close - at);
                at = close + 1;
            } else {
                std::size_t value_start = at;
                while (at < html.size() && !is_space(html[at]) && html[at] != '>') ++at;
                attribute.value = html.substr(value_start, at - value_start);
            }
        }
        out.push_back(attribute);
    }
    return out;
}

std::optional<std::string_view> attribute(const std::vector<Attribute>& attributes,
                                          std::string_view name) {
    for (const auto& a : attributes) {
        if (support::equals_ignoring_ascii_case(a.name, name)) return a.value;
    }
    return std::nullopt;
}

// True when a rel value lists a keyword that loads a script or a style sheet.
bool loads_code(std::string_view rel) {
    while (!rel.empty()) {
        while (!rel.empty() && is_space(rel.front())) rel.remove_prefix(1);
        std::size_t end = 0;
        while (end < rel.size() && !is_space(rel[end])) ++end;
        std::string_view word = rel.substr(0, end);
        for (std::string_view known : {"stylesheet", "modulepreload", "preload"}) {
            if (support::equals_ignoring_ascii_case(word, known)) return true;
        }
        rel.remove_prefix(end);
    }
    return false;
}

// A path of our own origin: "/x", not "//host/x"; without query or fragment.
std::optional<std::string_view> own_path(std::string_view address) {
    if (!address.starts_with('/') || address.starts_with("//")) return std::nullopt;
    return address.substr(0, address.find_first_of("?#"));
}

// The element name at `at` (just after "<"), when it is `name` followed by the
// end of the name.
bool names_element(std::string_view html, std::size_t at, std::string_view name) {
    if (html.size() - at <= name.size()) return false;
    if (!support::equals_ignoring_ascii_case(html.substr(at, name.size()), name)) return false;
    char next = html[at + name.size()];
    return is_space(next) || next == '>' || next == '/';
}

std::size_t find_ignoring_case(std::string_view html, std::string_view text, std::size_t from) {
    for (std::size_t at = html.find('<', from); at != std::string_view::npos;
         at = html.find('<', at + 1)) {
        if (support::equals_ignoring_ascii_case(html.substr(at, text.size()), text)) return at;
    }
    return std::string_view::npos;
}

}  // namespace

std::string integrity_of(std::string_view bytes) {
    auto digest = support::sha384(bytes);
    return "sha384-" + support::base64(digest.data(), digest.size());
}

std::optional<std::string> integrity_from_hex(std::string_view hex) {
    support::Sha384Digest digest{};
    if (hex.size() != digest.size() * 2) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < digest.size(); ++i) {
        int high = nibble(hex[2 * i]);
        int low = nibble(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return "sha384-" + support::base64(digest.data(), digest.size());
}

std::string with_integrity(std::string_view html, const IntegrityLookup& lookup) {
    std::string out;
    out.reserve(html.size() + 256);
    std::size_t copied = 0;
    for (std::size_t at = html.find('<'); at != std::string_view::npos;
         at = html.find('<', at + 1)) {
        std::string_view name;
        if (names_element(html, at + 1, "script")) {
            name = "script";
        } else if (names_element(html, at + 1, "link")) {
            name = "link";
        } else {
            continue;
        }
        std::size_t name_end = at + 1 + name.size();
        std::size_t end = 0;
        auto attributes = read_attributes(html, name_end, end);
        if (end == std::string_view::npos) break;
        std::optional<std::string_view> address;
        if (name == "script") {
            address = attribute(attributes, "src");
        } else if (loads_code(attribute(attributes, "rel").value_or(""))) {
            address = attribute(attributes, "href");
        }
        std::optional<std::string_view> path = address ? own_path(*address) : std::nullopt;
        std::optional<std::string> integrity =
            path && !attribute(attributes, "integrity") ? lookup(*path) : std::nullopt;
        if (integrity) {
            out.append(html.substr(copied, name_end - copied));
            out.append(" integrity=\"").append(*integrity).append("\"");
            copied = name_end;
        }
        at = end;
        if (name == "script") {
            // Its text is no markup: go on after its end tag.
            at = find_ignoring_case(html, "</script", end);
            if (at == std::string_view::npos) break;
        }
    }
    out.append(html.substr(copied));
    return out;
}

}  // namespace vantrel::shell::loopback
