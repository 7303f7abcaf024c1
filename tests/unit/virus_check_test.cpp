/*
 * Drives the virus scan command from start to finish against FakeService, a local HTTP service
 * from the test support that records each request it gets. Most tests go through testing::invoke
 * with standard output and standard error captured as lines. The others call get_virus_scan_report
 * with CheckSettings so they can set short time-outs. Each OnlineCheck test begins with proxy
 * variables unset, a fixed key, no extra certificate file and a base address on a closed port, and
 * tests that expect a request point CLOUDMERSIVE_BASE_URL at their own service through a nested
 * ScopedEnv. The cases cover the exact multipart request, the mapping of answers to reports or
 * error texts, size and time bounds, memory use with large files, key and filename escaping, local
 * failures, TLS trust, redirects, proxies and invalid base addresses.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "commands/virus_scanner/parts.hpp"
#include "disk_fixture.hpp"
#include "fake_service.hpp"
#include "resident_memory.hpp"
#include "recording_window.hpp"

namespace vantrel {
namespace {

using shell::Json;
using testing::CapturedFd;
using testing::FakeService;
using testing::http_response;
using testing::ReceivedRequest;
using testing::Reply;
using testing::ScopedEnv;
using testing::TempDir;

// The fixture exports this key, and the tests look for it in the request head and check that it
// never appears on standard output.
constexpr const char* kKey = "k3y-Secret-77";

// Builds a reply that sends the whole response in one piece.
Reply answer(int status, std::string_view reason, std::string_view body) {
    return {http_response(status, reason, body)};
}

// The proxy variables are cleared for every test, so the machine's own never
// send a test's request elsewhere.
class ProxyFree {
  protected:
    // A ScopedEnv given nullopt unsets its variable for the fixture's lifetime. The upper- and
    // lower-case spellings are separate variables, so both are listed.
    ScopedEnv proxies_[8]{{"HTTP_PROXY", std::nullopt},  {"http_proxy", std::nullopt},
                          {"HTTPS_PROXY", std::nullopt}, {"https_proxy", std::nullopt},
                          {"ALL_PROXY", std::nullopt},   {"all_proxy", std::nullopt},
                          {"NO_PROXY", std::nullopt},    {"no_proxy", std::nullopt}};
};

struct CheckRun {
    testing::RecordingWindow::Reply reply;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

// The two CapturedFd objects are created before invoke so that they catch everything the command
// prints, and their lines are read only after it returns.
CheckRun run_check(const std::string& path) {
    auto window = std::make_shared<testing::RecordingWindow>();
    CapturedFd out(STDOUT_FILENO), err(STDERR_FILENO);
    auto reply =
        testing::invoke(window, "scan_file_with_cloudmersive_cmd", Json{{"filePath", path}});
    return {reply, out.lines(), err.lines()};
}

// Returns the path so that a test can write the file and pass it on in one expression.
std::string write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Returns the text after the multipart prefix, or an empty string when content-type is missing or
// has another form.
std::string boundary_of(const ReceivedRequest& request) {
    const std::string type = request.header("content-type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=";
    return type.starts_with(prefix) ? type.substr(prefix.size()) : "";
}

// These are the eleven standard output lines that every run prints up to the moment it sends the
// request, starting with a blank line; the file size appears in two of them.
std::vector<std::string> lines_through_request(const std::string& path, const std::string& url,
                                               std::uint64_t size, const std::string& name) {
    return {"",
            "📋 [VIRUS_REPORT] Starting scan report for: " + path,
            "📊 [VIRUS_REPORT] File size: " + std::to_string(size) + " bytes",
            "🌐 [VIRUS_REPORT] Calling Cloudmersive API...",
            "🔍 [VIRUS_SCANNER] Starting Cloudmersive API scan for: " + path,
            "✓ [VIRUS_SCANNER] API Key loaded",
            "✓ [VIRUS_SCANNER] File exists: " + path,
            "✓ [VIRUS_SCANNER] File read successfully: " + std::to_string(size) + " bytes",
            "📤 [VIRUS_SCANNER] Sending request to Cloudmersive API...",
            "   Endpoint: " + url,
            "   File: " + name};
}

class OnlineCheck : public ::testing::Test, protected ProxyFree {
  protected:
    TempDir dir_;
    ScopedEnv key_{"CLOUDMERSIVE_API_KEY", kKey};
    // With SSL_CERT_FILE unset, only the system's own certificate authorities are trusted.
    ScopedEnv ca_{"SSL_CERT_FILE", std::nullopt};
    // A test that forgets its own service address still never leaves the machine.
    ScopedEnv base_{"CLOUDMERSIVE_BASE_URL",
                    "http://127.0.0.1:" + std::to_string(testing::closed_port())};
};

TEST_F(OnlineCheck, CleanAnswerFromTheExactRequest) {
    FakeService service([](const ReceivedRequest&) {
        return answer(200, "OK", R"({"CleanResult":true,"FoundViruses":null})");
    });
    ScopedEnv base("CLOUDMERSIVE_BASE_URL", service.base_url());
    // The 24 bytes include a NUL, a CRLF, a line that looks like a multipart delimiter and a byte
    // that is not UTF-8, so the body must pass through unchanged. The explicit length keeps the
    // bytes after the NUL.
    const std::string content("MZ\0\x01\r\n--not-a-boundary\xff", 24);
    const std::string path = write_file(dir_ / "sample.bin", content);

    const auto run = run_check(path);

    ASSERT_TRUE(run.reply.success) << run.reply.value;
    // Comparing the dumps checks the key order and the value types as well as the values.
    EXPECT_EQ(run.reply.value.dump(), Json({{"path", path},
                                            {"is_clean", true},
                                            {"threat_type", "none"},
                                            {"threat_level", "safe"},
                                            {"reason", "✅ File is clean - No viruses detected"},
                                            {"file_size", 24}})
                                          .dump());
    const std::string url = service.base_url() + "/virus/scan/file";
    auto expected = lines_through_request(path, url, 24, "sample.bin");
    expected.push_back("📥 [VIRUS_SCANNER] API Response Status: 200 OK");
    expected.push_back("✓ [VIRUS_SCANNER] Scan Result: clean=true, viruses=None");
    EXPECT_EQ(run.out, expected);
    EXPECT_TRUE(run.err.empty());

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.request_line(), "POST /virus/scan/file HTTP/1.1");
    auto names = request.header_names();
    std::ranges::sort(names);
    // The sorted names must be exactly this set, so no other header such as expect is sent. Host
    // keeps its capital letter while the others are lower case.
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "accept", "apikey", "content-length",
                                               "content-type"}))
        << request.head;
    // Matching with CRLF on both sides proves that the header name is exact and that the value is
    // sent with nothing added around it.
    EXPECT_NE(request.head.find("\r\napikey: k3y-Secret-77\r\n"), std::string::npos)
        << request.head;
    EXPECT_EQ(request.header("accept"), "*/*");
    EXPECT_EQ(request.header("expect"), std::nullopt);
    const std::string boundary = boundary_of(request);
    // The boundary must be four groups of 16 lower-case hex digits joined by hyphens.
    EXPECT_TRUE(std::regex_match(boundary, std::regex("([0-9a-f]{16}-){3}[0-9a-f]{16}")))
        << request.head;
    // The expected body has one part named file, the final path component as the filename, the raw
    // content, and then the closing delimiter. Content-Length must equal this body's size.
    const std::string body = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; "
                             "filename=\"sample.bin\"\r\n\r\n" +
                             content + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(request.header("content-length"), std::to_string(body.size()));

    // No character of the key on either stream.
    for (const auto& line : run.out) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
}

