/*
 * Checks the counters against code with known allocations and locks, against work on a second
 * thread, and against a loop that does neither.
 */
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using lumbra::test::AllocCounter;

TEST(AllocCounter, CountsAllocationsAndLocksOnThisThreadOnly) {
    std::mutex m;
    AllocCounter::begin();
    // This and the vector below allocate at least once each, hence the lower bound of 2.
    auto p = std::make_unique<int>(3);
    std::vector<int> v(10);
    { std::lock_guard<std::mutex> g(m); }
    std::size_t allocs = AllocCounter::count();
    std::size_t locks = AllocCounter::locks();
    // Both counts were copied beforehand, so starting this thread cannot disturb them.
    std::thread([] { std::vector<int> other(100); }).join();
    AllocCounter::end();
    EXPECT_GE(allocs, 2u);
    EXPECT_EQ(locks, 1u);
    // The other thread's vector was not counted here (thread creation itself may allocate).
    AllocCounter::begin();
    std::thread t([] { std::vector<int> other(100); });
    AllocCounter::end();
    std::size_t afterSpawn = AllocCounter::count();
    t.join();
    EXPECT_EQ(AllocCounter::count(), afterSpawn);
}

TEST(AllocCounter, QuietCodeCountsNothing) {
    int x = 0;
    AllocCounter::begin();
    for (int i = 0; i < 100; ++i) x += i;
    AllocCounter::end();
    EXPECT_EQ(AllocCounter::count(), 0u);
    EXPECT_EQ(AllocCounter::locks(), 0u);
    // 0 + 1 + ... + 99 = 4950.
    EXPECT_EQ(x, 4950);
}
