#include "shell/invoke_channel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch.hpp"
#include "shell/page_window.hpp"

namespace vantrel::shell {
namespace {

const std::string key = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

// A page that records the scripts the shell runs in it.
class FakePage : public PageScripts {
  public:
    std::expected<void, std::string> run_script(std::string script) override {
        std::lock_guard lock(mutex_);
        if (gone_) return std::unexpected("the page is gone");
        scripts_.push_back(std::move(script));
        return {};
    }
    std::string page_url() const override { return url_; }

    std::vector<std::string> scripts() const {
        std::lock_guard lock(mutex_);
        return scripts_;
    }
    void set_gone(bool gone) {
        std::lock_guard lock(mutex_);
        gone_ = gone;
    }
    std::string url_ = "vantrel://localhost/index.html";

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> scripts_;
    bool gone_ = false;
};

const std::string document_id = "d0c1";

struct Reply {
    std::string document;
    std::uint32_t function_id;
    Json value;
};

// Reads a bridge script: window.__VANTREL_BRIDGE__.<function>("<document>",<id>,"<json text>").
std::optional<Reply> as_bridge_call(const std::string& script, std::string_view function) {
    static const std::regex form(R"(^window\.__VANTREL_BRIDGE__\.(\w+)\(("\w*"),(\d+),(".*")\)$)");
    std::smatch m;
    if (!std::regex_match(script, m, form) || m[1].str() != function) return std::nullopt;
    return Reply{Json::parse(m[2].str()).get<std::string>(),
                 static_cast<std::uint32_t>(std::stoul(m[3])),
                 Json::parse(Json::parse(m[4].str()).get<std::string>())};
}

std::optional<Reply> as_reply(const std::string& script) {
    return as_bridge_call(script, "reply");
}

struct Delivered {
    std::string document;
    std::uint32_t handler;
    Json event;
};

std::optional<Delivered> as_event(const std::string& script) {
    auto call = as_bridge_call(script, "event");
    if (!call) return std::nullopt;
    return Delivered{call->document, call->function_id, call->value};
}

// A call message as the page's bridge writes it: the key first, then the document.
Json bridge_message(std::string cmd, const Json& extra = Json::object(),
                    const std::string& doc = document_id) {
    Json message = {{"__invokeKey", key},
                    {"__document", doc},
                    {"cmd", std::move(cmd)},
                    {"callback", 11},
                    {"error", 12}};
    for (auto& [k, v] : extra.items()) message[k] = v;
    return message;
}

// This run's key in front, then `rest`.
std::string with_key(std::string_view rest) {
    return "{\"__invokeKey\":\"" + key + "\"" + std::string(rest);
}

class InvokeChannelTest : public ::testing::Test {
  protected:
    std::shared_ptr<FakePage> page = std::make_shared<FakePage>();
    std::shared_ptr<PageWindow> window = std::make_shared<PageWindow>("main", page);
    std::vector<InvokeCall> calls;
    int ready_notices = 0;
    InvokeChannel channel{key, window,
                          [this](InvokeCall&& call) { calls.push_back(std::move(call)); },
                          [this] { ++ready_notices; }};

    static Json call(std::string cmd, const Json& extra = Json::object()) {
        return bridge_message(std::move(cmd), extra);
    }

    // Feeds one message and returns what it wrote on standard error.
    std::string receive(const std::string& text) {
        testing::internal::CaptureStderr();
        channel.receive(text);
        return testing::internal::GetCapturedStderr();
    }
    std::string receive(const Json& message) { return receive(message.dump()); }

    // The one answer the page got (the last script must be a reply).
    Reply only_reply() {
        auto scripts = page->scripts();
        EXPECT_EQ(scripts.size(), 1u);
        if (scripts.empty()) return {"", 0, Json("no script")};
        auto reply = as_reply(scripts.back());
        EXPECT_TRUE(reply) << scripts.back();
        return reply.value_or(Reply{"", 0, Json("not a reply")});
    }

