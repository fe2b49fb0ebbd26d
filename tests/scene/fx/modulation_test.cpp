// Chorus, flanger, phaser, widener and auto pan: their delay swings, levels,
// notches and stereo laws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "fx_support.h"

namespace {

namespace fx = lumbrascene::fx;
using namespace scenetest;

// A ramp turns delay into level: read d samples late it gives (i - d) x 1e-5, so the delay can be
// worked back from each output sample. The slope keeps the longest ramp used here, 96000 samples,
// below 1.
constexpr float kSlope = 1e-5f;
Stereo ramp(size_t n) {
    Stereo s(n);
    for (size_t i = 0; i < n; ++i) s.l[i] = s.r[i] = static_cast<float>(i) * kSlope;
    return s;
}

// The delay each output sample of a ramp was read at.
std::pair<double, double> delayRange(const std::vector<float>& out, size_t from,
                                     float gain = 1.0f) {
    // Starts inside out, so the first sample sets both ends; with nothing left after `from` the
    // pair comes back as 1e30, -1e30. `from` must lie beyond the longest delay, since until then
    // the line still gives the silence before the ramp and the sum below would not be a delay.
    double lo = 1e30, hi = -1e30;
    for (size_t i = from; i < out.size(); ++i) {
        // At i = 4000 an output of 0.0208 stands for 2080 samples of ramp, so it was read 1920
        // samples back. `gain` takes out any level the effect puts on the ramp first.
        const double d = static_cast<double>(i) - out[i] / gain / kSlope;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    return {lo, hi};
}

TEST(FxChorus, VoicesSwingAroundTheirDelay) {
    fx::Chorus ch;
    fx::ChorusSettings s = defaultSettings().of<fx::kChorus>();
    // One voice at full mix leaves a single read of the ramp in the output; several reads would
    // only give their average delay.
    s.voices = 1;
    s.delayMs = 40.0f;
    s.depth = 1.0f;
    s.rate = 5.0f;
    s.mix = 1.0f;
    ch.prepare(kRate);
    ch.setParams(s);
    // Two seconds hold ten swings at 5 Hz, so both ends are reached well after the 4000 samples
    // skipped. 40 ms is 1920 samples and the swing 864, which gives 1056 and 2784.
    Stereo sig = ramp(96000);
    runKind(ch, sig);
    const auto [lo, hi] = delayRange(sig.l, 4000);
    EXPECT_NEAR(lo, 0.022 * kRate, 2.0);  // 0.45 of the delay either way
    EXPECT_NEAR(hi, 0.058 * kRate, 2.0);
}

TEST(FxChorus, VoicesAreNormalisedByTheSquareRootOfTheirCount) {
    for (int voices = 1; voices <= 4; ++voices) {
        fx::Chorus ch;
        fx::ChorusSettings s = defaultSettings().of<fx::kChorus>();
        s.voices = voices;
        // Without depth every voice reads at the same 10 ms, so their copies of the impulse land
        // together on sample 480. Four of them add up to 4, and divided by the root of 4 leave 2.
        s.depth = 0.0f;
        s.delayMs = 10.0f;
        s.mix = 1.0f;
        ch.prepare(kRate);
        ch.setParams(s);
        Stereo ir = impulse(1000);
        runKind(ch, ir);
        EXPECT_NEAR(ir.l[480], std::sqrt(static_cast<float>(voices)), 1e-5f) << voices;
    }
}

TEST(FxChorus, WidthMovesTheRightSideOnly) {
    for (float width : {0.0f, 1.0f}) {
        fx::Chorus ch;
        fx::ChorusSettings s = defaultSettings().of<fx::kChorus>();
        s.width = width;
        s.mix = 1.0f;
        s.depth = 1.0f;
        ch.prepare(kRate);
        ch.setParams(s);
        Stereo sig = ramp(48000);
        runKind(ch, sig);
        // Both inputs are the same ramp, so any difference between the sides comes from the width.
        // The two must be identical at width 0 and must differ at width 1.
        EXPECT_EQ(sig.l == sig.r, width == 0.0f) << width;
    }
}

TEST(FxFlanger, SweepStaysWithinItsBounds) {
    // The bounds are in samples at 48 kHz. 1.5 ms is 72 samples, and three octaves up is 8 x 72 =
    // 576, so the reads run from 73 to 577. 10 ms is 480, whose top of 3840 is held at 2400.
    // Without depth, 0.1 ms stays at 4.8 + 1.
    struct Case {
        float manualMs, depth;
        double lo, hi;
    };
    // Read before the write: one sample more than the swept delay.
    const Case cases[] = {
        {10.0f, 1.0f, 481.0, 2401.0},  // would reach 80 ms, held at 50 ms
        {1.5f, 1.0f, 73.0, 577.0},     // three octaves
        {0.1f, 0.0f, 5.8, 5.8},
    };
    for (const Case& c : cases) {
        fx::Flanger fl;
        fx::FlangerSettings s = defaultSettings().of<fx::kFlanger>();
        s.manualMs = c.manualMs;
        s.depth = c.depth;
        s.rate = 2.0f;
        // Feedback would send earlier passes of the ramp round again, and the output would no
        // longer give a single delay.
        s.feedback = 0.0f;
        s.mix = 1.0f;
        fl.prepare(kRate);
        fl.setParams(s);
        Stereo sig = ramp(96000);
        runKind(fl, sig);
        const auto [lo, hi] = delayRange(sig.l, 4000);
        EXPECT_NEAR(lo, c.lo, 0.5) << c.manualMs;
        EXPECT_NEAR(hi, c.hi, 0.5) << c.manualMs;
    }
}

TEST(FxFlanger, FullFeedbackIsScaledDown) {
    for (float feedback : {1.0f, -1.0f}) {
        fx::Flanger fl;
        fx::FlangerSettings s = defaultSettings().of<fx::kFlanger>();
        s.manualMs = 1.0f;
        // A still sweep puts the passes at known samples: 1 ms is 48 samples, plus one for reading
        // before the write, so the first comes out at 49 and the second at 98.
        s.depth = 0.0f;
        s.feedback = feedback;
        s.mix = 1.0f;
        fl.prepare(kRate);
        fl.setParams(s);
        Stereo ir = impulse(200);
        runKind(fl, ir);
        // 1 / (1 + 0.5 x 0.95 / 0.05) = 1 / 10.5; the next pass carries +-0.95.
        EXPECT_NEAR(ir.l[49], 1.0f / 10.5f, 1e-6f);
        // Only the second pass has been through the feedback, so only it takes the sign: about
        // 0.0905 or -0.0905. The setting of 1 counts as 0.95 here, which keeps the loop decaying.
        EXPECT_NEAR(ir.l[98], 0.95f * feedback / 10.5f, 1e-6f);
    }
}

// Counts the dips in the left side's magnitude response, summed directly from the impulse response
// at 600 points spaced evenly in pitch from 20 Hz to 20 kHz. The response has to die away within
// `ir`, or its cut end would ripple the curve.
int countNotches(const Stereo& ir) {
    const int points = 600;
    std::vector<double> mag(points);
    for (int p = 0; p < points; ++p) {
        const double f = 20.0 * std::pow(1000.0, static_cast<double>(p) / (points - 1));
        const double w = 2.0 * 3.141592653589793 * f / kRate;
        std::complex<double> acc = 0.0;
        for (size_t n = 0; n < ir.size(); ++n)
            acc += static_cast<double>(ir.l[n]) * std::polar(1.0, -w * n);
        mag[p] = std::abs(acc);
    }
    int notches = 0;
    // The end points have no neighbour on one side and are left out. Strict on the left but not on
    // the right, the test counts a bottom of two equal points once. Points lie about 1.2 % apart
    // and can miss the exact null, hence a limit of 0.25 instead of zero.
    for (int p = 1; p + 1 < points; ++p)
        if (mag[p] < mag[p - 1] && mag[p] <= mag[p + 1] && mag[p] < 0.25) ++notches;
    return notches;
}

TEST(FxPhaser, EachTwoStagesMakeANotch) {
    struct Case {
        int stages, notches;
    };
    const Case cases[] = {{4, 2}, {6, 3}, {8, 4}};
    for (const Case& c : cases) {
        fx::Phaser ph;
        fx::PhaserSettings s = defaultSettings().of<fx::kPhaser>();
        s.stages = c.stages;
        // An impulse response describes only a filter that stands still, so the sweep is off.
        s.depth = 0.0f;
        s.feedback = 0.0f;
        s.mix = 1.0f;
        ph.prepare(kRate);
        ph.setParams(s);
        Stereo ir = impulse(8192);
        runKind(ph, ir);
        EXPECT_EQ(countNotches(ir), c.notches) << c.stages;
    }
}

TEST(FxWidener, KeepsTheMonoSumAtAnyWidthAndSpread) {
    struct Case {
        float width, spread, bass;
    };
    const Case cases[] = {{0.0f, 0.0f, 20.0f},
                          {1.0f, 0.0f, 20.0f},
                          {2.0f, 1.0f, 20.0f},
                          {1.3f, 0.3f, 150.0f},
                          {0.5f, 1.0f, 500.0f}};
    for (const Case& c : cases) {
        fx::Widener wd;
        fx::WidenerSettings s{c.width, c.spread, c.bass};
        wd.prepare(kRate);
        wd.setParams(s);
        Stereo sig = noise(24000, 7);
        // runKind works in place, so the input is kept for the comparison.
        const Stereo in = sig;
        runKind(wd, sig);
        SCOPED_TRACE(testing::Message() << c.width << " " << c.spread << " " << c.bass);
        // Whatever is added to one side has to be taken from the other for the sum to hold, with
        // the spread and the bass filter at work too. ASSERT stops at the first bad sample instead
        // of reporting thousands.
        for (size_t i = 0; i < sig.size(); ++i)
            ASSERT_NEAR(sig.l[i] + sig.r[i], in.l[i] + in.r[i], 1e-6f) << i;
        // With no width and no spread nothing of the side signal may remain, so the two sides have
        // to match exactly and not just closely.
        if (c.width == 0.0f && c.spread == 0.0f) {
            EXPECT_EQ(sig.l, sig.r);
        }
    }
}

TEST(FxWidener, BassMonoCentresOnlyTheLows) {
    // Mean square of the side signal for a sine in opposite phase on the two sides, which has no
    // mid part at all. The first half second is left out so that the filters have settled.
    auto sideLevel = [](float bassMono, float freq) {
        fx::Widener wd;
        fx::WidenerSettings s{1.0f, 0.0f, bassMono};
        wd.prepare(kRate);
        wd.setParams(s);
        Stereo sig(48000);
        for (size_t i = 0; i < sig.size(); ++i) {
            sig.l[i] = 0.5f * std::sin(2.0f * 3.1415927f * freq * i / kRate);
            sig.r[i] = -sig.l[i];
        }
        runKind(wd, sig);
        double e = 0.0;
        for (size_t i = 24000; i < sig.size(); ++i)
            e += 0.25 * (sig.l[i] - sig.r[i]) * (sig.l[i] - sig.r[i]);
        return e / 24000.0;
    };
    // A sine of amplitude 0.5 has a mean square of 0.25 / 2 = 0.125. This level also serves as the
    // reference at 4 kHz, as the input is equally strong there. Below -40 dB means under a
    // ten-thousandth of it; above -0.5 dB means at least 0.89 of it.
    const double open = sideLevel(20.0f, 50.0f);
    EXPECT_NEAR(open, 0.125, 1e-3);  // off at 20 Hz: the side passes as it is
    EXPECT_LT(dB(sideLevel(200.0f, 50.0f) / open), -40.0);
    EXPECT_GT(dB(sideLevel(200.0f, 4000.0f) / open), -0.5);
}

TEST(FxAutoPan, PansAtEqualPowerWithUnityInTheCentre) {
    for (int shape = 0; shape < 3; ++shape) {
        fx::AutoPan ap;
        fx::AutoPanSettings s{2.0f, 1.0f, shape};
        ap.prepare(kRate);
        ap.setParams(s);
        Stereo sig(96000);
        // A constant 1 on both sides makes the output the two gains themselves. Equal power with 1
        // and 1 in the centre means their squares always add up to 2, so hard left is the root of
        // 2 against 0.
        std::fill(sig.l.begin(), sig.l.end(), 1.0f);
        std::fill(sig.r.begin(), sig.r.end(), 1.0f);
        runKind(ap, sig);
        float mostL = 0.0f, leastR = 2.0f;
        for (size_t i = 0; i < sig.size(); ++i) {
            ASSERT_NEAR(sig.l[i] * sig.l[i] + sig.r[i] * sig.r[i], 2.0f, 1e-5f)
                << shape << " " << i;
            mostL = std::max(mostL, sig.l[i]);
            leastR = std::min(leastR, sig.r[i]);
        }
        if (shape == 0) {  // a full-depth sine reaches hard left
            EXPECT_NEAR(mostL, std::sqrt(2.0f), 1e-4f);
            // The tolerance is wider than for the left because near the end of the sweep the right
            // gain falls in a straight line to zero, while the left is already flat at its top.
            // Samples that just miss the end show far more on the right.
            EXPECT_NEAR(leastR, 0.0f, 1e-2f);
        }
    }
    // Without depth the pan rests in the centre, where unity gain must hand the input through on
    // both sides.
    fx::AutoPan ap;
    fx::AutoPanSettings s{2.0f, 0.0f, 0};
    ap.prepare(kRate);
    ap.setParams(s);
    Stereo sig = noise(4800, 8);
    const Stereo in = sig;
    runKind(ap, sig);
    for (size_t i = 0; i < sig.size(); ++i) {
        ASSERT_NEAR(sig.l[i], in.l[i], 1e-6f);
        ASSERT_NEAR(sig.r[i], in.r[i], 1e-6f);
    }
}

TEST(FxAutoPan, DriftRepeatsItsPathAfterAReset) {
    fx::AutoPan ap;
    fx::AutoPanSettings s{4.0f, 1.0f, 2};
    ap.prepare(kRate);
    ap.setParams(s);
    Stereo first(96000);
    std::fill(first.l.begin(), first.l.end(), 1.0f);
    std::fill(first.r.begin(), first.r.end(), 1.0f);
    // Copied before the first run, which overwrites its input.
    Stereo second = first;
    runKind(ap, first);
    // The reset has to put back everything the drift's path depends on, since the two runs are
    // compared for exact equality.
    ap.reset();
    runKind(ap, second);
    EXPECT_EQ(first.l, second.l);
    EXPECT_EQ(first.r, second.r);
    const auto [lo, hi] = std::minmax_element(first.l.begin(), first.l.end());
    // A pan that stood still would also repeat itself, so this keeps the comparison above from
    // passing for nothing.
    EXPECT_GT(*hi - *lo, 0.3f);  // it does wander
}

TEST(FxChorus, VoicesInLanesMatchTheOneAtATimeFormBitForBit) {
    // One to four voices, depth, width, delay glides, rates, a reset.
    fx::ChorusSettings a = defaultSettings().of<fx::kChorus>();
    a.mix = 0.6f;
    a.depth = 0.5f;
    // Each set starts from the one before and keeps what it does not change: d still has the depth
    // and rate of b and the width of c.
    fx::ChorusSettings b = a;
    b.voices = 4;
    b.depth = 1.0f;
    b.width = 1.0f;
    b.delayMs = 3.0f;
    b.rate = 4.0f;
    fx::ChorusSettings c = b;
    c.voices = 3;
    c.delayMs = 40.0f;
    c.width = 0.35f;
    fx::ChorusSettings d = c;
    d.voices = 2;
    d.delayMs = 1.0f;
    d.mix = 1.0f;
    for (const FormCase& k : kFormCases) {
        // Turns seconds into samples, so the steps fall at the same times at every rate. A step
        // waits for the next block start: 0.3 s at 44.1 kHz is about sample 13230, and blocks of
        // 37 take it at 13246.
        const auto at = [&](double sec) { return static_cast<size_t>(sec * k.rate); };
        const std::vector<KindStep<fx::ChorusSettings>> steps = {
            {0, a}, {at(0.3), b}, {at(0.6), c}, {at(0.9), d}, {at(1.1), b, true}};
        // The noise stops at 1.3 s of 1.5, so the forms are also compared while their lines run
        // out into silence.
        expectSameBitsAsReference(&fx::Chorus::processOneAtATime, k.rate, k.block, steps, 1.5, 1.3, k.label,
                                  [](fx::Chorus&) {});
    }
}

TEST(FxPhaser, CoefficientsAheadOfTheStagesMatchTheOneAtATimeFormBitForBit) {
    // Every stage count, feedback, width, depth and centre changes, a reset.
    fx::PhaserSettings a = defaultSettings().of<fx::kPhaser>();
    a.mix = 0.7f;
    fx::PhaserSettings b = a;
    b.stages = 8;
    b.feedback = 0.9f;
    b.width = 1.0f;
    b.depth = 1.0f;
    b.rate = 6.0f;
    b.centre = 3000.0f;
    fx::PhaserSettings c = b;
    c.stages = 6;
    // The centre goes from 20 Hz to 20 kHz in the next set, which at 44.1 kHz is close to half the
    // rate, so the coefficients are compared near both ends.
    c.centre = 20.0f;
    fx::PhaserSettings d = c;
    d.stages = 4;
    d.centre = 20000.0f;
    d.depth = 0.0f;
    for (const FormCase& k : kFormCases) {
        const auto at = [&](double sec) { return static_cast<size_t>(sec * k.rate); };
        const std::vector<KindStep<fx::PhaserSettings>> steps = {
            {0, a}, {at(0.3), b}, {at(0.6), c}, {at(0.9), d}, {at(1.1), b, true}};
        expectSameBitsAsReference(&fx::Phaser::processOneAtATime, k.rate, k.block, steps, 1.5, 1.3, k.label,
                                  [](fx::Phaser&) {});
    }
}

TEST(FxFlanger, DelaysAheadOfTheLinesMatchTheOneAtATimeFormBitForBit) {
    // Positive and negative feedback, depth, width, manual glides, a reset.
    fx::FlangerSettings a = defaultSettings().of<fx::kFlanger>();
    a.mix = 0.7f;
    a.depth = 0.5f;
    fx::FlangerSettings b = a;
    b.feedback = 0.9f;
    b.width = 1.0f;
    b.depth = 1.0f;
    b.rate = 5.0f;
    // 0.1 ms is under 10 samples at all three rates, far shorter than a block, so with feedback
    // the reads need samples written earlier in the same block. The block form has to keep that
    // order.
    b.manualMs = 0.1f;
    fx::FlangerSettings c = b;
    c.feedback = -0.95f;
    c.manualMs = 10.0f;
    c.width = 0.3f;
    for (const FormCase& k : kFormCases) {
        const auto at = [&](double sec) { return static_cast<size_t>(sec * k.rate); };
        // The reset comes with the milder set a, and c follows 0.1 s later, so its strong negative
        // feedback is still ringing when the noise stops at 1.2 s.
        const std::vector<KindStep<fx::FlangerSettings>> steps = {
            {0, a}, {at(0.3), b}, {at(0.6), c}, {at(0.9), a, true}, {at(1.0), c}};
        expectSameBitsAsReference(&fx::Flanger::processOneAtATime, k.rate, k.block, steps, 1.4, 1.2, k.label,
                                  [](fx::Flanger&) {});
    }
}

}  // namespace
