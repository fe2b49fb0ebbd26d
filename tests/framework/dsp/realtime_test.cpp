#include <gtest/gtest.h>

#include <cmath>

#include "framework/dsp/dsp.h"
#include "support/alloc_counter.h"

namespace {

// Per-sample work of a voice: draws, envelope steps and sine reads. Once the
// sine table exists (engines build it in prepare) none of it may allocate or
// take a lock.
TEST(DspRealtime, PerSampleWorkNeitherAllocatesNorLocks) {
    const float* table = lumbra::sinTable();
    lumbra::Rng rng;
    lumbra::Adsr env;
    float acc = 0.0f;
    lumbra::test::AllocCounter::begin();
    rng.reseed(11);
    env.configure(0.01f, 0.02f, 0.03f, 0.5f, 0.4f, -0.4f, 0.2f, 48000.0f);
    env.gateOn();
    for (int i = 0; i < 20000; ++i) {
        if (i == 10000) env.gateOff();
        acc += env.step() * lumbra::sineLookup(table, rng.uniform());
        acc += lumbra::sineLookup(rng.bipolar()) + rng.gaussian() + rng.exponential(3.0f);
    }
    env.configure(0.02f, 0.02f, 0.03f, 0.4f, 0.0f, 0.0f, 0.0f, 48000.0f);
    lumbra::test::AllocCounter::end();
    EXPECT_EQ(lumbra::test::AllocCounter::count(), 0u);
    EXPECT_EQ(lumbra::test::AllocCounter::locks(), 0u);
    EXPECT_TRUE(std::isfinite(acc));
}

}  // namespace
