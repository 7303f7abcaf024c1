// How much the loopback server writes about single requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/loopback/request_log.hpp"

namespace vantrel::shell::loopback {
namespace {

using namespace std::chrono_literals;

TEST(LoopbackRequestLog, WritesABurstThenAFewLinesASecondAndCountsTheRest) {
    std::vector<std::string> lines;
    RequestLog log(3, 2, [&](std::string_view line) { lines.emplace_back(line); });
    const auto start = RequestLog::Clock::now();
    for (int i = 0; i < 10; ++i) log.write("line " + std::to_string(i), start);
    EXPECT_EQ(lines, (std::vector<std::string>{"line 0", "line 1", "line 2"}));
    EXPECT_TRUE(log.holds_count());

    // A second later two more may go; the count of what was left out comes first.
    log.write("later 1", start + 1s);
    log.write("later 2", start + 1s);
    log.write("later 3", start + 1s);
    EXPECT_EQ(lines, (std::vector<std::string>{"line 0", "line 1", "line 2",
                                               "left out 7 more lines about loopback requests",
                                               "later 1", "later 2"}));
    log.flush();
    EXPECT_EQ(lines.back(), "left out 1 more line about loopback requests");
    EXPECT_FALSE(log.holds_count());
    log.flush();  // nothing left out: nothing written
    EXPECT_EQ(lines.size(), 7u);

    // A quiet while refills the burst, and no more than it.
    lines.clear();
    for (int i = 0; i < 5; ++i) log.write("after " + std::to_string(i), start + 60s);
    EXPECT_EQ(lines.size(), 3u);
}

}  // namespace
}  // namespace vantrel::shell::loopback
