/*
 * Carries out HTTP(S) exchanges through one reused libcurl easy handle, following redirects itself
 * so that each hop's headers, proxy and method are chosen afresh. For each hop, send resets the
 * handle, fills an Exchange that the read, write, header and progress callbacks share, and runs
 * curl_easy_perform. A redirect status with a location loops back with the new URL. A failure
 * becomes a body error or a sending error depending on whether a final response head had already
 * ended. create runs libcurl's global set-up once per process before making a handle.
 */
#include "platform/https.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#include "platform/env.hpp"
#include "platform/http_rules.hpp"
#include "support/unicode.hpp"

namespace vantrel::platform {
namespace {

using http_rules::is_redirect;
using support::equals_ignoring_ascii_case;

using http_rules::kMaxRedirects;

// Two URLs share an origin only when scheme, host and port all match as text; the port is asked
// for with CURLU_DEFAULT_PORT, so an implicit https port equals an explicit 443.
struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

// Gives empty text whenever libcurl has no such part or fails; the text is copied before libcurl's
// string is freed.
std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
    std::string out(text);
    curl_free(text);
    return out;
}

// The origin of an absolute http or https URL, or the builder's cause.
std::expected<Origin, std::string> origin_of(const std::string& text) {
    CURLU* url = curl_url();
    if (url == nullptr) return std::unexpected(std::string("out of memory"));
    // With no flags the text must carry a scheme, so a relative URL fails here.
    const CURLUcode rc = curl_url_set(url, CURLUPART_URL, text.c_str(), 0);
    if (rc != CURLUE_OK) {
        curl_url_cleanup(url);
        return std::unexpected("invalid URL: " + std::string(curl_url_strerror(rc)));
    }
    Origin origin{url_part(url, CURLUPART_SCHEME), url_part(url, CURLUPART_HOST),
                  url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    curl_url_cleanup(url);
    // Any other scheme libcurl can parse is refused before a request is made.
    if (origin.scheme != "http" && origin.scheme != "https") {
        return std::unexpected("URL scheme is not allowed: " + origin.scheme);
    }
    return origin;
}

using Clock = std::chrono::steady_clock;

// One exchange's state, shared by libcurl's callbacks.
struct Exchange {
    // The request body, read from its source as libcurl asks for more.
    const HttpBody* body = nullptr;
    // Bytes of the body handed to libcurl so far, which is also the offset of the next read_at.
    std::uint64_t sent = 0;
    std::optional<std::string> body_error;  // why the body could not be read

    // Set once the whole request has been handed over; the answer's clock.
    std::optional<Clock::time_point> request_sent;
    // Copied from the client's answer timeout for each hop.
    std::chrono::milliseconds answer_limit{};
    bool too_slow = false;

    std::string response;
    std::size_t max_response_bytes = 0;
    bool too_long = false;
    int status = 0;
    bool head_complete = false;  // a final (not 1xx) response head has ended
};

// Fills libcurl's buffer from the body at the current offset, never past body->size(). A failed
// read, or a read of 0 bytes before the end, is kept in body_error and aborts the transfer.
// Handing over the last byte starts the answer clock.
std::size_t read_body(char* out, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    if (exchange.body == nullptr) return 0;
    // For example, a 10-byte body after 6 are sent leaves 4, so even a 16 KiB buffer gets at most
    // 4.
    const std::uint64_t left = exchange.body->size() - exchange.sent;
    const std::size_t room =
        static_cast<std::size_t>(std::min<std::uint64_t>(size * count, left));
    // Returning 0 tells libcurl the body has ended.
    if (room == 0) return 0;
    const auto got = exchange.body->read_at(exchange.sent, std::span<char>(out, room));
    if (!got || *got == 0) {
        exchange.body_error = got ? std::string(http_rules::kBodyEndedEarly) : got.error();
        return CURL_READFUNC_ABORT;
    }
    exchange.sent += *got;
    if (exchange.sent == exchange.body->size()) exchange.request_sent = Clock::now();
    return *got;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    // Compared as the room left rather than as a sum, so nothing overflows; the response never
    // exceeds the limit, so the subtraction cannot go below zero. With 10 bytes of room, a chunk
    // of 11 is refused.
    if (length > exchange.max_response_bytes - exchange.response.size()) {
        exchange.too_long = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    exchange.response.append(data, length);
    return length;
}

// Called at least once a second while the exchange runs, bytes or not.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& exchange = *static_cast<Exchange*>(user);
    // The clock runs only once request_sent is set; returning nonzero makes libcurl abort, and
    // send then replaces the cause with the answer-time text.
    if (exchange.request_sent && Clock::now() - *exchange.request_sent > exchange.answer_limit) {
        exchange.too_slow = true;
        return 1;
    }
    return 0;
}

// Follows each response head libcurl reports, interim 1xx heads included. A status line clears
// head_complete, and the blank line ending a head whose status is 200 or more sets it; send uses
// this to tell a body failure from a sending failure.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        exchange.head_complete = false;
        const auto blank = line.find(' ');
        // atoi reads the number after the first space, so "HTTP/1.1 204 No Content" gives 204; a
        // line with no space gives 0.
        exchange.status = blank == std::string_view::npos ? 0 : std::atoi(line.data() + blank + 1);
    } else if ((line == "\r\n" || line == "\n") && exchange.status >= 200) {
        exchange.head_complete = true;
    }
    return size * count;
}