// A null error means the answer becomes a report. A non-null error means the reason and the result
// line stay null and the run fails with that text.
struct AnswerCase {
    int status;
    const char* reason;
    const char* body;
    const char* status_line;
    // A report's reason and the Scan Result line, or the error text.
    const char* report_reason;
    const char* result_line;
    const char* error;
};

class OnlineAnswers : public OnlineCheck, public ::testing::WithParamInterface<AnswerCase> {};

// lines_through_request accounts for indices 0 to 10, so index 11 is the status line and index 12
// is the scan result line.
TEST_P(OnlineAnswers, BecomeReportsOrErrors) {
    const auto& c = GetParam();
    FakeService service([&](const ReceivedRequest&) { return answer(c.status, c.reason, c.body); });
    ScopedEnv base("CLOUDMERSIVE_BASE_URL", service.base_url());
    const std::string path = write_file(dir_ / "eicar.com", "X5O!P%@AP[4\\PZX54(P^)7CC)7}$");

    const auto run = run_check(path);

    ASSERT_GE(run.out.size(), 12u);
    EXPECT_EQ(run.out[11], std::string("📥 [VIRUS_SCANNER] API Response Status: ") + c.status_line);
    if (c.error == nullptr) {
        ASSERT_TRUE(run.reply.success) << run.reply.value;
        // The case counts as clean when its expected reason starts with the check mark.
        const bool clean = std::string_view(c.report_reason).starts_with("✅");
        EXPECT_EQ(run.reply.value["reason"], c.report_reason);
        EXPECT_EQ(run.reply.value["is_clean"], clean);
        EXPECT_EQ(run.reply.value["threat_type"], clean ? "none" : "virus");
        EXPECT_EQ(run.reply.value["threat_level"], clean ? "safe" : "critical");
        // The file written above is 28 bytes long.
        EXPECT_EQ(run.reply.value["file_size"], 28);
        ASSERT_EQ(run.out.size(), 13u);
        EXPECT_EQ(run.out[12], c.result_line);
        EXPECT_TRUE(run.err.empty());
    } else {
        EXPECT_FALSE(run.reply.success);
        EXPECT_EQ(run.reply.value, c.error);
        // On an error, standard output stops at the status line, and the same text appears on
        // standard error after the scanner prefix.
        EXPECT_EQ(run.out.size(), 12u);
        EXPECT_EQ(run.err, std::vector<std::string>{std::string("❌ [VIRUS_SCANNER] ") + c.error});
    }
}

