// The loopback shell's server, driven over real sockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/describe/class.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "app/dispatch.hpp"
#include "bridge_reader.hpp"
#include "platform/profile.hpp"
#include "shell/loopback/bridge_script.hpp"
#include "shell/loopback/page_integrity.hpp"
#include "shell/loopback/server.hpp"

namespace vantrel::shell::loopback {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// The three secrets use different letters, so a test can tell which one reached a body, a log line
// or a request. Each is 64 characters, the length the wrong-key cases below copy.
const std::string start_key(64, 's');
const std::string credential(64, 'c');
const std::string invoke_key(64, 'e');
const std::string page_document = "d0c";

// "<h1>index</h1>" and "PNG", as Brotli streams.
// "<h1>index</h1>" as the build embeds pages: a Brotli stream in its stored form.
constexpr std::array<std::uint8_t, 18> index_html{0xd0, 0x00, 0x10, '<', 'h', '1', '>', 'i', 'n',
                                                  'd',  'e',  'x',  '<', '/', 'h', '1', '>', 0x03};
// "PNG", compressed with `brotli -q 11`.
constexpr std::array<std::uint8_t, 7> icon_png{0x0f, 0x01, 0x80, 0x50, 0x4e, 0x47, 0x03};
// Assets are stored compressed; the asset test shows "/" and unknown paths such as "/settings"
// both served from "/index.html".
const AssetMap fixture_assets{{"/index.html", index_html}, {"/icon.png", icon_png}};

// A generated answer's records.
struct Record {
    std::string path;
    std::uint64_t size = 0;
};
// Lists path and size for Boost.Describe, so code that walks described members sees both fields of
// Record.
BOOST_DESCRIBE_STRUCT(Record, (), (path, size))

struct Response {
    // 0 when send_raw could not read a response; the body then holds the error message instead.
    unsigned status = 0;
    std::string head;  // the status line and fields, as sent
    std::string body;
};

// A page's stream as the test reads it: the socket and what has arrived.
struct OpenStream {
    tcp::socket socket;
    std::string id;
    std::string received;
    // Set once take_frames has dropped the HTTP head, so later calls read only chunks.
    bool head_taken = false;  // by take_frames
};

// One frame of a page's stream: its number and its script.
struct StreamFrame {
    std::uint64_t number = 0;
    std::string script;
};

// The server runs on io in the runner thread. The test drives it synchronously through client_io
// on its own thread, so no client read ever runs the server's handlers. The limits are short so
// time-outs can be observed within seconds.
class LoopbackServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ServerSetup setup;
        setup.assets = &fixture_assets;
        setup.start_key = start_key;
        setup.credential = credential;
        setup.invoke_key = invoke_key;
        // handle can run on the server's side while the test reads dispatched, so each push
        // happens under mutex.
        setup.handler = [this](InvokeCall&& call) { handle(std::move(call)); };
        // A head or body not completed within 400 ms ends the connection; a page whose stream is
        // gone for 150 ms counts as gone.
        setup.limits.head_timeout = 400ms;
        setup.limits.read_timeout = 400ms;
        setup.limits.page_gone_grace = 150ms;
        setup.limits.long_work_poll = 20ms;
        setup.limits.max_unproven_connections = 64;
        // Shorter than any wait of a page's stream below: streams have none.
        setup.limits.write_timeout = 300ms;
        // High enough that no refusal's line is left out by the request log in these cases;
        // LoopbackRequestLogTest lowers it.
        setup.limits.log_burst = 1000;  // every refusal's line, for the cases below
        // Called from SetUp, after construction, so a derived fixture's override is the one that
        // runs.
        adjust(setup.limits);
        // Read by the server to keep going while a long command runs, even with no page left; the
        // last tests turn long_work on and off.
        setup.long_work_running = [this] { return long_work.load(); };
        // Records why pages are gone. The atomic flags let the test thread poll them while the
        // server's thread sets them.
        setup.on_pages_gone = [this](PagesGone why) {
            gone_reason = why;
            pages_gone = true;
        };
        // Port 0 lets the system choose a free port; server->port() then reports it for building
        // addresses.
        auto opened = LoopbackServer::open(io, std::move(setup), 0);
        ASSERT_TRUE(opened) << opened.error();
        server = *opened;
        server->start();
        // The work guard keeps io.run from returning while the server is idle between requests.
        runner = std::thread([this] { io.run(); });
        origin = "http://127.0.0.1:" + std::to_string(server->port());
        host = "127.0.0.1:" + std::to_string(server->port());
    }

    // A test may change the limits before the server opens.
    virtual void adjust(ServerLimits&) {}

    void TearDown() override {
        // stop is posted so it runs on the server's thread. The lambda holds its own shared_ptr,
        // so the server outlives the post even after the fixture lets go.
        if (server) asio::post(io, [s = server] { s->stop(); });
        // The guard is dropped and io stopped before join; otherwise run would never return and
        // join would hang.
        work.reset();
        io.stop();
        if (runner.joinable()) runner.join();
    }

    // Records the call; "emit_then_answer" sends an event from its window and
    // answers; anything else goes to the program's dispatcher.
    void handle(InvokeCall&& call) {
        {
            std::lock_guard lock(mutex);
            dispatched.push_back(call.cmd);
        }
        if (call.cmd == "emit_then_answer") {
            (void)emit_event(call.window, "scan-progress", Json{{"filesScanned", 3}});
            respond_to_invoke(std::move(call.reply), Json("done"));
            return;
        }
        if (call.cmd == "generated") {
            respond_with(std::move(call.reply), generated(call.args["count"].get<std::size_t>()));
            return;
        }
        if (call.cmd == "hold_answer") {
            held_window = call.window;
            // The reply channel is kept unanswered so a test can send events through held_window
            // and answer later, or after the page is gone.
            held.emplace(std::move(call.reply));
            return;
        }
        // Every other command, such as get_home_dir_cmd or an unknown one, takes the program's
        // real dispatch path.
        app::dispatch_command(std::move(call));
    }

    static std::vector<Record> generated(std::size_t count) {
        std::vector<Record> records;
        records.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Each path holds backslashes and the UTF-8 bytes of "é", so the answer's JSON needs
            // escaping; sizes grow by 7 per record.
            records.push_back({"C:\\Users\\\xc3\xa9\\" + std::to_string(i) + ".tmp", i * 7});
        }
        return records;
    }

    // Reads the stream's chunks (one frame each) and runs their scripts as the
    // page's bridge would, until a reply has arrived whole.
    bool read_reply(OpenStream& stream, page_test::BridgeReader& bridge) {
        // The stream's HTTP head is dropped first; what follows is chunked, one frame per chunk.
        std::string& in = stream.received;
        std::size_t at = in.find("\r\n\r\n");
        if (at == std::string::npos) return false;
        in.erase(0, at + 4);
        std::array<char, 65536> chunk;
        while (bridge.deliveries.empty()) {
            std::size_t line = in.find("\r\n");
            std::size_t size = 0;
            // A chunk is "<size in hex>\r\n<size bytes>\r\n". For example "1a\r\n" announces 26
            // bytes, and the chunk is whole once line + 2 + 26 + 2 bytes have arrived.
            if (line != std::string::npos) size = std::stoul(in.substr(0, line), nullptr, 16);
            if (line != std::string::npos && in.size() >= line + 2 + size + 2) {
                std::string_view frame(in.data() + line + 2, size);
                if (!frame.starts_with("id: ")) return false;
                // Skips the "id: <n>\n" line; the frame number is not checked here, take_frames
                // reads it.
                frame.remove_prefix(frame.find('\n') + 1);
                if (!frame.starts_with("data: ") || !frame.ends_with("\n\n")) return false;
                // The 6 bytes of "data: " and the final "\n\n" are cut off, leaving only the
                // script, which the bridge reader runs as the page would.
                if (!bridge.run(frame.substr(6, frame.size() - 8))) return false;
                in.erase(0, line + 2 + size + 2);
                continue;
            }
            boost::system::error_code ec;
            // A blocking read with no deadline: a reply that never comes hangs here, unlike the
            // reads of read_more.
            std::size_t got = stream.socket.read_some(asio::buffer(chunk), ec);
            if (ec) return false;
            in.append(chunk.data(), got);
        }
        return true;
    }

    std::vector<std::string> dispatched_calls() {
        std::lock_guard lock(mutex);
        return dispatched;
    }

    tcp::socket connect() {
        tcp::socket socket(client_io);
        socket.connect({asio::ip::address_v4::loopback(), server->port()});
        return socket;
    }

    // Sends raw request text and reads one response.
    Response send_raw(const std::string& text) {
        tcp::socket socket = connect();
        // Ignored, because the server may answer and close before a large request is fully sent;
        // the response is still read.
        boost::system::error_code write_error;  // a refusal may come before all is sent
        asio::write(socket, asio::buffer(text), write_error);
        boost::beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        // Without skip the parser would wait for a body as long as the answer's Content-Length,
        // which a HEAD answer never sends.
        parser.skip(text.starts_with("HEAD "));  // an answer to HEAD has no body
        boost::system::error_code ec;
        http::read(socket, buffer, parser, ec);
        if (ec) return {0, "", ec.message()};
        const auto& response = parser.get();
        std::ostringstream head;
        head << response.base();
        return {response.result_int(), head.str(), response.body()};
    }

    // A request from our own page; `extra` holds more fields, each ending in CRLF.
    std::string request(std::string method, std::string target, std::string body = "",
                        std::string extra = "", bool with_origin = true,
                        std::string sent_credential = credential) {
        // Builds the request exactly as sent, so tests can edit its text afterwards (with_host,
        // with_origin) or add fields through extra.
        std::string text = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
        if (with_origin) text += "Origin: " + origin + "\r\n";
        if (!sent_credential.empty()) text += "X-Vantrel-Credential: " + sent_credential + "\r\n";
        // POST gets application/json unless extra names a Content-Type of its own; the text/plain
        // and form cases rely on this.
        if (method == "POST" && extra.find("Content-Type") == std::string::npos) {
            text += "Content-Type: application/json\r\n";
        }
        // Connection: close gives each send_raw a fresh connection, and Content-Length always
        // matches the body.
        text += extra + "Content-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body;
        return text;
    }

    // The browser's own top-level navigation to `target`, as it opens the start address.
    std::string navigation(const std::string& target) {
        // A navigation carries neither Origin nor credential: only the fetch metadata fields mark
        // it as the browser's own.
        return request("GET", target, "", std::string(navigate_fields), false, "");
    }
    static constexpr std::string_view navigate_fields =
        "Sec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n";

    // A call as the page's bridge writes it: the key first, then its document.
    static std::string call_message(const std::string& cmd, Json extra = Json::object(),
                                    const std::string& document = page_document) {
        Json message = {{"__invokeKey", invoke_key},
                        {"__document", document},
                        {"cmd", cmd},
                        {"callback", 1},
                        {"error", 2}};
        // Extra members are merged in and replace defaults of the same name, as the flood test
        // does to give each call its own callback and error ids.
        for (auto& [k, v] : extra.items()) message[k] = v;
        return message.dump();
    }

    // The script that hands an answer to the bridge of `document`.
    static std::string reply_to(std::uint32_t id, const Json& value,
                                const std::string& document = page_document) {
        return reply_script(document, id, value.dump());
    }

    std::string invoke_target(const OpenStream& page) {
        return std::string(invoke_path) + "?page=" + page.id;
    }

    // A new page's stream, or with `query` ("?page=<id>&seen=<n>") a page's return.
    OpenStream open_stream(const std::string& query = "") {
        // A stream is a POST to stream_path with an empty JSON object; the answer's head names the
        // page's id.
        OpenStream stream{connect(), "", ""};
        asio::write(stream.socket,
                    asio::buffer(request("POST", std::string(stream_path) + query, "{}")));
        wait_for(stream, "\r\n\r\n");
        std::smatch id;
        static const std::regex field("X-Vantrel-Page: ([0-9a-f]+)\r\n");
        // With no X-Vantrel-Page field, id stays empty, which the tests check before going on.
        if (std::regex_search(stream.received, id, field)) stream.id = id[1];
        return stream;
    }

    enum class Read { more, timed_out, ended };

    // Reads what comes next on the stream into `received`, by `deadline`.
    Read read_more(OpenStream& stream, std::chrono::steady_clock::time_point deadline) {
        std::array<char, 65536> chunk;
        bool done = false;
        std::size_t got = 0;
        boost::system::error_code ec;
        // The handler writes into locals captured by reference, so it must have run before this
        // function returns.
        stream.socket.async_read_some(asio::buffer(chunk),
                                      [&](boost::system::error_code e, std::size_t n) {
                                          ec = e;
                                          got = n;
                                          done = true;
                                      });
        // restart is needed because run_until leaves the context stopped once it has no work or
        // the deadline passes.
        client_io.restart();
        client_io.run_until(deadline);
        if (!done) {
            // On time-out the read is cancelled and the context run again, so the handler fires
            // with an aborted result while chunk, done and ec still exist.
            stream.socket.cancel();
            client_io.restart();
            client_io.run();
            return Read::timed_out;
        }
        // Any error, end of file or reset, counts as the server having ended the stream.
        if (ec) return Read::ended;
        stream.received.append(chunk.data(), got);
        return Read::more;
    }

    // Reads the stream until `text` has arrived; false after `timeout`.
    bool wait_for(OpenStream& stream, std::string_view text,
                  std::chrono::milliseconds timeout = 5s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (stream.received.find(text) == std::string::npos) {
            if (read_more(stream, deadline) != Read::more) return false;
        }
        return true;
    }

    // Moves the whole frames that have arrived on `stream` to `out`.
    static void take_frames(OpenStream& stream, std::vector<StreamFrame>& out) {
        std::string& in = stream.received;
        // The HTTP head comes only once per connection, so it is cut the first time and head_taken
        // stops it being searched for again.
        if (!stream.head_taken) {
            std::size_t at = in.find("\r\n\r\n");
            if (at == std::string::npos) return;
            in.erase(0, at + 4);
            stream.head_taken = true;
        }
        for (;;) {
            std::size_t line = in.find("\r\n");
            if (line == std::string::npos) return;
            std::size_t size = std::stoul(in.substr(0, line), nullptr, 16);
            // An incomplete chunk stays in received for the next call.
            if (in.size() < line + 2 + size + 2) return;
            std::string frame = in.substr(line + 2, size);
            in.erase(0, line + 2 + size + 2);
            // "id: <n>\ndata: <script>\n\n"
            std::size_t end = frame.find('\n');
            EXPECT_TRUE(frame.starts_with("id: ") && frame.ends_with("\n\n")) << frame;
            EXPECT_EQ(frame.substr(end + 1, 6), "data: ") << frame;
            // For the frame "id: 3\ndata: x\n\n" (15 bytes, first newline at 5), the number is "3"
            // and the script is substr(12, 15 - 5 - 9) = "x".
            out.push_back({std::stoull(frame.substr(4, end - 4)),
                           frame.substr(end + 7, frame.size() - end - 9)});
        }
    }

    // Reads frames until `enough` holds of what has come; false after `timeout`.
    bool read_frames(OpenStream& stream, std::vector<StreamFrame>& out,
                     const std::function<bool()>& enough, std::chrono::milliseconds timeout = 10s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        // Frames already buffered are taken first, so enough may hold without another read.
        take_frames(stream, out);
        while (!enough()) {
            if (read_more(stream, deadline) != Read::more) return false;
            take_frames(stream, out);
        }
        return true;
    }

    // True once the server has ended the connection (what came before it is
    // kept in `received`); false when it is still open after `timeout`.
    bool closed_by_server(OpenStream& stream, std::chrono::milliseconds timeout = 2s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Anything that arrives is appended and reading goes on; only an end or the deadline
            // stops the loop.
            Read read = read_more(stream, deadline);
            if (read != Read::more) return read == Read::ended;
        }
    }

    // Tells the server what the page has run, as the page's bridge does.
    unsigned confirm(const OpenStream& page, std::uint64_t seen) {
        // Confirming is an invoke request with seen and no body; the status is what the server
        // answered.
        return send_raw(request("POST", invoke_target(page) + "&seen=" + std::to_string(seen), ""))
            .status;
    }

    std::string listen_message(std::uint32_t handler, const std::string& event = "scan-progress") {
        return call_message("listen",
                            {{"__module", "event"}, {"event", event}, {"handler", handler}});
    }

    asio::io_context io;
    // Optional so TearDown can drop the guard and let io.run return.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{
        asio::make_work_guard(io)};
    asio::io_context client_io;
    std::shared_ptr<LoopbackServer> server;
    std::thread runner;
    std::string origin, host;
    std::mutex mutex;
    std::vector<std::string> dispatched;
    // Set by hold_answer; moved out when a test answers late.
    std::optional<ReplyChannel> held;
    Window held_window;  // the window of the held call
    std::atomic<bool> pages_gone{false};
    std::atomic<PagesGone> gone_reason{PagesGone::closed};
    std::atomic<bool> long_work{false};
};

