// The reverb: its mix law, decay time measured from the impulse response,
// damping, freeze, width and the cut sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fx_support.h"

namespace {

using lumbrascene::fx::Reverb;
using lumbrascene::fx::ReverbSettings;
using namespace scenetest;
namespace fx = lumbrascene::fx;

ReverbSettings plain() {
    ReverbSettings s = defaultSettings().of<fx::kReverb>();
    s.mix = 1.0f;
    s.predelayMs = 0.0f;
    s.damping = 0.0f;
    s.lowCut = 20.0f;
    s.highCut = 20000.0f;
    return s;
}

void start(Reverb& rv, const ReverbSettings& s, float rate = kRate) {
    rv.prepare(rate);
    rv.setParams(s);
}

// RT60 from the backward-integrated energy of an impulse response, fitted
// between -5 dB and -35 dB.
double measuredRt60(const Stereo& ir, float rate) {
    std::vector<double> e(ir.size());
    double acc = 0.0;
    for (size_t i = ir.size(); i-- > 0;) {
        acc += static_cast<double>(ir.l[i]) * ir.l[i] + static_cast<double>(ir.r[i]) * ir.r[i];
        e[i] = acc;
    }
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (size_t i = 0; i < e.size(); ++i) {
        const double level = dB(e[i] / e[0]);
        if (level > -5.0 || level < -35.0) continue;
        const double t = static_cast<double>(i) / rate;
        sx += t;
        sy += level;
        sxx += t * t;
        sxy += t * level;
        ++n;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return -60.0 / slope;
}

TEST(FxReverb, MixZeroPassesTheInputExactly) {
    Reverb rv;
    ReverbSettings s = plain();
    s.mix = 0.0f;
    start(rv, s);
    Stereo sig = noise(9600, 1);
    const Stereo in = sig;
    runKind(rv, sig);
    EXPECT_EQ(sig.l, in.l);
    EXPECT_EQ(sig.r, in.r);
}

TEST(FxReverb, MixLawAndDecayCompensation) {
    struct Case { float mix, decay, wet, dry; };
    const float q = std::sqrt(0.5f);
    const Case cases[] = {
        {1.0f, 1.0f, 1.6f, -4.371139e-8f},
        {1.0f, 2.0f, 1.6f, -4.371139e-8f},
        {1.0f, 10.0f, 1.6f * std::pow(0.2f, 0.25f), -4.371139e-8f},
        {0.5f, 120.0f, 1.6f * q * std::pow(2.0f / 120.0f, 0.25f), q},
        {0.0f, 5.0f, 0.0f, 1.0f},
        {2.0f, 1.0f, 1.6f, -4.371139e-8f},  // clamped
    };
    for (const Case& c : cases) {
        Reverb rv;
        ReverbSettings s = plain();
        s.mix = c.mix;
        s.decaySeconds = c.decay;
        start(rv, s);
        SCOPED_TRACE(testing::Message() << c.mix << " " << c.decay);
        EXPECT_NEAR(rv.wet.cur, c.wet, 1e-6f);
        EXPECT_NEAR(rv.dry.cur, c.dry, 1e-9f);
    }
    // At 100 % the input is gone but for that tiny dry gain.
    Reverb rv;
    start(rv, plain());
    std::vector<float> l(1, 1.0f), r(1, 1.0f);
    rv.process(l.data(), r.data(), 1);
    EXPECT_NEAR(l[0], -4.37e-8f, 1e-9f);
}

TEST(FxReverb, DecayTimeHoldsAtEverySize) {
    for (float size : {0.0f, 0.55f, 1.0f}) {
        Reverb rv;
        ReverbSettings s = plain();
        s.size = size;
        s.decaySeconds = 1.5f;
        start(rv, s);
        Stereo ir = impulse(static_cast<size_t>(3.5f * kRate));
        runKind(rv, ir);
        EXPECT_NEAR(measuredRt60(ir, kRate), 1.5, 0.15) << size;
    }
}

TEST(FxReverb, DampingMakesTheHighsDieFaster) {
    // Share of the energy above the first-difference "high band", early in
    // the tail against late in it.
    auto highShare = [](const Stereo& x, size_t from, size_t to) {
        double hi = 0.0, all = 0.0;
        for (size_t i = from; i < to; ++i) {
            const double d = x.l[i] - x.l[i - 1];
            hi += d * d;
            all += static_cast<double>(x.l[i]) * x.l[i];
        }
        return hi / all;
    };
    double ratio[2];
    for (int damped = 0; damped < 2; ++damped) {
        Reverb rv;
        ReverbSettings s = plain();
        s.decaySeconds = 2.0f;
        s.damping = damped ? 1.0f : 0.0f;
        s.dampFreq = 2000.0f;
        start(rv, s);
        Stereo ir = impulse(static_cast<size_t>(1.2f * kRate));
        runKind(rv, ir);
        const size_t ms = static_cast<size_t>(kRate / 1000);
        ratio[damped] = highShare(ir, 900 * ms, 1100 * ms) / highShare(ir, 100 * ms, 300 * ms);
    }
    // Undamped, only the interpolation of the modulated reads dulls the tail a
    // little; damped, the top end is mostly gone by the second half second.
    EXPECT_GT(ratio[0], 0.4);
    EXPECT_LT(ratio[1], 0.25 * ratio[0]);
}

TEST(FxReverb, FreezeHoldsTheTailAndShutsTheInputOut) {
    ReverbSettings s = plain();
    s.decaySeconds = 1.0f;
    Reverb a, b;
    start(a, s);
    start(b, s);
    Stereo feed = noise(24000, 2);
    Stereo feedCopy = feed;
    runKind(a, feed);
    runKind(b, feedCopy);
    s.freeze = 1;
    a.setParams(s);
    b.setParams(s);
    Stereo settle(static_cast<size_t>(0.5f * kRate)), settleCopy = settle;
    runKind(a, settle);
    runKind(b, settleCopy);
    // Mended: the freeze glide lands on 1, so nothing at all gets in.
    EXPECT_EQ(a.freezeAmount.cur, 1.0f);

    const size_t second = static_cast<size_t>(kRate);
    Stereo quiet(2 * second);
    Stereo loud = noise(2 * second, 3);
    const Stereo loudIn = loud;
    runKind(a, quiet);
    runKind(b, loud);
    const double first = energy(quiet.l, 0, second) + energy(quiet.r, 0, second);
    const double last = energy(quiet.l, second, 2 * second) + energy(quiet.r, second, 2 * second);
    EXPECT_LT(std::fabs(dB(last / first)), 0.1);
    EXPECT_GT(first, 1.0);
    // The loud run differs from the quiet one by its tiny dry part only.
    const float dry = a.dry.cur;
    for (size_t i = 0; i < loud.size(); ++i) {
        ASSERT_NEAR(loud.l[i] - quiet.l[i], dry * loudIn.l[i], 1e-7f) << i;
        ASSERT_NEAR(loud.r[i] - quiet.r[i], dry * loudIn.r[i], 1e-7f) << i;
    }
}

TEST(FxReverb, WidthZeroIsMono) {
    Reverb rv;
    ReverbSettings s = plain();
    s.width = 0.0f;
    start(rv, s);
    Stereo sig = noise(24000, 4);
    std::fill(sig.r.begin(), sig.r.end(), 0.0f);
    const Stereo in = sig;
    runKind(rv, sig);
    for (size_t i = 0; i < sig.size(); ++i)
        ASSERT_NEAR(sig.l[i] - sig.r[i], rv.dry.cur * in.l[i], 1e-6f) << i;
    EXPECT_GT(energy(sig.l, 4800, 24000), 1.0);
}

TEST(FxReverb, CutsActOnlyInsideTheirRange) {
    struct Case { float rate, lowCut, highCut; bool lowOn, highOn; };
    const Case cases[] = {
        {48000.0f, 20.0f, 20000.0f, false, false},
        {48000.0f, 200.0f, 5000.0f, true, true},
        {32000.0f, 20.0f, 15000.0f, false, false},
        {32000.0f, 20.0f, 14000.0f, false, true},
    };
    for (const Case& c : cases) {
        Reverb rv;
        ReverbSettings s = plain();
        s.lowCut = c.lowCut;
        s.highCut = c.highCut;
        start(rv, s, c.rate);
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.lowCut << " " << c.highCut);
        EXPECT_EQ(rv.cuts[0].active != 0, c.lowOn);
        EXPECT_EQ(rv.cuts[1].active != 0, c.lowOn);
        EXPECT_EQ(rv.cuts[2].active != 0, c.highOn);
        EXPECT_EQ(rv.cuts[3].active != 0, c.highOn);
    }
    // A low cut takes the bottom out of the tail.
    double low[2];
    for (int cut = 0; cut < 2; ++cut) {
        Reverb rv;
        ReverbSettings s = plain();
        s.lowCut = cut ? 1000.0f : 20.0f;
        start(rv, s);
        Stereo sig(9600);
        std::fill(sig.l.begin(), sig.l.begin() + 4800, 0.5f);  // a DC step
        std::fill(sig.r.begin(), sig.r.begin() + 4800, 0.5f);
        runKind(rv, sig);
        double sum = 0.0;
        for (size_t i = 2400; i < 4800; ++i) sum += sig.l[i];
        low[cut] = std::fabs(sum);
    }
    EXPECT_LT(low[1], 0.05 * low[0]);
}

TEST(FxReverb, SizeChangesStopRecomputingOnceSettled) {
    // Mended: the size glide lands, so line recomputation ends.
    Reverb rv;
    ReverbSettings s = plain();
    start(rv, s);
    s.size = 1.0f;
    rv.setParams(s);
    Stereo sig(static_cast<size_t>(20.0f * kRate));
    runKind(rv, sig, 4800);
    EXPECT_EQ(rv.sizeFactor.cur, rv.sizeFactor.target);
}

TEST(FxReverb, LanesMatchTheOneAtATimeFormBitForBit) {
    // Glides of size and freeze (line recomputation inside blocks), a reset
    // (lines read before they are full), cuts, deep modulation, odd blocks
    // and other rates, a silent tail.
    ReverbSettings a = defaultSettings().of<fx::kReverb>();
    a.mix = 0.7f;
    ReverbSettings b = a;
    b.size = 0.0f;
    b.decaySeconds = 30.0f;
    b.diffusion = 0.4f;
    b.damping = 0.8f;
    b.dampFreq = 900.0f;
    b.modDepth = 1.0f;
    b.modRate = 7.0f;
    b.lowCut = 180.0f;
    b.highCut = 6000.0f;
    b.width = 0.3f;
    b.predelayMs = 3.0f;
    ReverbSettings c = b;
    c.size = 1.0f;
    c.freeze = 1;
    c.predelayMs = 250.0f;
    ReverbSettings d = c;
    d.freeze = 0;
    d.mix = 1.0f;
    for (const FormCase& k : kFormCases) {
        const auto at = [&](double sec) { return static_cast<size_t>(sec * k.rate); };
        const std::vector<KindStep<ReverbSettings>> steps = {
            {0, a}, {at(0.4), b}, {at(0.9), c}, {at(1.3), d}, {at(1.6), a, true}, {at(1.9), b}};
        // The baseline lanes, and the AVX2 ones where the processor has them.
        for (const uint8_t wide : {0, 1})
            expectSameBitsAsReference(&Reverb::processOneAtATime, k.rate, k.block, steps, 2.6, 2.2, k.label,
                                      [&](Reverb& r) { r.wideForm = wide; });
    }
}

}  // namespace