// CleanResult false without FoundViruses gives an empty list in the reason and None. An empty
// array gives Some([]). A JSON array is read field by field in order. 201 with an odd reason
// phrase prints the standard phrase, and 599 prints "<unknown status code>". CleanResult true is
// clean even when viruses are listed, and the unknown Vendor field is ignored. A duplicate field,
// a fraction where an integer is expected, a missing CleanResult and an empty body each become
// parse errors with a position. The 401 case shows that a non-success status is still parsed
// rather than rejected.
INSTANTIATE_TEST_SUITE_P(
    Service, OnlineAnswers,
    ::testing::Values(
        AnswerCase{
            200, "OK", R"({"CleanResult":false,"FoundViruses":["EICAR-Test","Trojan.X"]})",
            "200 OK", "⚠️ Virus detected: EICAR-Test, Trojan.X",
            R"(✓ [VIRUS_SCANNER] Scan Result: clean=false, viruses=Some(["EICAR-Test", "Trojan.X"]))",
            nullptr},
        AnswerCase{200, "OK", R"({"CleanResult":false})", "200 OK", "⚠️ Virus detected: ",
                   "✓ [VIRUS_SCANNER] Scan Result: clean=false, viruses=None", nullptr},
        AnswerCase{200, "OK", R"({"CleanResult":false,"FoundViruses":[]})", "200 OK",
                   "⚠️ Virus detected: ",
                   "✓ [VIRUS_SCANNER] Scan Result: clean=false, viruses=Some([])", nullptr},
        AnswerCase{200, "OK", R"([false, ["EICAR"], null, null])", "200 OK",
                   "⚠️ Virus detected: EICAR",
                   R"(✓ [VIRUS_SCANNER] Scan Result: clean=false, viruses=Some(["EICAR"]))",
                   nullptr},
        AnswerCase{201, "Made",
                   R"({"CleanResult":true,"FoundViruses":["Kept"],"Vendor":{"x":[1]}})",
                   "201 Created", "✅ File is clean - No viruses detected",
                   R"(✓ [VIRUS_SCANNER] Scan Result: clean=true, viruses=Some(["Kept"]))", nullptr},
        AnswerCase{599, "Odd", R"({"CleanResult":true})", "599 <unknown status code>",
                   "✅ File is clean - No viruses detected",
                   "✓ [VIRUS_SCANNER] Scan Result: clean=true, viruses=None", nullptr},
        AnswerCase{200, "OK", R"({"CleanResult":true,"FileName":"a","FileName":"b"})", "200 OK",
                   nullptr, nullptr,
                   "Failed to parse API response: error decoding response body: duplicate field "
                   "`FileName` at line 1 column 45"},
        AnswerCase{200, "OK", R"({"CleanResult":true,"FileSize":12.5})", "200 OK", nullptr, nullptr,
                   "Failed to parse API response: error decoding response body: invalid type: "
                   "floating point `12.5`, expected i64 at line 1 column 35"},
        AnswerCase{401, "Nope", R"({"Message":"Invalid API key"})", "401 Unauthorized", nullptr,
                   nullptr,
                   "Failed to parse API response: error decoding response body: missing field "
                   "`CleanResult` at line 1 column 29"},
        AnswerCase{200, "OK", "", "200 OK", nullptr, nullptr,
                   "Failed to parse API response: error decoding response body: EOF while parsing "
                   "a value at line 1 column 0"}));

