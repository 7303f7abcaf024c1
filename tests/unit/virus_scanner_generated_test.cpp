// Generated-input tests of the two parts of the online check that read what
// the program did not make: the answer reader (service bodies) and the filter
// (path texts). Seeds are fixed, so a failure repeats.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <regex>

#include "commands/threat/path_name.hpp"
#include "commands/virus_scanner/parts.hpp"

namespace vantrel::commands::virus_scanner {
namespace {

using Json = nlohmann::ordered_json;

// Seeded random source for the generated tests. It builds short texts from pieces that stress JSON
// escaping and UTF-8, nested JSON values, well-formed service answers together with their expected
// fields, and damaged copies of serialized text. Every draw goes through random_, so a given seed
// always yields the same sequence of inputs.
class Generator {
  public:
    explicit Generator(unsigned seed) : random_(seed) {}

    // Uniform over 0..n-1, so n must be positive.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    std::string text() {
        static const std::vector<std::string> pieces{"a",           "EICAR", "é",  "😀",    "\"",
                                                     "\\",          "\n",    "\t", "\x01", " ",
                                                     "CleanResult", "/",     "}",  "]"};
        std::string out;
        // Zero to four pieces, so the empty text is possible. The pieces include a quote, a
        // back-slash, control bytes and multi-byte characters.
        for (int i = below(5); i > 0; --i) out += pieces[below(int(pieces.size()))];
        return out;
    }

    Json value(int depth) {
        // With depth left, all eight kinds can be drawn. At depth zero only the six scalar kinds
        // (cases 0 to 5) can be drawn, which ends the recursion.
        switch (below(depth > 0 ? 8 : 6)) {
            case 0:
                return nullptr;
            case 1:
                return below(2) == 1;
            case 2:
                return std::int64_t(random_());  // the whole signed range (C++20 wraps)
            case 3:
                // A 64-bit draw scaled by a power of two from 2^-20 to 2^19, giving large, small
                // and fractional doubles.
                return std::ldexp(double(random_()), below(40) - 20);
            case 4:
            case 5:
                return text();
            case 6: {
                Json list = Json::array();
                for (int i = below(4); i > 0; --i) list.push_back(value(depth - 1));
                return list;
            }
            default: {
                Json map = Json::object();
                // Keys get a 'k' prefix. A repeated key overwrites the earlier one, so a map can
                // hold fewer members than there were draws.
                for (int i = below(4); i > 0; --i) map["k" + text()] = value(depth - 1);
                return map;
            }
        }
    }

    // A well-formed answer with unknown keys around the known ones, and the
    // fields it holds.
    std::pair<Json, VirusScanResult> answer() {
        // The expected fields are drawn first and then written into the body, so the body and the
        // returned VirusScanResult describe the same values.
        VirusScanResult fields;
        fields.clean_result = below(2) == 1;
        if (below(2) == 1) {
            fields.found_viruses.emplace();
            for (int i = below(3); i > 0; --i) fields.found_viruses->push_back(text());
        }
        if (below(2) == 1) fields.file_name = text();
        if (below(2) == 1) fields.file_size = std::int64_t(random_());
        Json body = Json::object();
        // Unknown keys begin with 'x', so they never equal the known keys. Json is ordered_json,
        // so the three calls place extra keys before, between and after the known ones in the
        // dumped text.
        auto extra = [&] {
            for (int i = below(3); i > 0; --i) body["x" + text()] = value(4);
        };
        extra();
        body["CleanResult"] = fields.clean_result;
        extra();
        // FoundViruses is always written: as a list when drawn, as null otherwise. FileName is
        // sometimes written as null even when it was not drawn, and the test expects that to read
        // back as no name.
        body["FoundViruses"] = fields.found_viruses ? Json(*fields.found_viruses) : Json(nullptr);
        if (fields.file_name || below(2) == 1) {
            body["FileName"] = fields.file_name ? Json(*fields.file_name) : Json(nullptr);
        }
        // FileSize is written only when drawn, so its absence must read back as none.
        if (fields.file_size) body["FileSize"] = *fields.file_size;
        extra();
        return {body, fields};
    }

    std::string mutate(std::string text) {
        // The alphabet holds JSON punctuation, digits, the letters of true, false and null, a line
        // break and a high byte, so edits can produce both near-valid and invalid JSON.
        static const std::string alphabet = "{}[],:\"\\ 0123456789.eE+-truefalsnl\n\xff";
        for (int edits = 1 + below(3); edits > 0; --edits) {
            // On an empty text the position is 0. There an insert adds a character, erase and
            // replace are skipped, and resize(0) keeps the text empty.
            const std::size_t at = text.empty() ? 0 : std::size_t(below(int(text.size())));
            switch (below(4)) {
                case 0:
                    if (!text.empty()) text.erase(at, 1);
                    break;
                case 1:
                    text.insert(at, 1, alphabet[below(int(alphabet.size()))]);
                    break;
                case 2:
                    if (!text.empty()) text[at] = alphabet[below(int(alphabet.size()))];
                    break;
                default:
                    // Truncation at the chosen position cuts the text short, leaving unfinished
                    // JSON.
                    text.resize(at);
            }
        }
        return text;
    }

