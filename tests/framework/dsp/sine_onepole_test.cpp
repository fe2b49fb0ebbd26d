/*
 * Checks the shared sine table, the interpolating lookups that read it at any phase in cycles, and
 * the one-pole filter with its coefficient rule. The table is verified entry by entry first, and
 * the lookup cases then take their expected values from it or from the exact sine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/dsp/dsp.h"
#include "framework/dsp/filters.h"

namespace {

TEST(SinTable, HoldsOneClosedCycle) {
    const float* t = lumbra::sinTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(lumbra::sinTable(), t);  // built once
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[1024], 1.0f);
    EXPECT_EQ(t[3072], -1.0f);
    EXPECT_NEAR(t[2048], 0.0f, 1e-7f);
    EXPECT_NEAR(t[4096], 0.0f, 1e-7f);
    // The end index is included: the table holds one entry past the cycle, which interpolation in
    // the last step needs as its right-hand neighbour.
    for (int j = 0; j <= lumbra::kSinTableSize; ++j) {
        // Equality holds only if the table is computed in double and then narrowed; sines computed
        // in float would differ in the last bits.
        ASSERT_EQ(t[j], static_cast<float>(std::sin(j * 6.283185307179586 / 4096.0))) << j;
    }
}

TEST(SineLookup, ExactPointsAndWrapping) {
    const float* t = lumbra::sinTable();
    // The negative number closest to 0. Wrapped into the cycle it is 1 less almost nothing, which
    // a float can only hold as 1.
    const float below0 = -std::numeric_limits<float>::denorm_min();
    const float below1 = std::nextafter(1.0f, 0.0f);
    struct Case {
        float phase;
        float expected;
        float tolerance;
    };
    // Whole cycles are dropped downwards: -2.75 lies 0.25 above -3 and so reads the peak, as 3.25
    // does. Half a cycle expects the table's own entry, which is near 0 but need not be 0.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},
        {0.25f, 1.0f, 0.0f},
        {0.5f, t[2048], 0.0f},
        {0.75f, -1.0f, 0.0f},
        {1.0f, 0.0f, 0.0f},          // a whole cycle reads the value at 0
        {-0.25f, -1.0f, 0.0f},
        {3.25f, 1.0f, 0.0f},
        {-2.75f, 1.0f, 0.0f},
        {below0, 0.0f, 1e-6f},       // rounds up to a whole cycle
        {-1e-9f, 0.0f, 1e-6f},
        {-1e-30f, 0.0f, 1e-6f},
        {below1, 0.0f, 1e-5f},
        {-below1, 0.0f, 1e-5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        EXPECT_NEAR(lumbra::sineLookup(t, c.phase), c.expected, c.tolerance);
        EXPECT_NEAR(lumbra::sineLookup(c.phase), c.expected, c.tolerance);
    }
}

TEST(SineLookup, InterpolatesCloseToTheSine) {
    const float* t = lumbra::sinTable();
    float worst = 0.0f;
    for (int i = -20000; i <= 20000; ++i) {
        // Covers about 14.6 cycles either side of 0. Each phase moves on by about 2.994 table
        // steps, so the reads fall at many different places between entries.
        const float phase = static_cast<float>(i) * 0.000731f;
        // Taken from the rounded float phase, so that only the lookup's own error is measured.
        const double exact = std::sin(2.0 * M_PI * static_cast<double>(phase));
        worst = std::max(worst, static_cast<float>(std::fabs(lumbra::sineLookup(t, phase) - exact)));
    }
    // Linear interpolation error over 4096 steps is (2 pi / 4096)^2 / 8.
    EXPECT_LT(worst, 1e-6f);
}

TEST(OnePole, CoefficientsInsideAndBeyondTheGuards) {
    const float twoPi = 6.2831855f;
    struct Case {
        float freq, rate, expected, tolerance;
    };
    // The rule works on w = freq / rate, held between 1e-5 and 0.49: 0.4 Hz at 48 kHz is 8.3e-6
    // and takes the lower fixed value, 24 kHz is 0.5 and takes the upper. Rows with tolerance 0
    // need the division done before the multiplication by 2 pi, or the last bit may differ.
    const Case cases[] = {
        {0.0f, 48000.0f, 0.000062823296f, 0.0f},
        {-100.0f, 48000.0f, 0.000062823296f, 0.0f},
        {0.4f, 48000.0f, 0.000062823296f, 0.0f},              // w below 1e-5
        {0.48f, 48000.0f, 1.0f - std::exp(-twoPi * 1e-5f), 1e-9f},  // w at the guard
        {0.49f * 48000.0f, 48000.0f, 0.9539838f, 1e-6f},     // w at the guard
        {24000.0f, 48000.0f, 0.9539838f, 0.0f},
        {1e6f, 44100.0f, 0.9539838f, 0.0f},
        {1000.0f, 48000.0f, 1.0f - std::exp(-twoPi * (1000.0f / 48000.0f)), 0.0f},
        {600.0f, 44100.0f, 1.0f - std::exp(-twoPi * (600.0f / 44100.0f)), 0.0f},
        {40.0f, 192000.0f, 1.0f - std::exp(-twoPi * (40.0f / 192000.0f)), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.freq << " Hz at " << c.rate);
        EXPECT_NEAR(lumbra::onePoleCoef(c.freq, c.rate), c.expected, c.tolerance);
    }
    // The fixed values are the rule's own results at the guards.
    EXPECT_NEAR(lumbra::kOnePoleMinCoef, 1.0f - std::exp(-twoPi * 1e-5f), 1e-10f);
    EXPECT_NEAR(lumbra::kOnePoleMaxCoef, 1.0f - std::exp(-twoPi * 0.49f), 1e-6f);
}

TEST(OnePole, LowpassSettlesOnItsInput) {
    lumbra::OnePole p;
    p.coef = lumbra::onePoleCoef(100.0f, 48000.0f);
    float y = 0.0f;
    // One second is about 628 time constants at 100 Hz, so what remains of the step is rounding.
    for (int i = 0; i < 48000; ++i) y = p.lowpass(1.0f);
    EXPECT_NEAR(y, 1.0f, 1e-5f);
    // After one time constant (1 / (2 pi f) seconds) the step has risen by 1 - 1/e.
    lumbra::OnePole q;
    q.coef = p.coef;
    // 48000 / 628.3 is 76.4, cut to 76 samples; the lost fraction moves the result by about 0.002,
    // well inside the tolerance of 0.01.
    const int n = static_cast<int>(48000.0 / (2.0 * M_PI * 100.0));
    for (int i = 0; i < n; ++i) y = q.lowpass(1.0f);
    EXPECT_NEAR(y, 1.0 - std::exp(-1.0), 0.01);
}

}  // namespace
