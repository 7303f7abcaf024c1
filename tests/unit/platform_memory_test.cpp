/*
 * Checks how physical memory is read: on POSIX, the meminfo parser against fixed texts, which
 * yields total and available bytes from "kB" lines or nothing at all; and on every platform, that
 * physical_memory reports a nonzero total with no more available than that total.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/memory.hpp"
#ifndef _WIN32
#include "platform/posix/meminfo.hpp"
#endif

namespace vantrel {
namespace {

#ifndef _WIN32
// The /proc/meminfo reader of the POSIX side.
TEST(PhysicalMemory, ReadsMemTotalAndMemAvailableInKibibytes) {
    struct Case {
        std::string text;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> figures;
    };
    // Figures are bytes, kB times 1024, and the order of the lines does not matter. Each case that
    // yields nothing lacks MemAvailable, uses a longer key, another unit or a sign, overflows, or
    // is empty. 18014398509481984 is 2^54, so times 1024 gives 2^64, one past the uint64 range.
    const std::vector<Case> cases{
        {"MemTotal:       16318480 kB\nMemFree:          300000 kB\nMemAvailable:    8000000 kB\n",
         std::pair<std::uint64_t, std::uint64_t>{16318480ull * 1024, 8000000ull * 1024}},
        {"MemAvailable: 1 kB\nMemTotal: 2 kB", std::pair<std::uint64_t, std::uint64_t>{2048, 1024}},
        {"MemTotal: 2 kB\nMemFree: 1 kB\n", std::nullopt},
        {"MemTotalX: 2 kB\nMemAvailable: 1 kB\n", std::nullopt},
        {"MemTotal: 2 MB\nMemAvailable: 1 kB\n", std::nullopt},
        {"MemTotal: -2 kB\nMemAvailable: 1 kB\n", std::nullopt},
        {"MemTotal: 18014398509481984 kB\nMemAvailable: 1 kB\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto memory = platform::posix::parse_meminfo(c.text);
        // An assertion, so the figures are dereferenced below only when both sides hold a value;
        // the text is printed to name the failing case.
        ASSERT_EQ(memory.has_value(), c.figures.has_value()) << c.text;
        if (memory) {
            EXPECT_EQ(memory->total, c.figures->first);
            EXPECT_EQ(memory->available, c.figures->second);
        }
    }
}
#endif

TEST(PhysicalMemory, TheMachineHasSomeAndLessIsAvailable) {
    const auto memory = platform::physical_memory();
    // The stream is evaluated only on failure, so error() is read only when there is no value.
    ASSERT_TRUE(memory.has_value()) << memory.error();
    EXPECT_GT(memory->total, 0u);
    EXPECT_LE(memory->available, memory->total);
}

}  // namespace
}  // namespace vantrel
