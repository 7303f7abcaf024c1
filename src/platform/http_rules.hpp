#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/https.hpp"

// The rules both HTTPS backends share: what a header may hold, where the
// environment names a proxy, and how a redirect continues.
namespace vantrel::platform::http_rules {

// Redirects followed in a row at the most.
inline constexpr int kMaxRedirects = 10;

// A token of the HTTP grammar.
bool is_valid_header_name(std::string_view name);

// Visible bytes, blanks and tabs; no other control character (so no line break
// can end the header early).
bool is_valid_header_value(std::string_view value);

// The proxy the environment names for a URL of `scheme` ("http" or "https"):
// HTTPS_PROXY or HTTP_PROXY by the scheme, then ALL_PROXY; each in upper case
// first, then lower case; empty values do not count.
std::optional<std::string> proxy_from_env(std::string_view scheme);

// NO_PROXY (or no_proxy), when set and not empty.
std::optional<std::string> no_proxy_from_env();

// The client error text of the first header that cannot be sent (a name that
// is no token, a value with a control character), checked before anything is
// sent; nothing when all can.
std::optional<std::string> header_builder_error(const std::vector<HttpHeader>& headers);

bool is_redirect(int status);

// The causes of the two response bounds: "the body is longer than N bytes" and
// "the whole answer did not arrive within 120 s" (whole seconds, else "N ms").
std::string body_too_long_cause(std::size_t max_bytes);
std::string answer_too_slow_cause(std::chrono::milliseconds answer);

// The cause when a body gives fewer bytes than its size.
inline constexpr std::string_view kBodyEndedEarly = "the request body ended before its length";

// 303, and 301 or 302 after a POST, continue as a GET without the body.
bool redirect_drops_body(int status, std::string_view method);

}  // namespace vantrel::platform::http_rules