TEST_F(LoopbackServerTest, TheStartAddressHandsTheCredentialToTheFirstPageOnly) {
    // start_address is the whole address; cutting the origin leaves the target as a request line
    // needs it.
    std::string target = server->start_address().substr(origin.size());
    EXPECT_EQ(target, std::string(start_path) + "?key=" + start_key);
    Response first = send_raw(navigation(target));
    EXPECT_EQ(first.status, 200u);
    EXPECT_EQ(first.body, start_page(credential));
    // The credential is in this page's body, so the answer must not be stored or sent on as a
    // referrer.
    EXPECT_NE(first.head.find("Cache-Control: no-store\r\n"), std::string::npos) << first.head;
    EXPECT_NE(first.head.find("Referrer-Policy: no-referrer\r\n"), std::string::npos);
    // What another server left in the browser's cache under our address goes first.
    EXPECT_NE(first.head.find("Clear-Site-Data: \"cache\"\r\n"), std::string::npos);
    EXPECT_EQ(first.head.find("Set-Cookie"), std::string::npos) << "no cookie at all";

    // The refusal's log line goes to stderr and is captured to check its exact wording.
    testing::internal::CaptureStderr();
    // The same navigation a second time: the start value is good only once.
    Response replay = send_raw(navigation(target));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(replay.status, 403u);
    EXPECT_EQ(replay.body.find(credential), std::string::npos);
    // A window reopened on the start address is told why in a sentence.
    EXPECT_EQ(replay.body, refused_start_page());
    EXPECT_NE(replay.head.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    EXPECT_EQ(err,
              "refused loopback request GET \"/__vantrel/start\": the start address has been "
              "used already\n");
    EXPECT_EQ(err.find(start_key), std::string::npos);  // no key is ever written out
}

// Each request below is refused, and the real navigation at the end still succeeds, which shows
// none of them used the value up.
TEST_F(LoopbackServerTest, TheStartValueAdmitsOnlyTheBrowsersTopLevelNavigation) {
    const std::string target = server->start_address().substr(origin.size());
    // A service worker's fetch of the start address (its pass-through of the
    // navigation says "same-origin" or "cors"), a frame, an old client that
    // sends no metadata: none is answered, and none uses the value up.
    const std::pair<std::string, std::string> cases[] = {
        {"no fetch metadata", ""},
        {"a service worker's pass-through",
         "Sec-Fetch-Mode: same-origin\r\nSec-Fetch-Dest: document\r\n"},
        {"a script's fetch", "Sec-Fetch-Mode: cors\r\nSec-Fetch-Dest: empty\r\n"},
        {"a frame", "Sec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: iframe\r\n"},
        {"a navigation without its destination", "Sec-Fetch-Mode: navigate\r\n"},
        {"two modes",
         "Sec-Fetch-Mode: navigate\r\nSec-Fetch-Mode: navigate\r\n"
         "Sec-Fetch-Dest: document\r\n"},
    };
    for (const auto& [what, fields] : cases) {
        testing::internal::CaptureStderr();
        // No Origin and no credential, as a navigation would send; only the fetch metadata fields
        // differ from case to case.
        Response refused = send_raw(request("GET", target, "", fields, false, ""));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(refused.status, 403u) << what;
        EXPECT_EQ(refused.body.find(credential), std::string::npos) << what;
        EXPECT_NE(err.find(": the start address is not opened as a top-level navigation\n"),
                  std::string::npos)
            << what << ": " << err;
    }
    // Only now is the start value used, by a navigation with mode navigate and destination
    // document.
    Response navigated = send_raw(navigation(target));
    EXPECT_EQ(navigated.status, 200u);
    EXPECT_EQ(navigated.body, start_page(credential));
}

TEST_F(LoopbackServerTest, RequestsThatFailTheGuardGetAPlain403AndDispatchNothing) {
    OpenStream page = open_stream();
    ASSERT_FALSE(page.id.empty()) << page.received;
    const std::string target = invoke_target(page);
    const std::string body = call_message("get_home_dir_cmd");
    // Differs from the credential in its last letter only, so a comparison of prefixes would not
    // refuse it.
    const std::string wrong_key = std::string(63, 'c') + "d";  // one letter off the credential
    // Port 1, or 2 if the server itself is on 1, so this host always names another port of
    // 127.0.0.1.
    const std::string other_port = "127.0.0.1:" + std::to_string(server->port() == 1 ? 2 : 1);
    // Replaces the whole "Host: <host>" field; 6 is the length of "Host: ".
    auto with_host = [&](std::string text, const std::string& new_host) {
        return text.replace(text.find("Host: " + host), 6 + host.size(), "Host: " + new_host);
    };
    auto with_origin = [&](std::string text, const std::string& new_origin) {
        // 8 is the length of "Origin: "; the rest of the request is unchanged.
        return text.replace(text.find("Origin: " + origin), 8 + origin.size(),
                            "Origin: " + new_origin);
    };
    const std::string call = request("POST", target, body);
    // Uses the start value first, so the replay case below is refused as used, not as wrong.
    ASSERT_EQ(send_raw(navigation(server->start_address().substr(origin.size()))).status, 200u);

    const std::string cookie = "Cookie: vantrel_key=" + credential + "\r\n";
    struct Case {
        std::string what, text, reason;
    };
    // Each case differs from call in one point. The reason is the exact text the log line must end
    // with, so a case refused for another reason fails.
    const Case cases[] = {
        {"no credential", request("POST", target, body, "", true, ""),
         "the request carries no valid credential"},
        {"a wrong credential", request("POST", target, body, "", true, wrong_key),
         "the request carries no valid credential"},
        {"the credential twice",
         request("POST", target, body, "X-Vantrel-Credential: " + credential + "\r\n"),
         "the request carries no valid credential"},
        {"the credential in a cookie only", request("POST", target, body, cookie, true, ""),
         "the request carries no valid credential"},
        {"the start value as credential", request("POST", target, body, "", true, start_key),
         "the request carries no valid credential"},
        {"the start value in the query",
         request("POST", target + "&key=" + start_key, body, "", true, ""),
         "the request carries no valid credential"},
        {"the channel script without credential",
         request("GET", std::string(channel_path), "", "", false, ""),
         "the request carries no valid credential"},
        {"the channel script with the start value",
         request("GET", std::string(channel_path), "", "", false, start_key),
         "the request carries no valid credential"},
        {"the stream without credential",
         request("POST", std::string(stream_path), "{}", "", true, ""),
         "the request carries no valid credential"},
        {"a wrong key in the start address",
         navigation(std::string(start_path) + "?key=" + wrong_key),
         "the start address carries a wrong key"},
        {"the credential in the start address",
         navigation(std::string(start_path) + "?key=" + credential),
         "the start address carries a wrong key"},
        {"a replayed start address", navigation(std::string(start_path) + "?key=" + start_key),
         "the start address has been used already"},
        {"another host name (DNS rebinding)",
         with_host(call, "attacker.example:" + std::to_string(server->port())),
         "the Host field does not name this server"},
        {"localhost for 127.0.0.1", with_host(call, "localhost:" + std::to_string(server->port())),
         "the Host field does not name this server"},
        {"another port", with_host(call, other_port), "the Host field does not name this server"},
        {"two Host fields", request("POST", target, body, "Host: " + host + "\r\n"),
         "the Host field does not name this server"},
        {"a foreign Origin", with_origin(call, "http://attacker.example"),
         "the request comes from another origin"},
        {"an opaque Origin", with_origin(call, "null"), "the request comes from another origin"},
        {"our host on another port as Origin", with_origin(call, "http://" + other_port),
         "the request comes from another origin"},
        {"a call without Origin", request("POST", target, body, "", false),
         "a call must name its origin"},
        {"a cross-site form post",
         with_origin(request("POST", target, "cmd=get_home_dir_cmd",
                             "Content-Type: application/x-www-form-urlencoded\r\n"),
                     "http://attacker.example"),
         "the request comes from another origin"},
        {"a same-site text post (no preflight)",
         request("POST", target, body, "Content-Type: text/plain\r\n"),
         "a call must be sent as application/json"},
        {"a preflight",
         with_origin(request("OPTIONS", target, "",
                             "Access-Control-Request-Method: POST\r\n"
                             "Access-Control-Request-Headers: content-type\r\n"),
                     "http://attacker.example"),
         "the request comes from another origin"},
        {"a preflight from our own origin",
         request("OPTIONS", target, "", "Access-Control-Request-Method: POST\r\n", true, ""),
         "the request carries no valid credential"},
        {"a call sent by OPTIONS with the credential",
         request("OPTIONS", target, "", "Access-Control-Request-Method: POST\r\n"),
         "this path takes only POST"},
        {"the channel script by POST", request("POST", std::string(channel_path), "{}"),
         "this path takes only GET"},
        {"a call sent by GET", request("GET", target), "this path takes only POST"},
        {"an absolute target", request("POST", origin + target, body),
         "the request target is not a path"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        Response response = send_raw(c.text);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(response.status, 403u) << c.what;
        // The start address answers with a sentence for the window; the rest plainly.
        const bool at_start = c.text.starts_with("GET " + std::string(start_path));
        EXPECT_EQ(response.body, at_start ? refused_start_page() : "forbidden") << c.what;
        EXPECT_NE(response.head.find(at_start ? "Content-Type: text/html; charset=utf-8\r\n"
                                              : "Content-Type: text/plain\r\n"),
                  std::string::npos)
            << c.what;
        // No refusal carries CORS fields, so a page of another origin cannot read even the
        // refusal.
        EXPECT_EQ(response.head.find("Access-Control-"), std::string::npos) << c.what;
        EXPECT_NE(err.find("refused loopback request "), std::string::npos) << c.what;
        EXPECT_NE(err.find(": " + c.reason + "\n"), std::string::npos) << c.what << ": " << err;
        // Neither the credential in the log nor the invoke key in the body may show, whatever was
        // refused.
        EXPECT_EQ(err.find(credential), std::string::npos) << c.what;
        EXPECT_EQ(response.body.find(invoke_key), std::string::npos) << c.what;
    }
    // No refused case reached a command, and no reply script arrived on the page's stream.
    EXPECT_TRUE(dispatched_calls().empty());
    EXPECT_FALSE(wait_for(page, ".reply(", 200ms)) << page.received;  // and nothing answered

    // The same call, unchanged, goes through: each case above differs in one point.
    EXPECT_EQ(send_raw(call).status, 204u);
    EXPECT_EQ(dispatched_calls(), std::vector<std::string>{"get_home_dir_cmd"});
}

TEST_F(LoopbackServerTest, ServesTheAssetsWithThePageScriptAndTheirFallbacks) {
    struct Case {
        std::string target;
        unsigned status;
        std::string content_type, body;
    };
    // Every HTML page gets this prefix: the bridge script with its own integrity value, then the
    // icon link.
    const std::string bridge_tag = "<script src=\"/__vantrel/bridge.js\" integrity=\"" +
                                   integrity_of(bridge_script(host)) +
                                   "\"></script><link rel=\"icon\" href=\"/icon.png\">";
#if defined(_WIN32)
    // No Brotli decoder on Windows: the browser decodes everything but the page.
    const std::string icon_body(icon_png.begin(), icon_png.end());
    // Without a decoder the server sends stored bodies as they are, marked br; an HTML page is
    // still decoded, since the bridge tag is put into it.
    const bool icon_encoded = true;
#else
    const std::string icon_body = "PNG";
    const bool icon_encoded = false;
#endif
    const Case cases[] = {
        {"/", 200, "text/html", bridge_tag + "<h1>index</h1>"},
        {"/index.html", 200, "text/html", bridge_tag + "<h1>index</h1>"},
        {"/icon.png", 200, "image/png", icon_body},
        {"/settings", 200, "text/html", bridge_tag + "<h1>index</h1>"},
    };
    const std::string accept = "Accept-Encoding: gzip, deflate, br, zstd\r\n";
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        Response response = send_raw(request("GET", c.target, "", accept, false));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(response.status, c.status) << c.target;
        EXPECT_NE(response.head.find("Content-Type: " + c.content_type + "\r\n"), std::string::npos)
            << c.target << response.head;
        EXPECT_EQ(response.body, c.body) << c.target;
        // Only a non-HTML body on Windows keeps its Brotli encoding.
        bool encoded = c.content_type != "text/html" && icon_encoded;
        EXPECT_EQ(response.head.find("Content-Encoding: br\r\n") != std::string::npos, encoded)
            << c.target << response.head;
        EXPECT_EQ(response.head.find("Access-Control-"), std::string::npos);
    }
    // A browser that does not take Brotli bodies gets no undecodable one.
    testing::internal::CaptureStderr();
    // Without br in Accept-Encoding, a body the server cannot decode is refused with 406 rather
    // than sent undecodable.
    Response refused =
        send_raw(request("GET", "/icon.png", "", "Accept-Encoding: gzip\r\n", false));
    std::string note = testing::internal::GetCapturedStderr();
    if (icon_encoded) {
        EXPECT_EQ(refused.status, 406u);
        EXPECT_NE(note.find("the browser does not accept Brotli bodies"), std::string::npos);
    } else {
        EXPECT_EQ(refused.status, 200u);
        EXPECT_EQ(refused.body, "PNG");
    }
    // The page and its scripts need no credential and hold no secret; the
    // channel script, which holds the invoke key, is served only with it.
    Response bridge = send_raw(request("GET", std::string(bridge_path), "", "", false, ""));
    EXPECT_EQ(bridge.status, 200u);
    EXPECT_NE(bridge.head.find("Content-Type: text/javascript\r\n"), std::string::npos);
    EXPECT_EQ(bridge.body, bridge_script(host));
    // With the credential the channel script is served; its body contains the invoke key and the
    // credential.
    Response channel = send_raw(request("GET", std::string(channel_path), "", "", false));
    EXPECT_EQ(channel.status, 200u);
    EXPECT_NE(channel.head.find("Content-Type: text/javascript\r\n"), std::string::npos);
    EXPECT_EQ(channel.body, channel_script(invoke_key, credential, host));
    // A page itself needs no credential either.
    EXPECT_EQ(send_raw(request("GET", "/", "", "", false, "")).status, 200u);

    // Every answer keeps other pages from framing ours or holding its window.
    for (const Response* response : {&bridge, &channel}) {
        EXPECT_NE(response->head.find("Content-Security-Policy: frame-ancestors 'none'\r\n"),
                  std::string::npos)
            << response->head;
        EXPECT_NE(response->head.find("X-Frame-Options: DENY\r\n"), std::string::npos);
        EXPECT_NE(response->head.find("Cross-Origin-Opener-Policy: same-origin\r\n"),
                  std::string::npos);
    }

    // A HEAD answer states the Content-Length its GET body would have.
    Response head = send_raw(request("HEAD", "/icon.png", "", accept, false));
    EXPECT_EQ(head.status, 200u);
    EXPECT_NE(head.head.find("Content-Length: " + std::to_string(icon_body.size()) + "\r\n"),
              std::string::npos)
        << head.head;
}

TEST_F(LoopbackServerTest, ACallAndAnEventRoundTripThroughThePagesStream) {
    OpenStream page = open_stream();
    ASSERT_FALSE(page.id.empty()) << page.received;
    EXPECT_NE(page.received.find("Content-Type: text/event-stream\r\n"), std::string::npos);

    // The real dispatcher answers on the stream, as a script the page runs.
    auto home = platform::profile_folder();
    ASSERT_TRUE(home);
    EXPECT_EQ(
        send_raw(request("POST", invoke_target(page), call_message("get_home_dir_cmd"))).status,
        204u);
    // Callback id 1 comes from call_message; the reply carries the folder as JSON.
    EXPECT_TRUE(wait_for(page, "data: " + reply_to(1, Json(*home)) + "\n\n")) << page.received;
    EXPECT_EQ(send_raw(request("POST", invoke_target(page), call_message("nope_cmd"))).status,
              204u);
    // An unknown command is answered on the error id 2 with its message.
    EXPECT_TRUE(wait_for(page, reply_to(2, Json("command nope_cmd not found")))) << page.received;

    // Listening through the event module, then an event sent by a command.
    std::string listen =
        call_message("listen", {{"__module", "event"}, {"event", "scan-progress"}, {"handler", 9}});
    EXPECT_EQ(send_raw(request("POST", invoke_target(page), listen)).status, 204u);
    // The listen call is answered with 1 on its callback id.
    EXPECT_TRUE(wait_for(page, reply_to(1, Json(1)))) << page.received;
    EXPECT_EQ(
        send_raw(request("POST", invoke_target(page), call_message("emit_then_answer"))).status,
        204u);
    // The event script names handler 9, the event, the window label "main" and the payload sent by
    // emit_then_answer.
    EXPECT_TRUE(wait_for(page, "data: " + event_script(page_document, 9,
                                                       "{\"event\":\"scan-progress\","
                                                       "\"windowLabel\":\"main\",\"payload\":"
                                                       "{\"filesScanned\":3},\"id\":1}")))
        << page.received;
    EXPECT_TRUE(wait_for(page, reply_to(1, Json("done")))) << page.received;
}

TEST_F(LoopbackServerTest, AMillionRecordAnswerReachesThePageInPiecesAndThePageStays) {
    OpenStream page = open_stream();
    ASSERT_FALSE(page.id.empty()) << page.received;
    const std::size_t count = 1'000'000;
    // The 204 comes before the answer is built; the million records come later on the stream.
    EXPECT_EQ(send_raw(request("POST", invoke_target(page),
                               call_message("generated", {{"count", count}})))
                  .status,
              204u);
    page_test::BridgeReader bridge;
    ASSERT_TRUE(read_reply(page, bridge));
    ASSERT_EQ(bridge.deliveries.size(), 1u);
    EXPECT_EQ(bridge.deliveries[0].function, "reply");
    EXPECT_EQ(bridge.deliveries[0].id, 1u);
    // More than ten scripts show the answer was split into pieces that the bridge joins.
    EXPECT_GT(bridge.deliveries[0].scripts, 10u);
    // A plain boolean check, so a mismatch does not print megabytes of JSON.
    EXPECT_TRUE(bridge.deliveries[0].text == support::json_text(generated(count)));

    // The page is still there: a next call is answered on the same stream.
    page.received.clear();
    EXPECT_EQ(send_raw(request("POST", invoke_target(page), call_message("nope_cmd"))).status,
              204u);
    EXPECT_TRUE(wait_for(page, reply_to(2, Json("command nope_cmd not found")))) << page.received;
    // Sending the large answer did not cost the page its stream.
    EXPECT_FALSE(pages_gone);
}

TEST_F(LoopbackServerTest, TheChannelDropsACallWithoutTheKeyInFrontBeforeReadingIt) {
    OpenStream page = open_stream();
    ASSERT_FALSE(page.id.empty()) << page.received;
    // The cases are built by hand so the key's position and value can vary; call_message always
    // puts it first.
    const std::string rest = ",\"cmd\":\"get_home_dir_cmd\",\"callback\":1,\"error\":2}";
    const std::string document = "\"__document\":\"" + page_document + "\"";
    const std::string keyed = "\"__invokeKey\":\"" + invoke_key + "\"";
    struct Case {
        std::string what, body;
    };
    const Case cases[] = {
        {"no key", "{" + document + rest},
        {"the key after the document", "{" + document + "," + keyed + rest},
        {"a wrong key", "{\"__invokeKey\":\"" + std::string(64, 'f') + "\"," + document + rest},
        {"the key with more after it",
         "{\"__invokeKey\":\"" + invoke_key + "x\"," + document + rest},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        // 204 even when dropped, so the sender cannot tell a dropped message from an accepted one.
        EXPECT_EQ(send_raw(request("POST", invoke_target(page), c.body)).status, 204u) << c.what;
        std::string err = testing::internal::GetCapturedStderr();
        // The log names the size and the window but not the content of what was dropped.
        EXPECT_EQ(err, "dropped an invoke message of " + std::to_string(c.body.size()) +
                           " bytes from window `main`: missing or wrong invoke key\n")
            << c.what;
    }
    EXPECT_TRUE(dispatched_calls().empty());
    // A dropped message sends nothing to the page, not even an error script.
    EXPECT_FALSE(wait_for(page, "data: ", 200ms)) << page.received;  // nothing sent to the page

    // With the key but without its document, the message is read and is no call.
    EXPECT_EQ(send_raw(request("POST", invoke_target(page), "{" + keyed + rest)).status, 204u);
    EXPECT_TRUE(wait_for(page,
                         "console.error(\"[vantrel] invalid invoke message: the message "
                         "has no document id"))
        << page.received;
    EXPECT_TRUE(dispatched_calls().empty());
}

TEST_F(LoopbackServerTest, RepliesAndEventsReachOnlyTheirOwnPage) {
    OpenStream first = open_stream();
    OpenStream second = open_stream();
    // Each stream gets its own page id.
    ASSERT_NE(first.id, second.id);
    std::string listen =
        call_message("listen", {{"__module", "event"}, {"event", "scan-progress"}, {"handler", 9}});
    // Both pages listen with the same handler 9, so only the routing by page can keep the event
    // off the second page.
    for (OpenStream* page : {&first, &second}) {
        send_raw(request("POST", invoke_target(*page), listen));
        ASSERT_TRUE(wait_for(*page, reply_to(1, Json(1)))) << page->received;
    }
    send_raw(request("POST", invoke_target(first), call_message("emit_then_answer")));
    EXPECT_TRUE(wait_for(first, reply_to(1, Json("done")))) << first.received;
    EXPECT_NE(first.received.find(".event(\"" + page_document + "\",9,"), std::string::npos);
    // The second page gets neither the event nor the answer of the first page's call.
    EXPECT_FALSE(wait_for(second, ".event(", 200ms)) << second.received;
    EXPECT_EQ(second.received.find("\"done\""), std::string::npos);
}

TEST_F(LoopbackServerTest, AnAnswerForAPageThatHasGoneIsDropped) {
    OpenStream page = open_stream();
    std::string listen =
        call_message("listen", {{"__module", "event"}, {"event", "scan-progress"}, {"handler", 9}});
    send_raw(request("POST", invoke_target(page), listen));
    ASSERT_TRUE(wait_for(page, reply_to(1, Json(1)))) << page.received;
    send_raw(request("POST", invoke_target(page), call_message("hold_answer")));
    ASSERT_EQ(dispatched_calls().size(), 1u);
    // Only the window of a page whose stream is open takes events.
    ASSERT_TRUE(held_window);
    // While the page is there, its window takes what is sent to it.
    EXPECT_TRUE(emit_event(held_window, "scan-progress", Json{{"filesScanned", 1}}));
    // Closing the socket starts the grace time; the loop below waits until the page's id is
    // refused with 404.
    page.socket.close();
    // Once its connection has been gone for the grace time, the page is gone
    // for good: its id no longer reaches a command.
    for (int i = 0;
         i < 100 &&
         send_raw(request("POST", invoke_target(page), call_message("get_home_dir_cmd"))).status !=
             404;
         ++i) {
        std::this_thread::sleep_for(10ms);
    }
    Response late =
        send_raw(request("POST", invoke_target(page), call_message("get_home_dir_cmd")));
    EXPECT_EQ(late.status, 404u);
    // The answer to a call whose page is gone does not throw; the following event shows it is
    // dropped.
    respond_to_invoke(std::move(*held), Json("late"));  // dropped, nothing breaks
    // The answer is dropped because the held call's window has no page to run
    // scripts in any more; an event sent through the same window shows it.
    auto refused = emit_event(held_window, "scan-progress", Json{{"filesScanned", 2}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the page is gone");

    // With no page left for the grace time, the shell is told; the page never
    // said it was leaving, so its window may still be open.
    for (int i = 0; i < 200 && !pages_gone; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(pages_gone);
    EXPECT_EQ(gone_reason.load(), PagesGone::lost);
}

TEST_F(LoopbackServerTest, AStalledClientHoldsNothingAndIsCutOff) {
    tcp::socket stalled = connect();
    // Without the blank line the head never completes, and the connection only holds a slot.
    asio::write(stalled, asio::buffer("GET / HTTP/1.1\r\nHost: " + host + "\r\n"));  // never ends
    auto started = std::chrono::steady_clock::now();
    Response meanwhile = send_raw(request("GET", "/", "", "", false));
    EXPECT_EQ(meanwhile.status, 200u);
    // Answered well within the 400 ms head time-out, so the stalled connection did not block
    // others.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 300ms);

    // The read time-out closes the stalled connection.
    std::array<char, 16> buffer;
    boost::system::error_code ec;
    // A read of the stalled connection ends once the server closes it; end of file or reset
    // depending on the system.
    stalled.read_some(asio::buffer(buffer), ec);
    EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST_F(LoopbackServerTest, ForeignCookiesAreIgnoredWhileEveryOtherLimitOfTheHeadHolds) {
    OpenStream page = open_stream();
    ASSERT_FALSE(page.id.empty()) << page.received;
    const std::string call_target = invoke_target(page);
    const std::string body = call_message("get_home_dir_cmd");
    // What a browser sends after other servers of 127.0.0.1 set their cookies:
    // several of 4 KB and many small ones, all in one field.
    std::string flood = "Cookie: ";
    // Six cookies of about 4 KB and 150 small ones. The credential in the cookie is ignored; only
    // the X-Vantrel-Credential field counts.
    for (int i = 0; i < 6; ++i)
        flood += "big" + std::to_string(i) + "=" + std::string(4090, 'x') + "; ";
    for (int i = 0; i < 150; ++i) flood += "c" + std::to_string(i) + "=v; ";
    flood += "vantrel_key=" + credential + "\r\n";
    // The most Chromium keeps for one host: 180 cookies of 4 KB.
    std::string most = "Cookie: ";
    // 180 cookies of 4090 bytes each, about 737 KB in one field, must still be served.
    for (int i = 0; i < 180; ++i)
        most += "m" + std::to_string(i) + "=" + std::string(4090, 'y') + "; ";
    most += "\r\n";
    std::string many_fields;
    // 101 extra fields, used by the "too many fields" case.
    for (int i = 0; i < 101; ++i) many_fields += "X-F" + std::to_string(i) + ": 1\r\n";

    // A head over the limit is answered when the server has read no more than
    // it holds, or else only cut off (the rest of what was sent resets it).
    constexpr unsigned cut_off = 0;
    struct Case {
        std::string what, text;
        unsigned status;
    };
    // Cookies are exempt from the head's size limit; other long fields, a long target and too many
    // fields are not.
    const Case cases[] = {
        {"a call under a cookie flood", request("POST", call_target, body, flood), 204},
        {"the page under a cookie flood", request("GET", "/", "", flood, false, ""), 200},
        {"the channel script under Chromium's most cookies",
         request("GET", std::string(channel_path), "", most, false), 200},
        {"a flood with no credential", request("POST", call_target, body, flood, true, ""), 403},
        {"a head over the limit",
         request("GET", "/", "", "Cookie: a=" + std::string(1024 * 1024, 'z') + "\r\n", false),
         431},
        {"a long field that is no cookie",
         request("GET", "/", "", "X-Long: " + std::string(9000, 'z') + "\r\n", false), 431},
        {"a long target", request("GET", "/" + std::string(9000, 'a'), "", "", false), 431},
        {"too many fields", request("GET", "/", "", many_fields, false), 431},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        unsigned status = send_raw(c.text).status;
        testing::internal::GetCapturedStderr();
        // Only the case sent over 1 MiB may see no answer at all: its connection is reset by the
        // unread rest.
        if (c.text.size() > 1024 * 1024 && status == cut_off) continue;
        EXPECT_EQ(status, c.status) << c.what;
    }
    // Of all cases only the flood with the credential reached a command.
    EXPECT_EQ(dispatched_calls(), std::vector<std::string>{"get_home_dir_cmd"});
    EXPECT_TRUE(wait_for(page, ".reply(")) << page.received;
}

TEST_F(LoopbackServerTest, CallsAreServedWhileHundredsOfIdleAndTricklingConnectionsAreHeld) {
    OpenStream page = open_stream();
    ASSERT_FALSE(page.id.empty()) << page.received;
    // 300 connections of another program, five times what the server holds
    // unproven: half send nothing, half a byte of a head every 20 ms; those the
    // server ends are opened again, up to 20 every 20 ms.
    constexpr int flood_size = 300;
    std::atomic<bool> flooding{true};
    std::atomic<int> reconnects{0};
    // The flood uses its own io_context on its own thread, so it does not run in step with the
    // test's client.
    std::thread flooder([&] {
        asio::io_context io;
        std::vector<tcp::socket> sockets;
        auto open = [&] {
            tcp::socket socket(io);
            boost::system::error_code ec;
            socket.connect({asio::ip::address_v4::loopback(), server->port()}, ec);
            // Non-blocking, so a probe on an idle connection returns would_block instead of
            // waiting.
            if (!ec) socket.non_blocking(true, ec);
            return socket;
        };
        for (int i = 0; i < flood_size; ++i) sockets.push_back(open());
        const std::string head = "GET / HTTP/1.1\r\nHost: " + host + "\r\n";
        std::size_t sent = 0;
        while (flooding) {
            int reopened = 0;
            for (int i = 0; i < flood_size; ++i) {
                boost::system::error_code ec;
                char probe;
                // Any error other than would_block means the server ended the connection.
                sockets[i].receive(asio::buffer(&probe, 1), 0, ec);
                if (ec && ec != asio::error::would_block) {  // ended by the server
                    // At most 20 reconnects per 20 ms round, so the flood keeps up pressure
                    // without replacing everything at once.
                    if (reopened < 20) {
                        sockets[i] = open();
                        ++reopened;
                        ++reconnects;
                    }
                    continue;
                }
                // Odd sockets send one byte per round, cycling through the head text, so a head
                // never completes.
                if (i % 2 == 1) sockets[i].send(asio::buffer(&head[sent % head.size()], 1), 0, ec);
            }
            ++sent;
            std::this_thread::sleep_for(20ms);
        }
    });

    // 300 ms lets all 300 connections be open before the calls begin.
    std::this_thread::sleep_for(300ms);  // the flood is in place
    auto home = platform::profile_folder();
    ASSERT_TRUE(home);
    constexpr int calls = 20;
    for (int i = 0; i < calls; ++i) {
        // Each call gets its own callback id, 100 + i, so each reply can be awaited separately.
        const Json ids = {{"callback", 100 + i}, {"error", 200 + i}};
        EXPECT_EQ(
            send_raw(request("POST", invoke_target(page), call_message("get_home_dir_cmd", ids)))
                .status,
            204u)
            << i;
    }
    for (int i = 0; i < calls; ++i) {
        EXPECT_TRUE(wait_for(page, reply_to(100 + i, Json(*home)))) << i;
    }
    // The head time-out (400 ms here) ends the trickling ones, and the newer
    // connections end the oldest idle ones: the flood keeps being cut while it
    // is held (how many rounds that takes depends on how fast the calls went).
    for (int i = 0; i < 500 && reconnects.load() <= flood_size / 2; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    flooding = false;
    flooder.join();
    // More reconnects than half the flood show the server went on ending connections it held
    // without proof.
    EXPECT_GT(reconnects.load(), flood_size / 2);
}

TEST_F(LoopbackServerTest, APageComingBackGetsEveryFrameAfterTheLastItRanAndWhatCameMeanwhile) {
    OpenStream page = open_stream();
    ASSERT_FALSE(page.id.empty()) << page.received;
    send_raw(request("POST", invoke_target(page), listen_message(9)));
    send_raw(request("POST", invoke_target(page), call_message("hold_answer")));
    ASSERT_TRUE(held_window);
    auto progress = [](int files) {
        return event_script(page_document, 9,
                            "{\"event\":\"scan-progress\",\"windowLabel\":\"main\",\"payload\":"
                            "{\"filesScanned\":" +
                                std::to_string(files) + "},\"id\":1}");
    };
    // With the listen reply these three events make four frames; hold_answer sends nothing yet.
    for (int files : {1, 2, 3}) {
        ASSERT_TRUE(emit_event(held_window, "scan-progress", Json{{"filesScanned", files}}));
    }
    std::vector<StreamFrame> first;
    ASSERT_TRUE(read_frames(page, first, [&] { return first.size() == 4; }));
    EXPECT_EQ(first[0].script, reply_to(1, Json(1)));
    // Frames are numbered from 1 in the order sent.
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].number, i + 1);
    // What the page confirms is never sent again; what it ran without saying
    // so yet is named by its return.
    EXPECT_EQ(confirm(page, first[1].number), 204u);
    page.socket.close();
    // These events and the late answer arrive while the page has no connection and are kept for
    // it.
    for (int files : {4, 5}) {
        ASSERT_TRUE(emit_event(held_window, "scan-progress", Json{{"filesScanned", files}}));
    }
    respond_to_invoke(std::move(*held), Json("late"));

    // seen=3, so the page gets frame 3's successor first: progress(3) as frame 4, then 4, 5 and
    // the answer.
    OpenStream back = open_stream("?page=" + page.id + "&seen=" + std::to_string(first[2].number));
    EXPECT_EQ(back.id, page.id) << back.received;
    std::vector<StreamFrame> after;
    ASSERT_TRUE(read_frames(back, after, [&] { return after.size() == 4; }));
    const std::string expected[] = {progress(3), progress(4), progress(5),
                                    reply_to(1, Json("late"))};
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].number, first[2].number + 1 + i);
        EXPECT_EQ(after[i].script, expected[i]);
    }
    // Nothing past the four expected frames arrives within 200 ms: no frame is sent twice.
    EXPECT_FALSE(read_frames(
        back, after, [&] { return after.size() > 4; }, 200ms));
    // Confirming called nothing, and the page never counted as gone.
    EXPECT_EQ(dispatched_calls(), std::vector<std::string>{"hold_answer"});
    EXPECT_FALSE(pages_gone);
}

TEST_F(LoopbackServerTest, APagesNewerConnectionReplacesItsOlderOne) {
    OpenStream page = open_stream();
    send_raw(request("POST", invoke_target(page), listen_message(9)));
    ASSERT_TRUE(wait_for(page, reply_to(1, Json(1)))) << page.received;
    // seen=0 because frame 1 was never confirmed; the same id is taken over by the new connection.
    OpenStream again = open_stream("?page=" + page.id + "&seen=0");
    EXPECT_EQ(again.id, page.id);
    EXPECT_TRUE(closed_by_server(page));  // the server cuts the older one
    EXPECT_EQ(
        send_raw(request("POST", invoke_target(page), call_message("emit_then_answer"))).status,
        204u);
    std::vector<StreamFrame> frames;
    ASSERT_TRUE(read_frames(again, frames, [&] { return frames.size() == 3; }));
    // Frame 1 is sent again on the new connection, since nothing confirmed it.
    EXPECT_EQ(frames[0].number, 1u);  // never confirmed: sent again
    EXPECT_EQ(frames[0].script, reply_to(1, Json(1)));
    EXPECT_NE(frames[1].script.find(".event(\"" + page_document + "\",9,"), std::string::npos);
    EXPECT_EQ(frames[2].script, reply_to(1, Json("done")));
}

TEST_F(LoopbackServerTest, OnlyAPageStillKeptCanComeBack) {
    OpenStream page = open_stream();
    const std::string back_again = std::string(stream_path) + "?page=" + page.id + "&seen=0";
    // An unknown page id cannot come back.
    EXPECT_EQ(
        send_raw(request("POST", std::string(stream_path) + "?page=nope&seen=0", "{}")).status,
        404u);
    page.socket.close();
    for (int i = 0; i < 200 && !pages_gone; ++i) std::this_thread::sleep_for(10ms);
    // Once the shell has been told all pages are gone, the page's grace is over as well.
    ASSERT_TRUE(pages_gone);  // and with it the page's grace
    std::this_thread::sleep_for(50ms);
    // The page's id from before is refused, even though it asks for its own frames.
    EXPECT_EQ(send_raw(request("POST", back_again, "{}")).status, 404u);
}

class LoopbackStalledPageTest : public LoopbackServerTest {
  protected:
    // 64 KiB of queued frames per page, small enough for the flood of events below to exceed it.
    void adjust(ServerLimits& limits) override { limits.max_queued_bytes = 64 * 1024; }
};

TEST_F(LoopbackStalledPageTest, AStalledPageIsWaitedForAndLosesOnlyOlderProgress) {
    OpenStream page = open_stream();
    send_raw(request("POST", invoke_target(page), listen_message(9)));
    // A second listener on another event, so merging can be checked for two handlers side by side.
    send_raw(request("POST", invoke_target(page), listen_message(10, "junk-scan-progress")));
    send_raw(request("POST", invoke_target(page), call_message("hold_answer")));
    ASSERT_TRUE(held_window);
    // The page reads nothing while a command sends far more than the socket
    // holds, then its answer, then one more event.
    constexpr int events = 200'000;
    // 200,000 events and 20,000 of the other kind while the page reads nothing.
    for (int i = 1; i <= events; ++i) {
        (void)emit_event(held_window, "scan-progress", Json{{"filesScanned", i}});
        if (i % 10 == 0) (void)emit_event(held_window, "junk-scan-progress", Json{{"n", i}});
    }
    const std::size_t answer_records = 50'000;
    respond_with(std::move(*held), generated(answer_records));
    (void)emit_event(held_window, "scan-progress", Json{{"filesScanned", events + 1}});
    // 800 ms is past the head, read, write and grace times; a page that still holds its stream is
    // not gone.
    std::this_thread::sleep_for(800ms);  // well past every time-out of the server
    EXPECT_FALSE(pages_gone);

    page_test::BridgeReader bridge;
    std::vector<StreamFrame> frames;
    // Runs frames through the bridge as they arrive, and is done once the last delivery is the
    // event sent after the answer.
    auto answered = [&] {
        for (const auto& frame : frames) {
            EXPECT_TRUE(bridge.run(frame.script)) << frame.script.substr(0, 200);
        }
        frames.clear();
        return !bridge.deliveries.empty() && bridge.deliveries.back().function == "event" &&
               bridge.deliveries.back().text.find(std::to_string(events + 1)) != std::string::npos;
    };
    ASSERT_TRUE(read_frames(page, frames, answered, 30s));
    // Values delivered before the answer, by handler; later ones are skipped.
    std::map<std::uint32_t, std::vector<std::int64_t>> seen;  // by handler, before the answer
    bool answer_seen = false;
    for (const auto& delivery : bridge.deliveries) {
        if (delivery.function == "reply") {
            // The listens' answers are the short replies; only the long one is the generated
            // answer.
            if (delivery.text.size() < 16) continue;  // the listens' answers
            answer_seen = true;
            EXPECT_TRUE(delivery.text == support::json_text(generated(answer_records)));
            continue;
        }
        if (answer_seen) continue;
        Json payload = Json::parse(delivery.text)["payload"];
        seen[delivery.id].push_back(delivery.id == 9 ? payload["filesScanned"].get<std::int64_t>()
                                                     : payload["n"].get<std::int64_t>());
    }
    EXPECT_TRUE(answer_seen);
    // For each handler, the delivered values are in order, and the last before the answer is the
    // newest sent: 200,000 for 9, and 200,000 for 10 too, since 200,000 is a multiple of 10.
    for (auto [handler, last] : {std::pair{9u, events}, std::pair{10u, events}}) {
        const auto& values = seen[handler];
        ASSERT_FALSE(values.empty()) << handler;
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << handler;
        EXPECT_EQ(values.back(), last) << handler;  // the newest always arrives
    }
    // Fewer values than events shows older progress was merged into newer.
    EXPECT_LT(seen[9].size(), std::size_t(events));  // older ones were merged into it
}

TEST_F(LoopbackServerTest, TheServerEndsOnlyOnceNoLongCommandRunsAndSaysWhetherThePageLeft) {
    struct Case {
        std::string what;
        bool leaves;
        PagesGone reason;
    };
    const Case cases[] = {
        {"a page that says it is leaving", true, PagesGone::closed},
        {"a page that loses its connection", false, PagesGone::lost},
    };
    for (const auto& c : cases) {
        // Reset per case, with long_work on, so the server must wait for it.
        pages_gone = false;
        long_work = true;
        OpenStream page = open_stream();
        ASSERT_FALSE(page.id.empty()) << c.what;
        if (c.leaves) {
            // leaving=1 marks the page as going on purpose; the server then ends its stream.
            EXPECT_EQ(send_raw(request("POST", invoke_target(page) + "&leaving=1", "")).status,
                      204u);
            EXPECT_TRUE(closed_by_server(page)) << c.what;
        } else {
            page.socket.close();
        }
        // 500 ms is past the 150 ms grace, yet a running long command keeps the server up.
        std::this_thread::sleep_for(500ms);  // past the grace time: the long command holds it
        EXPECT_FALSE(pages_gone) << c.what;
        long_work = false;
        // Once the long command ends, the server ends within about a second and gives the case's
        // reason.
        for (int i = 0; i < 100 && !pages_gone; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(pages_gone) << c.what;
        EXPECT_EQ(gone_reason.load(), c.reason) << c.what;
    }
    // Neither leaving nor losing the connection runs a command.
    EXPECT_TRUE(dispatched_calls().empty());
}

TEST_F(LoopbackServerTest, TheStartAnswerEndsItsConnection) {
    // Asked for on a connection the browser would keep: the server ends it
    // with its answer, so it is never back among the unproven ones unread.
    std::string text = "GET " + server->start_address().substr(origin.size()) +
                       " HTTP/1.1\r\nHost: " + host + "\r\n" + std::string(navigate_fields) +
                       "\r\n";
    // A raw connection with no Connection: close, so only the server can end it.
    OpenStream start{connect(), "", ""};
    asio::write(start.socket, asio::buffer(text));
    EXPECT_TRUE(closed_by_server(start));
    EXPECT_TRUE(start.received.starts_with("HTTP/1.1 200 OK\r\n")) << start.received;
    EXPECT_NE(start.received.find("Connection: close\r\n"), std::string::npos) << start.received;
    // The credential's page ends the answer, followed by the server closing.
    EXPECT_TRUE(start.received.ends_with(start_page(credential))) << start.received;
}

class LoopbackRequestLogTest : public LoopbackServerTest {
  protected:
    void adjust(ServerLimits& limits) override {
        // A burst of 5 lines, then one line a second.
        limits.log_burst = 5;
        limits.log_per_second = 1;
    }
};

TEST_F(LoopbackRequestLogTest, AFloodOfRefusedRequestsWritesAFewLinesAndTheirCount) {
    testing::internal::CaptureStderr();
    // 60 refusals quickly, each with a line the log may leave out.
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(send_raw(request("POST", std::string(stream_path), "{}", "", true, "")).status,
                  403u);
    }
    // The count of left-out lines is written within a second of the flood, so it is captured.
    std::this_thread::sleep_for(1500ms);  // the count follows within a second
    std::string err = testing::internal::GetCapturedStderr();
    const std::string refusal =
        "refused loopback request POST \"/__vantrel/stream\": the request carries no valid "
        "credential\n";
    std::size_t refusals = 0;
    for (std::size_t at = err.find(refusal); at != std::string::npos;
         at = err.find(refusal, at + 1)) {
        ++refusals;
    }
    EXPECT_GE(refusals, 5u);
    // 5 from the burst plus about one a second while the flood lasts.
    EXPECT_LE(refusals, 8u);  // a token a second more while the flood lasted
    std::size_t left_out = 0;
    static const std::regex count("left out (\\d+) more lines about loopback requests\n");
    for (std::sregex_iterator it(err.begin(), err.end(), count), end; it != end; ++it) {
        left_out += std::stoul((*it)[1]);
    }
    EXPECT_GT(left_out, 0u) << err;
    // Every refusal appears either as its own line or within a count, so the sum is exactly 60.
    EXPECT_EQ(refusals + left_out, 60u) << err;
}

class LoopbackFirstPageTest : public LoopbackServerTest {
  protected:
    // 300 ms for a page to open its stream after the start.
    void adjust(ServerLimits& limits) override { limits.first_page_wait = 300ms; }
};

TEST_F(LoopbackFirstPageTest, WithoutAPageTheServerEndsAfterTheFirstPageWait) {
    // Assets asked for are no page: only a page's stream counts.
    EXPECT_EQ(send_raw(request("GET", "/", "", "", false, "")).status, 200u);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 300 && !pages_gone; ++i) std::this_thread::sleep_for(10ms);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(pages_gone);
    EXPECT_EQ(gone_reason.load(), PagesGone::no_first_page);
    EXPECT_EQ(err, "no page opened its stream within 300 ms of the start: ending\n");
}