TEST_F(OnlineCheck, BodyThatBreaksOffIsABodyError) {
    FakeService service([](const ReceivedRequest&) {
        std::string head = http_response(200, "OK", R"({"CleanResult":true})");
        // 18 is the length of "Content-Length: 20". The service now declares 99 bytes but sends
        // 20, so the body breaks off after the status line has been printed.
        head.replace(head.find("Content-Length: 20"), 18, "Content-Length: 99");
        return Reply{head};
    });
    ScopedEnv base("CLOUDMERSIVE_BASE_URL", service.base_url());
    const auto run = run_check(write_file(dir_ / "a.bin", "abc"));
    ASSERT_FALSE(run.reply.success);
    EXPECT_TRUE(run.reply.value.get<std::string>().starts_with(
        "Failed to parse API response: request or response body error: "))
        << run.reply.value;
    EXPECT_EQ(run.out.back(), "📥 [VIRUS_SCANNER] API Response Status: 200 OK");
}

TEST_F(OnlineCheck, RefusedConnectionIsASendingError) {
    // Nothing listens on this port, so sending fails. The error names the full URL, and standard
    // output ends at the File line because no status arrives.
    const std::string base = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    ScopedEnv env("CLOUDMERSIVE_BASE_URL", base);
    const auto run = run_check(write_file(dir_ / "a.bin", "abc"));
    ASSERT_FALSE(run.reply.success);
    const std::string error = run.reply.value.get<std::string>();
    EXPECT_TRUE(error.starts_with("API request failed: error sending request for url (" + base +
                                  "/virus/scan/file): "))
        << error;
    EXPECT_EQ(run.err, std::vector<std::string>{"❌ [VIRUS_SCANNER] " + error});
    EXPECT_EQ(run.out.back(), "   File: a.bin");
}

TEST_F(OnlineCheck, StalledServiceEndsAtTheStallTimeOut) {
    // The reply holds no bytes to send, so only the 1 s stall time-out can end the check. The
    // single recorded request shows that the request itself went through.
    FakeService service([](const ReceivedRequest&) { return Reply{"", true}; });
    ScopedEnv base("CLOUDMERSIVE_BASE_URL", service.base_url());
    const std::string path = write_file(dir_ / "a.bin", "abc");
    commands::virus_scanner::CheckSettings settings;
    settings.timeouts.connect = std::chrono::seconds(5);
    settings.timeouts.stall = std::chrono::seconds(1);

    const auto started = std::chrono::steady_clock::now();
    const auto report =
        host::wait_for(commands::virus_scanner::get_virus_scan_report(path, settings));
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), "API request failed: error sending request for url (" +
                                  service.base_url() + "/virus/scan/file): operation timed out");
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// Answers that would hold a check for ever or fill its memory end it with a
// clear reason: a body beyond the bound, bytes that drip but never finish
// within the answer time, and a head that never ends.
struct BoundCase {
    // The name becomes the test's suffix through the generator lambda at the end of the
    // instantiation.
    const char* name;
    const char* head;  // sent at once
    const char* drip;  // then sent again and again until the check ends
    int every_ms;
    const char* error;  // after "http://127.0.0.1:PORT/virus/scan/file" is put for "URL"
};

class OnlineBounds : public OnlineCheck, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(OnlineBounds, EndTheCheck) {
    const auto& c = GetParam();
    FakeService service([&](const ReceivedRequest&) {
        return Reply{c.head, false, [&](const testing::Send& send) {
                         // every_ms 0 means 64 KiB pieces of spaces sent as fast as send accepts
                         // them. Otherwise the drip piece goes out every every_ms milliseconds,
                         // until send returns false.
                         const std::string piece = c.every_ms == 0 ? std::string(65536, ' ') : c.drip;
                         while (send(piece)) {
                             std::this_thread::sleep_for(std::chrono::milliseconds(c.every_ms));
                         }
                     }};
    });
    ScopedEnv base("CLOUDMERSIVE_BASE_URL", service.base_url());
    commands::virus_scanner::CheckSettings settings;
    // With the stall time-out at 30 s and the answer bound at 2 s, only the answer bound or the
    // size bound can end the check. The 20 s check below tells the two apart.
    settings.timeouts.stall = std::chrono::seconds(30);
    settings.timeouts.answer = std::chrono::seconds(2);

