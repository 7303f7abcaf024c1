// The loopback stream's reading of the scripts it queues.
#include <gtest/gtest.h>

#include <string>

#include "shell/loopback/page_stream.hpp"
#include "shell/page_window.hpp"

namespace vantrel::shell::loopback {
namespace {

TEST(LoopbackPageStream, AnEventScriptNamesItsListenerAndNoOtherScriptDoes) {
    const std::string event = event_script("d0c", 9, "{\"payload\":1}");
    EXPECT_EQ(event_listener_of(event), "window.__VANTREL_BRIDGE__.event(\"d0c\",9,");
    // The document is written as a JSON string: an escaped quote does not end it.
    EXPECT_EQ(event_listener_of(event_script("a\"b,1", 12, "{}")),
              "window.__VANTREL_BRIDGE__.event(\"a\\\"b,1\",12,");
    EXPECT_NE(event_listener_of(event_script("d0c", 9, "{}")),
              event_listener_of(event_script("d0c", 10, "{}")));
    EXPECT_NE(event_listener_of(event_script("d0c", 9, "{}")),
              event_listener_of(event_script("d0d", 9, "{}")));
    for (const std::string& other :
         {reply_script("d0c", 9, "{}"), console_error_script("an error"),
          std::string("window.__VANTREL_BRIDGE__.event(\"d0c\""),
          std::string("window.__VANTREL_BRIDGE__.event(\"d0c\",x,\"{}\")"),
          std::string("window.__VANTREL_BRIDGE__.part(\"d0c\",9,\"{}\")")}) {
        EXPECT_FALSE(event_listener_of(other)) << other;
    }
}

}  // namespace
}  // namespace vantrel::shell::loopback
