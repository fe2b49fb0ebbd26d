/*
 * Checks the random generator from its raw 32-bit words up to the shaped draws: seeding and
 * repeatable streams, the range limits, the statistics of each distribution and the caching of
 * gaussian values. The tests read and write the four state words directly, which lets them force a
 * chosen output from next() or prove that a draw left the state alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "framework/dsp/dsp.h"

namespace {

using lumbra::Rng;

Rng seeded(uint32_t seed) {
    Rng r;
    r.reseed(seed);
    return r;
}

TEST(Rng, SeedZeroGivesTheKnownState) {
    Rng r = seeded(0);
    EXPECT_EQ(r.s[0], 0xA6E78F81u);
    EXPECT_EQ(r.s[1], 0xFB9B6D04u);
    EXPECT_EQ(r.s[2], 0x14D64B74u);
    EXPECT_EQ(r.s[3], 0x06245720u);
    EXPECT_FALSE(r.hasSpare);
    // next() returns s0 + s3 of the state before its step.
    EXPECT_EQ(r.next(), 0xA6E78F81u + 0x06245720u);
}

TEST(Rng, EqualSeedsGiveEqualStreamsAndOtherSeedsDiffer) {
    for (uint32_t seed : {0u, 1u, 42u, 0x9E3779B9u, 0xFFFFFFFFu}) {
        Rng a = seeded(seed);
        Rng b = seeded(seed);
        // The sum is unsigned, so for the last seed it wraps round to 0 and is still a different
        // seed.
        Rng c = seeded(seed + 1);
        int differences = 0;
        for (int i = 0; i < 1000; ++i) {
            const uint32_t va = a.next();
            ASSERT_EQ(va, b.next()) << "seed " << seed << " draw " << i;
            differences += (va != c.next());
        }
        EXPECT_GT(differences, 990) << "seed " << seed;
        // Reseeding an advanced generator restarts the same stream.
        Rng fresh = seeded(seed);
        a.reseed(seed);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(a.next(), fresh.next());
    }
}

TEST(Rng, ReseedDropsTheCachedGaussian) {
    Rng a = seeded(7);
    // gaussian() makes two values at a time and keeps the second. If reseed left it there, the
    // first draw after reseeding would belong to the old stream.
    a.gaussian();
    ASSERT_TRUE(a.hasSpare);
    a.reseed(7);
    EXPECT_FALSE(a.hasSpare);
    Rng b = seeded(7);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.gaussian(), b.gaussian());
}

TEST(Rng, DrawsStayInRangeAtTheExtremeWords) {
    // State words chosen so that next() yields 0xFFFFFFFF, then 0.
    Rng hi;
    // next() adds the first and last words: 0xFFFFFFF0 + 0x0F = 0xFFFFFFFF.
    hi.s[0] = 0xFFFFFFF0u;
    hi.s[1] = 1;
    hi.s[2] = 2;
    hi.s[3] = 0x0Fu;
    Rng h2 = hi;
    EXPECT_EQ(h2.next(), 0xFFFFFFFFu);
    // Every draw steps the state, so each one starts from a new copy.
    h2 = hi;
    const float u = h2.uniform();
    EXPECT_LT(u, 1.0f);
    // 1 - 2^-24 is the largest float below 1. Turning the full 32-bit word into a float would
    // round it up and give 1 itself.
    EXPECT_EQ(u, 1.0f - 1.0f / 16777216.0f);
    h2 = hi;
    EXPECT_LT(h2.bipolar(), 1.0f);
    h2 = hi;
    EXPECT_EQ(h2.exponential(2.0f), 0.0f);

    Rng lo;
    // 0x10 + 0xFFFFFFF0 is 2^32, which wraps to 0.
    lo.s[0] = 0x10u;
    lo.s[1] = 3;
    lo.s[2] = 5;
    lo.s[3] = 0xFFFFFFF0u;
    Rng l2 = lo;
    EXPECT_EQ(l2.next(), 0u);
    l2 = lo;
    EXPECT_EQ(l2.uniform(), 0.0f);
    l2 = lo;
    EXPECT_EQ(l2.bipolar(), -1.0f);
    l2 = lo;
    const float e = l2.exponential(2.0f);
    EXPECT_TRUE(std::isfinite(e));
    // A zero draw counts as 2^-24 in the logarithm instead of giving infinity: 24 * ln 2 / 2 is
    // about 8.32.
    EXPECT_NEAR(e, 24.0f * std::log(2.0f) / 2.0f, 1e-4f);
}

struct Moments {
    // lo and hi start at opposite extremes so that the first draw replaces both.
    double mean = 0, var = 0, lo = 1e30, hi = -1e30;
};

template <typename F>
Moments moments(F draw, int n) {
    Moments m;
    double sum = 0, sum2 = 0;
    for (int i = 0; i < n; ++i) {
        const double v = draw();
        sum += v;
        sum2 += v * v;
        m.lo = std::min(m.lo, v);
        m.hi = std::max(m.hi, v);
    }
    m.mean = sum / n;
    // The variance is the mean square less the squared mean: draws of 1 and 3 give 5 - 4 = 1. n
    // must be above 0.
    m.var = sum2 / n - m.mean * m.mean;
    return m;
}

TEST(Rng, DistributionsHaveTheirMoments) {
    constexpr int n = 200000;
    Rng r = seeded(12345);
    struct Case {
        const char* name;
        Moments m;
        double mean, var, lo, hi;
    };
    // The rows share one generator and are evaluated in order, so moving a row changes the samples
    // of those after it.
    const Case cases[] = {
        {"uniform", moments([&] { return r.uniform(); }, n), 0.5, 1.0 / 12.0, 0.0, 1.0},
        {"bipolar", moments([&] { return r.bipolar(); }, n), 0.0, 1.0 / 3.0, -1.0, 1.0},
        {"exponential(4)", moments([&] { return r.exponential(4.0f); }, n), 0.25, 1.0 / 16.0, 0.0, 20.0},
        {"gaussian", moments([&] { return r.gaussian(); }, n), 0.0, 1.0, -7.0, 7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The margin is 0.01, or 2 % of the standard deviation where that is larger: 0.02 for the
        // gaussian.
        EXPECT_NEAR(c.m.mean, c.mean, 0.01 * std::max(1.0, std::sqrt(c.var) * 2));
        EXPECT_NEAR(c.m.var, c.var, 0.02 * c.var);
        EXPECT_GE(c.m.lo, c.lo);
        // The upper limit is strict, because uniform and bipolar must never return 1.
        EXPECT_LT(c.m.hi, c.hi);
    }
}

TEST(Rng, GaussianReturnsBothValuesOfEachPair) {
    Rng r = seeded(99);
    const float first = r.gaussian();
    ASSERT_TRUE(r.hasSpare);
    const float cached = r.spare;
    // Taken after the first draw, so that only the cached read lies between this copy and the
    // comparison.
    const uint32_t before[4] = {r.s[0], r.s[1], r.s[2], r.s[3]};
    EXPECT_EQ(r.gaussian(), cached);
    EXPECT_FALSE(r.hasSpare);
    // The cached value costs no state step.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.s[i], before[i]);
    EXPECT_NE(first, cached);
}

}  // namespace
