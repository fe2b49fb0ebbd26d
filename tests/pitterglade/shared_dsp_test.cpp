// The pocket renderer, the trickle recipe and the key-tracked output filter
// the rain engine shares with the river and thunder engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/dsp/dsp.h"
#include "framework/dsp/filters.h"
#include "framework/engine/pockets.h"
#include "support/lane_forms.h"

namespace {

using lumbra::Pocket;
using lumbra::TrickleRecipe;

TrickleRecipe baseRecipe() {
    TrickleRecipe t;
    t.width = 1.0f;
    t.size = 1.24f;
    t.spread = 0.0f;
    t.decay = 0.013f;
    t.impact = 0.45f;
    t.splash = 0.25f;
    t.strikeHz = 3500.0f;
    t.level = 0.5f;
    return t;
}

Pocket started(const TrickleRecipe& t, float rate = 48000.0f, int32_t delay = 0) {
    lumbra::Rng rng;
    rng.reseed(11);
    Pocket p;
    lumbra::startTricklePocket(p, rng, t, rate, delay);
    return p;
}

// Every field a render moves, and the pool flags.
lumbra::test::LaneResult& addPocket(lumbra::test::LaneResult& r, const Pocket& p) {
    r.add(p.active).add(static_cast<uint32_t>(p.delay)).add(p.noise);
    return r.add({p.phase, p.increment, p.amp, p.toneBand.ic1, p.toneBand.ic2, p.strikeBand.ic1, p.strikeBand.ic2,
                  p.impactLevel, p.splashLevel});
}
void expectSamePocket(const Pocket& a, const Pocket& b) {
    lumbra::test::LaneResult ra, rb;
    EXPECT_EQ(addPocket(ra, a).bits, addPocket(rb, b).bits);
}

TEST(TricklePocket, SizeSetsTheMinnaertPitchWithinTheRateLimit) {
    TrickleRecipe t = baseRecipe();
    t.size = 3.26f;  // 1000 Hz
    EXPECT_NEAR(started(t).increment * 48000.0f, 1000.0f, 0.05f);
    t.size = 0.15f;  // 21733 Hz, above 0.45 x 48 kHz
    EXPECT_FLOAT_EQ(started(t).increment, 0.45f);
    t.size = 20.0f;  // beyond 12 mm: the largest pocket
    EXPECT_NEAR(started(t).increment * 48000.0f, 271.66666f, 0.01f);
}

TEST(TricklePocket, ImpactAndSplashShareTheLevel) {
    struct Case {
        float impact, splash;
        float toneShare, strikeShare, washShare;
    };
    const Case cases[] = {
        {1.0f, 0.25f, 0.25f, 0.6f, 0.225f},
        {0.0f, 0.25f, 1.0f, 0.0f, 0.225f},
        {0.5f, 0.0f, 0.625f, 0.3f, 0.0f},
    };
    for (const Case& c : cases) {
        TrickleRecipe t = baseRecipe();
        t.impact = c.impact;
        t.splash = c.splash;
        const Pocket p = started(t);
        // The level variation is common to the three parts.
        const float level = p.amp / c.toneShare;
        EXPECT_NEAR(p.impactLevel, c.strikeShare * level, 1e-6f);
        EXPECT_NEAR(p.splashLevel, c.washShare * level, 1e-6f);
        EXPECT_GT(level, 0.5f * 0.41f);
        EXPECT_LT(level, 0.5f * 2.22f);
        EXPECT_EQ(p.active, 1);
        EXPECT_NE(p.noise, 0u);
    }
}

TEST(TricklePocket, EqualSeedsGiveEqualPocketsAndDrawSevenNumbers) {
    const TrickleRecipe t = baseRecipe();
    lumbra::Rng a, b;
    a.reseed(5);
    b.reseed(5);
    Pocket pa, pb;
    lumbra::startTricklePocket(pa, a, t, 48000.0f, 0);
    // The same stream by hand: raw, uniform, Gaussian, uniform, Gaussian, uniform, uniform.
    b.next();
    b.uniform();
    b.gaussian();
    b.uniform();
    b.gaussian();
    b.uniform();
    b.uniform();
    EXPECT_EQ(a.next(), b.next());
    lumbra::Rng c;
    c.reseed(5);
    lumbra::startTricklePocket(pb, c, t, 48000.0f, 0);
    EXPECT_EQ(pa.amp, pb.amp);
    EXPECT_EQ(pa.increment, pb.increment);
    EXPECT_EQ(pa.noise, pb.noise);
}

TEST(PocketRenderer, WaitsItsDelayAddsAndFreesWhenSpent) {
    const float* sine = lumbra::sinTable();
    TrickleRecipe t = baseRecipe();
    t.splash = 0.0f;
    Pocket pool[3];
    pool[1] = started(t, 48000.0f, 100);
    std::vector<float> l(256, 0.25f), r(256, 0.25f);
    lumbra::processPockets(pool, 3, l.data(), r.data(), 256, sine);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(l[i], 0.25f) << i;
    float moved = 0.0f;
    for (int i = 100; i < 256; ++i) moved += std::fabs(l[i] - 0.25f);
    EXPECT_GT(moved, 0.0f);
    EXPECT_EQ(pool[1].active, 1);
    // Without a wash the pocket ends once tone and strike have died away.
    std::vector<float> sl(4096), sr(4096);
    for (int block = 0; block < 20 && pool[1].active; ++block)
        lumbra::processPockets(pool, 3, sl.data(), sr.data(), 4096, sine);
    EXPECT_EQ(pool[1].active, 0);
    EXPECT_EQ(pool[0].active, 0);
}

// A pocket is freed no sooner than pocketSoundsAtLeast says (a full pool
// leaves out the renders before it), and not much later (the roundings of
// a slow decay leave it a little longer): rendered a sample at a time, from
// its start and from half way through its life.
TEST(PocketRenderer, IsFreedNoSoonerThanItsBoundAndSoonAfter) {
    const float* sine = lumbra::sinTable();
    struct Case {
        float decay, impact, splash;
        int32_t delay;
    };
    const Case cases[] = {{0.013f, 0.45f, 0.25f, 0}, {0.013f, 0.0f, 0.0f, 37}, {0.002f, 1.0f, 0.0f, 0},
                          {0.3f, 0.2f, 0.9f, 500},   {0.001f, 0.0f, 1.0f, 3},  {0.05f, 0.9f, 0.6f, 0}};
    for (const Case& c : cases) {
        TrickleRecipe t = baseRecipe();
        t.decay = c.decay;
        t.impact = c.impact;
        t.splash = c.splash;
        float l = 0.0f, r = 0.0f;
        // Samples rendered one at a time until the pocket is freed.
        const auto life = [&](Pocket& p) {
            uint32_t n = 0;
            for (; p.active && n < 10'000'000u; ++n) lumbra::processPockets(&p, 1, &l, &r, 1, sine);
            return n;
        };
        Pocket whole = started(t, 48000.0f, c.delay);
        const uint32_t bound = lumbra::pocketSoundsAtLeast(whole);
        const uint32_t lived = life(whole);
        EXPECT_LE(bound, lived) << c.decay;
        EXPECT_LE(lived - bound, 3u + lived / 1000u) << c.decay;
        Pocket half = started(t, 48000.0f, c.delay);
        for (uint32_t n = 0; n < lived / 2; ++n) lumbra::processPockets(&half, 1, &l, &r, 1, sine);
        const uint32_t rest = lumbra::pocketSoundsAtLeast(half);
        const uint32_t left = life(half);
        EXPECT_EQ(left, lived - lived / 2) << c.decay;
        EXPECT_LE(rest, left) << c.decay;
        EXPECT_LE(left - rest, 3u + left / 1000u) << c.decay;
    }
}

TEST(PocketRenderer, FourSideBySideMatchOneByOne) {
    // Pockets sounding from the block start are rendered four at a time;
    // each must come out as it would alone, branch by branch: one with no
    // tone noise, one whose strike and wash have died, one chirping hard.
    const float* sine = lumbra::sinTable();
    Pocket four[4];
    for (int k = 0; k < 4; ++k) {
        TrickleRecipe t = baseRecipe();
        t.size = 0.4f + 0.5f * k;
        t.splash = k == 2 ? 0.0f : 0.5f;
        lumbra::Rng rng;
        rng.reseed(100 + k);
        lumbra::startTricklePocket(four[k], rng, t, 48000.0f, 0);
    }
    four[1].toneNoise = 0.0f;
    four[2].impactLevel = 0.0f;
    four[3].chirp = 1.01f;
    Pocket alone[4] = {four[0], four[1], four[2], four[3]};
    std::vector<float> l4(300), r4(300), l1(300), r1(300);
    for (int block = 0; block < 3; ++block) {
        lumbra::processPockets(four, 4, l4.data(), r4.data(), 300, sine);
        for (Pocket& p : alone) lumbra::processPockets(&p, 1, l1.data(), r1.data(), 300, sine);
    }
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        expectSamePocket(four[k], alone[k]);
    }
    for (int i = 0; i < 300; ++i) {
        EXPECT_NEAR(l4[i], l1[i], 1e-6f) << i;
        EXPECT_NEAR(r4[i], r1[i], 1e-6f) << i;
    }
}

