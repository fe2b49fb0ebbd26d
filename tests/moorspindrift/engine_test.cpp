#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/alloc_counter.h"
#include "support/engine_test_support.h"
#include "support/lane_forms.h"
#include "support/realtime_runs.h"
#include "moorspindrift/engine_params.h"
#include "moorspindrift/instrument.h"
#include "moorspindrift/presets.h"
#include "moorspindrift/wave_engine.h"

namespace ms = moorspindrift;
using lumbra::test::allFinite;
using lumbra::test::peak;
using lumbra::test::rms;
using lumbra::test::sameOutput;

namespace {

struct Rig : lumbra::test::EngineRig<ms::WaveEngine, ms::EngineParams, ms::kParamCount> {
    explicit Rig(double sr = 48000.0) : EngineRig(ms::kParams, ms::engineParams, sr) {}

    Rig& set(uint32_t id, double value) {
        EngineRig::set(id, value);
        return *this;
    }
    // Fast envelope, dry and close, a fixed seed.
    Rig& plain() {
        set(ms::kParamAttack, 1).set(ms::kParamRelease, 20).set(ms::kParamSpaceAmount, 0);
        return set(ms::kParamDistance, 0).set(ms::kParamSeed, 3);
    }
    // Waves that make no sound of their own: no break water, body, foam, wash
    // or bubbles, so only the swell is heard.
    Rig& silentWaves() {
        set(ms::kParamBubbleMix, 1).set(ms::kParamBreakBody, 0).set(ms::kParamFoamLevel, -60);
        return set(ms::kParamWashLevel, -80).set(ms::kParamBubbleRate, 2).set(ms::kParamFoamBubbles, 0);
    }
    // Renders one sample at a time, calling `each(sample index)` after each.
    template <class Each>
    void samples(uint32_t count, Each each) {
        float l, r;
        for (uint32_t i = 0; i < count; ++i) {
            engine->process(&l, &r, 1);
            left.push_back(l);
            right.push_back(r);
            each(i);
        }
    }
};

// Frequency of the strongest component between lo and hi Hz (1 Hz steps) of
// one channel, by the Goertzel recurrence over samples [from, to).
double strongestHz(const std::vector<float>& x, size_t from, size_t to, double lo, double hi, double sr) {
    double best = lo, bestPower = -1.0;
    for (double f = lo; f <= hi; f += 1.0) {
        const double c = 2.0 * std::cos(2.0 * M_PI * f / sr);
        double s1 = 0.0, s2 = 0.0;
        for (size_t i = from; i < to; ++i) {
            const double s0 = x[i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

uint32_t liveBubbles(const ms::WaveEngine& e) { return e.activeBubbleCount(); }

}  // namespace

TEST(WaveEngine, UnpreparedEngineAnswersQuietly) {
    ms::WaveEngine engine;
    EXPECT_EQ(engine.tailSeconds(), 0.0f);
    EXPECT_TRUE(engine.isSilent());
    engine.setParams(ms::defaultEngineParams());
    engine.noteOn(0, 0, 60, -1, 1.0);
    float l[64], r[64];
    std::fill(l, l + 64, 1.0f);
    std::fill(r, r + 64, 1.0f);
    engine.process(l, r, 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(l[i] + r[i], 0.0f);
    EXPECT_EQ(engine.activeVoiceCount(), 0u);
    EXPECT_EQ(engine.activeWaveCount(), 0u);
}

TEST(WaveEngine, NoteMatchingWithWildcards) {
    lumbra::test::expectNoteMatching([] {
        auto rig = std::make_unique<Rig>();
        rig->plain().set(ms::kParamRelease, 5).start();
        return rig;
    });
}

// The wave and bubble counts (tallies kept as they start and end) are the
// active records of the pools, block after block of uneven lengths, through
// a lowered wave limit and after all-sound-off and reset.
TEST(WaveEngine, CountsAreThePoolsActiveRecords) {
    Rig rig;
    rig.plain().set(ms::kParamWavePeriod, 300).set(ms::kParamSetVariation, 0).start();
    for (int16_t k = 0; k < 4; ++k) rig.engine->noteOn(0, 0, static_cast<int16_t>(60 + k), -1, 1.0);
    const auto expectCounts = [&](const char* when) {
        SCOPED_TRACE(when);
        uint32_t waves = 0, bubbles = 0;
        for (int i = 0; i < ms::WaveEngine::kWaves; ++i) waves += rig.engine->waveAt(i).active ? 1u : 0u;
        for (int i = 0; i < ms::WaveEngine::kBubbles; ++i) bubbles += rig.engine->bubbleAt(i).active ? 1u : 0u;
        EXPECT_EQ(rig.engine->activeWaveCount(), waves);
        EXPECT_EQ(rig.engine->activeBubbleCount(), bubbles);
    };
    uint32_t mostWaves = 0, mostBubbles = 0;
    for (int b = 0; b < 240; ++b) {
        if (b == 160) rig.set(ms::kParamMaxWaves, 2).apply();
        const uint32_t n = b % 3 == 0 ? 37 : 500;
        rig.renderFrames(n, n);
        mostWaves = std::max(mostWaves, rig.engine->activeWaveCount());
        mostBubbles = std::max(mostBubbles, rig.engine->activeBubbleCount());
        expectCounts("rendering");
    }
    EXPECT_GT(mostWaves, 2u);
    EXPECT_GT(mostBubbles, 4u);
    rig.engine->allSoundOff();
    expectCounts("all sound off");
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.renderFrames(48000);
    rig.engine->reset();
    expectCounts("reset");
}

TEST(WaveEngine, SeventeenthNoteStealsTheQuietestVoice) {
    struct Case {
        const char* what;
        int quiet;  // the voice released to be the quietest; -1: all equal
        int taken;
    };
    const Case cases[] = {{"one quieter", 9, 9}, {"all at sustain", -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.plain().set(ms::kParamRelease, 2000).start();
        for (int16_t k = 0; k < 16; ++k) rig.engine->noteOn(0, 0, static_cast<int16_t>(40 + k), k, 1.0);
        rig.render(0.1);
        if (c.quiet >= 0) rig.engine->noteOff(0, 0, -1, c.quiet);
        rig.render(0.05);
        rig.engine->noteOn(0, 0, 90, 100, 1.0);
        EXPECT_EQ(rig.engine->voiceAt(c.taken).key, 90);
        EXPECT_EQ(rig.engine->activeVoiceCount(), 16u);
    }
}

TEST(WaveEngine, FirstWaveFollowsTheSwellPhase) {
    Rig rig;
    rig.plain().set(ms::kParamWavePeriod, 1000).start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    EXPECT_EQ(rig.engine->voiceAt(0).swellPhase, 0.75f);
    EXPECT_DOUBLE_EQ(rig.engine->voiceAt(0).nextWaveCountdown, 48000.0 * 0.3125);
    // Index 1 on key 60: (7 + 60) mod 16 = 3.
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    EXPECT_EQ(rig.engine->voiceAt(1).swellPhase, 3.0f / 16.0f);
    uint32_t first = 0;
    rig.samples(16000, [&](uint32_t i) {
        if (first == 0 && rig.engine->activeWaveCount() > 0) first = i + 1;
    });
    EXPECT_NEAR(first, 48000 * (0.05 + 0.35 * 3.0 / 16.0), 1.0);
}

TEST(WaveEngine, WavesArriveEveryPeriodWithoutVariation) {
    struct Case {
        double distance;
        uint32_t gap;
    };
    for (const Case& c : {Case{0.0, 48000}, Case{1.0, 4000}}) {
        SCOPED_TRACE(c.distance);
        Rig rig;
        rig.plain().set(ms::kParamWavePeriod, 1000).set(ms::kParamSetVariation, 0);
        rig.set(ms::kParamDistance, c.distance).set(ms::kParamMaxWaves, 512).start();
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        std::vector<uint32_t> spawns;
        uint32_t count = 0;
        rig.samples(c.gap * 4 + 20000, [&](uint32_t i) {
            if (rig.engine->activeWaveCount() > count) spawns.push_back(i);
            count = rig.engine->activeWaveCount();
        });
        ASSERT_GE(spawns.size(), 4u);
        for (size_t i = 1; i < spawns.size(); ++i) EXPECT_EQ(spawns[i] - spawns[i - 1], c.gap);
    }
}

TEST(WaveEngine, FilterAndDistanceSetUp) {
    struct Case {
        double distance, air, reso, cutoff;
        float corner, airHz, rate, level, slow, k, designedAt;
    };
    const Case cases[] = {
        {0.0, 0.5, 0.0, 20000, 20000.0f, 20000.0f, 1.0f, 1.0f, 1.0f, 1.901f, 20000.0f},
        {1.0, 0.0, 1.0, 1000, 448.3f, 5000.0f, 12.0f, 0.2887f, 3.5f, 0.119f, 1000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        Rig rig(48000.0);
        rig.set(ms::kParamDistance, c.distance).set(ms::kParamAir, c.air).set(ms::kParamFilterReso, c.reso);
        rig.set(ms::kParamFilterCutoff, c.cutoff).start();
        const ms::WaveEngine& e = *rig.engine;
        EXPECT_NEAR(e.distanceCornerHz(), c.corner, 0.05);
        EXPECT_NEAR(e.airCornerHz(), c.airHz, 0.01);
        EXPECT_NEAR(e.waveRateFactor(), c.rate, 1e-5);
        EXPECT_NEAR(e.waveLevelFactor(), c.level, 1e-4);
        EXPECT_NEAR(e.breakSlowFactor(), c.slow, 1e-6);
        EXPECT_NEAR(e.outputStage().filter[0].k, c.k, 1e-5);
        lumbra::Svf expected;
        expected.set(c.designedAt, c.k, 48000.0f);
        EXPECT_NEAR(e.outputStage().filter[0].a1, expected.a1, 1e-4);
        EXPECT_EQ(e.distanceStage().tiltOn != 0, c.distance > 0.001);
    }
    // A cutoff above 0.45 x the rate is designed there.
    Rig low(32000.0);
    low.set(ms::kParamFilterCutoff, 20000).start();
    lumbra::Svf top;
    top.set(14400.0f, lumbra::outputFilterDamping(0.1f), 32000.0f);
    EXPECT_FLOAT_EQ(low.engine->outputStage().filter[0].a1, top.a1);
}

TEST(WaveEngine, SwellWidthZeroIsMono) {
    for (double width : {0.0, 1.0}) {
        SCOPED_TRACE(width);
        Rig rig;
        // Half a second of a 2.27 s period: the first wave is still 0.21 s away.
        rig.plain().set(ms::kParamSwellWidth, width).set(ms::kParamSwellLevel, 0).start();
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        rig.render(0.5);
        ASSERT_EQ(rig.engine->activeWaveCount(), 0u);
        ASSERT_GT(rms(rig, 4800), 1e-3);
        EXPECT_EQ(rig.left == rig.right, width == 0.0);
    }
}

TEST(WaveEngine, LoudOutputStaysWithinTheClip) {
    EXPECT_NEAR(lumbra::softClip(2.0f), 0.999998f, 1e-6f);
    EXPECT_NEAR(lumbra::softClip(-2.0f), -0.999998f, 1e-6f);
    Rig rig;
    rig.plain().set(ms::kParamGain, 12).set(ms::kParamSwellLevel, 6).set(ms::kParamWavePeriod, 1000).start();
    for (int16_t k = 0; k < 8; ++k) rig.engine->noteOn(0, 0, static_cast<int16_t>(50 + k), -1, 1.0);
    rig.render(3.0);
    EXPECT_GT(peak(rig), 0.95f);
    EXPECT_LE(peak(rig), 1.0f);
}

TEST(WaveEngine, EmptyBlockChangesNothing) {
    Rig a, b;
    for (Rig* rig : {&a, &b}) {
        rig->plain().set(ms::kParamWavePeriod, 1000).start();
        rig->engine->noteOn(0, 0, 60, -1, 1.0);
        rig->render(1.0);
    }
    float l = 0.5f, r = 0.5f;
    a.engine->process(&l, &r, 0);
    EXPECT_EQ(l, 0.5f);
    a.render(1.0);
    b.render(1.0);
    EXPECT_TRUE(sameOutput(a, b));
}

TEST(WaveEngine, AllSoundOffLeavesTheRoomTailThenSilence) {
    Rig rig;
    rig.plain().set(ms::kParamSpaceAmount, 1).set(ms::kParamWavePeriod, 1000).start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.render(2.0);
    rig.engine->allSoundOff();
    EXPECT_EQ(rig.engine->activeWaveCount() + rig.engine->activeBubbleCount() + rig.engine->activeVoiceCount(), 0u);
    rig.clear();
    rig.render(0.05);
    EXPECT_GT(rms(rig), 1e-5);
    rig.clear();
    uint32_t blocks = 0;
    while (!rig.engine->isSilent() && blocks < 4000) {
        rig.renderFrames(256);
        ++blocks;
    }
    ASSERT_TRUE(rig.engine->isSilent());
    size_t last = 0;
    for (size_t i = 0; i < rig.left.size(); ++i)
        if (std::fabs(rig.left[i]) >= 1e-6f || std::fabs(rig.right[i]) >= 1e-6f) last = i;
    // The timer counts whole quiet blocks after the block of the last sample.
    const double quiet = static_cast<double>(rig.left.size() - last - 1) / 48000.0;
    EXPECT_GE(quiet, 0.25);
    EXPECT_LE(quiet, 0.25 + 2 * 256.0 / 48000.0);
}

TEST(WaveEngine, BubblesRingAtTheMinnaertFrequency) {
    struct Case {
        const char* what;
        double radius;
        int shore;
        double spread;
        double hz;  // the ring of a bubble with pitch factor 1; 0: only "at least 80 Hz"
    };
    const Case cases[] = {
        {"3.26 mm on sand", 3.26, 0, 0.0, 900.0},
        {"12 mm in a harbour", 12.0, 5, 0.0, 203.75},
        {"large, spread wide", 12.0, 5, 4.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Break bubbles (pitch 1.15 falling to 1) and foam bubbles (pitch 1 at
        // no fizz) over silent break water, with the hiss far above.
        Rig rig;
        rig.plain().silentWaves().set(ms::kParamSwellLevel, -80).set(ms::kParamBubbleRate, 300);
        rig.set(ms::kParamFoamLevel, 0).set(ms::kParamFoamBubbles, 1).set(ms::kParamFizz, 0);
        rig.set(ms::kParamFoamDelay, 1).set(ms::kParamFoamTone, 8000);
        rig.set(ms::kParamBubbleRadius, c.radius).set(ms::kParamShoreType, c.shore);
        rig.set(ms::kParamBubbleSpread, c.spread).set(ms::kParamWavePeriod, 1000).start();
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        std::vector<uint8_t> seen(ms::WaveEngine::kBubbles, 0);
        float lowest = 1e9f, highest = 0.0f;
        size_t spawned = 0;
        rig.samples(96000, [&](uint32_t) {
            for (int i = 0; i < ms::WaveEngine::kBubbles; ++i) {
                const ms::Bubble& b = rig.engine->bubbleAt(i);
                if (b.active && !seen[i]) {
                    // One sample of glide has passed since the spawn.
                    const float hz = b.increment / b.glide * 48000.0f;
                    lowest = std::min(lowest, hz);
                    highest = std::max(highest, hz);
                    ++spawned;
                    // The ring starts from zero: at most one step into its first cycle.
                    EXPECT_LE(b.phase, b.increment * 1.0001f);
                }
                seen[i] = b.active;
            }
        });
        ASSERT_GT(spawned, 50u);
        EXPECT_GE(lowest, 80.0f * 0.9999f);
        if (c.hz > 0) {
            EXPECT_NEAR(lowest, c.hz, c.hz * 1e-4);
            EXPECT_LE(highest, c.hz * 1.15 * 1.0001);
            const double found = strongestHz(rig.left, 48000, 96000, 60.0, 2000.0, 48000.0);
            EXPECT_GT(found, c.hz * 0.97);
            EXPECT_LT(found, c.hz * 1.2);  // the glide lifts a ring by up to 12 %
        }
    }
}

TEST(WaveEngine, EightWavesSixteenBubblesAndTheQuietestReplaced) {
    Rig rig;
    rig.plain().set(ms::kParamMaxWaves, 8).set(ms::kParamWavePeriod, 1000).set(ms::kParamDistance, 1);
    rig.set(ms::kParamBubbleRate, 600).set(ms::kParamFoamBubbles, 1).set(ms::kParamFoamDelay, 1);
    rig.set(ms::kParamWashDecay, 8000).set(ms::kParamFoamDecay, 12000).start();
    for (int16_t k = 0; k < 4; ++k) rig.engine->noteOn(0, 0, static_cast<int16_t>(60 + k), -1, 1.0);
    uint32_t mostBubbles = 0, replaced = 0;
    int expected = -1;  // the quietest slot while all eight were alive
    const auto quietest = [&] {
        int slot = 0;
        float low = 1e9f;
        for (int i = 0; i < 8; ++i) {
            const ms::Wave& w = rig.engine->waveAt(i);
            const float sum = w.breakLevel + w.foamBubbles.level + w.wash.level;
            if (sum < low) {
                low = sum;
                slot = i;
            }
        }
        return slot;
    };
    rig.samples(96000, [&](uint32_t) {
        const ms::WaveEngine& e = *rig.engine;
        mostBubbles = std::max(mostBubbles, liveBubbles(e));
        ASSERT_LE(e.activeWaveCount(), 8u);
        // A wave born in this sample has a break that rose by one step.
        for (int i = 0; i < 8 && expected >= 0; ++i) {
            const ms::Wave& w = e.waveAt(i);
            if (w.breakAttacking && w.breakLevel == w.breakAttackStep) {
                EXPECT_EQ(i, expected);
                ++replaced;
            }
        }
        expected = e.activeWaveCount() == 8 ? quietest() : -1;
    });
    EXPECT_EQ(mostBubbles, 16u);
    EXPECT_GT(replaced, 5u);
}

TEST(WaveEngine, ANewBreakHurriesThePendingFoam) {
    Rig rig;
    rig.plain().set(ms::kParamFoamDelay, 2500).set(ms::kParamWavePeriod, 1000).set(ms::kParamSetVariation, 0);
    rig.start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    int32_t before = 0;
    rig.samples(48000 + 16000, [&](uint32_t) {
        const ms::WaveEngine& e = *rig.engine;
        if (e.activeWaveCount() == 1) before = e.waveAt(0).hiss.countdown;
    });
    ASSERT_EQ(rig.engine->activeWaveCount(), 2u);
    EXPECT_GT(before, 20000);  // still far off when the second wave broke
    // Within 35 ms of the second spawn (a few samples of it have passed).
    EXPECT_LE(rig.engine->waveAt(0).hiss.countdown, static_cast<int32_t>(0.035 * 48000));
}

TEST(WaveEngine, LoweringMaxWavesMidSoundStillEndsInSilence) {
    Rig rig;
    rig.plain().set(ms::kParamMaxWaves, 128).set(ms::kParamWavePeriod, 1000).set(ms::kParamDistance, 1).start();
    for (int16_t k = 0; k < 4; ++k) rig.engine->noteOn(0, 0, static_cast<int16_t>(60 + k), -1, 1.0);
    rig.render(2.0);
    ASSERT_GT(rig.engine->activeWaveCount(), 16u);
    rig.set(ms::kParamMaxWaves, 8).apply();
    rig.engine->noteOff(-1, -1, -1, -1);
    // Waves retire 100 dB down, later than the tail's 60 dB.
    const double limit = 3.0 * rig.engine->tailSeconds() + 5.0;
    double t = 0.0;
    while (!rig.engine->isSilent() && t < limit) {
        rig.render(0.1, 512);
        rig.clear();
        t += 0.1;
    }
    EXPECT_TRUE(rig.engine->isSilent());
    EXPECT_EQ(rig.engine->activeWaveCount(), 0u);
}

TEST(WaveEngine, SwellRateFollowsAHeldNote) {
    Rig rig;
    rig.plain().set(ms::kParamSwellRate, 6).start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.render(0.1);
    EXPECT_FLOAT_EQ(rig.engine->voiceAt(0).swellIncrement, 6.0f / 60.0f / 48000.0f);
    const float phase = rig.engine->voiceAt(0).swellPhase;
    rig.set(ms::kParamSwellRate, 24).apply();
    rig.renderFrames(1000);
    EXPECT_FLOAT_EQ(rig.engine->voiceAt(0).swellIncrement, 24.0f / 60.0f / 48000.0f);
    EXPECT_NEAR(rig.engine->voiceAt(0).swellPhase, phase + 1000 * 24.0 / 60.0 / 48000.0, 1e-4);
}

TEST(WaveEngine, SeedRules) {
    const auto play = [](Rig& rig, uint32_t frames) {
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        rig.renderFrames(frames);
    };
    // Whole blocks only: the break bands are redesigned on the block's grid.
    constexpr uint32_t kSecond = 61440;
    Rig first;
    first.plain().set(ms::kParamSeed, 5).set(ms::kParamWavePeriod, 1000).start();
    play(first, 2 * kSecond);

    // reset restores the sequence.
    Rig again;
    again.plain().set(ms::kParamSeed, 5).set(ms::kParamWavePeriod, 1000).start();
    play(again, kSecond / 2);
    again.engine->reset();
    again.clear();
    play(again, 2 * kSecond);
    EXPECT_TRUE(sameOutput(first, again));

    // The same seed twice reseeds once; after prepare it reseeds again.
    Rig twice;
    twice.plain().set(ms::kParamSeed, 5).set(ms::kParamWavePeriod, 1000).start();
    twice.engine->noteOn(0, 0, 60, -1, 1.0);
    twice.renderFrames(kSecond);
    twice.apply();
    twice.renderFrames(kSecond);
    EXPECT_TRUE(sameOutput(first, twice));
    twice.engine->prepare(48000.0, 512);
    twice.apply();
    twice.clear();
    play(twice, 2 * kSecond);
    EXPECT_TRUE(sameOutput(first, twice));
}

TEST(WaveEngine, ProcessNeverAllocates) {
    Rig rig;
    rig.set(ms::kParamSpaceAmount, 0.5).set(ms::kParamFilterType, 1).set(ms::kParamWavePeriod, 1000).start();
    for (int16_t k = 0; k < 16; ++k) rig.engine->noteOn(0, 0, static_cast<int16_t>(48 + k), -1, 1.0);
    lumbra::test::expectHeldRunRealTime(*rig.engine, rig.record());
}

TEST(WaveEngine, EveryBuiltinBreaks) {
    const double seconds = lumbra::test::kSanitized ? 4.0 : 20.0;
    for (const lumbra::BuiltinPreset& preset : ms::kBuiltinPresets) {
        SCOPED_TRACE(preset.stem);
        lumbra::PresetData data;
        std::string error;
        ASSERT_TRUE(ms::parsePreset(preset.text, std::strlen(preset.text), data, error)) << error;
        Rig rig;
        lumbra::test::presetReals(ms::kParams, ms::kParamCount, data, rig.real);
        rig.set(ms::kParamSeed, 11).start();
        rig.engine->noteOn(0, 0, 60, -1, 0.8);
        rig.render(seconds);
        EXPECT_TRUE(allFinite(rig));
        EXPECT_LE(peak(rig), 1.0f);
        EXPECT_GT(rms(rig, static_cast<size_t>(rig.sampleRate)), 1e-3);
    }
}

TEST(WaveEngine, WavesSideBySideMatchOneAfterAnother) {
    // Four and eight lanes against one wave at a time: the samples, the pool
    // counts and every live wave's and bubble's state left behind.
    struct Case {
        const char* name;
        double rate;
        int maxWaves;
        double seconds;  // per block size
        std::vector<uint32_t> blocks;
        uint32_t live;  // one by one, more live waves, and bubbles, at the end than this
    };
    const Case cases[] = {
        // Odd block sizes, so groups change and blocks end off the redesign grid.
        {"48 kHz, odd blocks", 48000.0, 512, 0.5, {256, 77, 1, 512}, 20},
        // Blocks longer than a lane part render in parts, the bubbles held
        // to the stretch's end; a small pool drops bubble requests and reuses
        // wave slots.
        {"96 kHz, long blocks, small pool", 96000.0, 8, 0.25, {4096, 333, 2049}, 6},
        // Stretches that ask for more bubbles than the held list keeps, into
        // a pool that fills within them.
        {"48 kHz, very long blocks, whole pool", 48000.0, 512, 0.75, {24000, 4096}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lumbra::test::expectLaneFormsMatch([&](lumbra::LaneForm form) {
            auto rig = std::make_unique<Rig>(c.rate);
            rig->set(ms::kParamDistance, 1).set(ms::kParamWavePeriod, 1000).set(ms::kParamSetVariation, 1);
            rig->set(ms::kParamBubbleRate, 600).set(ms::kParamFoamBubbles, 1).set(ms::kParamFoamDelay, 20);
            rig->set(ms::kParamBreakBody, 1).set(ms::kParamSeed, 9).set(ms::kParamAttack, 1);
            rig->set(ms::kParamMaxWaves, c.maxWaves).start();
            rig->engine->laneForm = form;
            for (int16_t k = 0; k < 6; ++k) rig->engine->noteOn(0, 0, static_cast<int16_t>(60 + k), -1, 0.9);
            for (uint32_t block : c.blocks) rig->renderFrames(static_cast<uint32_t>(c.rate * c.seconds), block);
            const ms::WaveEngine& e = *rig->engine;
            if (form == lumbra::LaneForm::OneByOne) {
                EXPECT_GT(e.activeWaveCount(), c.live);
                EXPECT_GT(e.activeBubbleCount(), c.live);
            }
            lumbra::test::LaneResult result;
            result.add(rig->left).add(rig->right).add(e.activeWaveCount()).add(e.activeBubbleCount());
            for (int i = 0; i < ms::WaveEngine::kWaves; ++i) {
                const ms::Wave& w = e.waveAt(i);
                if (!w.active) continue;
                result.add(static_cast<uint32_t>(i)).add(w.noise).add(static_cast<uint32_t>(w.redesignIn));
                result.add({w.breakLevel, w.crest, w.glide, w.tilt.state, w.breakBand.ic1, w.breakBand.a1,
                            w.washBand.ic2, w.modes[2].ic1, w.rumble.state, w.foamHigh[0].state, w.foamLow[1].state,
                            w.hiss.level, w.foamBubbles.level, w.wash.level, w.grain, w.sandState,
                            w.breakBubbleAccumulator, w.foamBubbleAccumulator, w.breakBubblePitch});
            }
            for (int i = 0; i < ms::WaveEngine::kBubbles; ++i) {
                const ms::Bubble& b = e.bubbleAt(i);
                if (!b.active) continue;
                result.add(static_cast<uint32_t>(i)).add(b.noise).add(b.start);
                result.add({b.phase, b.increment, b.amp, b.click, b.noiseBand.ic1, b.noiseBand.ic2});
            }
            return result;
        });
    }
}

TEST(WaveEngine, ADroppedBubbleDrawsNothing) {
    // Long-ringing bubbles fill the 16 slots of max_waves 8 within the first
    // wave; from then on every request is dropped. At two bubble rates the
    // dropped requests differ in number, yet the second wave draws the same
    // numbers: the drops took none.
    uint32_t seeds[2] = {0, 0};
    float sizes[2] = {0, 0};
    const double rates[2] = {600, 150};
    for (int r = 0; r < 2; ++r) {
        Rig rig;
        rig.plain().set(ms::kParamMaxWaves, 8).set(ms::kParamWavePeriod, 1000).set(ms::kParamSetVariation, 0);
        rig.set(ms::kParamBubbleRadius, 12).set(ms::kParamShoreType, 5).set(ms::kParamBubbleSpread, 0);
        rig.set(ms::kParamBubbleDamping, 0.25).set(ms::kParamFoamBubbles, 1).set(ms::kParamFoamDelay, 1);
        rig.set(ms::kParamBubbleRate, rates[r]).start();
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        bool second = false;
        rig.samples(48000 + 16000, [&](uint32_t) {
            if (second || rig.engine->activeWaveCount() < 2) return;
            second = true;
            EXPECT_EQ(rig.engine->activeBubbleCount(), 16u);
            seeds[r] = rig.engine->waveAt(1).noise;
            sizes[r] = rig.engine->waveAt(1).amp;
        });
        ASSERT_TRUE(second);
    }
    EXPECT_EQ(sizes[0], sizes[1]);
    EXPECT_NE(sizes[0], 0.0f);
    // The noise state has run one sample since its seed in both.
    EXPECT_EQ(seeds[0], seeds[1]);
}
