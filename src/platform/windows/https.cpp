/*
 * Performs HTTP and HTTPS exchanges through WinHTTP, following redirects itself and choosing a
 * proxy for each hop. HttpsClient::create opens a session that only looks proxies up and reads the
 * user's proxy settings once; send then, for each hop, parses the URL, chooses a proxy
 * (environment first, then the user's settings), opens its own session, connection and request,
 * sends the filtered headers and the body in chunks, and waits for the answer's head. A redirect
 * with a Location starts the next hop, up to kMaxRedirects; any other answer has its body read
 * under a size cap and a deadline. InternetHandle owns every WinHTTP handle, so each early return
 * closes what was opened.
 */
#include "platform/https.hpp"

// windows.h first: the headers after it need its types.
// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <cwchar>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/http_rules.hpp"
#include "platform/sys_error.hpp"
#include "platform/windows/wide.hpp"
#include "support/unicode.hpp"

namespace vantrel::platform {
namespace {

using support::equals_ignoring_ascii_case;

using http_rules::kMaxRedirects;
// Size of the one buffer used both for sending the request body and for reading the response, so
// no single read or write exceeds 64 KiB.
constexpr DWORD kChunkBytes = 64 * 1024;

// Owns one WinHTTP handle and closes it on destruction or move assignment; WinHTTP signals failure
// with null, so null is the only "no handle" value here, and a moved-from handle is left null so
// only one owner closes it.
class InternetHandle {
  public:
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET value) : value_(value) {}
    InternetHandle(InternetHandle&& other) noexcept
        : value_(std::exchange(other.value_, nullptr)) {}
    InternetHandle& operator=(InternetHandle&& other) noexcept {
        if (value_ != nullptr) ::WinHttpCloseHandle(value_);
        value_ = std::exchange(other.value_, nullptr);
        return *this;
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() {
        if (value_ != nullptr) ::WinHttpCloseHandle(value_);
    }
    HINTERNET get() const { return value_; }

  private:
    HINTERNET value_ = nullptr;
};

// Wine reports the socket's own time-out (WSAETIMEDOUT) where Windows has its own code.
bool is_time_out(DWORD code) { return code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT; }

// The text of a WinHTTP error: its own messages live in winhttp.dll.
std::string winhttp_error_text(DWORD code) {
    // Time-outs are matched before the range check because WSAETIMEDOUT lies outside the WinHTTP
    // range and would otherwise be worded as a plain system error.
    if (is_time_out(code)) return "operation timed out";
    if (code < WINHTTP_ERROR_BASE || code > WINHTTP_ERROR_LAST) {
        return system_error_text(static_cast<int>(code));
    }
    wchar_t* buffer = nullptr;
    // The system allocates the message buffer (hence the pointer-to-pointer cast), and it is freed
    // with LocalFree whether or not any text came back.
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                             FORMAT_MESSAGE_IGNORE_INSERTS,
                         ::GetModuleHandleW(L"winhttp.dll"), code, 0,
                         reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message;
    if (length > 0 && buffer != nullptr) message.assign(buffer, length);
    if (buffer != nullptr) ::LocalFree(buffer);
    // Trailing spaces and the line break that formatted messages end with are trimmed, so the "
    // (os error N)" suffix follows the text directly.
    while (!message.empty() &&
           std::wstring_view(L" \t\r\n").find(message.back()) != std::wstring_view::npos) {
        message.pop_back();
    }
    // With no text found, code N reads "WinHTTP error N (os error N)".
    const std::string text =
        message.empty() ? "WinHTTP error " + std::to_string(code) : windows::from_wide(message);
    return text + " (os error " + std::to_string(code) + ")";
}

int milliseconds(std::chrono::milliseconds value) {
    // Clamped to 1..0x7fffffff so it fits an int and never reaches zero, which WinHTTP would take
    // as no limit: 5 s gives 5000, a zero or negative duration gives 1.
    return static_cast<int>(std::clamp<long long>(value.count(), 1, 0x7fffffff));
}

// The parts WinHTTP needs to connect and open a request, plus the lower-case host used for origin
// checks and NO_PROXY matching.
struct Url {
    std::string scheme;  // "http" or "https"
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path_and_query;
    std::string host_text;  // lower case, for the origin and NO_PROXY

