#include <gtest/gtest.h>

#include "shell/loopback/bridge_script.hpp"

namespace vantrel::shell::loopback {
namespace {

const std::string tag =
    "<script src=\"/__vantrel/bridge.js\"></script><link rel=\"icon\" href=\"/icon.png\">";

TEST(LoopbackBridge, GoesRightAfterTheOpeningHeadTagOrFirst) {
    struct Case {
        std::string html, expected;
    };
    const Case cases[] = {
        {"<html><head><title>x</title></head></html>",
         "<html><head>" + tag + "<title>x</title></head></html>"},
        {"<HTML><HEAD lang=\"en\">\n<meta></HEAD>",
         "<HTML><HEAD lang=\"en\">" + tag + "\n<meta></HEAD>"},
        {"<header>no head</header>", tag + "<header>no head</header>"},
        {"<h1>index</h1>", tag + "<h1>index</h1>"},
        {"", tag},
        {"<head", tag + "<head"},
    };
    for (const auto& c : cases) EXPECT_EQ(with_bridge(c.html), c.expected) << c.html;
}

TEST(LoopbackBridge, EachLineOfAStreamMessageIsItsOwnDataField) {
    EXPECT_EQ(event_stream_frame("f(1,\"a\")"), "data: f(1,\"a\")\n\n");
    EXPECT_EQ(event_stream_frame("a\nb"), "data: a\ndata: b\n\n");
    EXPECT_EQ(event_stream_frame(""), "data: \n\n");
}

TEST(LoopbackBridge, ThePageScriptSpeaksToTheLoopbackPaths) {
    std::string script = bridge_script("0123abcd", "127.0.0.1:4242");
    EXPECT_NE(script.find("var KEY = \"0123abcd\""), std::string::npos);
    EXPECT_NE(script.find("message[\"__invokeKey\"] = KEY"), std::string::npos);
    EXPECT_NE(script.find("message[\"__document\"] = DOCUMENT"), std::string::npos);
    EXPECT_NE(script.find("fetch(\"/__vantrel/stream\""), std::string::npos);
    EXPECT_NE(script.find("\"/__vantrel/invoke?page=\""), std::string::npos);
    EXPECT_NE(script.find("\"__VANTREL__\""), std::string::npos) << "the page interface too";
    // Both parts run only in the top frame of our own address.
    const std::string own_page =
        "location.protocol !== \"http:\" ||\n      location.host !== \"127.0.0.1:4242\"";
    std::size_t first = script.find(own_page);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(script.find(own_page, first + 1), std::string::npos);
    EXPECT_EQ(script.find("messageHandlers"), std::string::npos);
    EXPECT_EQ(script.find('@'), std::string::npos) << "every placeholder is filled in";
}

}  // namespace
}  // namespace vantrel::shell::loopback