    const auto started = std::chrono::steady_clock::now();
    const auto report = host::wait_for(commands::virus_scanner::get_virus_scan_report(
        write_file(dir_ / "a.bin", "abc"), settings));
    ASSERT_FALSE(report);
    std::string error = c.error;
    if (const auto at = error.find("URL"); at != std::string::npos) {
        error.replace(at, 3, service.base_url() + "/virus/scan/file");
    }
    EXPECT_EQ(report.error(), error);
    // Never anywhere near the stall time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

// HugeBody declares 3 × 2^30 bytes and is refused at the 1 MiB bound while the body is read.
// DrippingBody sends one of its 100 bytes every 500 ms, which would take 50 s, and is cut off at 2
// s. HeadThatNeverEnds keeps adding header lines, so the failure is a sending error that names the
// URL.
INSTANTIATE_TEST_SUITE_P(
    Service, OnlineBounds,
    ::testing::Values(
        BoundCase{"HugeBody", "HTTP/1.1 200 OK\r\nContent-Length: 3221225472\r\n\r\n", "", 0,
                  "Failed to parse API response: request or response body error: the body is "
                  "longer than 1048576 bytes"},
        BoundCase{"DrippingBody", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", " ", 500,
                  "Failed to parse API response: request or response body error: the whole "
                  "answer did not arrive within 2 s"},
        BoundCase{"HeadThatNeverEnds", "HTTP/1.1 200 OK\r\n", "X-Wait: 1\r\n", 500,
                  "API request failed: error sending request for url (URL): the whole answer "
                  "did not arrive within 2 s"}),
    [](const auto& info) { return std::string(info.param.name); });

// Large files go out from the open file: four checks of 256 MiB at once
// raise the resident memory by a few megabytes, not by the files' sizes.
TEST_F(OnlineCheck, LargeFilesAtOnceAreNeverHeldInMemory) {
    // Each file is 256 MiB (2^28 bytes).
    constexpr std::uint64_t kSize = std::uint64_t{256} << 20;
    FakeService service(
        [](const ReceivedRequest& request) {
            // The multipart framing makes a full upload larger than the file. Any shorter body
            // gets an answer that cannot be parsed, so a truncated upload fails the check.
            return answer(200, "OK",
                          request.body_size > kSize ? R"({"CleanResult":true})" : "short");
        },
        nullptr, 0);
    ScopedEnv base("CLOUDMERSIVE_BASE_URL", service.base_url());
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(dir_ / ("large" + std::to_string(i) + ".bin"));
        testing::make_file(paths.back(), kSize);
    }

    // VmRSS is read before the checks, the peak is reset, and VmHWM is read after them, all in
    // KiB. The limit of 128 × 1024 KiB is half of one file, so holding even one file whole would
    // break it.
    const auto before = testing::resident_kib("VmRSS");
    testing::reset_peak_resident();
    std::vector<std::thread> checks;
    std::vector<std::expected<commands::virus_scanner::MalwareScanReport, std::string>> reports(4);
    for (int i = 0; i < 4; ++i) {
        checks.emplace_back([&, i] {
            // Each thread writes only its own slot of reports, which was sized beforehand so that
            // it never reallocates.
            reports[i] = host::wait_for(commands::virus_scanner::get_virus_scan_report(paths[i]));
        });
    }
    for (auto& check : checks) check.join();
    const auto peak = testing::resident_kib("VmHWM");
    ASSERT_GT(before, 0u);  // the figures were read

    for (const auto& report : reports) {
        ASSERT_TRUE(report) << report.error();
        EXPECT_TRUE(report->is_clean);
        EXPECT_EQ(report->file_size, kSize);
    }
    EXPECT_EQ(service.requests().size(), 4u);
    EXPECT_LT(peak - before, 128 * 1024) << "peak " << peak << " KiB, before " << before << " KiB";
}

