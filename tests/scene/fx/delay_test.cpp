// The stereo delay: echo timing with and without diffusion, the modes, the
// time limits, the saturating loop, both glides, ducking and the wow depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fx_support.h"

namespace {

using lumbrascene::fx::DelaySettings;
using lumbrascene::fx::StereoDelay;
using namespace scenetest;
namespace fx = lumbrascene::fx;

// One clean echo: no feedback, no wow, no diffusion, no cuts, fully wet.
DelaySettings clean(float timeMs) {
    DelaySettings s = defaultSettings().of<fx::kDelay>();
    s.mode = 1;
    s.glide = 0;
    s.timeMs = timeMs;
    s.offset = 0.0f;
    s.feedback = 0.0f;
    s.lowCut = 20.0f;
    s.highCut = 20000.0f;
    s.saturation = 0.0f;
    s.wow = 0.0f;
    s.diffusion = 0.0f;
    s.ducking = 0.0f;
    s.width = 1.0f;
    s.mix = 1.0f;
    return s;
}

void start(StereoDelay& d, const DelaySettings& s) {
    d.prepare(kRate);
    d.setParams(s);
}

// A slow ramp: any read of it, interpolated or not, tells the delay used.
constexpr float kSlope = 1e-5f;
Stereo ramp(size_t n) {
    Stereo s(n);
    for (size_t i = 0; i < n; ++i) s.l[i] = s.r[i] = static_cast<float>(i) * kSlope;
    return s;
}

TEST(FxDelay, TheFirstEchoComesAtTheSetTime) {
    const size_t d = 12000;  // 250 ms
    {
        StereoDelay dl;
        start(dl, clean(250.0f));
        Stereo ir = impulse(3 * d);
        runKind(dl, ir);
        size_t first = 0;
        while (first < ir.size() && std::fabs(ir.l[first]) < 1e-3f) ++first;
        EXPECT_EQ(first, d);
        EXPECT_NEAR(ir.l[d], 1.0f, 1e-6f);
    }
    {
        // Diffused, the echo is smeared, yet its energy stays centred on the
        // set time. A smooth pulse (centred on sample 100) keeps the
        // interpolated all-pass reads close to lossless.
        StereoDelay dl;
        DelaySettings s = clean(250.0f);
        s.diffusion = 1.0f;
        start(dl, s);
        Stereo ir(3 * d);
        double inEnergy = 0.0;
        for (size_t i = 0; i <= 200; ++i) {
            ir.l[i] = ir.r[i] =
                static_cast<float>(0.5 - 0.5 * std::cos(2.0 * 3.141592653589793 * i / 200.0));
            inEnergy += static_cast<double>(ir.l[i]) * ir.l[i];
        }
        runKind(dl, ir);
        double e = 0.0, et = 0.0;
        for (size_t i = 300; i < ir.size(); ++i) {
            const double p = static_cast<double>(ir.l[i]) * ir.l[i];
            e += p;
            et += p * static_cast<double>(i);
        }
        EXPECT_LT(energy(ir.l, 300, d - 1920 - 10), 1e-12);  // nothing before the smear starts
        EXPECT_NEAR(et / e, static_cast<double>(d) + 100.0, 0.005 * d);
        EXPECT_NEAR(e / inEnergy, 1.0, 0.05);  // all-passes keep the energy
    }
}

TEST(FxDelay, ModesRouteTheRepeats) {
    const size_t d = 4800;  // 100 ms
    struct Case {
        int mode;
        float inL, inR;
        // Echo energy share of the left output in the first three repeats.
        double leftShare[3];
    };
    const Case cases[] = {
        {0, 0.0f, 1.0f, {0.5, 0.5, 0.5}},  // mono: half of the right input, both sides
        {1, 1.0f, 0.0f, {1.0, 1.0, 1.0}},  // stereo: stays on its side
        {1, 0.0f, 1.0f, {0.0, 0.0, 0.0}},
        {2, 1.0f, 1.0f, {1.0, 0.0, 1.0}},  // ping-pong: left, right, left
        {2, 0.0f, 1.0f, {1.0, 0.0, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        StereoDelay dl;
        DelaySettings s = clean(100.0f);
        s.mode = c.mode;
        s.feedback = 0.5f;
        start(dl, s);
        Stereo ir = impulse(4 * d, c.inL, c.inR);
        runKind(dl, ir);
        for (int rep = 0; rep < 3; ++rep) {
            const size_t from = (rep + 1) * d - 10, to = (rep + 1) * d + 200;
            const double el = energy(ir.l, from, to), er = energy(ir.r, from, to);
            ASSERT_GT(el + er, 1e-4) << rep;
            EXPECT_NEAR(el / (el + er), c.leftShare[rep], 1e-6) << rep;
        }
        if (c.mode == 0) {
            EXPECT_NEAR(ir.l[d], 0.5f, 1e-6f);
        }
    }
}

TEST(FxDelay, TimesFollowOffsetAndStayWithinLimits) {
    struct Case {
        float ms, offset, left, right;
    };
    const Case cases[] = {
        {1.0f, -1.0f, 48.0f, 24.0f},
        {1.0f, 1.0f, 48.0f, 72.0f},
        {0.05f, 0.0f, 4.0f, 4.0f},
        {0.1f, -1.0f, 4.8f, 4.0f},
        {12000.0f, 0.0f, 384000.0f, 384000.0f},
        {8000.0f, 1.0f, 384000.0f, 384000.0f},
        {250.0f, 3.0f, 12000.0f, 18000.0f},
    };
    for (const Case& c : cases) {
        StereoDelay dl;
        DelaySettings s = clean(c.ms);
        s.offset = c.offset;
        start(dl, s);
        EXPECT_FLOAT_EQ(dl.timeCur[0], c.left) << c.ms << " " << c.offset;
        EXPECT_FLOAT_EQ(dl.timeCur[1], c.right) << c.ms << " " << c.offset;
    }
}

TEST(FxDelay, FeedbackBeyondUnityHoldsAWallWithinOneOverDrive) {
    for (float saturation : {0.0f, 1.0f}) {
        SCOPED_TRACE(saturation);
        const float drive = 1.0f + 3.0f * saturation;
        StereoDelay dl;
        DelaySettings s = clean(50.0f);
        s.feedback = 1.5f;
        s.saturation = saturation;
        s.lowCut = 80.0f;
        s.highCut = 8000.0f;
        start(dl, s);
        Stereo sig = noise(static_cast<size_t>(3.0f * kRate), 5, 0.9f);
        std::fill(sig.l.begin() + 4800, sig.l.end(), 0.0f);
        std::fill(sig.r.begin() + 4800, sig.r.end(), 0.0f);
        runKind(dl, sig);
        float peak = 0.0f;
        const size_t from = static_cast<size_t>(2.0f * kRate);
        for (size_t i = 7200; i < sig.size(); ++i)
            peak = std::max(peak, std::max(std::fabs(sig.l[i]), std::fabs(sig.r[i])));
        EXPECT_LE(peak, 1.0f / drive + 1e-6f);
        const double rms = std::sqrt(energy(sig.l, from, sig.size()) / (sig.size() - from));
        EXPECT_GT(rms, 0.1 / drive);  // it holds rather than dying away
    }
}

TEST(FxDelay, TapeGlideMovesAtMostHalfASamplePerSampleAndArrives) {
    StereoDelay dl;
    DelaySettings s = clean(500.0f);
    start(dl, s);
    s.timeMs = 250.0f;
    dl.setParams(s);
    float l = 0.0f, r = 0.0f;
    float last = dl.timeCur[0];
    float fastest = 0.0f;
    for (int i = 0; i < 20 * 48000 && dl.timeCur[0] != 12000.0f; ++i) {
        dl.process(&l, &r, 1);
        fastest = std::max(fastest, std::fabs(dl.timeCur[0] - last));
        last = dl.timeCur[0];
    }
    EXPECT_LE(fastest, 0.5f);
    EXPECT_EQ(fastest, 0.5f);  // 12000 samples to go: the limit is reached
    EXPECT_EQ(dl.timeCur[0], 12000.0f);
    EXPECT_EQ(dl.timeCur[1], 12000.0f);
}

// The crossfade weight w of a read that blends delay `from` into `to`,
// recovered from a ramp's echo.
std::vector<double> blendWeights(const Stereo& out, const Stereo& in, size_t at, size_t n,
                                 double from, double to, int side) {
    std::vector<double> w;
    const std::vector<float>& o = side ? out.r : out.l;
    const std::vector<float>& x = side ? in.r : in.l;
    for (size_t i = at; i < at + n; ++i) {
        const double e = o[i] + 4.371139e-8 * x[i];  // the dry part at 100 % mix
        const double old = (static_cast<double>(i) - from) * kSlope;
        w.push_back((e - old) / ((from - to) * kSlope));
    }
    return w;
}

TEST(FxDelay, FadeGlideIsA40msRaisedCosine) {
    DelaySettings s = clean(100.0f);
    s.glide = 1;
    const Stereo in = ramp(20000);
    StereoDelay d2;
    start(d2, s);
    Stereo sig2 = in;
    d2.process(sig2.l.data(), sig2.r.data(), 10000);
    s.timeMs = 50.0f;
    d2.setParams(s);
    d2.process(sig2.l.data() + 10000, sig2.r.data() + 10000, 10000);
    // The blended read passes the four 2-sample diffuser stages, so the
    // output shows the blend 8 samples late.
    const std::vector<double> w = blendWeights(sig2, in, 10000, 1928, 4800.0, 2400.0, 0);
    for (size_t k = 0; k < w.size(); ++k) {
        const double step = std::max(0.0, static_cast<double>(k) + 1.0 - 8.0);
        const double expected = 0.5 - 0.5 * std::cos(3.141592653589793 * step / 1920.0);
        ASSERT_NEAR(w[k], expected, 1e-3) << k;
    }
    for (size_t i = 10000 + 1928; i < 20000; ++i)
        ASSERT_NEAR(sig2.l[i] + 4.371139e-8 * in.l[i], (i - 2400.0) * kSlope, 1e-6) << i;
}

TEST(FxDelay, AFadeMovesOnlyTheSidesWhoseTimeChanged) {
    // Mended: an Offset change moves only the right time; the left side must
    // not crossfade from a stale time left by an earlier fade.
    StereoDelay dl;
    DelaySettings s = clean(100.0f);
    s.glide = 1;
    start(dl, s);
    Stereo sig = ramp(30000);
    const Stereo in = sig;
    dl.process(sig.l.data(), sig.r.data(), 10000);
    s.timeMs = 50.0f;  // both sides fade 4800 -> 2400
    dl.setParams(s);
    dl.process(sig.l.data() + 10000, sig.r.data() + 10000, 10000);
    s.offset = 1.0f;  // right 2400 -> 3600, left stays at 2400
    dl.setParams(s);
    dl.process(sig.l.data() + 20000, sig.r.data() + 20000, 10000);
    for (size_t i = 20000; i < 30000; ++i)
        ASSERT_NEAR(sig.l[i] + 4.371139e-8 * in.l[i], (i - 2400.0) * kSlope, 1e-6) << i;
    const std::vector<double> w = blendWeights(sig, in, 20000, 1920, 2400.0, 3600.0, 1);
    EXPECT_NEAR(w[967], 0.5, 1e-3);  // half way, 8 samples late (see above)
    EXPECT_NEAR(sig.r[29999] + 4.371139e-8 * in.r[29999], (29999 - 3600.0) * kSlope, 1e-6);
}

TEST(FxDelay, SwitchingToFadeMidSlideFadesToTheTarget) {
    // Mended: a Tape slide cut off by a switch to Fade used to stop where it
    // stood; it must arrive at the set time.
    StereoDelay dl;
    DelaySettings s = clean(100.0f);
    start(dl, s);
    s.timeMs = 200.0f;
    dl.setParams(s);
    Stereo sig = ramp(48000);
    dl.process(sig.l.data(), sig.r.data(), 4800);
    ASSERT_GT(dl.timeCur[0], 4800.0f);
    ASSERT_LT(dl.timeCur[0], 9600.0f);
    s.glide = 1;
    dl.setParams(s);
    dl.process(sig.l.data() + 4800, sig.r.data() + 4800, 43200);
    EXPECT_EQ(dl.timeCur[0], 9600.0f);
    EXPECT_EQ(dl.fadePos, 1.0f);
    const Stereo in = ramp(48000);
    EXPECT_NEAR(sig.l[47999] + 4.371139e-8 * in.l[47999], (47999 - 9600.0) * kSlope, 1e-6);
}

TEST(FxDelay, DuckingPullsTheRepeatsDownWhileTheInputIsLoud) {
    StereoDelay dl;
    DelaySettings s = clean(1000.0f);
    s.ducking = 1.0f;
    start(dl, s);
    const size_t on = 96000;  // 2 s of a steady 0.5, then nothing
    Stereo sig(on + 48000);
    std::fill(sig.l.begin(), sig.l.begin() + on, 0.5f);
    std::fill(sig.r.begin(), sig.r.begin() + on, 0.5f);
    runKind(dl, sig);
    const float dry = -4.371139e-8f;
    // While loud: the echo (0.5) comes down to 0.5 / (1 + 64 x 0.5).
    EXPECT_NEAR(sig.l[on - 1] - dry * 0.5f, 0.5f / 33.0f, 1e-4f);
    // 350 ms after the input stops the follower has fallen to 1/e.
    const size_t later = on + static_cast<size_t>(0.35f * kRate);
    const float env = 0.5f * std::exp(-1.0f);
    EXPECT_NEAR(sig.l[later], 0.5f / (1.0f + 64.0f * env), 2e-3f);
}

TEST(FxDelay, WowDepthIsCappedAtSixMilliseconds) {
    struct Case {
        float timeMs, cap;
    };
    const Case cases[] = {{1000.0f, 192.0f}, {2000.0f, 288.0f}, {250.0f, 48.0f}};
    for (const Case& c : cases) {
        StereoDelay dl;
        DelaySettings s = clean(c.timeMs);
        s.wow = 1.0f;
        s.wowRate = 8.0f;
        start(dl, s);
        const size_t d = static_cast<size_t>(c.timeMs * 48.0f);
        Stereo sig = ramp(d + 3 * 48000);
        runKind(dl, sig);
        double most = 0.0;
        for (size_t i = d + 400; i < sig.size(); ++i) {
            const double o = (static_cast<double>(i) - d) - sig.l[i] / kSlope;
            most = std::max(most, std::fabs(o));
        }
        EXPECT_LE(most, c.cap + 0.5) << c.timeMs;
        EXPECT_GT(most, 0.6 * c.cap) << c.timeMs;
    }
    // Wow 0: not a sample of movement.
    StereoDelay dl;
    start(dl, clean(250.0f));
    Stereo sig = ramp(36000);
    runKind(dl, sig);
    for (size_t i = 12000; i < sig.size(); ++i)
        ASSERT_NEAR(sig.l[i] + 4.371139e-8 * i * kSlope, (i - 12000.0) * kSlope, 1e-6) << i;
}

TEST(FxDelay, BothChannelsInOneVectorMatchTheOneAtATimeFormBitForBit) {
    // Every mode, Tape slides and Fade crossfades, times so short that the
    // reads fall back to the newest sample, wow, diffusion, saturation past
    // unity feedback, ducking, cuts, a reset, odd blocks, other rates.
    DelaySettings a = defaultSettings().of<fx::kDelay>();
    a.mix = 0.5f;
    a.feedback = 0.7f;
    a.timeMs = 120.0f;
    DelaySettings b = a;
    b.mode = 2;
    b.timeMs = 300.0f;
    b.offset = 0.5f;
    b.wow = 1.0f;
    b.wowRate = 3.0f;
    b.diffusion = 1.0f;
    b.saturation = 0.8f;
    b.feedback = 1.3f;
    b.ducking = 0.5f;
    b.lowCut = 150.0f;
    b.highCut = 4000.0f;
    b.width = 0.4f;
    DelaySettings c = b;
    c.glide = 1;
    c.timeMs = 60.0f;
    c.offset = -0.3f;
    DelaySettings d = c;
    d.mode = 0;
    d.glide = 0;
    d.timeMs = 0.05f;
    d.diffusion = 0.3f;
    DelaySettings e = b;
    e.glide = 1;
    e.timeMs = 5.0f;
    for (const FormCase& k : kFormCases) {
        const auto at = [&](double sec) { return static_cast<size_t>(sec * k.rate); };
        const std::vector<KindStep<DelaySettings>> steps = {
            {0, a}, {at(0.3), b}, {at(0.8), c}, {at(1.1), d}, {at(1.4), e}, {at(1.6), a, true}, {at(1.8), b}};
        expectSameBitsAsReference(&StereoDelay::processOneAtATime, k.rate, k.block, steps, 2.4, 2.1, k.label,
                                  [](StereoDelay&) {});
    }
}

}  // namespace
