/*
 * Checks that make_invoke_key gives a fresh 64-digit lowercase hex key, encodes each byte the
 * random source gives, and passes a source's failure text through unchanged. Checks that
 * invoke_key_or_exit ends the process with one fixed line on failure. Also checks that
 * bridge_script alone carries the key and the message handler, and that page_api_script carries
 * neither.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "shell/invoke_key.hpp"
#include "shell/page_script.hpp"

namespace vantrel::shell {
namespace {

// Two calls in a row must differ. A stuck or constant source would yield equal keys.
TEST(InvokeKey, IsSixtyFourHexDigitsFreshEachTime) {
    auto first = make_invoke_key();
    auto second = make_invoke_key();
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(first->size(), 64u);
    EXPECT_TRUE(std::all_of(first->begin(), first->end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    })) << *first;
    EXPECT_NE(*first, *second);
}

// The injected source writes i * 8 + 7 into byte i, so byte 0 is 0x07, byte 1 is 0x0f and byte 31
// is 0xff. The expected text shows 32 bytes, each as two lowercase digits with the high nibble
// first.
TEST(InvokeKey, EncodesEveryByte) {
    auto key = make_invoke_key([](std::span<std::byte> out) -> std::expected<void, std::string> {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::byte(i * 8 + 7);
        return {};
    });
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, "070f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff");
}

// Stands in for a random source that always fails, so the error path can be reached on demand.
std::expected<void, std::string> broken_source(std::span<std::byte>) {
    return std::unexpected("Function not implemented (os error 38)");
}

// The error is the source's own text, with nothing added before or after it.
TEST(InvokeKey, FailureOfTheRandomSourceIsItsDescription) {
    auto key = make_invoke_key(broken_source);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), "Function not implemented (os error 38)");
}

// The pattern is anchored at both ends, so stderr must hold exactly this one line. The parentheses
// are escaped because the pattern is a regular expression.
TEST(InvokeKeyDeathTest, FailureEndsTheProcessWithItsLine) {
    EXPECT_EXIT(invoke_key_or_exit(broken_source), ::testing::ExitedWithCode(1),
                "^failed to create the invoke key: Function not implemented \\(os error 38\\)\n$");
}

// The page API must not leak the key, the handler name or the key field, while both scripts still
// guard on the page's protocol.
TEST(PageScript, OnlyTheBridgeCarriesTheKeyAndTheHandler) {
    std::string bridge = bridge_script("feedc0de");
    EXPECT_NE(bridge.find("var KEY = \"feedc0de\";"), std::string::npos);
    EXPECT_NE(bridge.find("handlers[\"vantrel\"]"), std::string::npos);
    EXPECT_NE(bridge.find("message[\"__invokeKey\"] = KEY"), std::string::npos);
    EXPECT_NE(bridge.find("\"__initialized\""), std::string::npos);

    std::string api = page_api_script();
    EXPECT_EQ(api.find("feedc0de"), std::string::npos);
    EXPECT_EQ(api.find("messageHandlers"), std::string::npos);
    EXPECT_EQ(api.find("__invokeKey"), std::string::npos);
    for (const auto& script : {bridge, api}) {
        EXPECT_NE(script.find("location.protocol !== \"vantrel:\""), std::string::npos);
        // An '@' left anywhere in a script is taken as a placeholder that was never filled.
        EXPECT_EQ(script.find('@'), std::string::npos) << "a placeholder was left unfilled";
    }
}

}  // namespace
}  // namespace vantrel::shell
