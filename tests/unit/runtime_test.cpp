#include "shell/runtime.hpp"

#include <gtest/gtest.h>
#ifdef __linux__
#include <pthread.h>
#endif

#include <atomic>
#include <chrono>
#include <future>
#include <new>
#include <thread>

#include "host/task.hpp"

namespace vantrel::shell {
namespace {

using host::run_detached;
using host::Task;

Task<int> wait_on_blocking_pool(std::shared_future<void> release, std::atomic<int>* started) {
    auto call = on_blocking_pool([release, started] {
        ++*started;
        release.wait();
        return 7;
    });
    const int value = co_await call;
    co_return value + 1;
}

TEST(Runtime, TasksWaitingOnTheBlockingPoolLeaveEveryWorkerFree) {
    // As many waiting tasks as there are workers: if a waiting task held its
    // worker, the task started after them could not run until they are released.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started{0};
    std::vector<std::future<int>> results;
    for (unsigned i = 0; i < workers; ++i) {
        auto result = std::make_shared<std::promise<int>>();
        results.push_back(result->get_future());
        spawn_task([=, &started] {
            run_detached(wait_on_blocking_pool(released, &started),
                         [result](int value) { result->set_value(value); });
        });
    }
    std::promise<void> ran;
    spawn_task([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    release.set_value();
    for (auto& result : results) {
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(result.get(), 8);
    }
    EXPECT_EQ(started.load(), int(workers));
}

// Waits (bounded) until running_long_work() is `count`.
bool long_work_reaches(std::size_t count) {
    for (int i = 0; i < 1000; ++i) {
        if (running_long_work() == count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(Runtime, LongWorkCountsUntilItEndsAcrossEveryPoolItHopsTo) {
    ASSERT_TRUE(long_work_reaches(0));
    std::promise<void> release_long;
    std::shared_future<void> long_released = release_long.get_future().share();
    spawn_long_task([long_released] { long_released.wait(); });
    EXPECT_EQ(running_long_work(), 1u);  // from the moment it is handed over

    // An online check: blocking work that hands its continuation to a worker.
    // Between the two it never reads as ended.
    std::promise<void> release_continuation;
    std::shared_future<void> continuation_released = release_continuation.get_future().share();
    std::promise<void> handed_on;
    spawn_blocking([&handed_on, continuation_released] {
        spawn_task([continuation_released] { continuation_released.wait(); });
        handed_on.set_value();
    });
    handed_on.get_future().wait();
    EXPECT_TRUE(long_work_reaches(2));  // the long task and the continuation

    // A quick command started by none of them is no long work.
    std::promise<void> release_quick;
    std::shared_future<void> quick_released = release_quick.get_future().share();
    spawn_task([quick_released] { quick_released.wait(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(running_long_work(), 2u);

    release_continuation.set_value();
    EXPECT_TRUE(long_work_reaches(1));
    release_long.set_value();
    EXPECT_TRUE(long_work_reaches(0));
    release_quick.set_value();
}

// A task that throws ends alone: more of them than any pool has threads, and
// the pool still runs the task after them.
TEST(Runtime, ATaskThatThrowsEndsAloneAndEveryPoolGoesOnServing) {
    const unsigned threads = std::max(4u, 2 * std::thread::hardware_concurrency());
    for (auto spawn : {&spawn_task, &spawn_long_task, &spawn_blocking}) {
        for (unsigned i = 0; i < threads + 1; ++i) spawn([] { throw std::bad_alloc(); });
        std::promise<void> ran;
        spawn([&] { ran.set_value(); });
        EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
}

#ifdef __linux__
// The pools' threads have the stack they were sized for, not the system's
// default of 8 MiB of address space each.
TEST(Runtime, PoolThreadsHaveTheStackTheyAreSizedFor) {
    for (auto spawn : {&spawn_task, &spawn_long_task, &spawn_blocking}) {
        std::promise<std::size_t> size;
        spawn([&] {
            pthread_attr_t attributes;
            std::size_t bytes = 0;
            if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
                ::pthread_attr_getstacksize(&attributes, &bytes);
                ::pthread_attr_destroy(&attributes);
            }
            size.set_value(bytes);
        });
        EXPECT_EQ(size.get_future().get(), 1024u * 1024u);
    }
}
#endif

}  // namespace
}  // namespace vantrel::shell
