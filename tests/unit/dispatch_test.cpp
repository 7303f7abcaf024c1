/*
 * Tests of how calls from the window reach command features and how their answers go back. Each
 * test builds a RecordingWindow, sends calls through dispatch_command, invoke, CommandCall or the
 * reply helpers, then reads the recorded replies and events. Each ReplyChannel carries a callback
 * id and an error id, and the tests use these ids to match every reply to its call. The suite
 * checks the command name table, rejection of unknown names, the exact text of argument errors,
 * and parallel calls. It also checks that long tasks run apart from quick commands, that failures
 * map to reply texts, and that event names are validated.
 */
#include "app/dispatch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/args.hpp"
#include "app/command_call.hpp"
#include "platform/env.hpp"
#include "platform/profile.hpp"
#include "recording_window.hpp"
#include "shell/runtime.hpp"

namespace vantrel {
namespace {

using shell::Json;
using testing::invoke;
using testing::RecordingWindow;

// The array is compared as a whole, so adding, removing or reordering any name in the table fails
// this test.
TEST(Dispatch, TableHoldsTheTwentyOneNamesInOrder) {
    const std::array<std::string_view, 21> expected{
        "analyze_disk_cmd",
        "find_large_files_cmd",
        "find_large_files_with_progress_cmd",
        "delete_files_cmd",
        "get_home_dir_cmd",
        "scan_for_malware_cmd",
        "scan_for_malware_with_progress_cmd",
        "scan_autostart_entries_cmd",
        "analyze_disk_advanced_cmd",
        "scan_for_junk_cmd",
        "scan_for_cleaning_cmd",
        "clean_temp_files_cmd",
        "clean_browser_cache_cmd",
        "clean_log_files_cmd",
        "clean_app_cache_cmd",
        "get_startup_programs_cmd",
        "get_memory_hogs_cmd",
        "kill_process_cmd",
        "disable_startup_program_cmd",
        "get_system_performance_cmd",
        "scan_file_with_cloudmersive_cmd",
    };
    EXPECT_EQ(app::command_names, expected);
}

// Each name here differs from a real one only by case, a space at either end, a missing or extra
// suffix, being empty, or an embedded NUL.
TEST(Dispatch, UnknownAndNearMissNamesAreRejectedAtOnceWithTheNameAsSent) {
    for (std::string name : std::initializer_list<std::string>{
             "nope_cmd", "Get_home_dir_cmd", " get_home_dir_cmd", "get_home_dir_cmd ",
             "get_home_dir", "get_home_dir_cmdx", "", std::string("get_home\0dir_cmd", 16)}) {
        // A fresh window for each name keeps replies to earlier names out of the count.
        auto window = std::make_shared<RecordingWindow>();
        app::dispatch_command(
            shell::InvokeCall{name, Json::object(), window, shell::ReplyChannel(window, 7, 8)});
        // The rejection is sent by the dispatcher itself, before it returns.
        auto replies = window->replies();
        // Streaming the name tells which of the eight names failed.
        ASSERT_EQ(replies.size(), 1u) << name;
        EXPECT_FALSE(replies[0].success);
        // The text is built from the name exactly as sent, so the embedded NUL byte must survive
        // into the reply.
        EXPECT_EQ(replies[0].value, Json("command " + name + " not found"));
        // The ids 7 and 8 given to the ReplyChannel must come back unchanged on the rejection.
        EXPECT_EQ(replies[0].callback_id, 7u);
        EXPECT_EQ(replies[0].error_id, 8u);
    }
}

// The empty name sits between "command " and " not found", which leaves two spaces in a row.
TEST(Dispatch, EmptyNameGivesTwoBlanksInARow) {
    auto window = std::make_shared<RecordingWindow>();
    auto reply = invoke(window, "");
    EXPECT_EQ(reply.value, Json("command  not found"));
}

// One row of the table: the command name, its arguments as JSON text, and the exact rejection text
// expected.
struct ArgumentCase {
    const char* command;
    const char* args;  // JSON text
    const char* expected;
};

class ArgumentErrors : public ::testing::TestWithParam<ArgumentCase> {};

// A rejection must also come before any feature work, which is why no event may be recorded.
TEST_P(ArgumentErrors, RejectWithTheExactText) {
    const auto& c = GetParam();
    auto window = std::make_shared<RecordingWindow>();
    auto reply = invoke(window, c.command, Json::parse(c.args));
    EXPECT_FALSE(reply.success);
    EXPECT_EQ(reply.value, Json(c.expected));
    EXPECT_TRUE(window->events().empty());
}

// Every expected text reads "invalid args `key` for command `name`: " followed by the reason.
// 4294967296 is 2^32, one past the largest u32 (4294967295), so it is out of range. 1e2 is a float
// and is shown as `100.0`, even though its value is whole. Key lookup is case sensitive, as
// "Limit", "root_path" and "filepath" show. When rootPath and limit are both wrong, only rootPath
// is named.
INSTANTIATE_TEST_SUITE_P(
    Forms, ArgumentErrors,
    ::testing::Values(
        ArgumentCase{"find_large_files_cmd", R"({})",
                     "invalid args `limit` for command `find_large_files_cmd`: command "
                     "find_large_files_cmd missing required key limit"},
        ArgumentCase{"find_large_files_cmd", R"({"limit": null})",
                     "invalid args `limit` for command `find_large_files_cmd`: invalid type: null, "
                     "expected u32"},
        ArgumentCase{"find_large_files_cmd", R"({"limit": true})",
                     "invalid args `limit` for command `find_large_files_cmd`: invalid type: "
                     "boolean `true`, expected u32"},
        ArgumentCase{"find_large_files_cmd", R"({"limit": false})",
                     "invalid args `limit` for command `find_large_files_cmd`: invalid type: "
                     "boolean `false`, expected u32"},
        ArgumentCase{"find_large_files_cmd", R"({"limit": "100"})",
                     "invalid args `limit` for command `find_large_files_cmd`: invalid type: "
                     "string \"100\", expected u32"},
        ArgumentCase{"find_large_files_cmd", R"({"limit": 4294967296})",
                     "invalid args `limit` for command `find_large_files_cmd`: invalid value: "
                     "integer `4294967296`, expected u32"},
        ArgumentCase{"find_large_files_cmd", R"({"limit": -1})",
                     "invalid args `limit` for command `find_large_files_cmd`: invalid value: "
                     "integer `-1`, expected u32"},
        ArgumentCase{"find_large_files_cmd", R"({"limit": 1.5})",
                     "invalid args `limit` for command `find_large_files_cmd`: invalid type: "
                     "floating point `1.5`, expected u32"},
        ArgumentCase{"find_large_files_cmd", R"({"limit": 1e2})",
                     "invalid args `limit` for command `find_large_files_cmd`: invalid type: "
                     "floating point `100.0`, expected u32"},
        ArgumentCase{"find_large_files_cmd", R"({"limit": 0.1})",
                     "invalid args `limit` for command `find_large_files_cmd`: invalid type: "
                     "floating point `0.1`, expected u32"},
        ArgumentCase{"find_large_files_cmd", R"({"limit": []})",
                     "invalid args `limit` for command `find_large_files_cmd`: invalid type: "
                     "sequence, expected u32"},
        ArgumentCase{"find_large_files_cmd", R"({"limit": {"a": 1}})",
                     "invalid args `limit` for command `find_large_files_cmd`: invalid type: map, "
                     "expected u32"},
        ArgumentCase{"find_large_files_with_progress_cmd", R"({"Limit": 5})",
                     "invalid args `limit` for command `find_large_files_with_progress_cmd`: "
                     "command find_large_files_with_progress_cmd missing required key limit"},
        ArgumentCase{"delete_files_cmd", R"({"paths": "C:\\a \"b\""})",
                     "invalid args `paths` for command `delete_files_cmd`: invalid type: string "
                     "\"C:\\\\a \\\"b\\\"\", expected a sequence"},
        ArgumentCase{"delete_files_cmd", R"({"paths": ["a", 5, null]})",
                     "invalid args `paths` for command `delete_files_cmd`: invalid type: integer "
                     "`5`, expected a string"},
        ArgumentCase{"delete_files_cmd", R"({"paths": [null]})",
                     "invalid args `paths` for command `delete_files_cmd`: invalid type: null, "
                     "expected a string"},
        ArgumentCase{"scan_for_malware_cmd", R"({})",
                     "invalid args `rootPath` for command `scan_for_malware_cmd`: command "
                     "scan_for_malware_cmd missing required key rootPath"},
        ArgumentCase{"scan_for_malware_cmd", R"({"rootPath": "/x", "limit": -5})",
                     "invalid args `limit` for command `scan_for_malware_cmd`: invalid value: "
                     "integer `-5`, expected u32"},
        ArgumentCase{"scan_for_malware_with_progress_cmd", R"({"rootPath": 5, "limit": "x"})",
                     "invalid args `rootPath` for command `scan_for_malware_with_progress_cmd`: "
                     "invalid type: integer `5`, expected a string"},
        ArgumentCase{"analyze_disk_advanced_cmd", R"({"rootPath": ["/"]})",
                     "invalid args `rootPath` for command `analyze_disk_advanced_cmd`: invalid "
                     "type: sequence, expected a string"},
        ArgumentCase{"scan_for_junk_cmd", R"({"root_path": "/"})",
                     "invalid args `rootPath` for command `scan_for_junk_cmd`: command "
                     "scan_for_junk_cmd missing required key rootPath"},
        ArgumentCase{"kill_process_cmd", R"({"pid": 2.0})",
                     "invalid args `pid` for command `kill_process_cmd`: invalid type: floating "
                     "point `2.0`, expected u32"},
        ArgumentCase{"disable_startup_program_cmd", R"({"name": false})",
                     "invalid args `name` for command `disable_startup_program_cmd`: invalid "
                     "type: boolean `false`, expected a string"},
        ArgumentCase{"scan_file_with_cloudmersive_cmd", R"({"filepath": "/x"})",
                     "invalid args `filePath` for command `scan_file_with_cloudmersive_cmd`: "
                     "command scan_file_with_cloudmersive_cmd missing required key filePath"}),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) {
        // Some commands appear in several rows, so the index keeps each generated test name
        // unique.
        return std::to_string(info.index) + "_" + info.param.command;
    });

