/*
 * Checks that usable_processors and walk::scan_threads count the processors the affinity allows
 * rather than the machine's. On Windows the process mask is narrowed to its lowest one and then
 * two processors and restored at the end. Elsewhere a helper thread narrows its own affinity,
 * because the affinity is read for the calling thread.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <thread>
#include <vector>

#include "platform/processors.hpp"
#include "walk/folder_walk.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace vantrel {
namespace {

#ifdef _WIN32
// The processors of the process' mask, lowest first.
std::vector<DWORD_PTR> mask_bits(DWORD_PTR mask) {
    std::vector<DWORD_PTR> bits;
    // The bit shifts left until it falls off the top and becomes 0, so each set bit is met once,
    // in ascending order.
    for (DWORD_PTR bit = 1; bit != 0; bit <<= 1) {
        if (mask & bit) bits.push_back(bit);
    }
    return bits;
}

TEST(UsableProcessors, FollowTheProcessAffinityNotTheMachine) {
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system));
    const std::vector<DWORD_PTR> bits = mask_bits(process);
    EXPECT_EQ(platform::usable_processors(), bits.size());
    for (std::size_t wanted : {std::size_t{1}, std::size_t{2}}) {
        if (bits.size() < wanted) break;
        DWORD_PTR narrowed = 0;
        // Keeps the lowest wanted bits of the original mask, e.g. mask 0b1010 gives 0b0010 for one
        // and 0b1010 for two.
        for (std::size_t i = 0; i < wanted; ++i) narrowed |= bits[i];
        if (!::SetProcessAffinityMask(::GetCurrentProcess(), narrowed)) {
            // Skipping ends the test here, so the later checks are not run.
            GTEST_SKIP() << "this system does not narrow the process' processors";
        }
        EXPECT_EQ(platform::usable_processors(), wanted);
        EXPECT_EQ(walk::scan_threads(), wanted);
    }
    // Puts back the original mask so the rest of the run sees every processor again.
    ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), process));
}
#else
// The affinity is read for the calling thread, so a thread of the test's own
// narrows it and the rest of the run keeps every processor.
TEST(UsableProcessors, FollowTheProcessAffinityNotTheMachine) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(platform::usable_processors(), static_cast<std::size_t>(CPU_COUNT(&all)));
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) processors.push_back(cpu);
    }
    for (std::size_t wanted : {std::size_t{1}, std::size_t{2}}) {
        if (processors.size() < wanted) break;
        // Both start at 0: if narrowing fails, the thread returns early and the checks below fail
        // with 0.
        std::size_t seen = 0, threads = 0;
        // Captured by reference; join() finishes the thread before seen and threads are read.
        std::thread([&] {
            cpu_set_t narrowed;
            CPU_ZERO(&narrowed);
            for (std::size_t i = 0; i < wanted; ++i) CPU_SET(processors[i], &narrowed);
            if (::sched_setaffinity(0, sizeof narrowed, &narrowed) != 0) return;
            seen = platform::usable_processors();
            threads = walk::scan_threads();
        }).join();
        EXPECT_EQ(seen, wanted);
        EXPECT_EQ(threads, wanted);
    }
}
#endif

}  // namespace
}  // namespace vantrel
