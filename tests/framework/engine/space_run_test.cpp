// The room's run form against its per-sample form, bit for bit: outputs and
// every piece of state (ring contents, write positions, filter states,
// modulation phases), over odd run lengths, sample rates, sizes, control
// changes mid-stream and hand-set delays that force the run's slower paths;
// and the blended form against the plain one.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "framework/dsp/dsp.h"
#include "framework/dsp/lane_kernels.h"
#include "framework/engine/space.h"
// The run's stages themselves, to hold the baseline build against the AVX2 one.
#include "framework/engine/space_run.h"
#include "support/small_stack.h"

namespace {

using lumbra::Space;

std::vector<float> noise(size_t n, uint32_t seed) {
    lumbra::Rng rng;
    rng.reseed(seed);
    std::vector<float> v(n);
    for (float& x : v) x = rng.bipolar();
    return v;
}

bool sameBits(const float* a, const float* b, size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }

void expectSameRing(const Space::Ring& a, const Space::Ring& b, const char* what) {
    EXPECT_EQ(a.writeIndex, b.writeIndex) << what;
    ASSERT_EQ(a.buffer.size(), b.buffer.size()) << what;
    EXPECT_TRUE(sameBits(a.buffer.data(), b.buffer.data(), a.buffer.size())) << what;
}

void expectSameState(const Space& a, const Space& b) {
    for (int i = 0; i < Space::kLines; ++i) {
        SCOPED_TRACE(testing::Message() << "line " << i);
        expectSameRing(a.lines[i], b.lines[i], "line ring");
        EXPECT_TRUE(sameBits(&a.lowCut[i].state, &b.lowCut[i].state, 1));
        EXPECT_TRUE(sameBits(&a.crossover[i].state, &b.crossover[i].state, 1));
        EXPECT_TRUE(sameBits(&a.damp[i].state, &b.damp[i].state, 1));
        EXPECT_TRUE(sameBits(&a.modPhase[i], &b.modPhase[i], 1));
    }
    expectSameRing(a.earlyL, b.earlyL, "early L");
    expectSameRing(a.earlyR, b.earlyR, "early R");
    expectSameRing(a.diffuseL1.ring, b.diffuseL1.ring, "diffuser L1");
    expectSameRing(a.diffuseL2.ring, b.diffuseL2.ring, "diffuser L2");
    expectSameRing(a.diffuseR1.ring, b.diffuseR1.ring, "diffuser R1");
    expectSameRing(a.diffuseR2.ring, b.diffuseR2.ring, "diffuser R2");
    EXPECT_TRUE(sameBits(&a.earlyToneL.state, &b.earlyToneL.state, 1));
    EXPECT_TRUE(sameBits(&a.earlyToneR.state, &b.earlyToneR.state, 1));
}

// What a case changes by hand after update(), on both rooms alike.
enum class Tweak { None, ShortDiffusers, ShortTaps };

void applyTweak(Space& room, Tweak tweak) {
    switch (tweak) {
        case Tweak::None:
            break;
        case Tweak::ShortDiffusers:
            // Shorter than a run: each diffuser reads what the same run wrote.
            room.diffuseL1.delay = 1;
            room.diffuseL2.delay = 7;
            room.diffuseR1.delay = 3;
            room.diffuseR2.delay = 31;
            break;
        case Tweak::ShortTaps:
            // Taps (and the pre-delay) that reach into the run: ticks only.
            room.tapL[3] = 2;
            room.tapR[6] = 5;
            room.preDelay = 1;
            break;
    }
}

TEST(SpaceRuns, MatchTicksBitForBitWithTheirState) {
    struct Case {
        float rate, size, damping, early, lowCut;
        Tweak tweak;
    };
    const Case cases[] = {
        {22050, 0.3f, 0.6f, 0.8f, 40.0f, Tweak::None},    {32000, 0.05f, 0.2f, 1.0f, 20.0f, Tweak::None},
        {44100, 0.7f, 0.45f, 0.5f, 40.0f, Tweak::None},   {88200, 0.9f, 1.0f, 0.3f, 80.0f, Tweak::None},
        {192000, 0.4f, 0.0f, 1.0f, 40.0f, Tweak::None},   {48000, 0.6f, 0.4f, 0.6f, 40.0f, Tweak::ShortDiffusers},
        {96000, 0.2f, 0.7f, 0.9f, 30.0f, Tweak::ShortDiffusers}, {48000, 0.5f, 0.5f, 1.0f, 40.0f, Tweak::ShortTaps},
    };
    // Odd lengths, some longer than a run and some that end inside one.
    const uint32_t lengths[] = {1, 3, 7, 13, 29, 31, 33, 63, 97, 255, 257, 1023};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, size " << c.size << ", tweak "
                                        << static_cast<int>(c.tweak));
        Space runs, ticks;
        const auto control = [&](float size, float damping, float early) {
            for (Space* room : {&runs, &ticks}) {
                room->size = size;
                room->damping = damping;
                room->early = early;
                room->update();
                applyTweak(*room, c.tweak);
            }
        };
        for (Space* room : {&runs, &ticks}) room->prepare(c.rate, c.lowCut);
        control(c.size, c.damping, c.early);

