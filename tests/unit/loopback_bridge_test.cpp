/*
 * Checks the text-building helpers of the loopback bridge. `with_bridge` puts a tag right after
 * the first opening head tag, matched in either case and with attributes, or at the very front
 * when there is none. `event_stream_frame` frames a message as a server-sent event.
 * `bridge_script` is the public page script and `channel_script` the keyed one; both are checked
 * by searching the generated text for expected and forbidden fragments. `start_page` stores the
 * credential for the session and replaces itself.
 */
#include <gtest/gtest.h>

#include "shell/loopback/bridge_script.hpp"

namespace vantrel::shell::loopback {
namespace {

// What `with_bridge` should insert: the script carrying the integrity value it was given, followed
// by the icon link.
const std::string tag =
    "<script src=\"/__vantrel/bridge.js\" integrity=\"sha384-AbC\"></script>"
    "<link rel=\"icon\" href=\"/icon.png\">";

TEST(LoopbackBridge, GoesRightAfterTheOpeningHeadTagOrFirst) {
    struct Case {
        std::string html, expected;
    };
    // `<header>` must not count as a head tag, and `<head` with no closing `>` is unfinished, so
    // in both cases the tag goes first; an empty page becomes the tag alone.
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
    for (const auto& c : cases) EXPECT_EQ(with_bridge(c.html, "sha384-AbC"), c.expected) << c.html;
}

TEST(LoopbackBridge, EachLineOfAStreamMessageIsItsOwnDataField) {
    // Each line of the message gets its own `data:` prefix and a blank line ends the event, so
    // `a\nb` becomes two fields; an empty message still yields one empty field.
    EXPECT_EQ(event_stream_frame("f(1,\"a\")"), "data: f(1,\"a\")\n\n");
    EXPECT_EQ(event_stream_frame("a\nb"), "data: a\ndata: b\n\n");
    EXPECT_EQ(event_stream_frame(""), "data: \n\n");
}

TEST(LoopbackBridge, OnlyTheChannelScriptHoldsTheKeyAndTheCredential) {
    const std::string key = "0123abcd", credential = "c4ed";
    std::string page = bridge_script("127.0.0.1:4242");
    std::string channel = channel_script(key, credential, "127.0.0.1:4242");

    // The bridge with the key, sending the credential on the stream and calls.
    EXPECT_NE(channel.find("var KEY = \"0123abcd\""), std::string::npos);
    EXPECT_NE(channel.find("message[\"__invokeKey\"] = KEY"), std::string::npos);
    EXPECT_NE(channel.find("message[\"__document\"] = DOCUMENT"), std::string::npos);
    EXPECT_NE(channel.find("\"/__vantrel/stream\""), std::string::npos);
    EXPECT_NE(channel.find("pageTarget(\"/__vantrel/invoke\", \"\")"), std::string::npos);
    EXPECT_NE(channel.find("\"?page=\" + encodeURIComponent(pageId)"), std::string::npos);
    // One set of fields, with the credential, on the stream, the calls, the
    // confirmations and the leaving notice.
    EXPECT_NE(channel.find("var FIELDS = { \"Content-Type\": \"application/json\", "
                           "\"X-Vantrel-Credential\": \"c4ed\" };"),
              std::string::npos);
    // Counts occurrences by searching again from one past each match, so overlapping or repeated
    // uses are each counted once.
    std::size_t uses = 0;
    for (std::size_t at = channel.find("headers: FIELDS"); at != std::string::npos;
         at = channel.find("headers: FIELDS", at + 1)) {
        ++uses;
    }
    EXPECT_EQ(uses, 4u);
    // An inline header object would be a request built without the shared fields, so none may
    // appear.
    EXPECT_EQ(channel.find("headers: {"), std::string::npos) << "no request without them";
    EXPECT_EQ(channel.find("credentials: \"same-origin\""), std::string::npos)
        << "no cookie goes with our requests";
    EXPECT_EQ(channel.find("\"__VANTREL__\""), std::string::npos);

    // The script anyone may fetch: the page interface and the channel's loader.
    EXPECT_EQ(page.find(key), std::string::npos);
    EXPECT_EQ(page.find(credential), std::string::npos);
    EXPECT_NE(page.find("\"__VANTREL__\""), std::string::npos);
    EXPECT_NE(page.find("sessionStorage.getItem(\"vantrel.credential\")"), std::string::npos);
    EXPECT_NE(page.find("fetch(\"/__vantrel/channel.js\""), std::string::npos);

    // Every part runs only in the top frame of our own address.
    const std::string own_page =
        "location.protocol !== \"http:\" ||\n      location.host !== \"127.0.0.1:4242\"";
    EXPECT_NE(channel.find(own_page), std::string::npos);
    EXPECT_NE(page.find(own_page), std::string::npos);
    // The public script also carries the same address check on a single line, besides the wrapped
    // form shared with the channel.
    EXPECT_NE(page.find("location.protocol !== \"http:\" || location.host !== \"127.0.0.1:4242\""),
              std::string::npos);
    for (const std::string* script : {&page, &channel}) {
        EXPECT_EQ(script->find("messageHandlers"), std::string::npos);
        EXPECT_EQ(script->find('@'), std::string::npos) << "every placeholder is filled in";
    }
}

TEST(LoopbackBridge, TheStartPageKeepsTheCredentialInSessionStorageAndLeaves) {
    // The start page writes the credential into session storage and then leaves with
    // `location.replace`, so the page holding it stays out of the history.
    std::string page = start_page("c4ed");
    EXPECT_NE(page.find("sessionStorage.setItem(\"vantrel.credential\", \"c4ed\")"),
              std::string::npos);
    EXPECT_NE(page.find("location.replace(\"/\")"), std::string::npos) << "out of the history";
    EXPECT_EQ(page.find('@'), std::string::npos);
}

}  // namespace
}  // namespace vantrel::shell::loopback
