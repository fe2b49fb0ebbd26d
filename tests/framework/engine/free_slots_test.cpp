// The free-slot bits a full pool places its spawns with: every question
// answered as a walk over the slots one by one answers it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framework/dsp/dsp.h"
#include "framework/engine/free_slots.h"

namespace {

struct Walked {
    std::vector<uint8_t> free;
    uint32_t firstFrom(uint32_t from, uint32_t limit) const {
        for (uint32_t s = from; s < limit; ++s)
            if (free[s]) return s;
        return limit;
    }
    uint32_t nextAfter(uint32_t cursor, uint32_t limit) const {
        if (cursor >= limit) cursor = 0;
        for (uint32_t j = 0; j < limit; ++j) {
            const uint32_t s = (cursor + j) % limit;
            if (free[s]) return s;
        }
        return limit;
    }
};

// Sizes within one summary word and across two, with a part word at the end;
// a few slots free among many taken (a full pool) and the other way round.
TEST(FreeSlots, AnswersAsAWalkOverTheSlots) {
    for (const uint32_t size : {70u, 2048u, 4200u}) {
        for (const uint32_t freeOneIn : {2u, 37u, 400u}) {
            SCOPED_TRACE(testing::Message() << size << " slots, one in " << freeOneIn << " free");
            lumbra::Rng rng;
            rng.reseed(size + freeOneIn);
            lumbra::FreeSlots bits;
            bits.prepare(size);
            Walked walked{std::vector<uint8_t>(size, 0)};
            for (int step = 0; step < 3000; ++step) {
                const uint32_t s = rng.next() % size;
                if (rng.next() % freeOneIn == 0) {
                    bits.give(s);
                    walked.free[s] = 1;
                } else {
                    bits.take(s);
                    walked.free[s] = 0;
                }
                if (step % 500 == 0) {
                    // A range at once, from a word's middle to another's.
                    const uint32_t from = rng.next() % size, to = from + (rng.next() % (size - from + 1));
                    bits.giveRange(from, to);
                    for (uint32_t k = from; k < to; ++k) walked.free[k] = 1;
                }
                uint32_t count = 0;
                for (const uint8_t f : walked.free) count += f;
                ASSERT_EQ(bits.count(), count) << step;
                const uint32_t from = rng.next() % (size + 1), limit = from + rng.next() % (size - from + 1);
                ASSERT_EQ(bits.firstFrom(from, limit), walked.firstFrom(from, limit)) << step;
                const uint32_t cursor = rng.next() % (size + 2), whole = 1 + rng.next() % size;
                ASSERT_EQ(bits.nextAfter(cursor, whole), walked.nextAfter(cursor, whole)) << step;
                ASSERT_EQ(bits.isFree(s), walked.free[s] != 0);
            }
            bits.clear();
            EXPECT_EQ(bits.count(), 0u);
            EXPECT_EQ(bits.firstFrom(0, size), size);
        }
    }
}

}  // namespace