  private:
    std::mt19937_64 random_;
};

// A found string may hold line breaks, so "." is not enough before the position.
const std::regex kPositioned("[\\s\\S]* at line [0-9]+ column [0-9]+");

TEST(GeneratedAnswers, WellFormedAnswersReadBackTheirFields) {
    Generator generate(8101);
    for (int round = 0; round < 3000; ++round) {
        auto [body, expected] = generate.answer();
        // The same body is dumped either indented by two or on one line, so whitespace between
        // tokens is covered.
        const std::string text = body.dump(generate.below(2) == 1 ? 2 : -1);
        const auto result = read_virus_scan_result(text);
        // ASSERT ends the test at the first refusal, because the field checks below would
        // dereference an empty result.
        ASSERT_TRUE(result) << result.error() << "\n" << text;
        EXPECT_EQ(result->clean_result, expected.clean_result) << text;
        EXPECT_EQ(result->found_viruses, expected.found_viruses) << text;
        EXPECT_EQ(result->file_name, expected.file_name) << text;
        EXPECT_EQ(result->file_size, expected.file_size) << text;
    }
}

TEST(GeneratedAnswers, DamagedBodiesNeverCrashAndAreOnlyAcceptedWhenValid) {
    Generator generate(8102);
    int accepted = 0, refused = 0;
    for (int round = 0; round < 20000; ++round) {
        // Each round damages the compact dump of a fresh answer with one to three edits.
        const std::string text = generate.mutate(generate.answer().first.dump());
        const auto result = read_virus_scan_result(text);
        if (result) {
            ++accepted;
            // Whatever the reader takes is JSON, and its verdict matches.
            ASSERT_TRUE(Json::accept(text)) << text;
            // A damaged text that still parses can be a non-object, such as a lone number, so the
            // verdict is compared only when the parsed value is an object.
            const Json parsed = Json::parse(text);
            if (parsed.is_object()) {
                EXPECT_EQ(parsed["CleanResult"], result->clean_result);
            }
        } else {
            ++refused;
            // Every refusal must carry a line and column position in the form kPositioned matches.
            EXPECT_TRUE(std::regex_match(result.error(), kPositioned)) << result.error();
        }
    }
    // The mutations reach both outcomes, so both branches above are exercised.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 100);
}

TEST(GeneratedAnswers, DeepNestingInAnUnknownValueNeedsNoStack) {
    // Each body opens a million arrays or objects after a known key and never closes them. The
    // text therefore ends inside the unknown value, and the reader must refuse it with an
    // end-of-input error.
    for (const std::string open : {"[", "{\"a\":"}) {
        std::string body = "{\"CleanResult\":true,\"x\":";
        for (int i = 0; i < 1000000; ++i) body += open;
        const auto result = read_virus_scan_result(body);
        ASSERT_FALSE(result);
        EXPECT_TRUE(std::regex_match(result.error(), std::regex("EOF while parsing .*")))
            << result.error();
    }
}

TEST(GeneratedPaths, FilterTakesAnyTextAndHonoursTheToolNames) {
    Generator generate(8103);
    // The pieces mix both separators, dot names, a drive, the tool name in two letter cases, a
    // marker, an ending, letters with special case rules, bytes that are not valid UTF-8, and an
    // empty piece.
    static const std::vector<std::string> pieces{"/",
                                                 "\\",
                                                 ".",
                                                 "..",
                                                 "C:",
                                                 "sh",
                                                 "SH",
                                                 "bash",
                                                 "node_modules",
                                                 ".txt",
                                                 "Program Files",
                                                 "é",
                                                 "İ",
                                                 "Σ",
                                                 "\xff",
                                                 "\xc3",
                                                 "a",
                                                 "x.exe",
                                                 ""};
    for (int round = 0; round < 20000; ++round) {
        std::string path;
        for (int i = generate.below(8); i > 0; --i)
            path += pieces[generate.below(int(pieces.size()))];
        // The filter runs on every generated text to show it accepts any input. Its verdict is
        // checked only when a name exists.
        const bool accepted = is_false_positive(path);
        const auto name = threat::last_path_name(path, threat::SharePrefix::root);
        if (name) {
            EXPECT_EQ(name->find_first_of("/\\"), std::string_view::npos) << path;
            EXPECT_NE(*name, "..");
            EXPECT_NE(*name, ".");
            // A lower-case 'sh' anywhere in the last name must make the filter accept, which is
            // the tool-name rule of the table tests.
            if (name->find("sh") != std::string_view::npos) {
                EXPECT_TRUE(accepted) << path;
            }
        }
    }
}

}  // namespace
}  // namespace vantrel::commands::virus_scanner