    // A fresh page, window and channel whose calls land in `calls`.
    InvokeChannel fresh_channel() {
        page = std::make_shared<FakePage>();
        window = std::make_shared<PageWindow>("main", page);
        return InvokeChannel{key, window,
                             [this](InvokeCall&& c) { calls.push_back(std::move(c)); }};
    }
};

TEST_F(InvokeChannelTest, MessagesThatAreNotCallsGetOnlyAConsoleError) {
    const std::string doc = ",\"__document\":\"d\"";
    std::string deep = with_key(doc + ",\"cmd\":\"x\",\"callback\":1,\"error\":2,\"a\":" +
                                std::string(100000, '[') + std::string(100000, ']') + "}");
    const std::string cases[] = {
        with_key("}"),
        with_key(",\"cmd\":"),
        with_key(", not json at all"),
        with_key(doc + R"(,"cmd":5,"callback":1,"error":2})"),
        with_key(doc + R"(,"cmd":"x","error":2})"),
        with_key(doc + R"(,"cmd":"x","callback":"1","error":2})"),
        with_key(doc + R"(,"cmd":"x","callback":-1,"error":2})"),
        with_key(doc + R"(,"cmd":"x","callback":1.5,"error":2})"),
        with_key(doc + R"(,"cmd":"x","callback":4294967296,"error":2})"),
        with_key(doc + R"(,"cmd":"x","callback":1})"),
        with_key(doc + R"(,"cmd":"x","callback":1,"error":2,"__module":7})"),
        with_key(R"(,"cmd":"x","callback":1,"error":2})"),                     // no document
        with_key(R"(,"__document":7,"cmd":"x","callback":1,"error":2})"),      // not a text
        with_key(R"(,"__document":"a b","cmd":"x","callback":1,"error":2})"),  // not an id
        with_key(R"(,"__document":")" + std::string(65, 'a') +
                 R"(","cmd":"x","callback":1,"error":2})"),  // too long
        deep,
        // One JSON text and nothing after it: the reader would stop at a NUL.
        with_key(doc + R"(,"cmd":"x","callback":1,"error":2})") + std::string("\0junk", 5),
        with_key(doc + R"(,"cmd":"x","callback":1,"error":2})") + std::string(1, '\0'),
        with_key(doc + R"(,"cmd":"x","callback":1,"error":2})") + std::string("\0{}", 3),
        with_key(doc + R"(,"cmd":"x","callback":1,"error":2})") + std::string(" \0 ", 3),
    };
    for (const auto& text : cases) {
        InvokeChannel fresh = fresh_channel();
        testing::internal::CaptureStderr();
        fresh.receive(text);
        const std::string shown = text.substr(std::min<std::size_t>(82, text.size()), 80);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << shown;
        auto scripts = page->scripts();
        ASSERT_EQ(scripts.size(), 1u) << shown;
        EXPECT_TRUE(scripts[0].starts_with("console.error(\"[vantrel] invalid invoke message: "))
            << scripts[0];
        EXPECT_TRUE(calls.empty()) << shown;
    }
}

TEST_F(InvokeChannelTest, OversizedMessageIsNotACall) {
    std::string huge = call("x").dump();
    huge.insert(huge.size() - 1, ",\"pad\":\"" + std::string(max_message_bytes, 'a') + "\"");
    EXPECT_EQ(receive(huge), "");
    auto scripts = page->scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].find("the limit is 67108864"), std::string::npos) << scripts[0];
    EXPECT_TRUE(calls.empty());
}

TEST_F(InvokeChannelTest, NestingUpToTheLimitIsStillACall) {
    auto nested = [](std::size_t levels) {
        // The message object itself is one level.
        return with_key(",\"__document\":\"d\",\"cmd\":\"deep\",\"callback\":1,\"error\":2,\"a\":" +
                        std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}");
    };
    EXPECT_TRUE(nests_deeper_than(nested(max_message_depth + 1), max_message_depth));
    EXPECT_FALSE(nests_deeper_than(nested(max_message_depth), max_message_depth));
    // Brackets inside strings (escaped quotes too) do not count.
    EXPECT_FALSE(nests_deeper_than("[\"\\\"[[[[\"]", 1));

    receive(nested(max_message_depth));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].cmd, "deep");
}

TEST_F(InvokeChannelTest, AHundredThousandKeysReachTheHandler) {
    std::string text =
        with_key(",\"__document\":\"d\",\"cmd\":\"many\",\"callback\":1,\"error\":2");
    for (int i = 0; i < 100000; ++i) text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    text += "}";
    EXPECT_EQ(receive(text), "");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args.size(), 100000u);
    EXPECT_EQ(calls[0].args["k99999"], 99999);
}

