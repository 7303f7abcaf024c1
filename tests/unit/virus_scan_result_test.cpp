/*
 * Checks the reader that turns a scanner's JSON answer into a VirusScanResult, and the text form
 * of its found-names list. Each table row gives a body and either the four fields the reader must
 * return or its exact error message, with line and column. One parameterized test runs every row
 * through read_virus_scan_result. The rows cover the object form and the four-element array form,
 * unknown fields of any depth, escapes, number edge cases and malformed input. A separate test
 * fixes the None/Some rendering of the names list.
 */
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "commands/virus_scanner/parts.hpp"

namespace vantrel::commands::virus_scanner {
namespace {

using Names = std::optional<std::vector<std::string>>;

// Whether fields holds a value decides the branch the test takes, so message only matters on
// failure rows.
struct ReadCase {
    std::string body;
    // Either the fields read, or the reader's whole message.
    std::optional<VirusScanResult> fields;
    // Compared for exact equality, so wording, quoting and positions must match the reader
    // character for character.
    std::string message;
};

// Arguments follow the struct's field order: clean flag, found names, file name, size. Omitted
// ones stay absent, which is also what a body that leaves a field out or gives null must produce.
VirusScanResult fields(bool clean, Names names = std::nullopt,
                       std::optional<std::string> name = std::nullopt,
                       std::optional<std::int64_t> size = std::nullopt) {
    return {clean, std::move(names), std::move(name), size};
}

ReadCase ok(std::string body, VirusScanResult result) {
    // The empty message is never compared, because fields is set.
    return {std::move(body), std::move(result), ""};
}
ReadCase fails(std::string body, std::string message) {
    // Leaving fields empty sends this row to the failure branch, where only message is checked.
    return {std::move(body), std::nullopt, std::move(message)};
}

class AnswerReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(AnswerReader, ReadsStrictlyWithPositions) {
    const auto& c = GetParam();
    // The result converts to true on success, dereferences to the fields, and gives its text
    // through error() on failure.
    const auto result = read_virus_scan_result(c.body);
    if (c.fields) {
        // ASSERT ends the case here, so the comparisons below never read a failed result; the
        // streamed error shows why parsing failed.
        ASSERT_TRUE(result) << result.error();
        // Each field is compared separately, so a mismatch report names the field that differs.
        EXPECT_EQ(result->clean_result, c.fields->clean_result);
        EXPECT_EQ(result->found_viruses, c.fields->found_viruses);
        EXPECT_EQ(result->file_name, c.fields->file_name);
        EXPECT_EQ(result->file_size, c.fields->file_size);
    } else {
        // The body is streamed so the failing row can be identified, since parameter indices alone
        // don't show it.
        ASSERT_FALSE(result) << c.body;
        EXPECT_EQ(result.error(), c.message) << c.body;
    }
}

// Gives 200000 opening and then 200000 closing brackets. Its row expects success, so skipping an
// unknown value this deep must not fail. A 100000-bracket row without closers expects an ordinary
// EOF error instead.
const std::string kDeep = std::string(200000, '[') + std::string(200000, ']');

// Columns are 1-based and point at the offending character, or are 0 before any is read. For
// example, in the duplicate-FileName row the second key ends with its closing quote at column 45.
// Key matching is case-sensitive, so "cleanresult" counts as missing. FileSize rejects any number
// written as floating point: 1e3 is reported as 1000.0, and -1e-400, which rounds to -0.0, is
// rejected too. In skipped fields, numbers that underflow become zero, while ones too large for a
// double are out of range.
INSTANTIATE_TEST_SUITE_P(
    Bodies, AnswerReader,
    ::testing::Values(
        ok(R"({"CleanResult":true})", fields(true)),
        ok(" \r\n\t{\"CleanResult\": false, \"FoundViruses\": [\"EICAR\", \"Trojan.X\"], "
           "\"FileName\": \"a.exe\", \"FileSize\": 68}\n",
           fields(false, Names{{"EICAR", "Trojan.X"}}, "a.exe", 68)),
        ok(R"([false, ["EICAR"], null, null])", fields(false, Names{{"EICAR"}})),
        ok(R"({"CleanResult":true,"Extra":{"a":[1,{"b":null}],"c":"x\"]}"},"FoundViruses":null})",
           fields(true)),
        ok(R"({"CleanResult":false,"FoundViruses":[]})",
           fields(false, Names(std::vector<std::string>{}))),
        ok(R"({"Clean\u0052esult":true,"FileName":"\u00e9\ud83d\ude00\n"})",
           fields(true, std::nullopt, "é😀\n")),
        ok(R"({"CleanResult":true,"FileSize":-9223372036854775808})",
           fields(true, std::nullopt, std::nullopt, std::numeric_limits<std::int64_t>::min())),
        ok("{\"CleanResult\":true,\"Deep\":" + kDeep + "}", fields(true)),
        // A number that rounds to zero is zero; only one too large is out of range.
        ok(R"({"CleanResult":true,"x":1e-400})", fields(true)),
        ok(R"({"CleanResult":true,"x":[2e-324,-2E-324,0.00001e-320]})", fields(true)),
        ok("{\"CleanResult\":true,\"x\":0." + std::string(400, '0') + "1}", fields(true)),
        ok(R"({"CleanResult":true,"x":1e-99999999999999999999999})", fields(true)),
        fails(R"({"CleanResult":true,"FileName":"a","FileName":"b"})",
              "duplicate field `FileName` at line 1 column 45"),
        fails(R"({"CleanResult":true,"FileSize":12.5})",
              "invalid type: floating point `12.5`, expected i64 at line 1 column 35"),
        fails(R"({"CleanResult":true,"FileSize":1e3})",
              "invalid type: floating point `1000.0`, expected i64 at line 1 column 34"),
        fails(R"({"CleanResult":true,"FileSize":9223372036854775808})",
              "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 50"),
        fails(R"({"Message":"Access denied"})", "missing field `CleanResult` at line 1 column 27"),
        fails(R"({"cleanresult":true})", "missing field `CleanResult` at line 1 column 20"),
        fails("", "EOF while parsing a value at line 1 column 0"),
        fails("  \n ", "EOF while parsing a value at line 2 column 1"),
        fails("<html>", "expected value at line 1 column 1"),
        fails(R"({"CleanResult":true} x)", "trailing characters at line 1 column 22"),
        fails("[true]",
              "invalid length 1, expected struct VirusScanResult with 4 elements at line 1 column "
              "6"),
        fails("[]",
              "invalid length 0, expected struct VirusScanResult with 4 elements at line 1 column "
              "2"),
        fails("[true,null,null,null,5]", "trailing characters at line 1 column 22"),
        fails(R"("clean")",
              "invalid type: string \"clean\", expected struct VirusScanResult at line 1 column 7"),
        fails("null", "invalid type: null, expected struct VirusScanResult at line 1 column 4"),
        fails(R"({"CleanResult":null})",
              "invalid type: null, expected a boolean at line 1 column 19"),
        fails(R"({"CleanResult":"true"})",
              "invalid type: string \"true\", expected a boolean at line 1 column 21"),
        fails(R"({"CleanResult":true,"FoundViruses":"EICAR"})",
              "invalid type: string \"EICAR\", expected a sequence at line 1 column 42"),
        fails(R"({"CleanResult":true,"FoundViruses":[1]})",
              "invalid type: integer `1`, expected a string at line 1 column 37"),
        fails(R"({"CleanResult":true,"FoundViruses":{}})",
              "invalid type: map, expected a sequence at line 1 column 36"),
        fails(R"({"CleanResult":true,"FileName":false})",
              "invalid type: boolean `false`, expected a string at line 1 column 36"),
        fails("{\n\"CleanResult\":\ntrue,\n\"x\":[}", "expected value at line 4 column 6"),
        fails(R"({"CleanResult":tru})", "expected ident at line 1 column 19"),
        fails(R"({"CleanResult":true,})", "trailing comma at line 1 column 21"),
        fails(R"({"CleanResult":true "x":1})", "expected `,` or `}` at line 1 column 21"),
        fails(R"({1:true})", "key must be a string at line 1 column 2"),
        fails(R"({"CleanResult" true})", "expected `:` at line 1 column 16"),
        fails(R"({"CleanResult":true,"FileSize":01})", "invalid number at line 1 column 33"),
        fails(R"({"CleanResult":true,"FileSize":1e999})",
              "number out of range at line 1 column 36"),
        fails(R"({"CleanResult":true,"FileSize":-1e-400})",
              "invalid type: floating point `-0.0`, expected i64 at line 1 column 38"),
        fails(R"({"CleanResult":true,"x":1000e306})", "number out of range at line 1 column 32"),
        fails(R"({"CleanResult":true,"x":12e99999999999999999999})",
              "number out of range at line 1 column 47"),
        fails("{\"CleanResult\":true,\"x\":1" + std::string(400, '0') + "}",
              "number out of range at line 1 column 425"),
        fails(
            "{\"CleanResult\":true,\"FileName\":\"a\nb\"}",
            "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"),
        fails(R"({"CleanResult":true,"FileName":"\ud800"})",
              "lone leading surrogate in hex escape at line 1 column 38"),
        fails(R"({"CleanResult":true,"FileName":"\q"})", "invalid escape at line 1 column 34"),
        fails("{\"CleanResult\":true,\"FileName\":\"\xff\"}",
              "invalid unicode code point at line 1 column 34"),
        fails(R"({"CleanResult":true,"FoundViruses":["a",]})",
              "trailing comma at line 1 column 41"),
        fails(R"({"CleanResult":true,"Deep":[[[{"a":1]]]})",
              "expected `,` or `}` at line 1 column 37"),
        fails("{\"CleanResult\":true,\"Deep\":" + std::string(100000, '['),
              "EOF while parsing a list at line 1 column 100027"),
        fails("[true,", "EOF while parsing a list at line 1 column 6"),
        fails(R"({"CleanResult":true)", "EOF while parsing an object at line 1 column 19")));

// found_names_form prints None for an absent list and Some([...]) for a present one, with each
// name quoted and separated by ", ".
TEST(FoundNamesForm, NoneSomeAndEscapes) {
    EXPECT_EQ(found_names_form(std::nullopt), "None");
    // An empty but present list stays distinct from an absent one.
    EXPECT_EQ(found_names_form(Names(std::vector<std::string>{})), "Some([])");
    EXPECT_EQ(found_names_form(Names{{"EICAR", "a\"b\\c\nd\x01"}}),
              R"(Some(["EICAR", "a\"b\\c\nd\u{1}"]))");
}

}  // namespace
}  // namespace vantrel::commands::virus_scanner