// Owns the header list of one hop. It cannot be copied, so the list is freed once, when the loop
// iteration ends after curl_easy_perform has used it.
class HeaderList {
  public:
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() { curl_slist_free_all(list_); }
    void add(const std::string& line) { list_ = curl_slist_append(list_, line.c_str()); }
    curl_slist* get() const { return list_; }

  private:
    curl_slist* list_ = nullptr;
};

}  // namespace

// The easy handle is shared by every send and every hop, and cleaned up with the client.
struct HttpsClient::State {
    CURL* easy = nullptr;
    HttpTimeouts timeouts;
    ~State() {
        if (easy != nullptr) curl_easy_cleanup(easy);
    }
};

HttpsClient::HttpsClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
HttpsClient::HttpsClient(HttpsClient&&) noexcept = default;
HttpsClient& HttpsClient::operator=(HttpsClient&&) noexcept = default;
HttpsClient::~HttpsClient() = default;

std::expected<HttpsClient, std::string> HttpsClient::create(HttpTimeouts timeouts) {
    // The global set-up runs once per process, and its result is kept so every later create
    // reports the same failure.
    static std::once_flag once;
    static CURLcode global = CURLE_OK;
    std::call_once(once, [] { global = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (global != CURLE_OK) {
        return std::unexpected("TLS set-up failed: " + std::string(curl_easy_strerror(global)));
    }
    auto state = std::make_unique<State>();
    state->easy = curl_easy_init();
    if (state->easy == nullptr) return std::unexpected(std::string("TLS set-up failed"));
    state->timeouts = timeouts;
    return HttpsClient(std::move(state));
}

std::expected<HttpResponse, std::string> HttpsClient::send(const HttpRequest& request) {
    // Header problems are reported before the URL is even looked at.
    if (auto error = http_rules::header_builder_error(request.headers)) {
        return std::unexpected(std::move(*error));
    }
    // The first URL's origin is what origin_only headers stay tied to across all redirects.
    const auto home = origin_of(request.url);
    if (!home) return std::unexpected(http_error_text("builder error", request.url, home.error()));

    std::string url = request.url;
    std::string method = request.method;
    bool with_body = true;
    // redirects counts the hops already followed: kMaxRedirects are let through, and the next
    // redirect fails.
    for (int redirects = 0;; ++redirects) {
        const auto origin = origin_of(url);
        if (!origin) {
            return std::unexpected(
                http_error_text("error following redirect", url, origin.error()));
        }
        CURL* easy = state_->easy;
        // The reset clears the previous hop's options, so each hop sets everything it needs anew.
        curl_easy_reset(easy);
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // libcurl never follows a Location itself; the loop does, so it can drop headers and
        // change the method per hop.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals for its timeouts.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(state_->timeouts.connect.count()));
        // Together these fail the transfer when, averaged over the stall time, under one byte a
        // second moves.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(state_->timeouts.stall.count()));

        // Proxies are read here, not by libcurl, which ignores an upper-case HTTP_PROXY.
        const auto proxy = http_rules::proxy_from_env(origin->scheme);
        const std::string proxy_text = proxy.value_or("");  // "" turns libcurl's own lookup off
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy_text.c_str());
        const auto no_proxy = http_rules::no_proxy_from_env();
        if (no_proxy) curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy->c_str());
        // An unset, empty or non-UTF-8 SSL_CERT_FILE leaves libcurl's default certificate store in
        // place.
        const auto ca_file = read_env("SSL_CERT_FILE");
        if (ca_file.state == EnvState::text && !ca_file.text.empty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file.text.c_str());
        }

        HeaderList headers;
        bool has_accept = false;
        for (const auto& header : request.headers) {
            // An origin_only header is left out on any hop whose origin differs from the first
            // URL's.
            if (header.origin_only && !(*origin == *home)) continue;
            // Once a redirect has dropped the body, the headers describing it go too.
            if (!with_body && (equals_ignoring_ascii_case(header.name, "content-type") ||
                               equals_ignoring_ascii_case(header.name, "content-length"))) {
                continue;
            }
            has_accept = has_accept || equals_ignoring_ascii_case(header.name, "accept");
            // "name;" is libcurl's way to send a header with an empty value.
            headers.add(header.value.empty() ? header.name + ";"
                                             : header.name + ": " + header.value);
        }
        if (!has_accept) headers.add("accept: */*");
        headers.add("Expect:");  // the body goes at once, without waiting for 100-continue
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());

        Exchange exchange;
        exchange.max_response_bytes = request.max_response_bytes;
        exchange.answer_limit = state_->timeouts.answer;
        const std::uint64_t body_size =
            with_body && request.body != nullptr ? request.body->size() : 0;
        // A POST is sent as a POST even with an empty body (length 0); any other method takes this
        // path only with body bytes, so a PUT with an empty body goes the GET way and then has its
        // method word replaced below.
        if (with_body && (method == "POST" || body_size > 0)) {
            exchange.body = request.body;
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_size));
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, read_body);
            curl_easy_setopt(easy, CURLOPT_READDATA, &exchange);
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        }
        // CUSTOMREQUEST changes only the method word; whether a body goes was settled above.
        if (method != "POST" && method != "GET") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        // Without a body to send, the request is sent as soon as it starts.
        if (body_size == 0) exchange.request_sent = Clock::now();

        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &exchange);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        // libcurl writes its detailed message here during curl_easy_perform.
        char detail[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, detail);

        const CURLcode rc = curl_easy_perform(easy);
        if (rc != CURLE_OK) {
            // Later checks override earlier ones: libcurl's own text, then a too-long body, then a
            // too-slow answer, and last a failed body read.
            std::string cause = rc == CURLE_OPERATION_TIMEDOUT ? "operation timed out"
                                : detail[0] != '\0'            ? detail
                                                               : curl_easy_strerror(rc);
            if (exchange.too_long) cause = http_rules::body_too_long_cause(request.max_response_bytes);
            if (exchange.too_slow) cause = http_rules::answer_too_slow_cause(exchange.answer_limit);
            if (exchange.body_error) cause = *exchange.body_error;
            // With a final head ended, the status is known, so the failure comes back as a
            // response whose body is the error, with no URL in the text.
            if (exchange.head_complete) {
                return HttpResponse{
                    exchange.status,
                    std::unexpected(http_error_text("request or response body error", "", cause))};
            }
            return std::unexpected(http_error_text("error sending request", url, cause));
        }
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        // libcurl gives the Location already resolved against the current URL, or null when there
        // is none.
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        // A redirect status without a Location is returned as the final response.
        if (!is_redirect(static_cast<int>(status)) || location == nullptr) {
            return HttpResponse{static_cast<int>(status), std::move(exchange.response)};
        }
        std::string next(location);
        if (redirects == kMaxRedirects) {
            return std::unexpected(
                http_error_text("error following redirect", next, "too many redirects"));
        }
        // When redirect_drops_body says so for this status and method, the body is dropped, and it
        // stays dropped for every later hop.
        if (http_rules::redirect_drops_body(static_cast<int>(status), method)) {
            method = "GET";
            with_body = false;
        }
        // The new URL's scheme is checked by origin_of at the top of the next hop.
        url = std::move(next);
    }
}

}  // namespace vantrel::platform
