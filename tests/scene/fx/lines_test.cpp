// The effects' delay lines: each holds the longest delay its kind's
// settings reach at the rate and no more, every read stays inside it
// whatever the settings hold, and the block forms come round every line's
// end as the one-at-a-time forms do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "fx_support.h"

namespace {

namespace fx = lumbrascene::fx;
using fx::Delay;
using namespace scenetest;

// The rates a host may run the scene at, from the lowest to the highest.
constexpr float kRates[] = {8000.0f,  11025.0f,  22050.0f,  44100.0f,  48000.0f,  88200.0f,
                            96000.0f, 176400.0f, 192000.0f, 384000.0f, 705600.0f, 768000.0f};

// The farthest entry behind the newest that a read at delay d reaches, as
// Delay::readCubic(d) reads (its four points end two past the whole part).
uint64_t farthestPoint(float d) { return static_cast<uint64_t>(d) + 2; }

// Every line marked as full of what it holds (zeros), so that the next
// block reads each one at its farthest delays at once.
template <size_t N>
void fill(Delay (&lines)[N]) {
    for (Delay& d : lines) d.filled = d.quietSpan;
}

// A block of noise through both forms of a kind, in place.
template <class K>
void runBothForms(K& kind, void (K::*reference)(float*, float*, uint32_t)) {
    Stereo a = noise(kBlock, 3);
    kind.process(a.l.data(), a.r.data(), kBlock);
    (kind.*reference)(a.l.data(), a.r.data(), kBlock);
}

// The reverb at its longest: the largest size, the longest pre-delay, the
// deepest modulation, frozen (the lengths rounded to whole samples) and not.
// Each delay is what the settings give, none cut short, and the farthest
// point of each read lies inside its line.
TEST(FxLines, TheReverbsLinesHoldItsLongestSettingsAtEveryRate) {
    for (const float rate : kRates) {
        for (const uint8_t freeze : {0, 1}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, freeze " << int(freeze));
            fx::ReverbSettings s = defaultSettings().of<fx::kReverb>();
            s.size = 1.0f;
            s.predelayMs = 1000.0f;
            s.modDepth = 1.0f;
            s.freeze = freeze;
            fx::Reverb r;
            r.prepare(rate);
            r.setParams(s);
            r.recomputeLines();
            EXPECT_EQ(r.predelaySamples.cur, rate);
            for (const Delay& d : r.predelay) EXPECT_LT(farthestPoint(r.predelaySamples.cur), d.size);
            const fx::Reverb::BlockValues bv = r.blockValues();
            for (int st = 0; st < 4; ++st) {
                const float t = bv.stageTime[st] * std::sqrt(r.sizeFactor.cur) * fx::Reverb::kRightStretch;
                EXPECT_NEAR(t, fx::Reverb::kStageSeconds[st] * rate * std::sqrt(2.0f) * 1.071f, 1e-5f * t) << st;
                EXPECT_LT(farthestPoint(t - 1.0f), r.diffusers[st].size) << st;
                EXPECT_EQ(r.diffusers[st].size, r.diffusers[4 + st].size) << st;
            }
            EXPECT_FLOAT_EQ(r.modDepthSamples, 0.0012f * rate);
            for (int k = 0; k < fx::Reverb::kLines; ++k) {
                const float length = 0.001f * fx::Reverb::kLineMs[k] * rate * 2.0f;
                EXPECT_NEAR(r.readLength[k], freeze ? std::round(length) : length, 1e-5f * length + 0.01f) << k;
                EXPECT_LT(farthestPoint(r.readLength[k] + r.modDepthSamples - 1.0f), r.lines[k].size) << k;
            }
            fill(r.predelay);
            fill(r.diffusers);
            fill(r.lines);
            runBothForms(r, &fx::Reverb::processOneAtATime);
        }
    }
}

// The delay at its longest: 8 s on both sides (a positive offset would go
// beyond), the deepest wow, without diffusion (the farthest line reads) and
// with it (the farthest all-pass reads).
TEST(FxLines, TheDelaysLinesHoldItsLongestSettingsAtEveryRate) {
    for (const float rate : kRates) {
        fx::StereoDelay d;
        d.prepare(rate);
        for (const float diffusion : {0.0f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, diffusion " << diffusion);
            fx::DelaySettings s = defaultSettings().of<fx::kDelay>();
            s.timeMs = 8000.0f;
            s.offset = 1.0f;
            s.wow = 1.0f;
            s.diffusion = diffusion;
            d.setParams(s);
            const fx::StereoDelay::BlockValues bv = d.blockValues();
            for (int side = 0; side < 2; ++side) {
                const float time = d.timeCur[side];
                EXPECT_EQ(time, 8.0f * rate) << side;
                // The repeat's read: the time, less the all-passes' share
                // (each at least 2 samples), plus the largest wow.
                const float smear = bv.dif * std::min(time / 6.0f, bv.maxSmear);
                float shares = 0.0f;
                for (int st = 0; st < 4; ++st) {
                    const float t = fx::StereoDelay::kStage[st] * smear;
                    shares += t > 2.0f ? t : 2.0f;
                    EXPECT_LT(farthestPoint(t - 1.0f), d.diffusers[4 * side + st].size) << st;
                }
                const float wow = bv.ww * std::min(0.004f * time, bv.maxWow);
                EXPECT_FLOAT_EQ(wow, 0.006f * rate);
                EXPECT_LT(farthestPoint(time - shares + wow - 1.0f), d.lines[side].size) << side;
            }
            fill(d.lines);
            fill(d.diffusers);
            runBothForms(d, &fx::StereoDelay::processOneAtATime);
        }
    }
}

// The chorus at its longest delay and deepest swing, the flanger's sweep at
// its longest (three octaves over the longest manual, held at 50 ms) and
// the widener's all-passes.
TEST(FxLines, TheModulationLinesHoldTheirLongestSettingsAtEveryRate) {
    for (const float rate : kRates) {
        SCOPED_TRACE(rate);
        fx::ChorusSettings cs = defaultSettings().of<fx::kChorus>();
        cs.delayMs = 40.0f;
        cs.depth = 1.0f;
        cs.voices = 4;
        fx::Chorus chorus;
        chorus.prepare(rate);
        chorus.setParams(cs);
        EXPECT_EQ(chorus.delaySamples.cur, 40.0f * 0.001f * rate);
        const float swung = chorus.delaySamples.cur + 0.45f * chorus.delaySamples.cur;
        for (const Delay& d : chorus.lines) EXPECT_LT(farthestPoint(swung), d.size);
        fill(chorus.lines);
        runBothForms(chorus, &fx::Chorus::processOneAtATime);

        fx::FlangerSettings fs = defaultSettings().of<fx::kFlanger>();
        fs.manualMs = 10.0f;
        fs.depth = 1.0f;
        fx::Flanger flanger;
        flanger.prepare(rate);
        flanger.setParams(fs);
        const float maxD = fx::Flanger::longestDelay(rate);
        EXPECT_FLOAT_EQ(maxD, 0.05f * rate);
        EXPECT_EQ(flanger.manualSamples.cur, 10.0f * 0.001f * rate);
        EXPECT_GT(flanger.manualSamples.cur * 8.0f, maxD);  // the sweep's top is held there
        for (const Delay& d : flanger.lines) EXPECT_LT(farthestPoint(maxD), d.size);
        fill(flanger.lines);
        runBothForms(flanger, &fx::Flanger::processOneAtATime);

        fx::Widener widener;
        widener.prepare(rate);
        widener.setParams(defaultSettings().of<fx::kWidener>());
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(fx::Widener::allpassRead(k, rate), fx::Widener::kAllpassSeconds[k] * rate - 1.0f);
            EXPECT_LT(farthestPoint(fx::Widener::allpassRead(k, rate)), widener.allpasses[k].size) << k;
        }
        fill(widener.allpasses);
        Stereo a = noise(kBlock, 3);
        widener.process(a.l.data(), a.r.data(), kBlock);
    }
}

// Settings off every row's range (not a number, infinite, huge) keep every
// read inside the lines: a block of each kind with its lines marked full.
TEST(FxLines, SettingsOffTheirRangesReadInsideTheLines) {
    const float kOff[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
    for (const float v : kOff) {
        SCOPED_TRACE(v);
        fx::ReverbSettings rs;
        rs.mix = rs.predelayMs = rs.size = rs.decaySeconds = rs.diffusion = rs.damping = rs.dampFreq = v;
        rs.modDepth = rs.modRate = rs.lowCut = rs.highCut = rs.width = v;
        fx::Reverb r;
        r.prepare(kRate);
        r.setParams(rs);
        fill(r.predelay);
        fill(r.diffusers);
        fill(r.lines);
        runBothForms(r, &fx::Reverb::processOneAtATime);

        fx::DelaySettings ds;
        ds.timeMs = ds.offset = ds.feedback = ds.lowCut = ds.highCut = ds.saturation = v;
        ds.wow = ds.wowRate = ds.diffusion = ds.ducking = ds.width = ds.mix = v;
        for (const int32_t glide : {0, 1}) {
            ds.glide = glide;
            fx::StereoDelay d;
            d.prepare(kRate);
            d.setParams(defaultSettings().of<fx::kDelay>());
            d.setParams(ds);
            fill(d.lines);
            fill(d.diffusers);
            runBothForms(d, &fx::StereoDelay::processOneAtATime);
        }

        fx::ChorusSettings cs;
        cs.rate = cs.depth = cs.delayMs = cs.width = cs.mix = v;
        fx::Chorus chorus;
        chorus.prepare(kRate);
        chorus.setParams(cs);
        fill(chorus.lines);
        runBothForms(chorus, &fx::Chorus::processOneAtATime);

        fx::FlangerSettings fs;
        fs.rate = fs.depth = fs.manualMs = fs.feedback = fs.width = fs.mix = v;
        fx::Flanger flanger;
        flanger.prepare(kRate);
        flanger.setParams(fs);
        fill(flanger.lines);
        runBothForms(flanger, &fx::Flanger::processOneAtATime);
    }
}

// At a low rate every line, the delay's 8 s ones too, comes round its end
// within a few seconds: the block forms, whose stretches end at each line's
// end, give the one-at-a-time forms' samples there bit for bit.
TEST(FxLines, BlockFormsComeRoundEveryLinesEndBitForBit) {
    constexpr float kLow = 8000.0f;
    fx::ReverbSettings rs = defaultSettings().of<fx::kReverb>();
    rs.mix = 0.8f;
    rs.size = 1.0f;
    rs.predelayMs = 900.0f;
    rs.modDepth = 1.0f;
    for (const uint8_t wide : {0, 1})
        expectSameBitsAsReference(&fx::Reverb::processOneAtATime, kLow, 37, std::vector<KindStep<fx::ReverbSettings>>{{0, rs}},
                                  2.5, 2.5, "reverb", [&](fx::Reverb& r) { r.wideForm = wide; });
    fx::DelaySettings ds = defaultSettings().of<fx::kDelay>();
    ds.timeMs = 7900.0f;
    ds.offset = 0.02f;
    ds.wow = 1.0f;
    ds.diffusion = 0.5f;
    ds.feedback = 0.9f;
    ds.mix = 0.7f;
    expectSameBitsAsReference(&fx::StereoDelay::processOneAtATime, kLow, 256, std::vector<KindStep<fx::DelaySettings>>{{0, ds}},
                              17.0, 17.0, "delay", [](fx::StereoDelay&) {});
    fx::ChorusSettings cs = defaultSettings().of<fx::kChorus>();
    cs.delayMs = 40.0f;
    cs.depth = 1.0f;
    cs.voices = 3;
    cs.mix = 0.6f;
    expectSameBitsAsReference(&fx::Chorus::processOneAtATime, kLow, 37, std::vector<KindStep<fx::ChorusSettings>>{{0, cs}},
                              1.0, 1.0, "chorus", [](fx::Chorus&) {});
}

}  // namespace