        // Long enough that every ring wraps at least once at the highest rate.
        const size_t total = static_cast<size_t>(c.rate * 0.4f) + 20000;
        const std::vector<float> inL = noise(total, 21), inR = noise(total, 22);
        std::vector<float> outL(total), outR(total), refL(total), refR(total);
        size_t pos = 0;
        for (int block = 0; pos < total; ++block) {
            const size_t n = std::min<size_t>(lengths[block % std::size(lengths)], total - pos);
            // Control changes while the room rings, as automation makes them.
            if (block % 40 == 39) control(c.size * 0.5f + 0.01f * static_cast<float>(block % 7), 1.0f - c.damping,
                                          c.early * 0.5f);
            runs.process(inL.data() + pos, inR.data() + pos, outL.data() + pos, outR.data() + pos,
                         static_cast<uint32_t>(n));
            for (size_t i = pos; i < pos + n; ++i) ticks.tick(inL[i], inR[i], refL[i], refR[i]);
            pos += n;
        }
        for (size_t i = 0; i < total; ++i) {
            ASSERT_TRUE(sameBits(&outL[i], &refL[i], 1) && sameBits(&outR[i], &refR[i], 1))
                << "sample " << i << ": " << outL[i] << " vs " << refL[i] << ", " << outR[i] << " vs " << refR[i];
        }
        expectSameState(runs, ticks);
    }
}

// mixInto() against process() into a wet pair and the blend written out by
// hand, bit for bit with the state: rooms whose runs fit, one with diffusers
// shorter than a run and one whose lines are too short for any run (ticks
// only), lengths that end inside a run and go past it.
TEST(SpaceRuns, MixIntoIsProcessThenTheBlend) {
    struct Case {
        float rate, size, wet, dry;
        Tweak tweak;
    };
    const Case cases[] = {{48000, 0.6f, 0.5f, 0.7f, Tweak::None},
                          {44100, 0.05f, 0.25f, 0.85f, Tweak::None},
                          {96000, 0.9f, 1.0f, 0.4f, Tweak::ShortDiffusers},
                          {22050, 0.0f, 0.8f, 0.52f, Tweak::None},
                          {1000, 0.0f, 0.3f, 0.82f, Tweak::None}};
    const uint32_t lengths[] = {256, 1, 37, 128, 129, 500, 7};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, size " << c.size);
        Space mixed, plain;
        for (Space* room : {&mixed, &plain}) {
            room->prepare(c.rate, 40.0f);
            room->size = c.size;
            room->damping = 0.5f;
            room->update();
            applyTweak(*room, c.tweak);
        }
        const size_t total = 20000;
        const std::vector<float> inL = noise(total, 41), inR = noise(total, 42);
        std::vector<float> l(inL), r(inR), wetL(total), wetR(total);
        size_t pos = 0;
        for (int block = 0; pos < total; ++block) {
            const size_t n = std::min<size_t>(lengths[block % std::size(lengths)], total - pos);
            mixed.mixInto(l.data() + pos, r.data() + pos, static_cast<uint32_t>(n), c.wet, c.dry);
            plain.process(inL.data() + pos, inR.data() + pos, wetL.data() + pos, wetR.data() + pos,
                          static_cast<uint32_t>(n));
            pos += n;
        }
        for (size_t i = 0; i < total; ++i) {
            const float refL = wetL[i] * c.wet + inL[i] * c.dry, refR = wetR[i] * c.wet + inR[i] * c.dry;
            ASSERT_TRUE(sameBits(&l[i], &refL, 1) && sameBits(&r[i], &refR, 1))
                << "sample " << i << ": " << l[i] << " vs " << refL << ", " << r[i] << " vs " << refR;
        }
        expectSameState(mixed, plain);
    }
}