// Keys the command does not take are ignored, even when their types would be wrong for other
// commands.
TEST(Dispatch, CommandWithoutArgumentsIgnoresEveryKey) {
    // The old HOME is saved first so that it can be put back at the end.
    const platform::EnvValue saved = platform::read_env("HOME");
    // The space in the value shows that the text is passed through unchanged.
    ASSERT_TRUE(platform::set_env("HOME", "/home/someone else"));
    auto window = std::make_shared<RecordingWindow>();
    auto reply = invoke(window, "get_home_dir_cmd",
                        Json::parse(R"({"limit": "x", "paths": 5, "rootPath": null})"));
    EXPECT_TRUE(reply.success);
#ifdef _WIN32
    // Windows asks the shell for the profile folder; HOME plays no part.
    EXPECT_EQ(reply.value, Json(platform::profile_folder().value()));
#else
    EXPECT_EQ(reply.value, Json("/home/someone else"));
#endif
    // A HOME that was unset is unset again, not set to an empty value.
    if (saved.state != platform::EnvState::unset)
        (void)platform::set_env("HOME", saved.text);
    else
        (void)platform::unset_env("HOME");
}

// Call i uses ids 1000+2i and 1001+2i; for example, i=5 gives 1010 and 1011. A correct reply
// therefore always has error_id equal to callback_id+1, and any mixed-up pairing breaks that.
TEST(Dispatch, ConcurrentCallsAreAnsweredOnceEachThroughTheirOwnIds) {
    auto window = std::make_shared<RecordingWindow>();
    constexpr std::uint32_t calls = 64;
    for (std::uint32_t i = 0; i < calls; ++i) {
        app::dispatch_command(
            shell::InvokeCall{"get_home_dir_cmd", Json::object(), window,
                              shell::ReplyChannel(window, 1000 + 2 * i, 1001 + 2 * i)});
    }
    // Replies can arrive from other threads, so the test waits for all 64 before reading them.
    ASSERT_TRUE(window->wait_for_replies(calls));
    std::set<std::uint32_t> seen;
    for (const auto& reply : window->replies()) {
        EXPECT_EQ(reply.error_id, reply.callback_id + 1);
        // insert returns false as its second value when the id is already present, which means the
        // call was answered twice.
        EXPECT_TRUE(seen.insert(reply.callback_id).second)
            << "answered twice: " << reply.callback_id;
    }
    // 64 distinct callback ids show that every call got exactly one answer.
    EXPECT_EQ(seen.size(), calls);
}