    // The path is ignored; send uses this to withhold origin-only headers once a redirect leaves
    // the first URL's origin.
    bool same_origin(const Url& other) const {
        return scheme == other.scheme && host_text == other.host_text && port == other.port;
    }
};

// An absolute http or https URL, or the builder's cause.
std::expected<Url, std::string> parse_url(const std::string& text) {
    // The scheme is checked before cracking: only ASCII letters before the first colon, and (c |
    // 0x20) folds capitals, so "HTTPS:" is accepted and lowered to "https", while
    // "localhost:8080/" yields the scheme "localhost" and is refused below.
    const auto colon = text.find(':');
    const bool has_scheme =
        colon != std::string::npos && colon > 0 &&
        std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon),
                    [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; });
    if (!has_scheme) return std::unexpected(std::string("invalid URL: no scheme"));
    Url url;
    url.scheme = support::ascii_lower(std::string_view(text).substr(0, colon));
    if (url.scheme != "http" && url.scheme != "https") {
        return std::unexpected("URL scheme is not allowed: " + url.scheme);
    }
    const std::wstring wide = windows::to_wide(text);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer makes WinHttpCrackUrl point into `wide` instead of
    // copying, so the parts are copied out before `wide` goes away.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) ||
        parts.dwHostNameLength == 0) {
        return std::unexpected("invalid URL: " + winhttp_error_text(::GetLastError()));
    }
    url.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    url.port = parts.nPort;
    url.path_and_query.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The extra info (the query part) is appended so the request line carries it after the path.
    if (parts.lpszExtraInfo != nullptr) {
        url.path_and_query.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    }
    if (url.path_and_query.empty()) url.path_and_query = L"/";
    url.host_text = support::ascii_lower(windows::from_wide(url.host));
    return url;
}

// A Location value made absolute against the URL it came from.
std::string resolve_location(const std::string& base, const Url& from,
                             const std::string& location) {
    const auto colon = location.find(':');
    const auto slash = location.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash))
        return location;
    if (location.starts_with("//")) return from.scheme + ":" + location;
    const auto authority_end = base.find('/', base.find("//") + 2);
    const std::string origin = base.substr(0, authority_end);
    if (location.starts_with("/")) return origin + location;
    std::string path = authority_end == std::string::npos ? "/" : base.substr(authority_end);
    if (location.starts_with("?")) return origin + path.substr(0, path.find('?')) + location;
    path = path.substr(0, path.find('?'));
    return origin + path.substr(0, path.rfind('/') + 1) + location;
}

// True when NO_PROXY names the host: "*", the host itself, or a domain it lies
// in (with or without a leading "."), ports ignored.
bool bypasses_proxy(std::string_view no_proxy, std::string_view host) {
    // Entries are comma-separated and trimmed of spaces; an entry that ends up empty, as in
    // "a,,b", is skipped.
    while (!no_proxy.empty()) {
        const auto comma = no_proxy.find(',');
        std::string_view entry = no_proxy.substr(0, comma);
        no_proxy =
            comma == std::string_view::npos ? std::string_view() : no_proxy.substr(comma + 1);
        while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
        if (entry == "*") return true;
        // "example.com" and ".example.com" both match "api.example.com" (a dot precedes the match)
        // but neither matches "badexample.com".
        if (entry.starts_with(".")) entry.remove_prefix(1);
        // A trailing ":port" is cut, so "example.com:8080" matches "example.com"; an entry holding
        // ']' keeps its colons.
        if (const auto port = entry.rfind(':');
            port != std::string_view::npos && entry.find(']') == std::string_view::npos) {
            entry = entry.substr(0, port);
        }
        if (entry.empty()) continue;
        const std::string name = support::ascii_lower(entry);
        if (host == name || (host.size() > name.size() && host.ends_with(name) &&
                             host[host.size() - name.size() - 1] == '.')) {
            return true;
        }
    }
    return false;
}

// "http://proxy:8080/" as WinHTTP names a proxy: "proxy:8080".
std::wstring winhttp_proxy_name(std::string proxy) {
    if (const auto scheme = proxy.find("://"); scheme != std::string::npos) {
        proxy = proxy.substr(scheme + 3);
    }
    while (!proxy.empty() && proxy.back() == '/') proxy.pop_back();
    return windows::to_wide(proxy);
}