// Nine pockets starting at the block start, within it and after it, through
// the branches a lane may skip.
void makeNinePockets(Pocket (&pool)[9]) {
    const int32_t delays[9] = {0, 37, 0, 299, 5, 0, 650, 0, 120};
    for (int k = 0; k < 9; ++k) {
        TrickleRecipe t = baseRecipe();
        t.size = 0.3f + 0.4f * k;
        t.splash = k % 3 == 0 ? 0.0f : 0.6f;
        lumbra::Rng rng;
        rng.reseed(200 + k);
        lumbra::startTricklePocket(pool[k], rng, t, 48000.0f, delays[k]);
    }
    pool[1].toneNoise = 0.0f;
    pool[4].chirp = 1.01f;
    pool[7].impactLevel = 0.0f;
}

TEST(PocketRenderer, EveryLaneFormGivesTheOneByOneSamples) {
    // Nine pockets (a second group of eight); every form must give the
    // one-at-a-time samples and states exactly.
    const float* sine = lumbra::sinTable();
    Pocket reference[9];
    makeNinePockets(reference);
    constexpr uint32_t kFrames = 300;
    lumbra::test::expectLaneFormsMatch([&](lumbra::LaneForm form) {
        Pocket pool[9];
        std::copy(reference, reference + 9, pool);
        std::vector<float> l(4 * kFrames, 0.125f), r(4 * kFrames, -0.125f);
        for (int block = 0; block < 4; ++block)
            lumbra::processPockets(pool, 9, l.data() + block * kFrames, r.data() + block * kFrames, kFrames, sine,
                                   form);
        if (form == lumbra::LaneForm::OneByOne) {
            // The pockets that start late did sound.
            EXPECT_NE(pool[3].amp, reference[3].amp);
            EXPECT_NE(pool[6].amp, reference[6].amp);
        }
        lumbra::test::LaneResult result;
        result.add(l).add(r);
        for (const Pocket& p : pool) addPocket(result, p);
        return result;
    });
}

