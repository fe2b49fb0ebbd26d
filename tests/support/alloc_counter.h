// Counts heap allocations and mutex locks made by the calling thread.
//
// Linking lumbra_test_support into a test binary replaces the global
// operator new/delete and interposes pthread_mutex_lock, so that a test can
// assert that a real-time path (engine process, plugin process/flush) neither
// allocates nor locks:
//
//   lumbra::test::AllocCounter::begin();
//   engine.process(...);
//   EXPECT_EQ(lumbra::test::AllocCounter::count(), 0u);
//   EXPECT_EQ(lumbra::test::AllocCounter::locks(), 0u);
//
// Counting is per thread: begin() and count() look at the calling thread only,
// so call them on the thread that runs the code under test (a host's audio
// thread calls them around its own process calls).
#pragma once

#include <cstddef>

namespace lumbra::test {

struct AllocCounter {
    static void begin();                // reset this thread's counters and start counting
    static void end();                  // stop counting on this thread (counts stay readable)
    static std::size_t count();         // allocations since begin() on this thread
    static std::size_t locks();         // pthread_mutex_lock/trylock calls since begin()
    static std::size_t totalAllocations();  // all threads, since the program started
};

// Counts on the current thread for the lifetime of the object.
class ScopedAllocCount {
public:
    ScopedAllocCount() { AllocCounter::begin(); }
    ~ScopedAllocCount() { AllocCounter::end(); }
    std::size_t allocations() const { return AllocCounter::count(); }
    std::size_t locks() const { return AllocCounter::locks(); }
};

}  // namespace lumbra::test