TEST_F(LoopbackFirstPageTest, APageKeepsTheServerPastTheFirstPageWait) {
    OpenStream page = open_stream();
    ASSERT_FALSE(page.id.empty()) << page.received;
    // Twice the wait, and the open stream keeps the server up.
    std::this_thread::sleep_for(600ms);
    EXPECT_FALSE(pages_gone);
    page.socket.close();
    for (int i = 0; i < 200 && !pages_gone; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(pages_gone);
}

TEST(LoopbackGuard, ReadsQueryValues) {
    using Values = std::vector<std::string_view>;
    // Spaces around a pair are trimmed; repeated keys give every value in order; a name must match
    // whole, so "xkey" and "keyx" give nothing.
    EXPECT_EQ(query_values("a=1& key=xy &b=2", "key"), Values{"xy"});
    EXPECT_EQ(query_values("key=a&key=b&other=c", "key"), (Values{"a", "b"}));
    EXPECT_EQ(query_values("xkey=1&keyx=2", "key"), Values{});
    EXPECT_EQ(query_values("", "key"), Values{});
}

TEST(LoopbackGuard, BrotliOnlyWhenTheBrowserNamesItWithoutQualityZero) {
    // "br" is matched as a whole token, in any case and with spaces; a q of zero in any spelling
    // refuses it, any positive q accepts it; "*" does not count as naming it.
    const std::pair<std::string_view, bool> cases[] = {
        {"gzip, deflate, br, zstd", true},
        {"br", true},
        {" BR ;q=0.5", true},
        {"gzip;q=1.0, br;q=0.001", true},
        {"br;q=0", false},
        {"br; q = 0.000", false},
        {"gzip, deflate", false},
        {"brotli, xbr, br2", false},
        {"*", false},
        {"", false},
    };
    for (auto [value, accepted] : cases) EXPECT_EQ(accepts_brotli(value), accepted) << value;
}

}  // namespace
}  // namespace vantrel::shell::loopback
