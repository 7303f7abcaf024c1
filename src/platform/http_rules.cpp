/*
 * Header checks, proxy lookup in the environment, redirect rules and the texts of the response
 * bounds. Every proxy variable is read through read_env, with the upper-case name first.
 */
#include "platform/http_rules.hpp"

#include <algorithm>

#include "platform/env.hpp"

namespace vantrel::platform::http_rules {
namespace {

// A variable counts only when it is set to non-empty Unicode text; an unset, non-Unicode or empty
// value gives nothing, so lookup falls through to the next name.
std::optional<std::string> env_text(const char* name) {
    auto value = read_env(name);
    if (value.state != EnvState::text || value.text.empty()) return std::nullopt;
    return value.text;
}

// The upper-case name wins over the lower-case one.
std::optional<std::string> env_either_case(const char* upper, const char* lower) {
    if (auto value = env_text(upper)) return value;
    return env_text(lower);
}

bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    // OR-ing with 0x20 folds ASCII upper-case letters to lower case, so one range test covers both
    // cases; bytes from 0x80 up never match.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

}  // namespace

bool is_valid_header_name(std::string_view name) {
    return !name.empty() && std::ranges::all_of(name, [](char c) { return is_token_char(c); });
}

bool is_valid_header_value(std::string_view value) {
    return std::ranges::none_of(value, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab is the only control byte allowed; DEL and every other byte below 0x20, CR and LF
        // included, are refused, while bytes from 0x80 up pass.
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

std::optional<std::string> proxy_from_env(std::string_view scheme) {
    // Any scheme other than exactly "https" reads the HTTP variables.
    auto proxy = scheme == "https" ? env_either_case("HTTPS_PROXY", "https_proxy")
                                   : env_either_case("HTTP_PROXY", "http_proxy");
    // ALL_PROXY is read only when the scheme's own variable is unset or empty in both cases.
    if (!proxy) proxy = env_either_case("ALL_PROXY", "all_proxy");
    return proxy;
}

std::optional<std::string> no_proxy_from_env() {
    return env_either_case("NO_PROXY", "no_proxy");
}

std::optional<std::string> header_builder_error(const std::vector<HttpHeader>& headers) {
    // Stops at the first bad header, with its name checked before its value.
    for (const auto& header : headers) {
        if (!is_valid_header_name(header.name)) {
            return http_error_text("builder error", "", "invalid HTTP header name");
        }
        if (!is_valid_header_value(header.value)) {
            return http_error_text("builder error", "", "failed to parse header value");
        }
    }
    return std::nullopt;
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string body_too_long_cause(std::size_t max_bytes) {
    return "the body is longer than " + std::to_string(max_bytes) + " bytes";
}

std::string answer_too_slow_cause(std::chrono::milliseconds answer) {
    const auto ms = answer.count();
    // Whole seconds print as seconds: 120000 ms gives "120 s", while 1500 ms gives "1500 ms".
    const std::string span =
        ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return "the whole answer did not arrive within " + span;
}

bool redirect_drops_body(int status, std::string_view method) {
    // A 303 drops the body for any method; 301 and 302 drop it only after exactly "POST"; 307 and
    // 308 keep it.
    return status == 303 || ((status == 301 || status == 302) && method == "POST");
}

}  // namespace vantrel::platform::http_rules