// Tasks handed to "the main thread", run when the test says so.
class MainQueue {
  public:
    void post(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    bool wait_for(std::size_t count) {
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard lock(mutex_);
                if (tasks_.size() >= count) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void run_all() {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) task();
    }

  private:
    std::mutex mutex_;
    std::vector<std::function<void()>> tasks_;
};

TEST_F(InvokeChannelTest, WithAReaderMessagesAreParsedOffTheMainThreadAndHandledInOrder) {
    MainQueue main;
    auto reader = std::make_shared<SerialWorker>();
    channel.read_messages_on(reader,
                             [&main](std::function<void()> task) { main.post(std::move(task)); });

    std::string big = with_key(",\"__document\":\"d\",\"cmd\":\"big\",\"callback\":1,\"error\":2");
    for (int i = 0; i < 100000; ++i) big += ",\"k" + std::to_string(i) + "\":1";
    big += "}";
    receive(call("before"));  // small, with nothing pending: read at once
    ASSERT_EQ(calls.size(), 1u);
    receive(big);
    receive(call("small"));  // waits its turn behind the big one
    receive(with_key("}"));  // not a call
    // The cheap checks stay on the main thread.
    EXPECT_NE(receive(std::string("{\"cmd\":\"x\"}")), "");
    EXPECT_EQ(calls.size(), 1u);

    ASSERT_TRUE(main.wait_for(3));
    EXPECT_EQ(calls.size(), 1u);  // nothing is handled before the main thread runs it
    main.run_all();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].cmd, "big");
    EXPECT_EQ(calls[1].args.size(), 100000u);
    EXPECT_EQ(calls[2].cmd, "small");
    receive(call("after"));  // nothing pending again: read at once
    EXPECT_EQ(calls.size(), 4u);
    auto scripts = page->scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_TRUE(scripts[0].starts_with("console.error(")) << scripts[0];
}

TEST_F(InvokeChannelTest, MessagesWithoutThisRunsKeyInFrontAreDroppedUnreadAndNoted) {
    std::string other_key = key;
    other_key[10] = other_key[10] == 'a' ? 'b' : 'a';
    auto keyed = [](const std::string& value) {
        return "{\"__invokeKey\":\"" + value +
               "\",\"__document\":\"d\",\"cmd\":\"get_home_dir_cmd\",\"callback\":1,\"error\":2}";
    };
    Json key_later = {{"cmd", "get_home_dir_cmd"},
                      {"__document", "d"},
                      {"callback", 1},
                      {"error", 2},
                      {"__invokeKey", key}};
    // Without the key nothing is parsed: a hundred thousand keys cost a prefix check.
    std::string many_keys = "{\"cmd\":\"x\"";
    for (int i = 0; i < 100000; ++i) many_keys += ",\"k" + std::to_string(i) + "\":1";
    many_keys += "}";
    const std::string cases[] = {
        keyed(other_key),
        keyed(key.substr(1)),
        keyed(key + "0"),
        keyed(""),
        "{\"__invokeKey\":42,\"cmd\":\"get_home_dir_cmd\",\"callback\":1,\"error\":2}",
        "{ \"__invokeKey\":\"" + key + "\",\"cmd\":\"x\",\"callback\":1,\"error\":2}",
        key_later.dump(),
        "{\"__invokeKey\":\"" + key + "\"",           // the key, then nothing
        "{\"__invokeKey\":\"" + key + "\" not json",  // a reading error, were it read
        "[1,2]",
        "not json at all",
        "",
        many_keys,
    };
    for (const auto& message : cases) {
        std::string err = receive(message);
        EXPECT_EQ(err, "dropped an invoke message of " + std::to_string(message.size()) +
                           " bytes from window `main`: missing or wrong invoke key\n")
            << message.substr(0, 100);
        EXPECT_EQ(err.find(key), std::string::npos);
    }
    EXPECT_TRUE(page->scripts().empty());  // never answered
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ready_notices, 0);
}