TEST_F(OnlineCheck, KeyWithALineFeedIsNeverSent) {
    FakeService service([](const ReceivedRequest&) { return answer(200, "OK", "{}"); });
    ScopedEnv base("CLOUDMERSIVE_BASE_URL", service.base_url());
    // The header builder rejects a value that contains a line feed before any connection is made,
    // so standard output ends at the File line and the service sees nothing.
    ScopedEnv key("CLOUDMERSIVE_API_KEY", "abc\nInjected: yes");
    const std::string path = write_file(dir_ / "a.bin", "abc");

    const auto run = run_check(path);

    EXPECT_EQ(run.reply.value, "API request failed: builder error: failed to parse header value");
    EXPECT_EQ(run.out,
              lines_through_request(path, service.base_url() + "/virus/scan/file", 3, "a.bin"));
    EXPECT_EQ(run.err, std::vector<std::string>{"❌ [VIRUS_SCANNER] API request failed: builder "
                                                "error: failed to parse header value"});
    EXPECT_TRUE(service.requests().empty());
}

// A POSIX file name may hold a line break: the part head writes it as a percent
// escape, and the console lines show it escaped on their one line.
TEST_F(OnlineCheck, LineBreakInTheFileNameStaysInsideTheDispositionLine) {
    FakeService service(
        [](const ReceivedRequest&) { return answer(200, "OK", R"({"CleanResult":true})"); });
    ScopedEnv base("CLOUDMERSIVE_BASE_URL", service.base_url());
    const std::string path = write_file(dir_ / "a\nb\r.bin", "abc");

    const auto run = run_check(path);

    ASSERT_TRUE(run.reply.success) << run.reply.value;
    // The directory part of the shown path is unchanged; only the control characters in the name
    // are escaped.
    const std::string shown = dir_ / "a\\u000Ab\\u000D.bin";
    auto expected = lines_through_request(shown, service.base_url() + "/virus/scan/file", 3,
                                          "a\\u000Ab\\u000D.bin");
    expected.push_back("📥 [VIRUS_SCANNER] API Response Status: 200 OK");
    expected.push_back("✓ [VIRUS_SCANNER] Scan Result: clean=true, viruses=None");
    auto joined = [](const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return text;
    };
    EXPECT_EQ(joined(run.out), joined(expected));
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_TRUE(request.body.starts_with("--" + boundary_of(request) +
                                         "\r\nContent-Disposition: form-data; name=\"file\"; "
                                         "filename=\"a%0Ab%0D.bin\"\r\n\r\nabc\r\n"))
        << request.body;
}

// An empty key is still sent as a header with an empty value, unlike an unset key.
TEST_F(OnlineCheck, EmptyKeyIsSentAsAnEmptyHeader) {
    FakeService service(
        [](const ReceivedRequest&) { return answer(200, "OK", R"({"CleanResult":true})"); });
    ScopedEnv base("CLOUDMERSIVE_BASE_URL", service.base_url());
    ScopedEnv key("CLOUDMERSIVE_API_KEY", "");
    const auto run = run_check(write_file(dir_ / "a.bin", "abc"));
    ASSERT_TRUE(run.reply.success) << run.reply.value;
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].header("apikey"), "");
}

// The report stage still prints the file size, and the run stops right after the scanner's first
// line, before the key-loaded line.
TEST_F(OnlineCheck, UnsetKeyStopsBeforeTheFileIsRead) {
    ScopedEnv key("CLOUDMERSIVE_API_KEY", std::nullopt);
    const std::string path = write_file(dir_ / "a.bin", "abc");
    const auto run = run_check(path);
    EXPECT_EQ(run.reply.value, "CLOUDMERSIVE_API_KEY environment variable not set");
    EXPECT_EQ(run.out, (std::vector<std::string>{
                           "",
                           "📋 [VIRUS_REPORT] Starting scan report for: " + path,
                           "📊 [VIRUS_REPORT] File size: 3 bytes",
                           "🌐 [VIRUS_REPORT] Calling Cloudmersive API...",
                           "🔍 [VIRUS_SCANNER] Starting Cloudmersive API scan for: " + path,
                       }));
    EXPECT_EQ(run.err, std::vector<std::string>{
                           "❌ [VIRUS_SCANNER] CLOUDMERSIVE_API_KEY environment variable not set"});
}