// The baseline build of a run and the AVX2 build give the same bits, over
// seconds of runs (delays crossing whole samples, rings wrapping).
TEST(SpaceRuns, BaselineAndWideBuildsAgree) {
    if (!lumbra::wideLanesAvailable()) GTEST_SKIP() << "no AVX2 here";
    const float sizes[] = {0.3f, 0.6f, 1.0f};
    for (float size : sizes) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        Space narrow, wide;
        for (Space* room : {&narrow, &wide}) {
            room->prepare(48000.0f, 40.0f);
            room->size = size;
            room->damping = 0.35f;
            room->update();
        }
        const uint32_t n = lumbra::linelanes::kRun, total = 48000 * 3;
        const std::vector<float> inL = noise(total, 31), inR = noise(total, 32);
        std::vector<float> aL(n), aR(n), bL(n), bR(n);
        for (uint32_t pos = 0; pos + n <= total; pos += n) {
            lumbra::runStages<false>(narrow, inL.data() + pos, inR.data() + pos, aL.data(), aR.data(), n);
            lumbra::linelanes::runAvx2(wide, inL.data() + pos, inR.data() + pos, bL.data(), bR.data(), n);
            ASSERT_TRUE(sameBits(aL.data(), bL.data(), n) && sameBits(aR.data(), bR.data(), n)) << "at " << pos;
        }
        expectSameState(narrow, wide);
    }
}

// The baseline build of the runs, which processors without AVX2 take, held
// to ticks on every machine: odd run lengths (the blocks' tails), plain and
// blended outputs, seconds of runs with the state compared at the end.
TEST(SpaceRuns, BaselineBuildMatchesTicks) {
    const float sizes[] = {0.3f, 0.7f};
    const uint32_t lengths[] = {256, 1, 37, 3, 129, 200, 64, 255, 7};
    const Space::Blend blend = {0.4f, 0.76f};
    for (float size : sizes) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        Space runs, ticks;
        for (Space* room : {&runs, &ticks}) {
            room->prepare(48000.0f, 40.0f);
            room->size = size;
            room->damping = 0.45f;
            room->update();
        }
        const size_t total = 48000 * 2;
        const std::vector<float> inL = noise(total, 51), inR = noise(total, 52);
        std::vector<float> outL(total), outR(total);
        size_t pos = 0;
        for (int block = 0; pos < total; ++block) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(lengths[block % std::size(lengths)], total - pos));
            const bool blended = block % 3 == 1;
            lumbra::runStages<false>(runs, inL.data() + pos, inR.data() + pos, outL.data() + pos, outR.data() + pos, n,
                                     blended ? &blend : nullptr);
            for (size_t i = pos; i < pos + n; ++i) {
                float l, r;
                ticks.tick(inL[i], inR[i], l, r);
                if (blended) {
                    l = l * blend.wet + inL[i] * blend.dry;
                    r = r * blend.wet + inR[i] * blend.dry;
                }
                ASSERT_TRUE(sameBits(&outL[i], &l, 1) && sameBits(&outR[i], &r, 1))
                    << "sample " << i << ": " << outL[i] << " vs " << l << ", " << outR[i] << " vs " << r;
            }
            pos += n;
        }
        expectSameState(runs, ticks);
    }
}

// Both builds of a run keep their rows in the room's scratch record, not on
// the stack: a run of every length class (whole, odd, one sample, blended)
// stays within 4 KB of stack on a thread that has little, where the rows
// alone would take 40 KB. The module stack test (tests/plugin) can only
// reach the build the processor runs; this holds the other one too.
TEST(SpaceRuns, StayWithinASmallStack) {
    constexpr size_t kBound = 4 * 1024 * lumbra::test::kStackBoundFactor;
    lumbra::test::SmallStack stack(kBound + 24 * 1024);
    ASSERT_TRUE(stack.ready());
    Space room;
    room.prepare(48000.0f, 40.0f);
    room.size = 0.6f;
    room.damping = 0.4f;
    room.update();
    const std::vector<float> inL = noise(4096, 61), inR = noise(4096, 62);
    std::vector<float> outL(4096), outR(4096);
    const Space::Blend blend = {0.5f, 0.7f};
    for (const bool wide : {false, true}) {
        if (wide && !lumbra::wideLanesAvailable()) continue;
        SCOPED_TRACE(wide ? "AVX2 build" : "baseline build");
        const size_t deepest = stack.run([&] {
            uint32_t pos = 0;
            for (const uint32_t n : {256u, 37u, 1u, 255u, 256u}) {
                for (const Space::Blend* b : {static_cast<const Space::Blend*>(nullptr), &blend}) {
                    if (wide)
                        lumbra::linelanes::runAvx2(room, inL.data() + pos, inR.data() + pos, outL.data() + pos,
                                                  outR.data() + pos, n, b);
                    else
                        lumbra::runStages<false>(room, inL.data() + pos, inR.data() + pos, outL.data() + pos,
                                                 outR.data() + pos, n, b);
                    pos += n;
                }
            }
        });
        EXPECT_GT(deepest, 0u) << "the thread ran";
        EXPECT_LE(deepest, kBound) << lumbra::test::kStackFlavour << " build: " << deepest << " bytes";
    }
}

}  // namespace