// The user's Internet settings held in owned strings; empty strings mean the setting is absent.
struct UserProxySettings {
    bool auto_detect = false;
    std::wstring auto_config_url;
    std::wstring proxy;
    std::wstring bypass;
};

// The current user's Internet settings, read once per client.
UserProxySettings read_user_proxy_settings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    UserProxySettings settings;
    // When the settings cannot be read, every field keeps its default, and requests go straight to
    // the host unless the environment names a proxy.
    if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return settings;
    settings.auto_detect = config.fAutoDetect != FALSE;
    // Each string WinHTTP returned is copied and then released with GlobalFree, as this call's
    // results must be.
    for (auto [from, to] : {std::pair{config.lpszAutoConfigUrl, &settings.auto_config_url},
                            std::pair{config.lpszProxy, &settings.proxy},
                            std::pair{config.lpszProxyBypass, &settings.bypass}}) {
        if (from != nullptr) {
            *to = from;
            ::GlobalFree(from);
        }
    }
    return settings;
}

struct ProxyChoice {
    std::wstring proxy;   // empty: straight to the host
    std::wstring bypass;  // hosts the named proxy is not used for
};

// The proxy of one request: the environment's, when it names one (and NO_PROXY
// does not exempt the host), else the user's Internet settings (automatic
// detection or a configuration script first, then the named proxy with its
// bypass list), else none.
ProxyChoice choose_proxy(HINTERNET lookup_session, const Url& url, const std::wstring& wide_url,
                         const UserProxySettings& user) {
    // An environment proxy for the URL's scheme wins; NO_PROXY is only consulted then, and a
    // matching host goes direct without looking at the user's settings.
    if (const auto env_proxy = http_rules::proxy_from_env(url.scheme)) {
        const auto no_proxy = http_rules::no_proxy_from_env();
        if (no_proxy && bypasses_proxy(*no_proxy, url.host_text)) return {};
        return {winhttp_proxy_name(*env_proxy), {}};
    }
    if (user.auto_detect || !user.auto_config_url.empty()) {
        WINHTTP_AUTOPROXY_OPTIONS options{};
        // A configuration script URL takes precedence over automatic detection when both are set.
        if (!user.auto_config_url.empty()) {
            options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
            options.lpszAutoConfigUrl = user.auto_config_url.c_str();
        } else {
            options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
            options.dwAutoDetectFlags =
                WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        }
        // Lets the script download answer an authentication challenge with the user's logon.
        options.fAutoLogonIfChallenged = TRUE;
        WINHTTP_PROXY_INFO found{};
        // The lookup runs on the client's no-proxy session; if it fails, the user's named proxy
        // below is used instead.
        if (::WinHttpGetProxyForUrl(lookup_session, wide_url.c_str(), &options, &found)) {
            ProxyChoice choice;
            // A successful lookup that reports direct access leaves the choice empty, so the
            // request goes straight to the host.
            if (found.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY &&
                found.lpszProxy != nullptr) {
                choice.proxy = found.lpszProxy;
                if (found.lpszProxyBypass != nullptr) choice.bypass = found.lpszProxyBypass;
            }
            // Both strings are freed whatever the access type, since WinHTTP may fill them either
            // way.
            if (found.lpszProxy != nullptr) ::GlobalFree(found.lpszProxy);
            if (found.lpszProxyBypass != nullptr) ::GlobalFree(found.lpszProxyBypass);
            return choice;
        }
    }
    // The bypass list is kept only with a named proxy.
    return {user.proxy, user.proxy.empty() ? std::wstring() : user.bypass};
}