TEST(Dispatch, QuickCommandsAreAnsweredWhileEveryLongTaskWorkerIsHeld) {
    // Twenty long tasks hold the long pool's workers (and queue behind them),
    // as twenty scans would.
    std::promise<void> release;
    // A shared_future lets each of the twenty lambdas hold its own copy while all of them wait on
    // the one promise.
    std::shared_future<void> released = release.get_future().share();
    // Each spawned task blocks until the promise is set, so the long pool stays busy.
    for (int i = 0; i < 20; ++i) shell::spawn_long_task([released] { released.wait(); });

    auto window = std::make_shared<RecordingWindow>();
    // Only the order of replies matters here; the scan's result for the missing folder is not
    // checked.
    const Json scan_args = {{"rootPath", "/no such folder here"}, {"limit", 1}};
    app::dispatch_command(shell::InvokeCall{"scan_for_malware_cmd", scan_args, window,
                                            shell::ReplyChannel(window, 1, 2)});
    app::dispatch_command(shell::InvokeCall{"get_home_dir_cmd", Json::object(), window,
                                            shell::ReplyChannel(window, 3, 4)});
    // Only the quick command can answer while the long pool is held.
    EXPECT_TRUE(window->wait_for_replies(1));
    auto replies = window->replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].callback_id, 3u) << "the scan waits for the long pool";

    // Releasing the promise frees the workers, so the queued scan can run and answer.
    release.set_value();
    ASSERT_TRUE(window->wait_for_replies(2));
    // The scan's reply arrives second, after the quick command's.
    EXPECT_EQ(window->replies()[1].callback_id, 1u);
}

