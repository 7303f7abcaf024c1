/*
 * Checks that read_stored_brotli decodes streams made only of uncompressed meta-blocks. It returns
 * the same text as the full decoder where that exists, and refuses every other kind of stream with
 * a fixed error message.
 */
#include "shell/stored_brotli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#if !defined(_WIN32)
#include "shell/asset_decode.hpp"
#endif

namespace vantrel::shell {
namespace {

using namespace std::string_view_literals;

// Copies the bytes of a view, so literals with embedded zero bytes keep them when written with sv
// or given an explicit length.
std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Each case is read by read_stored_brotli. Off Windows it is also fed to brotli_decompress, so
// both must agree on the text.
TEST(StoredBrotli, ReadsUncompressedMetaBlocksAsTheReferenceDecoderDoes) {
    struct Case {
        std::string what;
        std::vector<std::uint8_t> stream;
        std::string text;
    };
    // The two-block stream is built from a std::string with an explicit length of 10 so that the
    // embedded zero bytes are kept.
    const Case cases[] = {
        {"one block, 16-bit window", bytes("\x40\x00\x10hello\x03"sv), "hello"},
        {"empty", {0x06}, ""},
        {"two blocks, the second byte-aligned",
         bytes(std::string("\x10\x00\x10"
                           "ab\x00\x00\x08"
                           "c\x03",
                           10)),
         "abc"},
        {"18-bit window (four header bits)", bytes("\x83\x00\x80hi\x03"sv), "hi"},
        {"what `brotli -q 11` writes for a tiny file (24-bit window)",
         {0x0f, 0x01, 0x80, 0x50, 0x4e, 0x47, 0x03},
         "PNG"},
    };
    for (const auto& c : cases) {
        auto text = read_stored_brotli(c.stream);
        ASSERT_TRUE(text.has_value()) << c.what << ": " << text.error();
        EXPECT_EQ(*text, c.text) << c.what;
#if !defined(_WIN32)
        auto reference = brotli_decompress(c.stream);
        ASSERT_TRUE(reference.has_value()) << c.what << ": " << reference.error();
        EXPECT_EQ(*reference, c.text) << c.what;
#endif
    }
}

// Each stream must fail with exactly its own message. A compressed block, metadata, set padding
// bits and a short stream each have a distinct error.
TEST(StoredBrotli, RefusesWhatItCannotReadWithoutADecoder) {
    struct Case {
        std::string what;
        std::vector<std::uint8_t> stream;
        std::string error;
    };
    const Case cases[] = {
        {"a compressed stream (`brotli -q 11` of <h1>index</h1>)",
         {0x1f, 0x0d, 0x00, 0xf8, 0xa5, 0x63, 0x78, 0x7c, 0xd0, 0xd4, 0x20, 0xa3, 0x14, 0x18, 0xc0,
          0x74, 0xa2, 0x03},
         "the last meta-block is compressed"},
        {"a compressed meta-block before the last", {0x00, 0x00, 0x00}, "a compressed meta-block"},
        {"a metadata meta-block", {0x0c}, "a metadata meta-block"},
        {"padding bits set", bytes("\x40\x00\x30hello\x03"sv), "non-zero padding bits"},
        {"no last meta-block", bytes("\x40\x00\x10hello"sv), "truncated Brotli stream"},
        {"a length beyond the data", bytes("\x40\x00\x10he"sv), "truncated Brotli stream"},
        {"nothing at all", {}, "truncated Brotli stream"},
    };
    // A refusal must give no text at all, not a partial one.
    for (const auto& c : cases) {
        auto text = read_stored_brotli(c.stream);
        ASSERT_FALSE(text.has_value()) << c.what;
        EXPECT_EQ(text.error(), c.error) << c.what;
    }
}

}  // namespace
}  // namespace vantrel::shell