// A session that goes through the chosen proxy, with the client's time-outs:
// name lookup and connecting within the connect time-out, each send or
// receive within the stall time-out.
InternetHandle open_session(const ProxyChoice& choice, const HttpTimeouts& timeouts) {
    InternetHandle session(
        choice.proxy.empty()
            ? ::WinHttpOpen(L"vantrel/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0)
            : ::WinHttpOpen(L"vantrel/1.0", WINHTTP_ACCESS_TYPE_NAMED_PROXY, choice.proxy.c_str(),
                            choice.bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : choice.bypass.c_str(),
                            0));
    // WinHttpSetTimeouts takes resolve, connect, send and receive in that order: the first two get
    // the connect time-out, the last two the stall time-out.
    const int connect = milliseconds(timeouts.connect);
    const int stall = milliseconds(timeouts.stall);
    if (session.get() != nullptr &&
        !::WinHttpSetTimeouts(session.get(), connect, connect, stall, stall)) {
        // On failure the opened session is closed by its destructor and a null handle returned,
        // which callers treat as set-up failure.
        return InternetHandle();
    }
    return session;
}

// Header bytes as WinHTTP takes them: each byte one character, so the value
// goes out byte for byte.
std::wstring latin1(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    // Going through unsigned char keeps a byte such as 0xE9 as U+00E9 rather than a sign-extended
    // negative value.
    for (char c : bytes) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

// A header's text, or nullopt when absent: the first call with no buffer learns the size in bytes,
// and any error other than ERROR_INSUFFICIENT_BUFFER, such as a missing header, ends here.
std::optional<std::wstring> query_header(HINTERNET request, DWORD which) {
    DWORD size = 0;
    ::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                          &size, WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    // One extra character leaves room for the terminator the second call writes.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (!::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                               WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    // The second call reports bytes written without the terminator, so 10 bytes become 5
    // characters.
    value.resize(size / sizeof(wchar_t));
    return value;
}

using Clock = std::chrono::steady_clock;

// Sends the body in chunks read from its source, so it is never held whole.
std::expected<void, std::string> write_body(HINTERNET request, const HttpBody& body) {
    // Bytes are read at the running offset, up to one chunk each: a 150 KiB body goes out as 64,
    // 64 and 22 KiB.
    std::vector<char> chunk(kChunkBytes);
    for (std::uint64_t offset = 0; offset < body.size();) {
        const auto left = body.size() - offset;
        const auto got = body.read_at(
            offset, std::span<char>(chunk.data(), std::min<std::uint64_t>(left, chunk.size())));
        if (!got) return std::unexpected(got.error());
        // A source that yields nothing before its announced size is reached would otherwise loop
        // forever or send a short body.
        if (*got == 0) return std::unexpected(std::string(http_rules::kBodyEndedEarly));
        // WinHttpWriteData may accept fewer bytes than offered, so the rest of the chunk is
        // written until done.
        for (std::size_t done = 0; done < *got;) {
            DWORD written = 0;
            if (!::WinHttpWriteData(request, chunk.data() + done, static_cast<DWORD>(*got - done),
                                    &written)) {
                return std::unexpected(winhttp_error_text(::GetLastError()));
            }
            done += written;
        }
        offset += *got;
    }
    return {};
}

// Reads the whole response body: at most `max_bytes`, and all of it before
// `deadline`. Each wait for data ends at the stall time-out or at the deadline,
// whichever comes first (WinHTTP has no bound on a whole exchange), and only
// as much as has arrived is read, so no read waits past the deadline.
std::expected<std::string, std::string> read_response_body(HINTERNET request, std::size_t max_bytes,
                                                           Clock::time_point deadline,
                                                           std::chrono::milliseconds stall,
                                                           std::chrono::milliseconds answer) {
    std::string body;
    std::vector<char> chunk(kChunkBytes);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds(0)) {
            return std::unexpected(http_rules::answer_too_slow_cause(answer));
        }
        // When the deadline is nearer than the stall time-out, the wait is cut to it, and a
        // time-out then means the answer was too slow rather than the peer stalling: stall 30 s
        // with 5 s left waits 5 s.
        const bool wait_is_answer = left < stall;
        DWORD wait = static_cast<DWORD>(milliseconds(std::min(stall, left)));
        ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
        DWORD available = 0;
        if (!::WinHttpQueryDataAvailable(request, &available)) {
            const DWORD error = ::GetLastError();
            if (wait_is_answer && is_time_out(error)) {
                return std::unexpected(http_rules::answer_too_slow_cause(answer));
            }
            return std::unexpected(winhttp_error_text(error));
        }
        // Zero bytes available after a successful wait marks the end of the body.
        if (available == 0) return body;
        // Only what is already available is read, chunk by chunk, so these reads do not wait.
        while (available > 0) {
            DWORD got = 0;
            const DWORD take = std::min<DWORD>(available, static_cast<DWORD>(chunk.size()));
            if (!::WinHttpReadData(request, chunk.data(), take, &got)) {
                return std::unexpected(winhttp_error_text(::GetLastError()));
            }
            if (got == 0) return body;
            // Written as a subtraction so it cannot overflow; body never exceeds max_bytes, so the
            // difference never underflows. With max 100 and 90 held, 10 more bytes fit and 11
            // fail.
            if (got > max_bytes - body.size()) {
                return std::unexpected(http_rules::body_too_long_cause(max_bytes));
            }
            body.append(chunk.data(), got);
            // The min keeps `available` from wrapping if a read returns more than was reported.
            available -= std::min(available, got);
        }
    }
}

}  // namespace

