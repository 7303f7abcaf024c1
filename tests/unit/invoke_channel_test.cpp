#include "shell/invoke_channel.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <regex>
#include <string>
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

struct Reply {
    std::uint32_t function_id;
    Json value;
};

// Reads a script of the form window.__VANTREL__._reply(<id>,<json>).
std::optional<Reply> as_reply(const std::string& script) {
    static const std::regex form(R"(^window\.__VANTREL__\._reply\((\d+),(.*)\)$)");
    std::smatch m;
    if (!std::regex_match(script, m, form)) return std::nullopt;
    return Reply{static_cast<std::uint32_t>(std::stoul(m[1])), Json::parse(m[2].str())};
}

struct Delivered {
    std::uint32_t handler;
    Json event;
};

std::optional<Delivered> as_event(const std::string& script) {
    static const std::regex form(R"(^window\.__VANTREL__\._event\((\d+),(.*)\)$)");
    std::smatch m;
    if (!std::regex_match(script, m, form)) return std::nullopt;
    return Delivered{static_cast<std::uint32_t>(std::stoul(m[1])), Json::parse(m[2].str())};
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

    static Json call(std::string cmd, Json extra = Json::object()) {
        Json message = {
            {"cmd", std::move(cmd)}, {"callback", 11}, {"error", 12}, {"__invokeKey", key}};
        for (auto& [k, v] : extra.items()) message[k] = v;
        return message;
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
        if (scripts.empty()) return {0, Json("no script")};
        auto reply = as_reply(scripts.back());
        EXPECT_TRUE(reply) << scripts.back();
        return reply.value_or(Reply{0, Json("not a reply")});
    }
};

TEST_F(InvokeChannelTest, MessagesThatAreNotCallsGetOnlyAConsoleError) {
    std::string deep = "{\"cmd\":\"x\",\"callback\":1,\"error\":2,\"__invokeKey\":\"" + key +
                       "\",\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const std::string cases[] = {
        "[1,2]",
        "\"just text\"",
        "{}",
        "{\"cmd\":",
        "not json at all",
        R"({"cmd":5,"callback":1,"error":2})",
        R"({"cmd":"x","error":2})",
        R"({"cmd":"x","callback":"1","error":2})",
        R"({"cmd":"x","callback":-1,"error":2})",
        R"({"cmd":"x","callback":1.5,"error":2})",
        R"({"cmd":"x","callback":4294967296,"error":2})",
        R"({"cmd":"x","callback":1})",
        R"({"cmd":"x","callback":1,"error":2,"__module":7})",
        deep,
    };
    for (const auto& text : cases) {
        page = std::make_shared<FakePage>();
        window = std::make_shared<PageWindow>("main", page);
        InvokeChannel fresh{key, window, [this](InvokeCall&& c) { calls.push_back(std::move(c)); }};
        testing::internal::CaptureStderr();
        fresh.receive(text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << text.substr(0, 80);
        auto scripts = page->scripts();
        ASSERT_EQ(scripts.size(), 1u) << text.substr(0, 80);
        EXPECT_TRUE(scripts[0].starts_with("console.error(\"[vantrel] invalid invoke message: "))
            << scripts[0];
        EXPECT_TRUE(calls.empty()) << text.substr(0, 80);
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
        return "{\"cmd\":\"deep\",\"callback\":1,\"error\":2,\"__invokeKey\":\"" + key +
               "\",\"a\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    };
    EXPECT_TRUE(nests_deeper_than(nested(max_message_depth + 1), max_message_depth));
    EXPECT_FALSE(nests_deeper_than(nested(max_message_depth), max_message_depth));
    // Brackets inside strings (escaped quotes too) do not count.
    EXPECT_FALSE(nests_deeper_than("[\"\\\"[[[[\"]", 1));

    receive(nested(max_message_depth));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].cmd, "deep");
}

TEST_F(InvokeChannelTest, CallsWithoutThisRunsKeyAreDroppedAndNoted) {
    Json missing = call("get_home_dir_cmd");
    missing.erase("__invokeKey");
    std::string other_key = key;
    other_key[10] = other_key[10] == 'a' ? 'b' : 'a';
    const Json cases[] = {
        missing,
        call("get_home_dir_cmd", {{"__invokeKey", other_key}}),
        call("get_home_dir_cmd", {{"__invokeKey", key.substr(1)}}),
        call("get_home_dir_cmd", {{"__invokeKey", 42}}),
        call("__initialized", {{"__invokeKey", ""}}),
        call("plugin:x", {{"__invokeKey", other_key}}),
        call("listen",
             {{"__invokeKey", other_key}, {"__module", "event"}, {"event", "a"}, {"handler", 1}}),
    };
    for (const auto& message : cases) {
        std::string err = receive(message);
        std::string cmd = message["cmd"];
        EXPECT_EQ(err, "dropped invoke call \"" + cmd +
                           "\" from window `main`: missing or wrong invoke key\n");
        EXPECT_EQ(err.find(key), std::string::npos);
    }
    EXPECT_TRUE(page->scripts().empty());  // never answered
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ready_notices, 0);
    EXPECT_TRUE(window->listeners().matching("a", "main").empty());
}