// A file under node_modules and a file named publish.exe are both accepted by a filter that needs
// neither a key nor a request. The filter prints its own fourth line in place of the API call.
TEST_F(OnlineCheck, FilterAcceptsWithoutKeyOrRequest) {
    FakeService service([](const ReceivedRequest&) { return answer(200, "OK", "{}"); });
    ScopedEnv base("CLOUDMERSIVE_BASE_URL", service.base_url());
    ScopedEnv key("CLOUDMERSIVE_API_KEY", std::nullopt);
    testing::make_dir(dir_ / "node_modules");
    for (const std::string& path : {write_file(dir_ / "node_modules/pkg.json", "{}"),
                                    write_file(dir_ / "publish.exe", "MZ..")}) {
        const auto run = run_check(path);
        ASSERT_TRUE(run.reply.success) << run.reply.value;
        EXPECT_EQ(run.reply.value["reason"], "✅ File is safe (system file)");
        EXPECT_EQ(run.reply.value["is_clean"], true);
        EXPECT_EQ(run.reply.value["threat_type"], "none");
        EXPECT_EQ(run.reply.value["threat_level"], "safe");
        EXPECT_EQ(run.out,
                  (std::vector<std::string>{
                      "", "📋 [VIRUS_REPORT] Starting scan report for: " + path,
                      "📊 [VIRUS_REPORT] File size: " +
                          std::to_string(run.reply.value["file_size"].get<int>()) + " bytes",
                      "⚠️  [VIRUS_REPORT] File is a known false positive (system file)"}));
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(OnlineCheck, LocalFailuresSendNothing) {
    FakeService service([](const ReceivedRequest&) { return answer(200, "OK", "{}"); });
    ScopedEnv base("CLOUDMERSIVE_BASE_URL", service.base_url());
    // The cases are a folder, a FIFO and a file one byte over kMaxUploadBytes, which the error
    // text gives as 1073741824 (1 GiB). Only the missing file fails at the metadata step; the
    // others fail when the file is read.
    testing::make_dir(dir_ / "folder.bin");
    testing::make_fifo(dir_ / "pipe.bin");
    testing::make_file(dir_ / "huge.iso", commands::virus_scanner::kMaxUploadBytes + 1);
    struct Case {
        std::string path;
        std::string error;
    };
    for (const auto& c : {
             Case{dir_ / "missing.bin",
                  "Failed to get file metadata: No such file or directory (os error 2)"},
             Case{dir_ / "folder.bin", "Failed to read file: Is a directory (os error 21)"},
             Case{dir_ / "pipe.bin", "Failed to read file: Operation not supported (os error 95)"},
             Case{dir_ / "huge.iso",
                  "Failed to read file: the file is too large to hold in memory: the limit is "
                  "1073741824 bytes"},
         }) {
        const auto run = run_check(c.path);
        EXPECT_EQ(run.reply.value, c.error);
    }
    EXPECT_TRUE(service.requests().empty());
}

// The first run, with no extra certificate file, fails the handshake with a certificate error.
// Once SSL_CERT_FILE names the test's authority, the same service is trusted.
TEST_F(OnlineCheck, HttpsWithTheCertificateAuthorityNamedBySslCertFile) {
    testing::TestCertificates certificates;
    FakeService service(
        [](const ReceivedRequest&) { return answer(200, "OK", R"({"CleanResult":true})"); },
        &certificates);
    ScopedEnv base("CLOUDMERSIVE_BASE_URL", service.base_url());
    const std::string path = write_file(dir_ / "a.bin", "abc");
    {
        // Without the test's authority the service's certificate is not trusted.
        const auto run = run_check(path);
        ASSERT_FALSE(run.reply.success);
        const std::string error = run.reply.value.get<std::string>();
        EXPECT_TRUE(error.starts_with("API request failed: error sending request for url (" +
                                      service.base_url() + "/virus/scan/file): "))
            << error;
        EXPECT_NE(error.find("certificate"), std::string::npos) << error;
    }
    ScopedEnv ca("SSL_CERT_FILE", certificates.ca_file());
    const auto run = run_check(path);
    ASSERT_TRUE(run.reply.success) << run.reply.value;
    EXPECT_EQ(run.reply.value["is_clean"], true);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);  // the refused handshake sent no request
    EXPECT_EQ(requests[0].header("apikey"), kKey);
    EXPECT_TRUE(requests[0].body.find("\r\n\r\nabc\r\n--") != std::string::npos);
}

// The base service first answers with a 307 to /again on its own origin, so the key and the POST
// are kept. It then answers with a 308 to another port, so the POST and its identical body go
// there without the key.
TEST_F(OnlineCheck, RedirectsKeepTheKeyOnlyOnTheBaseOrigin) {
    FakeService elsewhere(
        [](const ReceivedRequest&) { return answer(200, "OK", R"({"CleanResult":true})"); });
    const std::string elsewhere_url = elsewhere.base_url() + "/moved";
    FakeService base_service([&](const ReceivedRequest& request) {
        if (request.request_line().starts_with("POST /virus/scan/file ")) {
            return Reply{http_response(307, "Temporary Redirect", "", "Location: /again\r\n")};
        }
        return Reply{
            http_response(308, "Permanent Redirect", "", "Location: " + elsewhere_url + "\r\n")};
    });
    ScopedEnv base("CLOUDMERSIVE_BASE_URL", base_service.base_url());

    const auto run = run_check(write_file(dir_ / "a.bin", "abc"));

    ASSERT_TRUE(run.reply.success) << run.reply.value;
    const auto first = base_service.requests();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].request_line(), "POST /again HTTP/1.1");
    EXPECT_EQ(first[1].header("apikey"), kKey);  // same scheme, host and port
    const auto moved = elsewhere.requests();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].request_line(), "POST /moved HTTP/1.1");
    EXPECT_EQ(moved[0].header("apikey"), std::nullopt);  // another port: no key
    EXPECT_EQ(moved[0].body, first[0].body);
}

