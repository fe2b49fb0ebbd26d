// Runs of audio-thread calls that the engine tests of several instruments
// hold to the real-time rule: no allocation and no mutex lock on the thread
// that makes them.
//
//   lumbra::test::expectHeldRunRealTime(*rig.engine, rig.record());
//   lumbra::test::expectChurnRealTime(*rig.engine, 40, [&](int block) { ... });
//
// Test code: call these from the test's thread, after the engine is prepared
// and (for the held run) its voices are sounding.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/alloc_counter.h"

namespace lumbra::test {

// Counts the allocations and locks `run` makes on this thread and expects
// none of either.
template <class Run>
void expectNoAllocationOrLock(Run&& run) {
    AllocCounter::begin();
    run();
    const std::size_t allocations = AllocCounter::count();
    const std::size_t locks = AllocCounter::locks();
    AllocCounter::end();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
}

// Voices already held: one block to settle, then, counted, 200 blocks of
// 512 frames with every note let go at block 100, a new note, `record` set
// and one more block.
template <class Engine, class Record>
void expectHeldRunRealTime(Engine& engine, const Record& record) {
    std::vector<float> l(512), r(512);
    engine.process(l.data(), r.data(), 512);
    expectNoAllocationOrLock([&] {
        for (int b = 0; b < 200; ++b) {
            engine.process(l.data(), r.data(), 512);
            if (b == 100) engine.noteOff(0, 0, -1, -1);
        }
        engine.noteOn(0, 0, 60, -1, 0.5);
        engine.setParams(record);
        engine.process(l.data(), r.data(), 512);
    });
}

// 400 blocks of 1 to 400 frames, counted from the first: a new note every
// `notePeriod` blocks, `edit(block)` (the instrument's own calls: new records,
// shots), every note let go every 90 blocks, a choke at block 333, all sound
// off at 377 and a reset at 388.
template <class Engine, class Edit>
void expectChurnRealTime(Engine& engine, int notePeriod, Edit&& edit) {
    std::vector<float> l(512), r(512);
    expectNoAllocationOrLock([&] {
        for (int block = 0; block < 400; ++block) {
            if (block % notePeriod == 0)
                engine.noteOn(0, 0, static_cast<int16_t>(48 + block / notePeriod), block, 0.7);
            edit(block);
            if (block % 90 == 0) engine.noteOff(-1, -1, -1, -1);
            if (block == 333) engine.choke(0, 0, 50, -1);
            if (block == 377) engine.allSoundOff();
            if (block == 388) engine.reset();
            engine.process(l.data(), r.data(), 1 + block % 512);
        }
    });
}

}  // namespace lumbra::test
