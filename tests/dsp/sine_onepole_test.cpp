#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/dsp.h"
#include "framework/filters.h"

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
    for (int j = 0; j <= lumbra::kSinTableSize; ++j) {
        ASSERT_EQ(t[j], static_cast<float>(std::sin(j * 6.283185307179586 / 4096.0))) << j;
    }
}

TEST(SineLookup, ExactPointsAndWrapping) {
    const float* t = lumbra::sinTable();
    const float below0 = -std::numeric_limits<float>::denorm_min();
    const float below1 = std::nextafter(1.0f, 0.0f);
    struct Case {
        float phase;
        float expected;
        float tolerance;
    };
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
        const float phase = static_cast<float>(i) * 0.000731f;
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

// Power response in dB of a one-pole low-pass stage at f Hz.
double onePoleDb(float coef, double f, double rate) {
    const double b = 1.0 - coef, c = std::cos(2.0 * M_PI * f / rate);
    return 10.0 * std::log10(double(coef) * coef / (1.0 - 2.0 * b * c + b * b));
}

TEST(OnePole, AnswersAtEveryRateAsAt48k) {
    // Corners up to the top, where the rule's shape in Hz moves with the
    // rate by up to 1 dB at 8 kHz; compared up to the corner or 8 kHz.
    for (float corner : {500.0f, 4000.0f, 8600.0f, 10500.0f, 13200.0f, 20000.0f}) {
        const float reference = lumbra::onePoleCoef(corner, 48000.0f);
        EXPECT_EQ(lumbra::onePoleCoefAs48k(corner, 48000.0f), reference) << corner;
        for (double rate : {22050.0, 44100.0, 96000.0, 192000.0}) {
            const float coef = lumbra::onePoleCoefAs48k(corner, static_cast<float>(rate));
            for (double f : {250.0, 1000.0, 2000.0, 4000.0, 8000.0}) {
                if (f > std::min(corner, 8000.0f)) continue;  // above the match no one-pole can follow
                EXPECT_NEAR(onePoleDb(coef, f, rate), onePoleDb(reference, f, 48000.0), 0.25)
                    << corner << " Hz at " << rate << ", response at " << f;
            }
        }
    }
    EXPECT_EQ(lumbra::onePoleCoefAs48k(1000.0f, 0.0f), lumbra::onePoleCoef(1000.0f, 0.0f));
}

// Power response in dB of the matching high-pass (x - state) at f Hz.
double onePoleHighpassDb(float coef, double f, double rate) {
    const double b = 1.0 - coef, c = std::cos(2.0 * M_PI * f / rate);
    return 10.0 * std::log10(b * b * (2.0 - 2.0 * c) / (1.0 - 2.0 * b * c + b * b));
}

TEST(OnePole, HighpassAnswersAtEveryRateAsAt48k) {
    // On the rule a 3 kHz high-pass at 192 kHz passes 1.3 dB more at
    // 4.5 kHz than at 48 kHz; the matched one meets it at 1.5 times its
    // corner and stays near it over the octave above the corner.
    for (float corner : {1000.0f, 3000.0f}) {
        const float reference = lumbra::onePoleCoef(corner, 48000.0f);
        EXPECT_EQ(lumbra::onePoleHighpassCoefAs48k(corner, 48000.0f), reference) << corner;
        for (double rate : {22050.0, 44100.0, 96000.0, 192000.0}) {
            const float coef = lumbra::onePoleHighpassCoefAs48k(corner, static_cast<float>(rate));
            SCOPED_TRACE(testing::Message() << corner << " Hz at " << rate);
            EXPECT_NEAR(onePoleHighpassDb(coef, 1.5 * corner, rate), onePoleHighpassDb(reference, 1.5 * corner, 48000.0),
                        0.01);
            for (double f : {1.0 * corner, 2.0 * corner})
                EXPECT_NEAR(onePoleHighpassDb(coef, f, rate), onePoleHighpassDb(reference, f, 48000.0), 0.65) << f;
        }
    }
    EXPECT_EQ(lumbra::onePoleHighpassCoefAs48k(3000.0f, 0.0f), lumbra::onePoleCoef(3000.0f, 0.0f));
}

// Noise power (relative) through a normalised band-pass at `centre`: the
// integral over Hz of its power response, up to the Nyquist frequency.
double bandPassPowerDb(float centre, float damping, double rate) {
    const double gc = std::tan(M_PI * centre / rate);
    double sum = 0.0;
    const int steps = 20000;
    for (int i = 1; i < steps; ++i) {
        const double f = 0.5 * rate * i / steps;
        const double x = std::tan(M_PI * f / rate) / gc;
        const double kx = damping * x;
        sum += kx * kx / ((1.0 - x * x) * (1.0 - x * x) + kx * kx) * (0.5 * rate / steps);
    }
    return 10.0 * std::log10(sum);
}

TEST(Svf, BandPassKeepsItsNoisePowerAtEveryRate) {
    for (float centre : {1000.0f, 4000.0f, 6000.0f, 8500.0f}) {
        for (float damping : {0.22f, 0.36f, 0.62f}) {
            EXPECT_EQ(lumbra::svfDampingAs48k(damping, centre, 48000.0f), damping);
            const double reference = bandPassPowerDb(centre, damping, 48000.0);
            for (double rate : {22050.0, 44100.0, 96000.0, 192000.0}) {
                const float k = lumbra::svfDampingAs48k(damping, centre, static_cast<float>(rate));
                SCOPED_TRACE(testing::Message() << centre << " Hz, k " << damping << " at " << rate);
                const double held = std::fabs(bandPassPowerDb(centre, k, rate) - reference);
                EXPECT_LT(held, 0.01);
            }
        }
    }
}

// Power response in dB of the high-pass x - state at f Hz, scaled by `gain`.
double highpassDb(float coef, float gain, double f, double rate) {
    const double b = 1.0 - coef, w = 2.0 * M_PI * f / rate;
    const double num = b * b * (2.0 - 2.0 * std::cos(w));
    return 10.0 * std::log10(double(gain) * gain * num / (1.0 - 2.0 * b * std::cos(w) + b * b));
}

TEST(OnePole, HighpassKeepsItsPassBandAtEveryRate) {
    for (float corner : {60.0f, 236.0f, 584.0f, 1500.0f}) {
        EXPECT_EQ(lumbra::highpassGainAs48k(corner, 48000.0f), 1.0f) << corner;
        for (double rate : {22050.0, 44100.0, 96000.0, 192000.0}) {
            const auto r = static_cast<float>(rate);
            const float gain = lumbra::highpassGainAs48k(corner, r), coef = lumbra::onePoleCoef(corner, r);
            const float reference = lumbra::onePoleCoef(corner, 48000.0f);
            // From four times the corner up to a quarter of the lower rate.
            for (double f = 4.0 * corner; f <= 0.25 * std::min(rate, 48000.0); f *= 1.5)
                EXPECT_NEAR(highpassDb(coef, gain, f, rate), highpassDb(reference, 1.0f, f, 48000.0), 0.05)
                    << corner << " Hz at " << rate << ", response at " << f;
        }
    }
    EXPECT_EQ(lumbra::highpassGainAs48k(1000.0f, 0.0f), 1.0f);
}

// Power response in dB of the state-variable low-pass at f Hz.
double lowPassDb(float corner, float damping, double f, double rate) {
    const double x = std::tan(M_PI * f / rate) / std::tan(M_PI * std::min(corner / rate, 0.49));
    return -10.0 * std::log10((1.0 - x * x) * (1.0 - x * x) + damping * damping * x * x);
}

TEST(Svf, LowPassMeetsThe48kFilterAtItsMatch) {
    struct Case {
        float corner, match;
    };
    const Case cases[] = {{350.0f, 900.0f}, {1310.0f, 3087.0f}, {2350.0f, 3087.0f}, {3245.0f, 8000.0f}, {9000.0f, 4000.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(lumbra::svfCornerAs48k(c.corner, c.match, 48000.0f), c.corner);
        for (double rate : {22050.0, 44100.0, 96000.0, 192000.0}) {
            const auto r = static_cast<float>(rate);
            const float corner = lumbra::svfCornerAs48k(c.corner, c.match, r);
            SCOPED_TRACE(testing::Message() << c.corner << " Hz matched at " << c.match << ", at " << rate);
            EXPECT_LE(corner, 0.45f * r);
            if (c.corner >= 0.45f * r) continue;  // held below this rate's Nyquist
            for (float damping : {0.3f, 1.64f, 2.0f})
                EXPECT_NEAR(lowPassDb(corner, damping, c.match, rate), lowPassDb(c.corner, damping, c.match, 48000.0), 0.01);
        }
    }
    EXPECT_EQ(lumbra::svfCornerAs48k(1000.0f, 2000.0f, 0.0f), 1000.0f);
}

TEST(OnePole, LowpassSettlesOnItsInput) {
    lumbra::OnePole p;
    p.coef = lumbra::onePoleCoef(100.0f, 48000.0f);
    float y = 0.0f;
    for (int i = 0; i < 48000; ++i) y = p.lowpass(1.0f);
    EXPECT_NEAR(y, 1.0f, 1e-5f);
    // After one time constant (1 / (2 pi f) seconds) the step has risen by 1 - 1/e.
    lumbra::OnePole q;
    q.coef = p.coef;
    const int n = static_cast<int>(48000.0 / (2.0 * M_PI * 100.0));
    for (int i = 0; i < n; ++i) y = q.lowpass(1.0f);
    EXPECT_NEAR(y, 1.0 - std::exp(-1.0), 0.01);
}

}  // namespace