TEST_F(InvokeChannelTest, MessagesFromAForeignPageAreDroppedAndNotedWhateverKeyTheyCarry) {
    const std::string urls[] = {"https://example.com/",
                                "vantrel://localhost.example.com/index.html", "about:blank",
                                "data:text/html,<b>x</b>", ""};
    const Json messages[] = {
        call("get_home_dir_cmd"),
        call("__initialized"),
        call("listen", {{"__module", "event"}, {"event", "a"}, {"handler", 1}}),
        call("unlisten", {{"__module", "event"}, {"event", "a"}, {"eventId", 1}}),
        call("plugin:x"),
    };
    for (const auto& url : urls) {
        page->url_ = url;
        for (const auto& message : messages) {
            EXPECT_EQ(receive(message), "dropped an invoke message from window `main`: the page " +
                                            to_json_text(Json(url)) +
                                            " is not the application's own\n");
        }
    }
    page->url_ = "https://example.com/\nforged line";
    EXPECT_EQ(receive(call("x")),
              "dropped an invoke message from window `main`: the page "
              "\"https://example.com/\\nforged line\" is not the application's own\n");
    EXPECT_TRUE(page->scripts().empty());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ready_notices, 0);
    EXPECT_TRUE(window->listeners().matching("a", "main", document_id).empty());
}

TEST_F(InvokeChannelTest, InitializedNoticeRunsNothing) {
    EXPECT_EQ(receive(call("__initialized")), "");
    EXPECT_TRUE(page->scripts().empty());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ready_notices, 1);
}

TEST_F(InvokeChannelTest, PluginCallsAreRejectedWithTheirName) {
    struct Case {
        std::string cmd, text;
    };
    const Case cases[] = {
        {"plugin:foo|bar", "plugin foo not found"}, {"plugin:plugin:x", "plugin x not found"},
        {"plugin:a|b|c", "plugin a not found"},     {"plugin:xplugin:y|z", "plugin xy not found"},
        {"plugin:", "plugin  not found"},
    };
    for (const auto& c : cases) {
        InvokeChannel fresh = fresh_channel();
        fresh.receive(call(c.cmd).dump());
        Reply reply = only_reply();
        EXPECT_EQ(reply.function_id, 12u) << c.cmd;
        EXPECT_EQ(reply.document, document_id);
        EXPECT_EQ(reply.value, Json(c.text));
    }
    EXPECT_TRUE(calls.empty());

    // Only the exact prefix marks a plug-in call.
    receive(call("Plugin:foo"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].cmd, "Plugin:foo");
}