TEST(PocketRenderer, ChangesDecidedFirstGiveWhatRenderingUpToEachGives) {
    // The nine pockets in eleven slots (9 and 10 free). Within a block: slot
    // 2's pocket is retired at 40 and the slot takes a new one there, slot 5's
    // is retired at 100 as free slot 9 takes one, slot 7's at 299 (its last
    // sample). Rendered once with the changes decided (four and eight lanes)
    // or in parts, each change made between them (one by one): the same
    // samples and states.
    const float* sine = lumbra::sinTable();
    Pocket nine[9];
    makeNinePockets(nine);
    Pocket newcomers[2];
    for (int k = 0; k < 2; ++k) {
        lumbra::Rng rng;
        rng.reseed(300 + k);
        lumbra::startTricklePocket(newcomers[k], rng, baseRecipe(), 48000.0f, 11 * k);  // delays from their samples
    }
    constexpr uint32_t kFrames = 300;
    struct Change {
        uint32_t slot, at;
        const Pocket* placed;
    };
    const Change changes[] = {{2, 40, nullptr}, {2, 40, &newcomers[0]}, {5, 100, nullptr},
                              {9, 100, &newcomers[1]}, {7, 299, nullptr}};
    lumbra::test::expectLaneFormsMatch([&](lumbra::LaneForm form) {
        Pocket pool[11];
        std::copy(nine, nine + 9, pool);
        std::vector<float> l(kFrames, 0.125f), r(kFrames, -0.125f);
        if (form == lumbra::LaneForm::OneByOne) {
            uint32_t done = 0;
            for (const Change& c : changes) {
                if (c.at > done) {
                    lumbra::processPockets(pool, 11, l.data() + done, r.data() + done, c.at - done, sine, form);
                    done = c.at;
                }
                if (c.placed == nullptr) pool[c.slot].active = 0;
                else pool[c.slot] = *c.placed;
            }
            lumbra::processPockets(pool, 11, l.data() + done, r.data() + done, kFrames - done, sine, form);
        } else {
            // The slots that sound from the start, and the free one placed in.
            std::vector<uint32_t> slots;
            std::vector<uint8_t> started;
            for (uint32_t q = 0; q < 11; ++q) {
                const bool sounds = pool[q].active && pool[q].delay < static_cast<int32_t>(kFrames);
                if (pool[q].active && !sounds) pool[q].delay -= static_cast<int32_t>(kFrames);
                if (sounds || q == 9) {
                    slots.push_back(q);
                    started.push_back(sounds ? 1 : 0);
                }
            }
            std::vector<lumbra::PocketChange> list;
            std::vector<uint32_t> first(11, lumbra::kNoChange), last(11, lumbra::kNoChange);
            for (const Change& c : changes) {
                const auto k = static_cast<uint32_t>(list.size());
                list.push_back({c.at, c.placed, lumbra::kNoChange});
                if (first[c.slot] == lumbra::kNoChange) first[c.slot] = k;
                else list[last[c.slot]].next = k;
                last[c.slot] = k;
            }
            lumbra::processPocketsPlacing(pool, slots.data(), started.data(), static_cast<uint32_t>(slots.size()),
                                          first.data(), list.data(), l.data(), r.data(), kFrames, sine, form);
        }
        // A freed pocket's fields are never read again: only its flag counts.
        lumbra::test::LaneResult result;
        result.add(l).add(r);
        for (const Pocket& p : pool) {
            if (p.active) addPocket(result, p);
            else result.add(p.active);
        }
        return result;
    });
}