// A failure the feature did not handle, such as memory that cannot be had,
// answers its call with the failure's text; a call answered before the failure
// stays answered as it was.
TEST(CommandCall, AFeatureThatThrowsRejectsItsCallWithTheFailure) {
    auto window = std::make_shared<RecordingWindow>();
    app::CommandCall failing("scan_cmd", shell::InvokeCall{"scan_cmd", Json::object(), window,
                                                           shell::ReplyChannel(window, 1, 2)});
    // A bad_alloc thrown from the feature becomes the "out of system resources" rejection.
    failing.answer([]() -> std::uint32_t { throw std::bad_alloc(); });
    app::CommandCall internal("scan_cmd", shell::InvokeCall{"scan_cmd", Json::object(), window,
                                                            shell::ReplyChannel(window, 3, 4)});
    // A logic_error becomes "an internal failure" followed by its own message.
    internal.answer([]() -> std::uint32_t { throw std::logic_error("broken table"); });
    const auto replies = window->replies();
    // Each failing call is rejected exactly once.
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_FALSE(replies[0].success);
    EXPECT_EQ(replies[0].value,
              Json("Stopped before the end, out of system resources: out of memory"));
    EXPECT_FALSE(replies[1].success);
    EXPECT_EQ(replies[1].value, Json("Stopped before the end, an internal failure: broken table"));
}

TEST(ReplyChannel, AnswersAtMostOnce) {
    auto window = std::make_shared<RecordingWindow>();
    shell::ReplyChannel reply(window, 3, 4);
    // The channel is moved in and used up by the first answer.
    shell::respond_to_invoke(std::move(reply), Json(true));
    // The moved-from channel must send nothing, so the first value stays the only reply.
    shell::respond_to_invoke(std::move(reply), Json(false));  // NOLINT: consumed on purpose
    auto replies = window->replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].value, Json(true));
}

// NaN and infinity have no JSON form and must become null. The lone 0xFF byte is not valid UTF-8
// and must become U+FFFD, the bytes EF BF BD.
TEST(ReplyChannel, EncodesNonFiniteNumbersAsNullAndInvalidTextLossily) {
    auto window = std::make_shared<RecordingWindow>();
    Json record = Json::object();
    record["usage_percentage"] = std::nan("");
    record["percentage"] = 1.0 / 0.0;
    // The literal is split after \xff because "\xffb" would read b as another hex digit.
    record["path"] = std::string(
        "a\xff"
        "b");
    shell::respond_to_invoke(shell::ReplyChannel(window, 1, 2), record);
    auto replies = window->replies();
    ASSERT_EQ(replies.size(), 1u);
    // The expected keys follow insertion order, so the encoder must keep that order.
    EXPECT_EQ(replies[0].value.dump(),
              "{\"usage_percentage\":null,\"percentage\":null,\"path\":\"a\xEF\xBF\xBD"
              "b\"}");
}

TEST(ReplyChannel, ErrorTextsTravelAsJsonStrings) {
    auto window = std::make_shared<RecordingWindow>();
    // The quotes and the trailing newline must survive as escapes inside a JSON string.
    shell::reject_invoke(shell::ReplyChannel(window, 1, 2), "Failed: \"x\"\n");
    auto replies = window->replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].success);
    EXPECT_EQ(replies[0].value, Json("Failed: \"x\"\n"));
}

// Allowed are ASCII letters, digits and the four marks - / : _; accented letters such as in "été"
// are rejected.
TEST(EventName, OnlyLettersDigitsAndFourMarks) {
    EXPECT_TRUE(shell::is_valid_event_name("scan-progress"));
    EXPECT_TRUE(shell::is_valid_event_name("a/b:c_D9"));
    EXPECT_FALSE(shell::is_valid_event_name("scan progress"));
    EXPECT_FALSE(shell::is_valid_event_name("scan.progress"));
    EXPECT_FALSE(shell::is_valid_event_name("été"));
    auto window = std::make_shared<RecordingWindow>();
    // An invalid name gives an empty optional, and nothing is recorded.
    EXPECT_FALSE(shell::emit_event(window, "bad name", Json::object()).has_value());
    EXPECT_TRUE(window->events().empty());
    EXPECT_TRUE(shell::emit_event(window, "scan-progress", Json{{"filesScanned", 50}}).has_value());
    ASSERT_EQ(window->events().size(), 1u);
    // Events emitted through this window carry the label "main".
    EXPECT_EQ(window->events()[0].source_label, "main");
}

}  // namespace
}  // namespace vantrel