TEST_F(InvokeChannelTest, DroppedCallNoteQuotesAHostileName) {
    Json message = call("evil\nline", {{"__invokeKey", "nope"}});
    EXPECT_EQ(
        receive(message),
        "dropped invoke call \"evil\\nline\" from window `main`: missing or wrong invoke key\n");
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
        page = std::make_shared<FakePage>();
        window = std::make_shared<PageWindow>("main", page);
        InvokeChannel fresh{key, window, [this](InvokeCall&& x) { calls.push_back(std::move(x)); }};
        fresh.receive(call(c.cmd).dump());
        Reply reply = only_reply();
        EXPECT_EQ(reply.function_id, 12u) << c.cmd;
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
        page = std::make_shared<FakePage>();
        window = std::make_shared<PageWindow>("main", page);
        InvokeChannel fresh{key, window, [this](InvokeCall&& x) { calls.push_back(std::move(x)); }};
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

    auto listeners = window->listeners().matching("scan-progress", "main");
    ASSERT_EQ(listeners.size(), 1u);
    EXPECT_EQ(listeners[0].handler, 7u);
    EXPECT_EQ(listeners[0].id, listener_id);

    ASSERT_TRUE(emit_event(window, "scan-progress", {{"filesScanned", 50}, {"filesFound", 2}}));
    auto scripts = page->scripts();
    ASSERT_EQ(scripts.size(), 2u);
    auto delivered = as_event(scripts[1]);
    ASSERT_TRUE(delivered) << scripts[1];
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

    ASSERT_TRUE(emit_event(window, "scan-progress", Json::object()));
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
        page = std::make_shared<FakePage>();
        window = std::make_shared<PageWindow>("main", page);
        InvokeChannel fresh{key, window, [](InvokeCall&&) {}};
        Json extra = c.extra;
        extra["__module"] = "event";
        fresh.receive(call("listen", extra).dump());
        Reply reply = only_reply();
        EXPECT_EQ(reply.function_id, 12u);
        EXPECT_EQ(reply.value, Json(c.text));
        EXPECT_TRUE(window->listeners().matching("ok", "main").empty());
    }
}

TEST_F(InvokeChannelTest, CallsFromForeignPagesAreOutOfScope) {
    for (std::string url :
         {"https://example.com/", "vantrel://localhost.example.com/index.html", "about:blank"}) {
        page = std::make_shared<FakePage>();
        page->url_ = url;
        window = std::make_shared<PageWindow>("main", page);
        InvokeChannel fresh{key, window, [this](InvokeCall&& x) { calls.push_back(std::move(x)); }};
        fresh.receive(call("get_home_dir_cmd").dump());
        Reply reply = only_reply();
        EXPECT_EQ(reply.function_id, 12u);
        EXPECT_EQ(reply.value,
                  Json("no access scope covers the window `main` at the address `" + url + "`"));
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(InvokeChannelTest, OtherCallsReachTheHandlerWithTheirArgumentsAsSent) {
    receive(
        call("find_large_files_cmd", {{"limit", 5}, {"paths", {"a", "b"}}, {"extra", nullptr}}));
    ASSERT_EQ(calls.size(), 1u);
    InvokeCall& got = calls[0];
    EXPECT_EQ(got.cmd, "find_large_files_cmd");
    EXPECT_EQ(got.args.dump(), R"({"limit":5,"paths":["a","b"],"extra":null})");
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
    EXPECT_EQ(calls[0].args, Json::object());
}

TEST(InvokeChannelDispatch, UnknownNameIsRejectedByTheRealDispatcher) {
    auto page = std::make_shared<FakePage>();
    auto window = std::make_shared<PageWindow>("main", page);
    InvokeChannel channel{key, window, &app::invoke_handler_shim};
    Json message = {{"cmd", "zzz"}, {"callback", 3}, {"error", 4}, {"__invokeKey", key}};
    channel.receive(message.dump());
    auto scripts = page->scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0], R"(window.__VANTREL__._reply(4,"command zzz not found"))");
}

TEST(PageWindowEvents, OnlyMatchingListenersGetAnEvent) {
    auto page = std::make_shared<FakePage>();
    auto window = std::make_shared<PageWindow>("main", page);
    auto& registry = window->listeners();
    registry.add("scan-progress", std::nullopt, 1);        // any window
    registry.add("scan-progress", "main", 2);              // this window
    registry.add("scan-progress", "settings", 3);          // another window
    registry.add("clean-scan-progress", std::nullopt, 4);  // another event

    ASSERT_TRUE(emit_event(window, "scan-progress", Json{{"n", 1}}));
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
    auto window = std::make_shared<PageWindow>("main", page);
    window->listeners().add("scan-progress", std::nullopt, 1);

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

TEST(PageWindowEvents, ClearedRegistryDeliversNothing) {
    auto page = std::make_shared<FakePage>();
    auto window = std::make_shared<PageWindow>("main", page);
    auto id = window->listeners().add("a", std::nullopt, 1);
    EXPECT_FALSE(window->listeners().remove("b", id));  // the name must match too
    window->listeners().clear();
    ASSERT_TRUE(emit_event(window, "a", Json::object()));
    EXPECT_TRUE(page->scripts().empty());
}

}  // namespace
}  // namespace vantrel::shell
