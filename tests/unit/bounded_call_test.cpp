/*
 * Tests BoundedCalls, which runs a callable under a time limit and returns either its result or a
 * BoundedFailure. A call that overruns its limit is left running and counted by overdue(). Until
 * it ends, each further call is refused with still_overdue and its callable never runs. The second
 * test holds the first call on a shared future, releases it, and polls until the count is back to
 * zero.
 */
#include "platform/bounded_call.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace vantrel::platform {
namespace {

using std::chrono::milliseconds;

TEST(BoundedCalls, ACallWithinItsLimitGivesItsResult) {
    BoundedCalls<int> calls;
    EXPECT_EQ(calls.call(milliseconds(30'000), [] { return 7; }), 7);
    EXPECT_EQ(calls.overdue(), 0);
}

TEST(BoundedCalls, AnOverdueCallIsLeftBehindAndRefusesOthersUntilItEnds) {
    BoundedCalls<int> calls;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> ended;
    auto ended_future = ended.get_future();
    // The lambda copies the shared future, so the future stays valid while the abandoned call
    // still waits after call has returned timed_out.
    auto hung = calls.call(milliseconds(50), [released, &ended] {
        released.wait();
        ended.set_value();
        return 1;
    });
    EXPECT_EQ(hung, std::unexpected(BoundedFailure::timed_out));
    EXPECT_EQ(calls.overdue(), 1);
    // While it runs, no new call starts a thread of its own.
    bool ran = false;
    EXPECT_EQ(calls.call(milliseconds(30'000),
                         [&ran] {
                             ran = true;
                             return 2;
                         }),
              std::unexpected(BoundedFailure::still_overdue));
    EXPECT_FALSE(ran);

    release.set_value();
    ended_future.wait();
    // overdue() can still read 1 just after ended fires, so the count is polled for up to 3000 ×
    // 10 ms, about 30 s.
    for (int i = 0; i < 3000 && calls.overdue() != 0; ++i) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_EQ(calls.overdue(), 0);
    EXPECT_EQ(calls.call(milliseconds(30'000), [] { return 3; }), 3);
}

}  // namespace
}  // namespace vantrel::platform
