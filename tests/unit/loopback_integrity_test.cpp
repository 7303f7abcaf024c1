// Subresource integrity of the loopback page: the digest, its text, and where
// the page's elements get it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "shell/loopback/page_integrity.hpp"
#include "support/sha384.hpp"

namespace vantrel::shell::loopback {
namespace {

// Writes each digest byte as two lowercase hex digits, high nibble first, so 0xa5 becomes "a5" and
// a 48-byte digest becomes 96 characters: the form of the expected values below and of what
// integrity_from_hex reads.
std::string hex(const support::Sha384Digest& digest) {
    std::string out;
    for (auto byte : digest) {
        constexpr char digits[] = "0123456789abcdef";
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Each input goes through hex(sha384(...)), and a failure is labelled with the input's length
// rather than its text, which for the million-byte case would flood the output.
TEST(Sha384, MatchesTheStandardsExamplesAcrossBlockEnds) {
    const std::pair<std::string, std::string> cases[] = {
        {"",
         "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fb"
         "d51ad2f14898b95b"},
        {"abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc23"
         "58baeca134c825a7"},
        // 112 bytes: the length no longer fits in the first block.
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa"
         "91746039"},
        {std::string(1'000'000, 'a'),
         "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd8"
         "7f3d8985"},
    };
    for (const auto& [text, digest] : cases) {
        EXPECT_EQ(hex(support::sha384(text)), digest) << text.size() << " bytes";
    }
    // Tails around the paddings of one and two blocks (from `openssl dgst -sha384`).
    const std::pair<std::size_t, std::string> tails[] = {
        {111,
         "dfec6588f894c2b089119e1884a23941e5aa69ed38702839cf7352ac6d155d315693bb5d26b7468d8b"
         "69ecf4631ef419"},
        {127,
         "7f90015607d4c124f9b89bea8aa5b246ebfc792cda7ddf8bd6dcf69f9ff8bbdccbcbb32cebaa0b03fc"
         "93f10b61bde2a5"},
        {128,
         "e660584956c8b1df44c92acb7c8eccfe0dca5255627c9fb44637c15363b772e5709edcf35b07bf4353"
         "1951ab2fd51130"},
        {240,
         "2c12b66c79b060be97e4949a0529db684f46d7949866f6d1096a22e621c60a9c1fbc1959d69dcfb08e"
         "88d869037eb048"},
    };
    // SHA-384 pads with one 0x80 byte and a 16-byte length inside 128-byte blocks. 111 bytes plus
    // 17 fills one block exactly; 127 and 128 need a second block; 239 plus 17 fills two blocks,
    // so 240 needs a third.
    for (const auto& [size, digest] : tails) {
        EXPECT_EQ(hex(support::sha384(std::string(size, 'x'))), digest) << size << " bytes";
    }
}

// base64 pads to four characters: three bytes "Man" give "TWFu" with no padding, two give one '=',
// one gives two, and zero bytes give an empty text.
TEST(Sha384, IntegrityValuesAreBase64OfTheDigest) {
    const std::uint8_t bytes[] = {'M', 'a', 'n'};
    EXPECT_EQ(support::base64(bytes, 3), "TWFu");
    EXPECT_EQ(support::base64(bytes, 2), "TWE=");
    EXPECT_EQ(support::base64(bytes, 1), "TQ==");
    EXPECT_EQ(support::base64(bytes, 0), "");
    // "alert('Hello, world.');", the example of the integrity attribute's definition.
    EXPECT_EQ(integrity_of("alert('Hello, world.');"),
              "sha384-H8BRh8j48O9oYatfu5AZzq6A9RINhZO5H16dQZngK7T62em8MUt1FLm52t+eX6xO");
    // integrity_from_hex must agree with integrity_of for the same digest, so a digest stored as
    // hex yields the same attribute value as hashing the text directly.
    const std::string digest = hex(support::sha384("alert('Hello, world.');"));
    EXPECT_EQ(integrity_from_hex(digest), integrity_of("alert('Hello, world.');"));
    // Dropping the first two digits leaves 94 characters, one byte short, and no value is
    // returned.
    EXPECT_FALSE(integrity_from_hex(digest.substr(2)));
    // This keeps the full 96-character length but starts with non-hex digits, so only the
    // character check can refuse it.
    EXPECT_FALSE(integrity_from_hex("zz" + digest.substr(2)));
}

// The map's transparent comparator std::less<> lets find take the string_view the lookup receives
// without building a std::string.
TEST(PageIntegrity, GoesOnOurOwnScriptsAndStyleSheetsOnly) {
    const std::map<std::string, std::string, std::less<>> known{
        {"/assets/app.js", "sha384-J"}, {"/assets/app.css", "sha384-C"}, {"/icon.png", "sha384-I"}};
    // Any path missing from the map gives nullopt, and with_integrity then leaves the tag as it is
    // (the "/assets/other.js" case below).
    IntegrityLookup lookup = [&](std::string_view path) -> std::optional<std::string> {
        auto found = known.find(path);
        if (found == known.end()) return std::nullopt;
        return found->second;
    };
    // The attribute goes straight after the tag name, and the tag name's case and the other
    // attributes' quoting are kept. A query and fragment are dropped before the lookup, so
    // "/assets/app.js?v=2#x" gets app.js's value. A known path on an icon link is still skipped.
    const std::pair<std::string, std::string> cases[] = {
        // What the interface's build writes.
        {R"(<script type="module" crossorigin src="/assets/app.js"></script>)",
         R"(<script integrity="sha384-J" type="module" crossorigin src="/assets/app.js"></script>)"},
        {R"(<link rel="stylesheet" crossorigin href="/assets/app.css">)",
         R"(<link integrity="sha384-C" rel="stylesheet" crossorigin href="/assets/app.css">)"},
        {R"(<LINK REL='modulepreload' HREF=/assets/app.js>)",
         R"(<LINK integrity="sha384-J" REL='modulepreload' HREF=/assets/app.js>)"},
        {R"(<script src="/assets/app.js?v=2#x"></script>)",
         R"(<script integrity="sha384-J" src="/assets/app.js?v=2#x"></script>)"},
        // Left as they are: an icon, an unknown or foreign address, one that has its own.
        {R"(<link rel="icon" href="/icon.png">)", R"(<link rel="icon" href="/icon.png">)"},
        {R"(<script src="/assets/other.js"></script>)",
         R"(<script src="/assets/other.js"></script>)"},
        {R"(<script src="//cdn.example/assets/app.js"></script>)",
         R"(<script src="//cdn.example/assets/app.js"></script>)"},
        {R"(<script src="/assets/app.js" integrity="sha384-Z"></script>)",
         R"(<script src="/assets/app.js" integrity="sha384-Z"></script>)"},
        // A script's text is no markup.
        {R"(<script>var s = "<script src='/assets/app.js'>";</script><script src="/assets/app.js">)",
         R"(<script>var s = "<script src='/assets/app.js'>";</script><script integrity="sha384-J" src="/assets/app.js">)"},
        {R"(<scripts src="/assets/app.js">)", R"(<scripts src="/assets/app.js">)"},
        {R"(<script data-x=">" src="/assets/app.js">)",
         R"(<script integrity="sha384-J" data-x=">" src="/assets/app.js">)"},
    };
    // Each case is wrapped in <head>…</head> so tags are found in the middle of a document, and
    // the text around them must come back unchanged.
    for (const auto& [html, expected] : cases) {
        EXPECT_EQ(with_integrity("<head>" + html + "</head>", lookup),
                  "<head>" + expected + "</head>")
            << html;
    }
    // A tag that never closes is left as it is.
    EXPECT_EQ(with_integrity(R"(<script src="/assets/app.js")", lookup),
              R"(<script src="/assets/app.js")");
}

}  // namespace
}  // namespace vantrel::shell::loopback