TEST_F(InvokeChannelTest, HostApisOtherThanTheEventModuleAreRefused) {
    struct Case {
        std::string module, cmd, text;
    };
    const Case cases[] = {
        {"fs", "readFile",
         "the host API `fs` is not allowed: this application offers only the event module to its "
         "page"},
        {"window", "setTitle",
         "the host API `window` is not allowed: this application offers only the event module to "
         "its page"},
        {"event", "emit", "the event module offers only `listen` and `unlisten`, not \"emit\""},
    };
    for (const auto& c : cases) {
        InvokeChannel fresh = fresh_channel();
        fresh.receive(call(c.cmd, {{"__module", c.module}, {"event", "x"}}).dump());
        Reply reply = only_reply();
        EXPECT_EQ(reply.function_id, 12u);
        EXPECT_EQ(reply.value, Json(c.text));
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(InvokeChannelTest, ListenRegistersAndUnlistenRemoves) {
    receive(call("listen", {{"__module", "event"},
                            {"event", "scan-progress"},
                            {"windowLabel", nullptr},
                            {"handler", 7}}));
    Reply listened = only_reply();
    ASSERT_EQ(listened.function_id, 11u);
    ASSERT_TRUE(listened.value.is_number_unsigned());
    auto listener_id = listened.value.get<std::uint32_t>();

    auto listeners = window->listeners().matching("scan-progress", "main", document_id);
    ASSERT_EQ(listeners.size(), 1u);
    EXPECT_EQ(listeners[0].handler, 7u);
    EXPECT_EQ(listeners[0].id, listener_id);

    Window same_document = std::make_shared<DocumentWindow>(window, document_id);
    ASSERT_TRUE(
        emit_event(same_document, "scan-progress", {{"filesScanned", 50}, {"filesFound", 2}}));
    auto scripts = page->scripts();
    ASSERT_EQ(scripts.size(), 2u);
    auto delivered = as_event(scripts[1]);
    ASSERT_TRUE(delivered) << scripts[1];
    EXPECT_EQ(delivered->document, document_id);
    EXPECT_EQ(delivered->handler, 7u);
    EXPECT_EQ(delivered->event, Json::parse(R"({"event":"scan-progress","windowLabel":"main",
        "payload":{"filesScanned":50,"filesFound":2},"id":)" +
                                            std::to_string(listener_id) + "}"));

    receive(call("unlisten",
                 {{"__module", "event"}, {"event", "scan-progress"}, {"eventId", listener_id}}));
    scripts = page->scripts();
    ASSERT_EQ(scripts.size(), 3u);
    auto unlistened = as_reply(scripts[2]);
    ASSERT_TRUE(unlistened);
    EXPECT_EQ(unlistened->function_id, 11u);
    EXPECT_EQ(unlistened->value, Json(nullptr));

    ASSERT_TRUE(emit_event(same_document, "scan-progress", Json::object()));
    EXPECT_EQ(page->scripts().size(), 3u);  // nobody listens any more
    EXPECT_TRUE(calls.empty());
}

TEST_F(InvokeChannelTest, ListenRefusesBadArguments) {
    struct Case {
        Json extra;
        std::string text;
    };
    const Case cases[] = {
        {{{"event", "bad name!"}, {"handler", 1}},
         "the event name \"bad name!\" may hold only letters, digits, \"-\", \"/\", \":\" and "
         "\"_\""},
        {{{"handler", 1}}, "the event module's `listen` needs a text `event`"},
        {{{"event", "ok"}}, "the event module's `listen` needs a number `handler`"},
        {{{"event", "ok"}, {"handler", 1}, {"windowLabel", 3}},
         "the event module's `listen` takes a text `windowLabel` or none"},
    };
    for (const auto& c : cases) {
        InvokeChannel fresh = fresh_channel();
        Json extra = c.extra;
        extra["__module"] = "event";
        fresh.receive(call("listen", extra).dump());
        Reply reply = only_reply();
        EXPECT_EQ(reply.function_id, 12u);
        EXPECT_EQ(reply.value, Json(c.text));
        EXPECT_TRUE(window->listeners().matching("ok", "main", document_id).empty());
    }
}

TEST_F(InvokeChannelTest, RepliesAndEventsReachOnlyTheDocumentThatCalled) {
    // The old document starts a command and listens; a new document listens too.
    receive(bridge_message("find_large_files_with_progress_cmd", {{"limit", 1}}, "old"));
    receive(bridge_message(
        "listen", {{"__module", "event"}, {"event", "scan-progress"}, {"handler", 1}}, "old"));
    window->document_replaced();
    receive(bridge_message(
        "listen", {{"__module", "event"}, {"event", "scan-progress"}, {"handler", 1}}, "new"));
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(page->scripts().size(), 2u);  // the two listen answers

    // The old command's progress reaches no listener of the new document, and
    // its answer names the old document, whose bridge alone would take it.
    ASSERT_TRUE(emit_event(calls[0].window, "scan-progress", Json{{"n", 1}}));
    EXPECT_EQ(page->scripts().size(), 2u);
    respond_to_invoke(std::move(calls[0].reply), Json::array());
    auto scripts = page->scripts();
    ASSERT_EQ(scripts.size(), 3u);
    auto reply = as_reply(scripts[2]);
    ASSERT_TRUE(reply) << scripts[2];
    EXPECT_EQ(reply->document, "old");
    EXPECT_EQ(reply->function_id, 11u);

    // A call of the new document gets its events.
    receive(bridge_message("find_large_files_with_progress_cmd", {{"limit", 1}}, "new"));
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_TRUE(emit_event(calls[1].window, "scan-progress", Json{{"n", 2}}));
    scripts = page->scripts();
    ASSERT_EQ(scripts.size(), 4u);
    auto delivered = as_event(scripts[3]);
    ASSERT_TRUE(delivered) << scripts[3];
    EXPECT_EQ(delivered->document, "new");
    EXPECT_EQ(delivered->event["payload"], Json({{"n", 2}}));
}

TEST_F(InvokeChannelTest, OtherCallsReachTheHandlerWithTheirArgumentsAsSent) {
    receive(
        call("find_large_files_cmd", {{"limit", 5}, {"paths", {"a", "b"}}, {"extra", nullptr}}));
    ASSERT_EQ(calls.size(), 1u);
    InvokeCall& got = calls[0];
    EXPECT_EQ(got.cmd, "find_large_files_cmd");
    EXPECT_EQ(got.args, CallArgs::parse(R"({"limit":5,"paths":["a","b"],"extra":null})"));
    ASSERT_TRUE(got.window);
    EXPECT_EQ(got.window->label(), "main");
    EXPECT_TRUE(page->scripts().empty());  // the handler answers, not the shell

    respond_to_invoke(std::move(got.reply), Json{{"ok", true}});
    Reply reply = only_reply();
    EXPECT_EQ(reply.function_id, 11u);
    EXPECT_EQ(reply.value, Json({{"ok", true}}));
}

TEST_F(InvokeChannelTest, CallWithoutArgumentsHasAnEmptyObject) {
    receive(call("get_home_dir_cmd"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, CallArgs::object());
}

TEST(InvokeChannelDispatch, UnknownNameIsRejectedByTheRealDispatcher) {
    auto page = std::make_shared<FakePage>();
    auto window = std::make_shared<PageWindow>("main", page);
    InvokeChannel channel{key, window, &app::dispatch_command};
    channel.receive(bridge_message("zzz").dump());
    auto scripts = page->scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0],
              R"(window.__VANTREL_BRIDGE__.reply("d0c1",12,"\"command zzz not found\""))");
}

