// The record writer and the way answers travel to the page: written straight
// to JSON text, in pieces when large, refused when no page could take them.
#include <gtest/gtest.h>

#include <boost/describe/class.hpp>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bridge_reader.hpp"
#include "recording_window.hpp"
#include "shell/invoke_channel.hpp"
#include "shell/page_window.hpp"
#include "support/json_writer.hpp"

namespace vantrel::testing {
namespace {

using page_test::BridgeReader;
using shell::Json;

// Only the members listed in BOOST_DESCRIBE_STRUCT are written by support::json_text, in their
// listed order.
struct Inner {
    std::string name;
    double share = 0.0;
};
BOOST_DESCRIBE_STRUCT(Inner, (), (name, share))

struct Outer {
    std::uint64_t big = 0;
    std::int32_t negative = 0;
    bool flag = false;
    std::optional<std::string> maybe;
    std::optional<std::string> missing;
    std::vector<Inner> list;
    std::unordered_map<std::string, Inner> by_name;
    std::string_view view;
    std::vector<std::string> texts;
    // as_tree leaves left_out out too, so the equality check below also shows that undescribed
    // members are not written.
    std::string left_out;  // not described: not written
};
BOOST_DESCRIBE_STRUCT(Outer, (), (big, negative, flag, maybe, missing, list, by_name, view, texts))

// What the JSON library writes for the same values, as answers were written before.
Json as_tree(const Inner& inner) {
    Json json;
    json["name"] = inner.name;
    json["share"] = inner.share;
    return json;
}

// Members are inserted in the described order. An empty optional becomes null, and the list and
// the map become an empty array and an empty object when they hold nothing.
Json as_tree(const Outer& outer) {
    Json json;
    json["big"] = outer.big;
    json["negative"] = outer.negative;
    json["flag"] = outer.flag;
    json["maybe"] = outer.maybe ? Json(*outer.maybe) : Json(nullptr);
    json["missing"] = outer.missing ? Json(*outer.missing) : Json(nullptr);
    json["list"] = Json::array();
    for (const auto& inner : outer.list) json["list"].push_back(as_tree(inner));
    json["by_name"] = Json::object();
    for (const auto& [key, inner] : outer.by_name) json["by_name"][key] = as_tree(inner);
    json["view"] = std::string(outer.view);
    json["texts"] = outer.texts;
    return json;
}

TEST(RecordWriter, WritesTheBytesTheJsonLibraryWrites) {
    // Every control byte from 1 to 0x1f, followed by DEL, quote, backslash and slash: every
    // character that might be escaped.
    const std::string all_controls = [] {
        std::string text;
        for (char c = 1; c < 0x20; ++c) text += c;
        return text + "\x7f\"\\/";
    }();
    struct Case {
        const char* what;
        Outer record;
    };
    // The cases cover integers at their type limits, non-finite doubles, shortest round-trip
    // decimals, negative zero, invalid or truncated UTF-8, an encoded surrogate and U+2028, each
    // in values, keys and nested records.
    const std::vector<Case> cases = {
        {"empty", Outer{}},
        {"extremes",
         Outer{std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int32_t>::min(),
               true, "here", std::nullopt, {}, {}, "v", {}, "x"}},
        {"numbers",
         Outer{1, -1, false, std::nullopt, std::nullopt,
               {{"nan", std::nan("")}, {"inf", -1.0 / 0.0}, {"tenth", 0.1}, {"whole", 75.0},
                {"tiny", 5e-324}, {"huge", 1e300}, {"neg zero", -0.0}, {"third", 1.0 / 3.0}},
               {}, "", {}, ""}},
        {"texts",
         Outer{0, 0, false, "\xe2\x80\xa8 line separator", std::nullopt,
               {{all_controls, 1.5}}, {{"k\"ey", {"\xf0\x9f\x93\x8a", 2}}},
               "caf\xc3\xa9", {"", "a\xff" "b", "\xed\xa0\x80 surrogate", "\xc3"}, ""}},
    };
    for (const auto& c : cases) {
        // The reference is compact (-1), leaves non-ASCII bytes unescaped (false), and replaces
        // invalid UTF-8. The writer must match that text byte for byte.
        EXPECT_EQ(support::json_text(c.record),
                  as_tree(c.record).dump(-1, ' ', false, Json::error_handler_t::replace))
            << c.what;
    }
}

TEST(RecordWriter, AMapKeepsItsOwnIterationOrder) {
    std::unordered_map<std::string, Inner> map;
    for (int i = 0; i < 50; ++i) map["k" + std::to_string(i)] = {"n", double(i)};
    std::string expected = "{";
    // The expected text is built from the same map's iteration, so the writer must follow that
    // order and must not sort the keys.
    for (const auto& [key, inner] : map) {
        if (expected.size() > 1) expected += ',';
        expected += "\"" + key + "\":" + support::json_text(inner);
    }
    EXPECT_EQ(support::json_text(map), expected + "}");
}

TEST(RecordWriter, AChunkedListIsWrittenAsTheVectorOfItsElements) {
    // Chunks of three: the sizes around the chunk edges.
    for (std::size_t count : {0u, 1u, 3u, 4u, 7u}) {
        support::ChunkedList<Inner, 3> chunked;
        std::vector<Inner> plain;
        for (std::size_t i = 0; i < count; ++i) {
            chunked.push_back({"n" + std::to_string(i), double(i)});
            plain.push_back({"n" + std::to_string(i), double(i)});
        }
        EXPECT_EQ(chunked.size(), count);
        EXPECT_EQ(support::json_text(chunked), support::json_text(plain)) << count;
        if (count > 3) EXPECT_EQ(chunked[3].name, "n3");
    }
}

std::vector<Inner> generated_records(std::size_t count) {
    std::vector<Inner> records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Some non-ASCII text, so pieces must end on whole characters.
        records.push_back({"/home/user/\xc3\xa9t\xc3\xa9/file-" + std::to_string(i) + ".tmp",
                           double(i % 1000) / 8});
    }
    return records;
}

TEST(AnswerLimit, AnAnswerTooLargeForThePageRejectsTheCallWithoutBeingWritten) {
    auto window = std::make_shared<RecordingWindow>();
    const auto records = generated_records(10'000);
    const std::string whole = support::json_text(records);
    // One byte below the text's size is rejected with the limit text. A limit equal to the size
    // succeeds, so the limit is inclusive.
    shell::respond_with(shell::ReplyChannel(window, 1, 2), records, whole.size() - 1);
    shell::respond_with(shell::ReplyChannel(window, 3, 4), records, whole.size());
    const auto replies = window->replies();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_FALSE(replies[0].success);
    EXPECT_EQ(replies[0].value, Json(shell::answer_too_large_text(whole.size() - 1)));
    EXPECT_EQ(shell::answer_too_large_text(1024),
              "the answer is larger than the page can take: more than 1024 bytes of JSON text");
    EXPECT_TRUE(replies[1].success);
    EXPECT_EQ(replies[1].value.size(), records.size());

    // Writing stops at the element that passes the limit, not at the end.
    support::JsonOut out{{}, 1000};
    support::write_json(out, records);
    EXPECT_TRUE(out.over());
    EXPECT_LT(out.text.size(), 1200u);
}

// The invoke key and document id that call_text puts in each call message.
const std::string key(64, 'k');
const std::string document = "d0c";

// The page of the GTK window as its seam shows it: each script is evaluated
// later, and the next one is asked for only once the page has run it.
class TurnTakingPage final : public shell::PageScripts {
  public:
    // A single script is queued with a no-op completion, since nothing waits on it.
    std::expected<void, std::string> run_script(std::string script) override {
        in_flight.push_back({std::move(script), [] {}});
        return {};
    }
    std::expected<void, std::string> run_scripts(
        std::shared_ptr<shell::ScriptSequence> scripts) override {
        // run_in_turn hands over the next script only after the previous one's ran() is called, so
        // run_all sees at most one piece of a sequence at a time.
        shell::run_in_turn(std::move(scripts), [this](std::string script, std::function<void()> ran) {
            in_flight.push_back({std::move(script), std::move(ran)});
        });
        return {};
    }
    std::string page_url() const override { return "vantrel://localhost/index.html"; }

    // Runs what waits, as the web process does, until nothing is left.
    void run_all() {
        // The queue runs first in, first out. Calling ran() can queue the next piece, so the loop
        // runs until no piece is left.
        while (!in_flight.empty()) {
            most_in_flight = std::max(most_in_flight, in_flight.size());
            auto [script, ran] = std::move(in_flight.front());
            in_flight.pop_front();
            largest_script = std::max(largest_script, script.size());
            EXPECT_TRUE(bridge.run(script)) << script.substr(0, 200);
            ran();
        }
    }

    std::deque<std::pair<std::string, std::function<void()>>> in_flight;
    BridgeReader bridge;
    std::size_t most_in_flight = 0;
    std::size_t largest_script = 0;
};

// args must begin with a comma, because it is appended after "error":8 inside the same object.
std::string call_text(const std::string& cmd, const std::string& args = "") {
    return "{\"__invokeKey\":\"" + key + "\",\"__document\":\"" + document + "\",\"cmd\":\"" +
           cmd + "\",\"callback\":7,\"error\":8" + args + "}";
}

TEST(AnswerDelivery, AMillionRecordsReachThePageThroughTheChannelInPieces) {
    auto page = std::make_shared<TurnTakingPage>();
    auto window = std::make_shared<shell::PageWindow>("main", page);
    const std::size_t count = 1'000'000;
    shell::InvokeChannel channel(key, window, [&](shell::InvokeCall&& call) {
        shell::respond_with(std::move(call.reply), generated_records(count));
    });
    channel.receive(call_text("generated"));
    // Right after receive, only the first piece is waiting, because the next one is asked for only
    // after it runs.
    EXPECT_EQ(page->in_flight.size(), 1u);  // one piece at a time
    page->run_all();

    ASSERT_EQ(page->bridge.deliveries.size(), 1u);
    const auto& reply = page->bridge.deliveries[0];
    EXPECT_EQ(reply.function, "reply");
    EXPECT_EQ(reply.id, 7u);
    EXPECT_EQ(page->bridge.pending_pieces(), 0u);
    EXPECT_EQ(page->most_in_flight, 1u);
    // More scripts than text size divided by piece size, with no script near twice the piece size,
    // shows that the answer was split into pieces of bounded size.
    EXPECT_GT(reply.scripts, reply.text.size() / shell::script_piece_bytes);
    EXPECT_LT(page->largest_script, 2 * shell::script_piece_bytes);
    // The comparison uses == inside EXPECT_TRUE so that a failure does not print millions of
    // bytes.
    EXPECT_TRUE(reply.text == support::json_text(generated_records(count)));
}

TEST(AnswerDelivery, PiecesOfInterleavedDeliveriesStayApart) {
    BridgeReader bridge;
    std::string big_a(3000, 'a'), big_b(2500, 'b');
    big_a[1500] = '\xc3';  // a two-byte character across a piece end
    big_a[1501] = '\xa9';
    auto a = shell::bridge_delivery("reply", document, 1, "\"" + big_a + "\"", 10, 1000);
    auto b = shell::bridge_delivery("event", document, 2, "\"" + big_b + "\"", 11, 1000);
    auto small = shell::bridge_delivery("reply", document, 3, "true", 12, 1000);
    std::vector<std::string> scripts;
    // Each round pulls one script from every delivery that has one left, which interleaves their
    // pieces on one bridge.
    for (bool more = true; more;) {
        more = false;
        for (auto* sequence : {&a, &b, &small}) {
            if (auto script = (*sequence)->next()) {
                EXPECT_TRUE(bridge.run(*script)) << *script;
                scripts.push_back(*script);
                more = true;
            }
        }
    }
    ASSERT_EQ(bridge.deliveries.size(), 3u);
    EXPECT_EQ(bridge.deliveries[0].text, "true");
    // scripts[2] is the first round's script from the small delivery. A text that fits in one
    // piece is sent as a single plain reply script.
    EXPECT_EQ(scripts[2], shell::reply_script(document, 3, "true"));  // a small one is as before
    // The event has fewer pieces, so it is whole before the reply.
    EXPECT_EQ(bridge.deliveries[1].function, "event");
    EXPECT_TRUE(bridge.deliveries[1].text == "\"" + big_b + "\"");
    EXPECT_EQ(bridge.deliveries[2].function, "reply");
    EXPECT_TRUE(bridge.deliveries[2].text == "\"" + big_a + "\"");
    // Every script stays under 1100 bytes, so it fits a 1000-byte piece plus its wrapper.
    for (const auto& script : scripts) EXPECT_LT(script.size(), 1100u) << script;
}

TEST(CallMessage, LoneSurrogateEscapesAreReadAsReplacementCharacters) {
    struct Case {
        std::string written, read;
    };
    const Case cases[] = {
        {R"("\udcff")", "\xef\xbf\xbd"},
        {R"("a\ud800b")", "a\xef\xbf\xbd" "b"},
        {R"("\ud800\ud800\udc00")", "\xef\xbf\xbd\xf0\x90\x80\x80"},
        {R"("\ud83d\udcca")", "\xf0\x9f\x93\x8a"},
        {R"("\\udcff")", "\\udcff"},
        {R"("\"\udfff\\")", "\"\xef\xbf\xbd\\"},
        {R"("\uDBFF")", "\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        auto page = std::make_shared<TurnTakingPage>();
        auto window = std::make_shared<shell::PageWindow>("main", page);
        std::optional<shell::CallArgs> args;
        shell::InvokeChannel channel(key, window, [&](shell::InvokeCall&& call) {
            args = call.args;
            shell::respond_to_invoke(std::move(call.reply), Json("answered"));
        });
        // The same escape appears as a field and inside an array, so both places must be
        // rewritten.
        channel.receive(call_text("get_home_dir_cmd", ",\"path\":" + c.written + ",\"list\":[" +
                                                          c.written + "]"));
        page->run_all();
        ASSERT_TRUE(args) << c.written;
        EXPECT_EQ((*args)["path"], c.read) << c.written;
        EXPECT_EQ((*args)["list"][0], c.read) << c.written;
        ASSERT_EQ(page->bridge.deliveries.size(), 1u) << c.written;
        EXPECT_EQ(page->bridge.deliveries[0].text, "\"answered\"");
    }
    // Outside strings nothing is touched: a malformed message stays one.
    EXPECT_FALSE(shell::has_lone_surrogate_escape(R"({"a":1})"));
    EXPECT_EQ(shell::with_lone_surrogates_replaced(R"({"\udcff":"\ud800"})"),
              R"({"\uFFFD":"\uFFFD"})");
}

}  // namespace
}  // namespace vantrel::testing