TEST(PocketRenderer, IncrementStopsAtPointFourCycles) {
    Pocket pool[1];
    pool[0].active = 1;
    pool[0].increment = 0.39f;
    pool[0].chirp = 1.5f;
    pool[0].amp = 1.0f;
    pool[0].ampDecay = 1.0f;
    float l[8] = {}, r[8] = {};
    lumbra::processPockets(pool, 1, l, r, 8, lumbra::sinTable());
    EXPECT_FLOAT_EQ(pool[0].increment, 0.4f);
}

TEST(PocketPool, TakesTheFirstFreeAndNeverSteals) {
    std::vector<Pocket> pool(1024);
    for (Pocket& p : pool) p.active = 1;
    EXPECT_EQ(lumbra::firstFreePocket(pool.data(), 1024), nullptr);
    pool[700].active = 0;
    pool[900].active = 0;
    EXPECT_EQ(lumbra::firstFreePocket(pool.data(), 1024), &pool[700]);
    EXPECT_EQ(lumbra::firstFreePocket(pool.data(), 700), nullptr);
}

TEST(TrackedOutputFilter, SetUpTable) {
    using F = lumbra::TrackedOutputFilter;
    struct Case {
        float cutoff, keyTrack;
        int key;
        float reso;
        int type;
        float rate;
        bool bypass;
        float hz, k, low, band, high;
    };
    const Case cases[] = {
        {20000, 0, 60, 0.1f, F::kLowpass, 44100, true, 20000, 1.802f, 1, 0, 0},
        {20000, 0, 60, 0.1f, F::kLowpass, 48000, false, 20000, 1.802f, 1, 0, 0},
        {20, 0, 60, 0, F::kHighpass, 48000, true, 20, 2, 0, 0, 1},
        {22, 0, 60, 0, F::kHighpass, 48000, false, 22, 2, 0, 0, 1},
        {5, 0, 60, 0, F::kHighpass, 48000, true, 20, 2, 0, 0, 1},
        {1000, 1, 72, 1, F::kBandpass, 48000, false, 2000, 0.02f, 0, 0.02f, 0},
        {1000, 0.5f, 36, 0, F::kNotch, 48000, false, 500, 2, 1, 0, 1},
        {1000, 0, 72, 0, 7, 48000, false, 1000, 2, 1, 0, 1},
        {40000, 0, 60, 0, F::kBandpass, 48000, false, 23520, 2, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cutoff << " Hz type " << c.type << " at " << c.rate);
        F f;
        f.update(c.cutoff, c.keyTrack, c.key, c.reso, c.type, c.rate);
        EXPECT_EQ(f.bypass != 0, c.bypass);
        EXPECT_NEAR(f.filterHz, c.hz, c.hz * 1e-5f);
        EXPECT_NEAR(f.filter[0].k, c.k, 1e-5f);
        EXPECT_EQ(f.lowWeight, c.low);
        EXPECT_NEAR(f.bandWeight, c.band, 1e-6f);
        EXPECT_EQ(f.highWeight, c.high);
    }
}

TEST(TrackedOutputFilter, NotchRemovesItsCutoffAndBandpassPassesIt) {
    const float rate = 48000.0f;
    for (int type : {lumbra::TrackedOutputFilter::kNotch, lumbra::TrackedOutputFilter::kBandpass}) {
        lumbra::TrackedOutputFilter f;
        f.update(1000.0f, 0.0f, 60, 0.0f, type, rate);
        double in = 0, out = 0;
        for (int i = 0; i < 48000; ++i) {
            float l = std::sin(2.0 * M_PI * 1000.0 * i / rate), r = l;
            const float x = l;
            f.tick(l, r);
            if (i > 24000) {
                in += x * x;
                out += l * l;
            }
        }
        const double ratio = std::sqrt(out / in);
        if (type == lumbra::TrackedOutputFilter::kNotch) EXPECT_LT(ratio, 0.01);
        else EXPECT_NEAR(ratio, 1.0, 0.01);
    }
}

}  // namespace
