// The shared effect primitives: the delay line's cubic read and its cheap
// clear, the biquad design limits, the cut sections' activity and the glide
// that lands on its target.
#include <gtest/gtest.h>

#include <cmath>

#include "fx_support.h"
#include "scene/fx/fx_lanes.h"
#include "scene/fx/fx_primitives.h"

namespace {

using lumbrascene::fx::Biquad2;
using lumbrascene::fx::CutSection;
using lumbrascene::fx::Delay;
using lumbrascene::fx::Smoothed;

TEST(FxPrimitives, CubicReadIsExactAtWholeDelaysAndSmoothBetween) {
    Delay line;
    line.allocate(64, 64);
    lumbra::Rng rng;
    rng.reseed(7);
    std::vector<float> written;
    for (int i = 0; i < 200; ++i) {
        written.push_back(rng.bipolar());
        line.push(written.back());
    }
    for (int d : {0, 1, 2, 5, 31, 61})
        EXPECT_EQ(line.readCubic(static_cast<float>(d)), written[199 - d]) << d;

    // A ramp is reproduced exactly between the samples too.
    Delay ramp;
    ramp.allocate(64, 64);
    for (int i = 0; i < 100; ++i) ramp.push(static_cast<float>(i));
    for (float d : {1.25f, 3.5f, 10.75f}) EXPECT_FLOAT_EQ(ramp.readCubic(d), 99.0f - d) << d;
}

TEST(FxPrimitives, ClearedLineReadsLikeAZeroedOne) {
    // After a clear the old contents stay in memory, yet every read must see
    // exactly what a freshly zeroed line would.
    Delay used, fresh;
    used.allocate(32, 32);
    fresh.allocate(32, 32);
    lumbra::Rng rng;
    rng.reseed(3);
    for (int i = 0; i < 77; ++i) used.push(rng.bipolar());
    used.clear();
    for (int step = 0; step < 40; ++step) {
        for (float d : {0.0f, 0.5f, 1.0f, 2.7f, 7.0f, 28.9f, 29.0f}) {
            ASSERT_EQ(used.readCubic(d), fresh.readCubic(d)) << step << " " << d;
        }
        for (uint64_t back : {0u, 1u, 5u, 31u}) ASSERT_EQ(used.tap(back), fresh.tap(back));
        const float x = rng.bipolar();
        used.push(x);
        fresh.push(x);
    }
}

// The lanes read four lines at once, and after a clear take a shortcut when
// every lane's points were all written since the clear or all before it:
// each lane must read what Delay::readCubic reads of its line, at every fill
// count from the clear on, with the lanes' delays apart and together. The
// lines have sizes of their own, as the reverb's do, so their positions
// part and each wraps at its own end; a line at its last entry is also read
// from -1, as a stretch starts it.
TEST(FxPrimitives, ClearedLinesReadAlikeInLanes) {
    using lumbrascene::fx::F4;
    using lumbrascene::fx::I4;
    Delay lines[4];
    const uint64_t sizes[4] = {32, 33, 39, 50};
    for (int l = 0; l < 4; ++l) lines[l].allocate(sizes[l], 64);
    lumbra::Rng rng;
    rng.reseed(5);
    for (int i = 0; i < 90; ++i)
        for (Delay& d : lines) d.push(rng.bipolar());
    for (Delay& d : lines) d.clear();
    const F4 delays[] = {{2.5f, 3.25f, 7.0f, 9.75f},   {1.0f, 1.5f, 1.25f, 1.75f}, {12.0f, 12.5f, 13.0f, 13.5f},
                         {20.0f, 25.5f, 28.0f, 28.9f}, {1.0f, 14.0f, 22.5f, 29.0f}, {0.5f, 0.25f, 29.0f, 0.75f}};
    int fromMinusOne = 0;
    for (int step = 0; step < 160; ++step) {
        float* buf[4] = {lines[0].buffer.data(), lines[1].buffer.data(), lines[2].buffer.data(),
                         lines[3].buffer.data()};
        I4 size, plain, started;
        for (int l = 0; l < 4; ++l) {
            size[l] = static_cast<int32_t>(lines[l].size);
            plain[l] = static_cast<int32_t>(lines[l].write);
            started[l] = lumbrascene::fx::stretchStart(plain[l], size[l]);
            fromMinusOne += started[l] < 0;
        }
        const auto filled = static_cast<uint32_t>(lines[0].filled);
        const bool full = lines[0].full() && lines[1].full() && lines[2].full() && lines[3].full();
        for (const F4& d : delays) {
            for (const I4& pos : {plain, started}) {
                const F4 got = lumbrascene::fx::readCubicLanes(buf, size, pos, filled, full, d);
                for (int l = 0; l < 4; ++l) ASSERT_EQ(got[l], lines[l].readCubic(d[l])) << step << " " << d[l];
            }
        }
        for (int l = 0; l < 4; ++l) {
            float* one[4] = {buf[l], buf[l], buf[l], buf[l]};
            ASSERT_EQ(lumbrascene::fx::newestLanes(one, size[l], started[l], filled)[0], lines[l].tap(1)) << step;
        }
        for (Delay& d : lines) d.push(rng.bipolar());
    }
    EXPECT_GT(fromMinusOne, 8);  // every line came round its end
}

TEST(FxPrimitives, DesignHoldsTheFrequencyWithinItsRange) {
    struct Case {
        float asked, sampleRate, designed;
        bool lowpass;
    };
    const Case cases[] = {
        {3.0f, 48000.0f, 5.0f, false},        {3.0f, 48000.0f, 5.0f, true},
        {30000.0f, 48000.0f, 21600.0f, true}, {30000.0f, 48000.0f, 21600.0f, false},
        {15000.0f, 32000.0f, 14400.0f, true}, {1000.0f, 48000.0f, 1000.0f, true},
    };
    for (const Case& c : cases) {
        Biquad2 asked, expected;
        asked.z1 = 0.25f;
        asked.z2 = -0.5f;
        asked.design(c.asked, c.sampleRate, lumbrascene::fx::kButterworthQ, c.lowpass);
        expected.design(c.designed, c.sampleRate, lumbrascene::fx::kButterworthQ, c.lowpass);
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(asked.b0, expected.b0);
        EXPECT_EQ(asked.b1, expected.b1);
        EXPECT_EQ(asked.b2, expected.b2);
        EXPECT_EQ(asked.a1, expected.a1);
        EXPECT_EQ(asked.a2, expected.a2);
        EXPECT_EQ(asked.z1, 0.25f);  // the state is left alone
        EXPECT_EQ(asked.z2, -0.5f);
    }
    // Unity gain in the pass band: DC through a low-pass, Nyquist through a high-pass.
    Biquad2 lp, hp;
    lp.design(1000.0f, 48000.0f, lumbrascene::fx::kButterworthQ, true);
    hp.design(1000.0f, 48000.0f, lumbrascene::fx::kButterworthQ, false);
    EXPECT_NEAR((lp.b0 + lp.b1 + lp.b2) / (1.0f + lp.a1 + lp.a2), 1.0f, 1e-4f);
    EXPECT_NEAR((hp.b0 - hp.b1 + hp.b2) / (1.0f - hp.a1 + hp.a2), 1.0f, 1e-4f);
}

TEST(FxPrimitives, CutSectionsSwitchOffAtTheEndsOfTheirRange) {
    struct Case {
        bool low;
        float freq, sampleRate;
        bool active;
    };
    const Case cases[] = {
        {true, 20.0f, 48000.0f, false},     {true, 20.5f, 48000.0f, false},
        {true, 20.6f, 48000.0f, true},      {true, 80.0f, 48000.0f, true},
        {false, 20000.0f, 48000.0f, false}, {false, 19500.0f, 48000.0f, false},
        {false, 19400.0f, 48000.0f, true},  {false, 15000.0f, 32000.0f, false},
        {false, 14000.0f, 32000.0f, true},
    };
    for (const Case& c : cases) {
        CutSection cut;
        if (c.low) {
            cut.setLowCut(c.freq, c.sampleRate);
        } else {
            cut.setHighCut(c.freq, c.sampleRate);
        }
        EXPECT_EQ(cut.active != 0, c.active) << c.low << " " << c.freq << " " << c.sampleRate;
        if (!c.active) {
            EXPECT_EQ(cut.process(0.375f), 0.375f);
        }
    }
    // An inactive section keeps what it had.
    CutSection cut;
    cut.setLowCut(100.0f, 48000.0f);
    cut.process(1.0f);
    const Biquad2 before = cut.filter;
    cut.setLowCut(20.0f, 48000.0f);
    EXPECT_EQ(cut.filter.b0, before.b0);
    EXPECT_EQ(cut.filter.z1, before.z1);
}

TEST(FxPrimitives, GlidesLandExactlyOnTheirTargets) {
    // The plain f32 one-pole step toward 1 stalls just short of it at 48 kHz;
    // the glide must arrive, from below and from above.
    struct Case {
        float from, to, seconds;
    };
    const Case cases[] = {{0.0f, 1.0f, 0.02f},
                          {1.0f, 0.0f, 0.02f},
                          {0.15f, 2.0f, 0.4f},
                          {2.0f, 0.15f, 0.4f},
                          {0.0f, 1.0f, 0.05f}};
    for (const Case& c : cases) {
        Smoothed s;
        s.cur = c.from;
        s.target = c.to;
        s.coef = lumbrascene::fx::smoothingCoef(c.seconds, scenetest::kRate);
        int steps = 0;
        while (s.cur != s.target && steps < 10000000) {
            s.step();
            ++steps;
        }
        EXPECT_EQ(s.cur, c.to) << c.from << " -> " << c.to;
        // ...and not by jumping: the first time constant takes about 63 %.
        Smoothed t;
        t.cur = c.from;
        t.target = c.to;
        t.coef = s.coef;
        for (int i = 0; i < static_cast<int>(c.seconds * scenetest::kRate); ++i) t.step();
        EXPECT_NEAR((t.cur - c.from) / (c.to - c.from), 1.0 - std::exp(-1.0), 1e-3);
    }
}

}  // namespace