TEST(PageWindowEvents, OnlyMatchingListenersGetAnEvent) {
    auto page = std::make_shared<FakePage>();
    auto window = std::make_shared<PageWindow>("main", page);
    auto& registry = window->listeners();
    registry.add("scan-progress", std::nullopt, 1, "doc");        // any window
    registry.add("scan-progress", "main", 2, "doc");              // this window
    registry.add("scan-progress", "settings", 3, "doc");          // another window
    registry.add("clean-scan-progress", std::nullopt, 4, "doc");  // another event
    registry.add("scan-progress", std::nullopt, 5, "other");      // another document

    ASSERT_TRUE(emit_event(std::make_shared<DocumentWindow>(window, "doc"), "scan-progress",
                           Json{{"n", 1}}));
    std::vector<std::uint32_t> handlers;
    for (const auto& script : page->scripts()) {
        auto delivered = as_event(script);
        ASSERT_TRUE(delivered) << script;
        EXPECT_EQ(delivered->event["payload"], Json({{"n", 1}}));
        EXPECT_EQ(delivered->event["windowLabel"], "main");
        handlers.push_back(delivered->handler);
    }
    EXPECT_EQ(handlers, (std::vector<std::uint32_t>{1, 2}));
}

TEST(PageWindowEvents, FailedDeliveryIsReturnedAndChangesNothing) {
    auto page = std::make_shared<FakePage>();
    auto page_window = std::make_shared<PageWindow>("main", page);
    Window window = std::make_shared<DocumentWindow>(page_window, "doc");
    page_window->listeners().add("scan-progress", std::nullopt, 1, "doc");

    page->set_gone(true);
    auto failed = emit_event(window, "scan-progress", Json::object());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "the page is gone");
    // A reply to a page that is gone is lost without harm.
    respond_to_invoke(ReplyChannel(window, 1, 2), Json(true));

    page->set_gone(false);
    EXPECT_TRUE(emit_event(window, "scan-progress", Json::object()));
    EXPECT_EQ(page->scripts().size(), 1u);
    EXPECT_FALSE(emit_event(window, "bad name", Json::object()));
}

TEST(PageWindowEvents, AReplacedDocumentsListenersAreGone) {
    auto page = std::make_shared<FakePage>();
    auto window = std::make_shared<PageWindow>("main", page);
    auto id = window->listeners().add("a", std::nullopt, 1, "doc");
    EXPECT_FALSE(window->listeners().remove("b", id));  // the name must match too
    window->document_replaced();
    ASSERT_TRUE(emit_event(std::make_shared<DocumentWindow>(window, "doc"), "a", Json::object()));
    EXPECT_TRUE(page->scripts().empty());
}

}  // namespace
}  // namespace vantrel::shell