// Shared by every send: the proxy-lookup session, the time-outs, and the user's proxy settings
// read once in create.
struct HttpsClient::State {
    InternetHandle session;
    HttpTimeouts timeouts;
    UserProxySettings user_proxy;
};

// These members are defined here, where State is complete, as destroying a unique_ptr<State>
// requires.
HttpsClient::HttpsClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
HttpsClient::HttpsClient(HttpsClient&&) noexcept = default;
HttpsClient& HttpsClient::operator=(HttpsClient&&) noexcept = default;
HttpsClient::~HttpsClient() = default;

// Fails only when the lookup session cannot be opened or given its time-outs; the error code is
// read right after that attempt.
std::expected<HttpsClient, std::string> HttpsClient::create(HttpTimeouts timeouts) {
    auto state = std::make_unique<State>();
    // This session only looks proxies up; each exchange opens its own.
    state->session = open_session({}, timeouts);
    if (state->session.get() == nullptr) {
        return std::unexpected("HTTP set-up failed: " + winhttp_error_text(::GetLastError()));
    }
    state->timeouts = timeouts;
    state->user_proxy = read_user_proxy_settings();
    return HttpsClient(std::move(state));
}

std::expected<HttpResponse, std::string> HttpsClient::send(const HttpRequest& request) {
    // Header errors and a bad first URL are both reported as builder errors before anything is
    // sent.
    if (auto error = http_rules::header_builder_error(request.headers)) {
        return std::unexpected(std::move(*error));
    }
    const auto home = parse_url(request.url);
    if (!home) return std::unexpected(http_error_text("builder error", request.url, home.error()));

    // url_text, method and with_body change from hop to hop; home stays the first URL for origin
    // checks.
    std::string url_text = request.url;
    std::string method = request.method;
    bool with_body = true;
    const std::uint64_t body_size = request.body != nullptr ? request.body->size() : 0;
    const auto stall = std::chrono::milliseconds(state_->timeouts.stall);
    const auto answer = state_->timeouts.answer;

    // redirects counts hops already followed; a redirect answered when it equals kMaxRedirects
    // fails, so at most kMaxRedirects redirects are followed.
    for (int redirects = 0;; ++redirects) {
        const auto url = parse_url(url_text);
        if (!url) {
            return std::unexpected(
                http_error_text("error following redirect", url_text, url.error()));
        }
        auto sending_failed = [&](DWORD error) {
            return std::unexpected(
                http_error_text("error sending request", url_text, winhttp_error_text(error)));
        };
        // Each hop gets a session for the proxy chosen for its own URL; the request, connection
        // and session handles close in that order at the end of the iteration.
        const std::wstring wide_url = windows::to_wide(url_text);
        const InternetHandle session =
            open_session(choose_proxy(state_->session.get(), *url, wide_url, state_->user_proxy),
                         state_->timeouts);
        if (session.get() == nullptr) return sending_failed(::GetLastError());
        InternetHandle connection(::WinHttpConnect(session.get(), url->host.c_str(), url->port, 0));
        if (connection.get() == nullptr) return sending_failed(::GetLastError());
        const std::wstring verb = windows::to_wide(method);
        InternetHandle handle(
            ::WinHttpOpenRequest(connection.get(), verb.c_str(), url->path_and_query.c_str(),
                                 nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                 url->scheme == "https" ? WINHTTP_FLAG_SECURE : 0));
        if (handle.get() == nullptr) return sending_failed(::GetLastError());
        // Waiting for the answer's head has a time-out of its own: the stall
        // time-out, or the answer's bound when that is shorter.
        const bool head_wait_is_answer = answer < stall;
        DWORD head_wait = static_cast<DWORD>(milliseconds(std::min(stall, answer)));
        ::WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_wait,
                           sizeof head_wait);
        // WinHTTP's own redirects are off so this loop sees every redirect and applies its header,
        // body and method rules.
        DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
        ::WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects,
                           sizeof no_redirects);

        // The caller's headers, minus those that WinHTTP writes itself from the
        // body it is given, and minus those kept for the first URL's origin.
        std::wstring headers;
        bool has_accept = false;
        for (const auto& header : request.headers) {
            // Content-Length is always left to WinHTTP, which writes it from the total given to
            // WinHttpSendRequest; Content-Type is dropped once a redirect has dropped the body.
            if (header.origin_only && !url->same_origin(*home)) continue;
            if (equals_ignoring_ascii_case(header.name, "content-length")) continue;
            if (!with_body && equals_ignoring_ascii_case(header.name, "content-type")) continue;
            has_accept = has_accept || equals_ignoring_ascii_case(header.name, "accept");
            headers += latin1(header.name) + L": " + latin1(header.value) + L"\r\n";
        }
        // A default Accept is added only when the caller gave none.
        if (!has_accept) headers += L"accept: */*\r\n";

        const std::uint64_t sent_size = with_body ? body_size : 0;
        // WinHttpSendRequest takes the total length as a DWORD, so a body of 4 GiB or more cannot
        // be announced.
        if (sent_size > 0xffffffffu) {
            return std::unexpected(http_error_text("builder error", url_text, "body too large"));
        }
        // The header length is in characters, and only the total is given here; write_body then
        // supplies the bytes.
        if (!::WinHttpSendRequest(handle.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                  WINHTTP_NO_REQUEST_DATA, 0, static_cast<DWORD>(sent_size), 0)) {
            return sending_failed(::GetLastError());
        }
        if (sent_size > 0) {
            if (auto sent = write_body(handle.get(), *request.body); !sent) {
                return std::unexpected(
                    http_error_text("error sending request", url_text, sent.error()));
            }
        }
        // The answer's deadline starts once the body is sent, so time spent waiting for the head
        // also counts against the body read.
        const auto deadline = Clock::now() + answer;
        if (!::WinHttpReceiveResponse(handle.get(), nullptr)) {
            const DWORD error = ::GetLastError();
            if (head_wait_is_answer && is_time_out(error)) {
                return std::unexpected(http_error_text("error sending request", url_text,
                                                       http_rules::answer_too_slow_cause(answer)));
            }
            return sending_failed(error);
        }

        // If the status cannot be queried it stays 0 and the answer is handled as a non-redirect.
        DWORD status = 0;
        DWORD status_size = sizeof status;
        ::WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                              WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                              WINHTTP_NO_HEADER_INDEX);
        // A redirect status without a Location is treated as a final answer and its body is read.
        const auto location = http_rules::is_redirect(static_cast<int>(status))
                                  ? query_header(handle.get(), WINHTTP_QUERY_LOCATION)
                                  : std::nullopt;
        if (!location) {
            auto body = read_response_body(handle.get(), request.max_response_bytes, deadline,
                                           stall, answer);
            // A body failure still returns the status; the error travels inside the response.
            if (!body) {
                return HttpResponse{static_cast<int>(status),
                                    std::unexpected(http_error_text(
                                        "request or response body error", "", body.error()))};
            }
            // A connection that closes early ends the reads as if the body were
            // whole; the length the answer announced tells.
            const auto length = query_header(handle.get(), WINHTTP_QUERY_CONTENT_LENGTH);
            // An announced 1000 bytes with 600 received is an error; 204 and 304 carry no body
            // whatever length they announce.
            if (length && body->size() < std::wcstoull(length->c_str(), nullptr, 10) &&
                status != 204 && status != 304) {
                return HttpResponse{
                    static_cast<int>(status),
                    std::unexpected(http_error_text("request or response body error", "",
                                                    "the connection closed before the whole "
                                                    "body arrived"))};
            }
            return HttpResponse{static_cast<int>(status), std::move(*body)};
        }
        // The next URL is resolved against the current hop's URL, not the first one.
        std::string next = resolve_location(url_text, *url, windows::from_wide(*location));
        if (redirects == kMaxRedirects) {
            return std::unexpected(
                http_error_text("error following redirect", next, "too many redirects"));
        }
        // Once the body is dropped it stays dropped, and the method stays GET, for every later
        // hop.
        if (http_rules::redirect_drops_body(static_cast<int>(status), method)) {
            method = "GET";
            with_body = false;
        }
        url_text = std::move(next);
    }
}

}  // namespace vantrel::platform
