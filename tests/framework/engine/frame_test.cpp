#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "framework/engine/engine_frame.h"
#include "framework/dsp/filters.h"
#include "framework/dsp/noise.h"

namespace {

constexpr float kRate = 48000.0f;

// A sine of `hz` through a fresh output stage; returns the steady RMS gain.
float stageGain(lumbra::OutputStage& out, float hz) {
    // Called twice on the same stage by the filter test, so the tail of the 100 Hz tone must not
    // leak into the 12 kHz measurement.
    out.clear();
    const uint32_t n = 9600;
    std::vector<float> l(n), r(n);
    // The amplitude of 0.1 stays well below 0.8, up to which softClip returns its input, so the
    // clip does not bend the measured gain.
    for (uint32_t i = 0; i < n; ++i) l[i] = r[i] = 0.1f * std::sin(6.2831853f * hz * i / kRate);
    out.process(l.data(), r.data(), n);
    double in = 0.0, got = 0.0;
    // The first half is left out as settling time. The remaining 4800 samples hold 10 whole
    // periods at 100 Hz, so the sums do not depend on where a period is cut.
    for (uint32_t i = n / 2; i < n; ++i) {
        // The input is computed again because process() has replaced it in l. Both sums cover the
        // same samples, so their ratio needs no division by the count.
        const double x = 0.1 * std::sin(6.283185307179586 * hz * i / kRate);
        in += x * x;
        got += static_cast<double>(l[i]) * l[i];
    }
    EXPECT_EQ(l, r);  // both channels share the coefficients
    return static_cast<float>(std::sqrt(got / in));
}

TEST(OutputStage, FilterTypesAndBypassRules) {
    struct Case {
        const char* what;
        float cutoff;
        int32_t type;
        // Cutoff from which a low-pass is switched off, with equality included: 19000 against
        // 19000 is off, while 19500 against 19990 is on. The band-pass row at 20000 shows that
        // this type is not switched off by it.
        float offFrom;
        lumbra::OutputStage::Other other;
        bool on;
        float lowGain, highGain;  // RMS gain at 100 Hz and 12 kHz, 0.05 tolerance; < 0: not checked
    };
    // No finite cutoff reaches infinity, so this threshold keeps the low-pass running. The
    // expected 0.91 at 12 kHz is far enough from 1.0 for the 0.05 tolerance to tell a running
    // filter from a bypassed one.
    const float inf = std::numeric_limits<float>::infinity();
    const auto pass = lumbra::OutputStage::kOtherPassThrough;
    const auto lowpass = lumbra::OutputStage::kOtherLowpass;
    const Case cases[] = {
        {"low-pass at 1 kHz", 1000, 0, 19000, pass, true, 1.0f, 0.0f},
        {"high-pass at 1 kHz", 1000, 2, 19000, pass, true, 0.0f, 1.0f},
        {"notch far from both tones", 1000, 3, 19000, pass, true, 1.0f, 1.0f},
        {"low-pass at 19 kHz is off", 19000, 0, 19000, pass, false, 1.0f, 1.0f},
        {"band-pass at 20 kHz stays on", 20000, 1, 19000, pass, true, 0.0f, -1.0f},
        {"low-pass off only from 19990 Hz", 19500, 0, 19990, pass, true, 1.0f, 0.91f},
        {"always on", 19500, 0, inf, pass, true, 1.0f, 0.91f},
        {"unknown type passes through", 1000, 7, 19000, pass, true, 1.0f, 1.0f},
        {"unknown type as low-pass", 1000, 7, 19000, lowpass, true, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        lumbra::OutputStage out;
        out.setFilter(c.cutoff, c.type, lumbra::svfDamping(0.0f), kRate, c.offFrom, c.other);
        // Set far below the 100 Hz tone so that it takes almost nothing from it: two one-pole
        // sections at 5 Hz leave about 0.998, well inside the tolerance.
        out.setHighpass(5.0f, kRate);
        EXPECT_EQ(out.filterOn != 0, c.on) << c.what;
        EXPECT_NEAR(stageGain(out, 100.0f), c.lowGain, 0.05f) << c.what;
        if (c.highGain >= 0.0f) {
            EXPECT_NEAR(stageGain(out, 12000.0f), c.highGain, 0.05f) << c.what;
        }
    }
}

TEST(OutputStage, HighpassGainAndClip) {
    lumbra::OutputStage out;
    out.setFilter(20000, 0, 2.0f, kRate);  // filter off
    out.setHighpass(80.0f, kRate);
    out.gain = 4.0f;
    // A constant input decays away through the highpass; gain and clip follow it.
    std::vector<float> l(48000, 0.5f), r(48000, -0.5f);
    out.process(l.data(), r.data(), 48000);
    // From a zero state, a one-pole highpass gives x - coef * x on its first sample, so two in
    // series multiply the input by both (1 - coef) factors. The gain of 4 comes next and the clip
    // last. The factors are grouped differently here than in the stage, hence a comparison that
    // allows for rounding.
    EXPECT_FLOAT_EQ(l[0], lumbra::softClip(0.5f * (1 - out.highpass[0][0].coef) * (1 - out.highpass[0][1].coef) * 4));
    EXPECT_LE(l[0], 1.0f);
    // The right input is the negated left one, and highpass, gain and clip all keep that symmetry,
    // so the match is exact.
    EXPECT_EQ(r[0], -l[0]);
    EXPECT_NEAR(l.back(), 0.0f, 1e-6f);
    out.clear();
    EXPECT_EQ(out.highpass[1][1].state, 0.0f);
    EXPECT_EQ(out.filter[0].ic1, 0.0f);
}

TEST(OutputStage, EveryModeIsTheOneChannelChainSampleForSample) {
    // Each filter mode, the unknown type both ways and the filter off, with
    // different filter states per channel and a gain that drives one channel
    // past the clip's knee now and then (the loud one left, then right):
    // every sample is the one the stages give by hand, one channel at a time.
    struct Case {
        int32_t type;
        float cutoff;
        lumbra::OutputStage::Other other;
    };
    const auto pass = lumbra::OutputStage::kOtherPassThrough;
    const Case cases[] = {{0, 900, pass}, {1, 900, pass}, {2, 900, pass}, {3, 900, pass},
                          {7, 900, pass}, {7, 900, lumbra::OutputStage::kOtherLowpass}, {0, 20000, pass}};
    for (int loud = 0; loud < 2; ++loud) {
        for (const Case& c : cases) {
            lumbra::OutputStage out;
            out.setFilter(c.cutoff, c.type, lumbra::svfDamping(0.4f), kRate, 19000.0f, c.other);
            out.setHighpass(60.0f, kRate);
            out.gain = 5.0f;
            // A different state is planted in each channel, so code that mixed up or shared the
            // channels' states would give wrong samples.
            out.filter[1].ic1 = 0.05f;
            out.highpass[0][1].state = -0.02f;
            // Taken before process() runs, since the reference needs the starting states as well
            // as the coefficients.
            const lumbra::OutputStage before = out;
            std::vector<float> l(333), r(333);
            for (size_t i = 0; i < l.size(); ++i) {
                // The loud signal can reach about 0.9, or 4.5 after the gain of 5. The quiet one
                // runs from -0.05 to 0.05, or 0.25 at most after the gain, under the 0.8 knee.
                const float t = static_cast<float>(i);
                (loud ? r : l)[i] = 0.6f * std::sin(0.05f * t) + 0.3f * std::sin(0.4f * t);
                (loud ? l : r)[i] = static_cast<float>(i % 11) * 0.01f - 0.05f;
            }
            const std::vector<float> inL(l), inR(r);
            std::vector<bool> past[2];
            // Two calls of 200 and 133 samples must equal one continuous run, which holds only if
            // the states carry over between calls.
            out.process(l.data(), r.data(), 200);
            out.process(l.data() + 200, r.data() + 200, 133);
            for (int ch = 0; ch < 2; ++ch) {
                lumbra::Svf f = before.filter[ch];
                lumbra::OnePole h1 = before.highpass[ch][0], h2 = before.highpass[ch][1];
                // Types 0 to 3 stand for themselves. Type 7 becomes 0 under kOtherLowpass and
                // otherwise -1, which skips the filter below.
                const int32_t mode = c.type <= 3 ? c.type : (c.other == lumbra::OutputStage::kOtherLowpass ? 0 : -1);
                const std::vector<float>& in = ch ? inR : inL;
                const std::vector<float>& got = ch ? r : l;
                for (size_t i = 0; i < in.size(); ++i) {
                    float x = in[i];
                    if (before.filterOn && mode >= 0) {
                        float band, low;
                        f.tick(x, band, low);
                        // Indexed by filter type: low-pass, band-pass scaled by the damping k,
                        // high-pass as what remains of the input, and notch as the input without
                        // its band part.
                        const float shapes[4] = {low, f.k * band, x - f.k * band - low, x - f.k * band};
                        x = shapes[mode];
                    }
                    x = h2.highpass(h1.highpass(x)) * 5.0f;
                    past[ch].push_back(std::fabs(x) > 0.8f);
                    x = lumbra::softClip(x);
                    ASSERT_EQ(got[i], x) << c.type << " " << loud << " " << ch << " " << i;
                }
                // Where the filter is skipped, f is not ticked, so this also demands that
                // process() leaves the planted ic1 of 0.05 alone.
                EXPECT_EQ(out.filter[ch].ic1, f.ic1);
                EXPECT_EQ(out.highpass[ch][1].state, h2.state);
            }
            // One index at which the two flags differ is enough to pass.
            EXPECT_NE(past[0], past[1]) << c.type << " " << loud;  // one channel past the knee, the other not
        }
    }
}

TEST(DistanceStage, LevelAirAndTiltAsStagesInSeries) {
    struct Case {
        bool air, tilt;
        float mix;
    };
    const Case cases[] = {{false, false, 0.0f}, {true, false, 0.0f}, {false, true, 0.5f}, {true, true, 1.0f}};
    for (const Case& c : cases) {
        lumbra::DistanceStage dist;
        dist.level = 0.7f;
        dist.airOn = c.air;
        dist.tiltOn = c.tilt;
        dist.tiltMix = c.mix;
        // Both coefficients are set in every case, including those with the flags off, so the
        // flags alone must decide whether a stage runs.
        dist.setAir(3000.0f, kRate);
        dist.setTilt(800.0f, kRate);
        std::vector<float> l(300), r(300);
        for (size_t i = 0; i < l.size(); ++i) {
            l[i] = std::sin(0.3f * i);
            r[i] = (i % 7) * 0.1f;
        }
        std::vector<float> inL(l), inR(r);
        dist.process(l.data(), r.data(), 300);
        // The same stages by hand, one channel at a time.
        for (int ch = 0; ch < 2; ++ch) {
            lumbra::OnePole a1, a2, t;
            // Both air poles use one coefficient but keep their own states, which makes them two
            // equal low-passes in series.
            a1.coef = a2.coef = lumbra::onePoleCoef(3000.0f, kRate);
            t.coef = lumbra::onePoleCoef(800.0f, kRate);
            const std::vector<float>& in = ch ? inR : inL;
            const std::vector<float>& out = ch ? r : l;
            for (size_t i = 0; i < in.size(); ++i) {
                float x = in[i] * 0.7f;
                if (c.air) x = a2.lowpass(a1.lowpass(x));
                // Crossfades from the signal to its low-passed form: a mix of 0.5 takes half of
                // each, and 1.0 leaves the low-passed part alone. The input here is already past
                // level and air.
                if (c.tilt) x = t.lowpass(x) * c.mix + x * (1.0f - c.mix);
                ASSERT_EQ(out[i], x) << c.air << c.tilt << " " << ch << " " << i;
            }
        }
        dist.clear();
        EXPECT_EQ(dist.air[1][1].state, 0.0f);
        EXPECT_EQ(dist.tilt[0].state, 0.0f);
    }
}

TEST(SoftClipAndDamping, Limits) {
    EXPECT_EQ(lumbra::softClip(0.8f), 0.8f);
    EXPECT_EQ(lumbra::softClip(-0.5f), -0.5f);
    EXPECT_NEAR(lumbra::softClip(2.0f), 0.9999, 1e-4);
    EXPECT_LE(lumbra::softClip(1e6f), 1.0f);
    EXPECT_EQ(lumbra::softClip(-3.0f), -lumbra::softClip(3.0f));
    // The three results fit 2 - 1.98 * r with r held to 0..1: -1 acts as 0 and gives 2, 2 acts as
    // 1 and gives 0.02, and 0.5 gives 1.01.
    EXPECT_EQ(lumbra::svfDamping(-1.0f), 2.0f);
    EXPECT_EQ(lumbra::svfDamping(2.0f), 0.02f);
    EXPECT_FLOAT_EQ(lumbra::svfDamping(0.5f), 1.01f);
}

TEST(NoiseStreams, RangesAndStart) {
    // Zero must be replaced because xorshift maps zero to itself, which would leave a stream
    // stuck.
    EXPECT_EQ(lumbra::nonZero(0), 0x9E3779B9u);
    EXPECT_EQ(lumbra::nonZero(5), 5u);
    // The lower end is 2^-24 rather than 0 and the upper end is exactly 1, while the bipolar form
    // includes -1 and excludes 1.
    EXPECT_EQ(lumbra::uniformOpen(0), 1.0f / 16777216.0f);
    EXPECT_EQ(lumbra::uniformOpen(0xFFFFFFFFu), 1.0f);
    EXPECT_EQ(lumbra::uniformBipolar(0), -1.0f);
    EXPECT_LT(lumbra::uniformBipolar(0xFFFFFFFFu), 1.0f);
    uint32_t s = 1;
    // Traced: 1 ^ 8192 = 8193, the shift right by 17 adds nothing, and 8193 ^ 262176 = 270369. The
    // new state is both returned and written back to s.
    EXPECT_EQ(lumbra::xorshift(s), 270369u);  // 1 ^ 1<<13, then >>17, then <<5
    EXPECT_EQ(s, 270369u);
}

// A jump lands where stepping lands, from states that set every byte.
TEST(NoiseStreams, JumpAheadEqualsStepping) {
    // Shifts and XORs are linear over the bits, so a jump can be put together from parts of the
    // state. Starts with single bits, full words and alternating bytes exercise those parts
    // separately and together.
    for (uint32_t start : {1u, 0x80000000u, 0x9E3779B9u, 0xFFFFFFFFu, 0x00FF00FFu, 12345u}) {
        uint32_t stepped = start;
        for (int i = 0; i < 64; ++i) lumbra::xorshift(stepped);
        EXPECT_EQ(lumbra::xorshiftAhead<64>(start), stepped) << start;
        uint32_t one = start;
        EXPECT_EQ(lumbra::xorshiftAhead<1>(start), lumbra::xorshift(one)) << start;
        EXPECT_EQ(lumbra::xorshiftAhead<0>(start), start) << start;
    }
}

// Holds the fields the voice helpers read or change, which work on the caller's own voice type.
// The default noteId of -1 means no id.
struct TestVoice {
    uint8_t active = 1;
    int16_t port = 0, channel = 1, key = 60;
    int32_t noteId = -1;
    lumbra::Adsr env;
};

TEST(EngineFrame, NoteMatching) {
    TestVoice v;
    v.noteId = 7;
    struct Case {
        int16_t port, channel, key;
        int32_t noteId;
        bool match;
    };
    // In a query, -1 matches any port, channel or key. A note id of 0 or more decides by itself:
    // id 7 matches despite three wrong 9s, and id 8 fails although the rest fits.
    const Case cases[] = {
        {0, 1, 60, -1, true},   {-1, -1, -1, -1, true}, {0, 1, 61, -1, false}, {-1, 1, 60, -1, true},
        {0, 2, 60, -1, false},  {9, 9, 9, 7, true},     {0, 1, 60, 8, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lumbra::noteMatches(v, c.port, c.channel, c.key, c.noteId), c.match)
            << c.port << " " << c.channel << " " << c.key << " " << c.noteId;
    v.active = 0;
    EXPECT_FALSE(lumbra::noteMatches(v, -1, -1, -1, -1));
}

TEST(EngineFrame, VoiceChoiceAndStop) {
    TestVoice voices[4];
    const float levels[4] = {0.5f, 0.2f, 0.2f, 0.9f};
    for (int i = 0; i < 4; ++i) voices[i].env.level = levels[i];
    EXPECT_EQ(lumbra::chooseVoice(voices, 4), 1);  // the quietest, the earlier on ties
    // Slot 2 ties with slot 1 on level and comes later, so choosing it now can only be due to its
    // being free.
    voices[2].active = 0;
    EXPECT_EQ(lumbra::chooseVoice(voices, 4), 2);  // a free slot first
    voices[0].env.stage = lumbra::Adsr::Release;
    voices[0].env.bendActive = 1;
    lumbra::stopEnvelope(voices[0].env);
    EXPECT_EQ(voices[0].env.level, 0.0f);
    EXPECT_EQ(voices[0].env.stage, lumbra::Adsr::Idle);
    EXPECT_EQ(voices[0].env.bendActive, 0);
}

TEST(EngineFrame, ReleaseChokeAndStopOverVoices) {
    // Keys 60, 61, 60 (note id 5), 62 (inactive); every envelope sustaining.
    auto fresh = [](TestVoice (&voices)[4]) {
        const int16_t keys[4] = {60, 61, 60, 62};
        for (int i = 0; i < 4; ++i) {
            // Each case releases and then chokes the same array, so everything the previous call
            // changed has to be reset here.
            voices[i] = TestVoice{};
            voices[i].key = keys[i];
            voices[i].env.stage = lumbra::Adsr::Sustain;
            voices[i].env.level = 0.5f;
        }
        voices[2].noteId = 5;
        voices[3].active = 0;
    };
    struct Case {
        int16_t key;
        int32_t noteId;
        bool hit[4];
    };
    const Case cases[] = {
        {60, -1, {true, false, true, false}},
        {-1, -1, {true, true, true, false}},
        {60, 5, {false, false, true, false}},
        {62, -1, {false, false, false, false}},  // an inactive voice never answers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.noteId);
        TestVoice voices[4];
        fresh(voices);
        lumbra::releaseMatching(voices, 0, 1, c.key, c.noteId);
        for (int i = 0; i < 4; ++i) {
            // A release moves the envelope on but leaves the voice active, so that its tail can
            // still sound. The choke below clears active and level at once.
            EXPECT_EQ(voices[i].env.stage, c.hit[i] ? lumbra::Adsr::Release : lumbra::Adsr::Sustain) << i;
            EXPECT_EQ(voices[i].active, i == 3 ? 0 : 1) << i;
        }
        fresh(voices);
        lumbra::chokeMatching(voices, 0, 1, c.key, c.noteId);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(voices[i].active, c.hit[i] || i == 3 ? 0 : 1) << i;
            // The inactive voice 3 keeps its level of 0.5, as a choke passes over voices that are
            // not active.
            EXPECT_EQ(voices[i].env.level, c.hit[i] ? 0.0f : 0.5f) << i;
        }
    }
    TestVoice voices[4];
    fresh(voices);
    voices[1].env.stage = lumbra::Adsr::Idle;  // an idle envelope is not started again
    lumbra::releaseMatching(voices, -1, -1, -1, -1);
    EXPECT_EQ(voices[1].env.stage, lumbra::Adsr::Idle);
    // Unlike the matching calls, this also resets the inactive voice 3, which still held a
    // sustaining envelope at 0.5.
    lumbra::stopVoices(voices);
    for (const TestVoice& v : voices) {
        EXPECT_EQ(v.active, 0);
        EXPECT_EQ(v.env.stage, lumbra::Adsr::Idle);
        EXPECT_EQ(v.env.level, 0.0f);
    }
}

TEST(EngineFrame, SeedingRules) {
    std::atomic<uint32_t> counter{0};
    lumbra::prepareSeed(counter);
    lumbra::prepareSeed(counter);
    EXPECT_EQ(counter.load(), 2u);

    lumbra::Rng rng, fresh;
    rng.reseed(1);
    int32_t last = 0;
    EXPECT_TRUE(lumbra::followSeed(rng, last, 5));
    // The seed arithmetic is unsigned and wraps at 32 bits. Comparing the next draw shows that the
    // generator was seeded with exactly this value.
    fresh.reseed(5u * 0x9E3779B1u + 12345u);
    EXPECT_EQ(rng.next(), fresh.next());
    EXPECT_FALSE(lumbra::followSeed(rng, last, 5));  // same seed: no reseed
    EXPECT_FALSE(lumbra::followSeed(rng, last, 0));  // 0 leaves the generator running
    // The 0 is remembered although it reseeds nothing, which is why the following 5 counts as a
    // change and restarts the sequence.
    EXPECT_EQ(last, 0);
    EXPECT_TRUE(lumbra::followSeed(rng, last, 5));   // back to 5 reseeds again
    fresh.reseed(5u * 0x9E3779B1u + 12345u);
    EXPECT_EQ(rng.next(), fresh.next());
    // A negative seed behaves like 0: it is stored, but the generator runs on.
    EXPECT_FALSE(lumbra::followSeed(rng, last, -3));
    EXPECT_EQ(last, -3);
}

TEST(EngineFrame, LevelsPanAndSilence) {
    // Levels at or below -59.9 dB give true zero, and -59.8 is already audible. Above that the
    // gain is 10^(dB/20), so -6 dB gives 0.501187.
    EXPECT_EQ(lumbra::dbToGain(-59.9), 0.0f);
    EXPECT_EQ(lumbra::dbToGain(-60), 0.0f);
    EXPECT_GT(lumbra::dbToGain(-59.8), 0.0f);
    EXPECT_EQ(lumbra::dbToGain(0), 1.0f);
    EXPECT_NEAR(lumbra::dbToGain(-6), 0.501187f, 1e-6f);

    float l, r;
    lumbra::equalPowerPan(0.0f, l, r);
    EXPECT_FLOAT_EQ(l, r);
    EXPECT_NEAR(l * l + r * r, 1.0f, 1e-6f);
    // Positions outside -1..1 are held at the ends, where one side is exactly 1 and the other
    // exactly 0.
    lumbra::equalPowerPan(-2.0f, l, r);
    EXPECT_EQ(l, 1.0f);
    EXPECT_EQ(r, 0.0f);
    lumbra::equalPowerPan(1.5f, l, r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 1.0f);

    lumbra::SilenceTimer t;
    std::vector<float> quiet(4800, 5e-7f), loud(4800, 0.0f);
    // The peak is negative and in one channel, so the timer has to look at magnitude and at both
    // sides. The silence limit lies between 5e-7 and 2e-6.
    loud[100] = -2e-6f;
    // Each block adds 4800 / 48000 = 0.1 s. At 0.2 s the timer is not yet quiet, and the third
    // block with samples takes it to 0.3 s, where it is.
    for (int i = 0; i < 2; ++i) t.update(quiet.data(), quiet.data(), 4800, 48000.0);
    EXPECT_FALSE(t.quiet());
    t.update(quiet.data(), quiet.data(), 0, 48000.0);  // nothing rendered: unchanged
    EXPECT_FLOAT_EQ(t.seconds, 0.2f);
    t.update(quiet.data(), quiet.data(), 4800, 48000.0);
    EXPECT_TRUE(t.quiet());
    t.update(quiet.data(), loud.data(), 4800, 48000.0);
    EXPECT_EQ(t.seconds, 0.0f);
}

TEST(EngineFrame, RoomBlend) {
    lumbra::Space room;
    room.prepare(kRate, 40.0f);
    room.update();
    std::vector<float> l(256, 0.0f), r(256, 0.0f);
    l[0] = 1.0f;
    // At 0.001 the room is not run: the signal stays dry and the room unfed.
    lumbra::mixRoom(room, 0.001f, l.data(), r.data(), 256);
    EXPECT_EQ(l[0], 1.0f);
    float wl, wr;
    lumbra::Space probe;
    probe.prepare(kRate, 40.0f);
    probe.update();
    // Above it: wet * a + dry * (1 - 0.6 a), the same as ticking the room by hand.
    std::vector<float> l2(l), r2(r);
    // For an amount of 0.5 this is 0.7, so the dry signal falls more slowly than the wet one
    // rises.
    const float dry = 1.0f - 0.6f * 0.5f;
    lumbra::mixRoom(room, 0.5f, l2.data(), r2.data(), 256);
    for (size_t i = 0; i < l.size(); ++i) {
        probe.tick(l[i], r[i], wl, wr);
        ASSERT_EQ(l2[i], wl * 0.5f + l[i] * dry) << i;
        ASSERT_EQ(r2[i], wr * 0.5f + r[i] * dry) << i;
    }
}

}  // namespace
