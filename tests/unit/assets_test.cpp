/*
 * Tests how the shell serves built assets. A map from request paths to Brotli streams is decoded
 * on request, and each hit gets a MIME type from its extension. A path with no exact key resolves,
 * in order, to path plus ".html", then path plus "/index.html", then "/index.html", and one note
 * is written to stderr. The serve helper wraps serve_asset, captures its stderr and flattens
 * success or error into one Served record, so the tests compare plain strings. Other tests cover
 * asset_request_path on URLs, mime_type_for, and brotli_decompress on its own, including truncated
 * and invalid streams.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "shell/asset_decode.hpp"

namespace vantrel::shell {
namespace {

// Brotli streams made with `brotli -q 11`.
constexpr std::array<std::uint8_t, 18> index_html{0x1f, 0x0d, 0x00, 0xf8, 0xa5, 0x63, 0x78,
                                                  0x7c, 0xd0, 0xd4, 0x20, 0xa3, 0x14, 0x18,
                                                  0xc0, 0x74, 0xa2, 0x03};  // <h1>index</h1>
constexpr std::array<std::uint8_t, 10> style_css{0x8f, 0x02, 0x80, 0x62, 0x6f,
                                                 0x64, 0x79, 0x7b, 0x7d, 0x03};  // body{}
constexpr std::array<std::uint8_t, 18> script_js{0x8f, 0x06, 0x80, 0x63, 0x6f, 0x6e, 0x73,
                                                 0x6f, 0x6c, 0x65, 0x2e, 0x6c, 0x6f, 0x67,
                                                 0x28, 0x31, 0x29, 0x03};  // console.log(1)
constexpr std::array<std::uint8_t, 7> icon_png{0x0f, 0x01, 0x80, 0x50, 0x4e, 0x47, 0x03};  // PNG
constexpr std::array<std::uint8_t, 16> about_html{0x1f, 0x0b, 0x00, 0xf8, 0x25, 0x79,
                                                  0x7c, 0xe0, 0x4a, 0x90, 0x4d, 0xca,
                                                  0x86, 0x66, 0x3a, 0x06};  // <p>about</p>
constexpr std::array<std::uint8_t, 15> docs_html{
    0x0f, 0x05, 0x80, 0x3c, 0x70, 0x3e, 0x64, 0x6f,
    0x63, 0x73, 0x3c, 0x2f, 0x70, 0x3e, 0x03};  // <p>docs</p>
// "0123456789" 15,000 times: 150,000 bytes, more than one decoder output chunk.
constexpr std::array<std::uint8_t, 22> long_text{0x5f, 0xef, 0x49, 0x82, 0x5f, 0xdc, 0x60, 0x6c,
                                                 0x5e, 0xd2, 0x88, 0x03, 0x43, 0x01, 0x40, 0x83,
                                                 0x04, 0x40, 0x39, 0x9d, 0xbd, 0x07};

// The map the tests serve from: each key is a request path with its leading slash, each value one
// of the compressed streams above.
const AssetMap dist{
    {"/index.html", index_html},
    {"/assets/index-3f9a1c.js", script_js},
    {"/assets/index-77b2e0.css", style_css},
    {"/icon.png", icon_png},
    {"/about.html", about_html},
    {"/docs/index.html", docs_html},
};

// Flat outcome of one request. On failure key and mime are empty and body holds "error: " followed
// by the error text; err holds whatever serve_asset wrote to stderr in either case.
struct Served {
    std::string key;
    std::string mime;
    std::string body;
    std::string err;
};

Served serve(const AssetMap& assets, std::string_view path) {
    // Capture starts before the call and ends after it, so a fallback note lands in err and stays
    // off the test output.
    testing::internal::CaptureStderr();
    auto served = serve_asset(assets, path);
    std::string err = testing::internal::GetCapturedStderr();
    if (!served) return {"", "", "error: " + served.error(), err};
    return {served->key, std::string(served->mime_type), served->body, err};
}

// An exact hit needs no fallback, so nothing reaches stderr and the key equals the requested path.
TEST(Assets, EachBuiltAssetIsServedWithItsMimeTypeAndNoNote) {
    struct Case {
        std::string_view path, mime, body;
    };
    const Case cases[] = {
        {"/index.html", "text/html", "<h1>index</h1>"},
        {"/assets/index-3f9a1c.js", "text/javascript", "console.log(1)"},
        {"/assets/index-77b2e0.css", "text/css", "body{}"},
        {"/icon.png", "image/png", "PNG"},
    };
    for (const auto& c : cases) {
        Served s = serve(dist, c.path);
        EXPECT_EQ(s.key, c.path);
        EXPECT_EQ(s.mime, c.mime) << c.path;
        EXPECT_EQ(s.body, c.body) << c.path;
        EXPECT_EQ(s.err, "") << c.path;
    }
}

// The bare root maps to /index.html without counting as a fallback, since err stays empty.
TEST(Assets, RootServesTheIndexPage) {
    Served s = serve(dist, "/");
    EXPECT_EQ(s.key, "/index.html");
    EXPECT_EQ(s.mime, "text/html");
    EXPECT_EQ(s.body, "<h1>index</h1>");
    EXPECT_EQ(s.err, "");
}

// Each miss resolves to the first existing candidate among path.html, path/index.html and
// /index.html, and writes exactly one note line.
TEST(Assets, UnknownPathsFallBackInOrderWithOneNote) {
    struct Case {
        std::string_view path, key, body;
    };
    const Case cases[] = {
        {"/about", "/about.html", "<p>about</p>"},     // path + ".html"
        {"/docs", "/docs/index.html", "<p>docs</p>"},  // path + "/index.html"
        {"/settings", "/index.html", "<h1>index</h1>"},
        {"/assets/gone.js", "/index.html", "<h1>index</h1>"},
    };
    for (const auto& c : cases) {
        Served s = serve(dist, c.path);
        EXPECT_EQ(s.key, c.key) << c.path;
        EXPECT_EQ(s.body, c.body) << c.path;
        EXPECT_EQ(s.mime, "text/html") << c.path;
        EXPECT_EQ(s.err, "asset \"" + std::string(c.path) + "\" not found; falling back to \"" +
                             std::string(c.path) + ".html\"\n")
            << c.path;
    }
}

// A 5001-character path must give a note under 600 bytes that still holds a cut prefix ending in
// three dots, all on a single line.
TEST(Assets, FallbackNoteCutsALongOrHostilePath) {
    std::string long_path = "/" + std::string(5000, 'a');
    Served s = serve(dist, long_path);
    EXPECT_EQ(s.key, "/index.html");
    EXPECT_LT(s.err.size(), 600u) << s.err.size();
    EXPECT_NE(s.err.find("aaa...\" not found"), std::string::npos) << s.err;
    EXPECT_EQ(std::count(s.err.begin(), s.err.end(), '\n'), 1);

    // A line end in the path cannot start a line of its own.
    s = serve(dist, "/x\nforged line");
    // The newline is written as a backslash and an n in both quoted paths, so the note keeps to
    // one line.
    EXPECT_EQ(s.err,
              "asset \"/x\\nforged line\" not found; falling back to "
              "\"/x\\nforged line.html\"\n");
}

// Only the own scheme with host localhost maps to a path; a port, user info or longer host name
// gives nullopt. The query and fragment are dropped and an empty path becomes "/". A valid escape
// such as %20 is decoded, while broken ones and %00 are kept as written.
TEST(Assets, OnlyTheOwnHostIsServed) {
    struct Case {
        std::string_view url;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"vantrel://localhost/index.html", "/index.html"},
        {"vantrel://localhost", "/"},
        {"vantrel://localhost/", "/"},
        {"vantrel://localhost/assets/a%20b.js?v=1#top", "/assets/a b.js"},
        {"vantrel://localhost/a%00b%zz%4", "/a%00b%zz%4"},  // broken escapes and NUL stay
        {"vantrel://localhost?x", "/"},
        {"vantrel://other/index.html", std::nullopt},
        {"vantrel://localhost.evil/index.html", std::nullopt},
        {"vantrel://localhost:8080/index.html", std::nullopt},
        {"vantrel://user@localhost/index.html", std::nullopt},
        {"http://localhost/index.html", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asset_request_path(c.url), c.path) << c.url;
    }
}

// When both path.html and path/index.html exist, the .html key is tried first, so /guide gets
// about_html's body.
TEST(Assets, HtmlSuffixIsPreferredOverFolderIndex) {
    const AssetMap both{
        {"/index.html", index_html}, {"/guide.html", about_html}, {"/guide/index.html", docs_html}};
    EXPECT_EQ(serve(both, "/guide").body, "<p>about</p>");
}

// Without /index.html the last fallback is gone and a miss becomes an error, though a note is
// still written; exact hits keep working.
TEST(Assets, WithoutAnIndexPageAnUnknownPathIsAnError) {
    const AssetMap no_index{{"/icon.png", icon_png}};
    Served s = serve(no_index, "/nothing");
    EXPECT_EQ(s.body, "error: asset `/nothing` not found");
    EXPECT_NE(s.err, "");
    EXPECT_EQ(serve(no_index, "/icon.png").body, "PNG");
}

// Extension matching ignores letter case, as LOGO.PNG shows, and looks only past the last slash;
// an unknown or missing extension gives application/octet-stream.
TEST(Assets, MimeTypesByExtension) {
    struct Case {
        std::string_view path, mime;
    };
    const Case cases[] = {
        {"/a.html", "text/html"},
        {"/a.mjs", "text/javascript"},
        {"/LOGO.PNG", "image/png"},
        {"/a.svg", "image/svg+xml"},
        {"/a.json", "application/json"},
        {"/a.woff2", "font/woff2"},
        {"/a.ico", "image/x-icon"},
        {"/a.wasm", "application/wasm"},
        {"/README", "application/octet-stream"},
        {"/v1.2/file", "application/octet-stream"},  // a dot in a folder is no extension
        {"/archive.xyz", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path), c.mime) << c.path;
}

// Checks that decoded pieces are joined in order, by total length and both ends; 149990 is a
// multiple of ten, so the last ten bytes are the digits once more.
TEST(Assets, DecompressesStreamsLongerThanOneOutputChunk) {
    auto text = brotli_decompress(long_text);
    ASSERT_TRUE(text) << text.error();
    ASSERT_EQ(text->size(), 150000u);
    EXPECT_EQ(text->substr(0, 12), "012345678901");
    EXPECT_EQ(text->substr(149990), "0123456789");
}

TEST(Assets, BrokenStreamsAreErrors) {
    // The first 8 of index_html's 18 bytes end mid-stream, which is reported as truncation rather
    // than as invalid data.
    auto truncated = brotli_decompress(std::span(index_html).first(8));
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error(), "truncated Brotli stream");

    const std::array<std::uint8_t, 4> garbage{0xff, 0xff, 0xff, 0xff};
    auto broken = brotli_decompress(garbage);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("invalid Brotli stream")) << broken.error();

    // A stream that fails to decode comes back through serve_asset as an error naming the resolved
    // key, here /index.html reached from "/".
    const AssetMap bad{{"/index.html", garbage}};
    Served s = serve(bad, "/");
    EXPECT_TRUE(s.body.starts_with("error: asset `/index.html`: invalid Brotli stream")) << s.body;
}

}  // namespace
}  // namespace vantrel::shell