// One request plus ten followed redirects makes 11 requests, and the eleventh redirect ends the
// run with too many redirects.
TEST_F(OnlineCheck, TenRedirectsInARowAreTheLimit) {
    FakeService service([](const ReceivedRequest&) {
        return Reply{http_response(302, "Found", "", "Location: /loop\r\n")};
    });
    ScopedEnv base("CLOUDMERSIVE_BASE_URL", service.base_url());
    const auto run = run_check(write_file(dir_ / "a.bin", "abc"));
    EXPECT_EQ(run.reply.value, "API request failed: error following redirect for url (" +
                                   service.base_url() + "/loop): too many redirects");
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 11u);
    // A 302 after a POST continues as a GET without the body.
    EXPECT_EQ(requests[1].request_line(), "GET /loop HTTP/1.1");
    EXPECT_TRUE(requests[1].body.empty());
}

TEST_F(OnlineCheck, UpperCaseHttpProxyCarriesTheRequest) {
    FakeService proxy(
        [](const ReceivedRequest&) { return answer(200, "OK", R"({"CleanResult":true})"); });
    // A .invalid host never resolves, so success proves that the proxy carried the request. The
    // proxy receives the absolute-form request line together with the key.
    ScopedEnv base("CLOUDMERSIVE_BASE_URL", "http://scanner.invalid");
    ScopedEnv via("HTTP_PROXY", proxy.base_url());
    const auto run = run_check(write_file(dir_ / "a.bin", "abc"));
    ASSERT_TRUE(run.reply.success) << run.reply.value;
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request_line(), "POST http://scanner.invalid/virus/scan/file HTTP/1.1");
    EXPECT_EQ(requests[0].header("apikey"), kKey);
}

// The scheme check rejects ftp, and text that is not a URL fails to parse. In both cases the
// Endpoint line is printed before the builder fails, and it shows the base address joined to the
// path exactly as given.
TEST_F(OnlineCheck, BaseAddressThatIsNoHttpUrlIsABuilderError) {
    const std::string path = write_file(dir_ / "a.bin", "abc");
    struct Case {
        const char* base;
        const char* error_start;
    };
    for (const auto& c : {
             Case{"ftp://127.0.0.1",
                  "API request failed: builder error for url (ftp://127.0.0.1/virus/scan/file): "
                  "URL scheme is not allowed: ftp"},
             Case{"not a url",
                  "API request failed: builder error for url (not a url/virus/scan/file): "
                  "invalid URL: "},
         }) {
        ScopedEnv base("CLOUDMERSIVE_BASE_URL", c.base);
        const auto run = run_check(path);
        ASSERT_FALSE(run.reply.success);
        EXPECT_TRUE(run.reply.value.get<std::string>().starts_with(c.error_start))
            << run.reply.value;
        EXPECT_EQ(run.out.at(9), std::string("   Endpoint: ") + c.base + "/virus/scan/file");
    }
}

}  // namespace
}  // namespace vantrel
