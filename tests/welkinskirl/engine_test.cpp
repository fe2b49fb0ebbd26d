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
#include "welkinskirl/engine_params.h"
#include "welkinskirl/instrument.h"
#include "welkinskirl/presets.h"
#include "welkinskirl/wind_engine.h"

namespace wk = welkinskirl;
using lumbra::test::allFinite;
using lumbra::test::peak;
using lumbra::test::rms;
using lumbra::test::sameOutput;

namespace {

constexpr double kPi = 3.14159265358979;

// A wind engine at the defaults, or a steady one: no turbulence, squalls or
// gust depth, so every local speed is exactly the mean.
struct Rig : lumbra::test::EngineRig<wk::WindEngine, wk::EngineParams, wk::kParamCount> {
    enum Kind { Defaults, Steady };
    explicit Rig(Kind kind = Defaults, double sr = 48000.0) : EngineRig(wk::kParams, wk::engineParams, sr) {
        if (kind == Steady) {
            set(wk::kParamTurbulence, 0).set(wk::kParamSquall, 0).set(wk::kParamGustDepth, 0);
            set(wk::kParamAttack, 1).set(wk::kParamSpaceAmount, 0).set(wk::kParamDistance, 0);
        }
    }
};

// |H(f)| of a response by direct summation.
double magnitudeAt(const std::vector<float>& x, double hz, double sr) {
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double w = 2.0 * kPi * hz * static_cast<double>(i) / sr;
        re += x[i] * std::cos(w);
        im -= x[i] * std::sin(w);
    }
    return std::sqrt(re * re + im * im);
}

// Plays `seconds` in 64-sample blocks, calling `each` after every block.
template <class Each>
void renderControlBlocks(Rig& rig, double seconds, Each each) {
    float l[64], r[64];
    const uint32_t blocks = static_cast<uint32_t>(seconds * rig.sampleRate / 64.0);
    for (uint32_t b = 0; b < blocks; ++b) {
        rig.engine->process(l, r, 64);
        each(b);
    }
}

}  // namespace

TEST(WindEngine, UnpreparedEngineAnswersQuietly) {
    wk::WindEngine engine;
    EXPECT_EQ(engine.activeGustCount(), 0u);
    lumbra::test::expectUnpreparedQuiet(engine, wk::defaultEngineParams());
    EXPECT_EQ(engine.activeGustCount(), 0u);
}

TEST(WindEngine, SeventeenthNoteStealsTheQuietestVoice) {
    struct Case {
        const char* what;
        double gapSeconds;  // rendered between the first sixteen notes
        int16_t stolenKey;
    };
    const Case cases[] = {
        {"equal levels take slot 0", 0.0, 40},
        {"the latest, quietest note goes", 0.02, 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.start();
        for (int16_t k = 40; k < 56; ++k) {
            rig.engine->noteOn(0, 0, k, -1, 1.0);
            if (c.gapSeconds > 0 && k < 55) rig.render(c.gapSeconds);
        }
        EXPECT_EQ(rig.engine->activeVoiceCount(), 16u);
        rig.engine->noteOn(0, 0, 90, -1, 1.0);
        EXPECT_EQ(rig.engine->activeVoiceCount(), 16u);
        rig.engine->choke(0, 0, c.stolenKey, -1);  // taken over: nothing to choke
        EXPECT_EQ(rig.engine->activeVoiceCount(), 16u);
        rig.engine->choke(0, 0, 90, -1);
        EXPECT_EQ(rig.engine->activeVoiceCount(), 15u);
    }
}

TEST(WindEngine, NoteOffAndChokeMatchIdsOrIdentityWithWildcards) {
    lumbra::test::expectNoteMatching([] {
        auto rig = std::make_unique<Rig>();
        rig->set(wk::kParamRelease, 5).start();
        return rig;
    });

    // A note-off after a choke of the same note finds nothing.
    Rig rig;
    rig.start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.engine->noteOn(0, 0, 61, -1, 1.0);
    rig.render(0.05);
    rig.engine->choke(0, 0, 60, -1);
    rig.engine->noteOff(0, 0, 60, -1);
    EXPECT_EQ(rig.engine->activeVoiceCount(), 1u);
    EXPECT_EQ(rig.engine->voiceAt(0).env.stage, lumbra::Adsr::Idle);
    EXPECT_EQ(rig.engine->voiceAt(1).env.stage, lumbra::Adsr::Attack);
}

TEST(WindEngine, SeedRules) {
    auto play = [](int seed, int between) {
        // between: 0 nothing, 1 the same seed set again, 2 a trip through 0
        auto rig = std::make_unique<Rig>();
        rig->set(wk::kParamGustRate, 30).set(wk::kParamSeed, seed).start();
        rig->engine->noteOn(0, 0, 60, -1, 0.8);
        rig->render(0.5);
        if (between == 1) rig->apply();
        if (between == 2) {
            rig->set(wk::kParamSeed, 0).apply();
            rig->set(wk::kParamSeed, seed).apply();
        }
        rig->render(1.0);
        return rig;
    };
    auto a = play(5, 0);
    auto b = play(5, 0);
    EXPECT_TRUE(sameOutput(*a, *b));
    EXPECT_FALSE(sameOutput(*play(0, 0), *play(0, 0)));  // clock-seeded engines differ
    EXPECT_TRUE(sameOutput(*a, *play(5, 1)));             // the same seed again does not restart
    EXPECT_FALSE(sameOutput(*a, *play(5, 2)));            // a changed seed does

    // reset with a seed restarts the sequence every time.
    Rig rig;
    rig.set(wk::kParamSeed, 9).start();
    std::vector<float> first;
    for (int round = 0; round < 3; ++round) {
        rig.engine->reset();
        rig.clear();
        rig.engine->noteOn(0, 0, 60, -1, 0.8);
        rig.render(0.3);
        if (round == 0) first = rig.left;
        else EXPECT_EQ(rig.left, first) << round;
    }
}

TEST(WindEngine, NoteAfterAMidNoteResetRisesFromZero) {
    // With a fixed seed, a reset engine must play a new note exactly as a
    // freshly prepared one: the old envelope level must not carry over.
    Rig fresh, reused;
    fresh.set(wk::kParamSeed, 3).set(wk::kParamAttack, 50).start();
    reused.set(wk::kParamSeed, 3).set(wk::kParamAttack, 50).start();
    reused.engine->noteOn(0, 0, 60, -1, 1.0);
    reused.render(1.0);
    reused.engine->reset();
    EXPECT_EQ(reused.engine->voiceAt(0).env.level, 0.0f);
    reused.clear();
    fresh.engine->noteOn(0, 0, 60, -1, 1.0);
    reused.engine->noteOn(0, 0, 60, -1, 1.0);
    fresh.render(0.5);
    reused.render(0.5);
    EXPECT_TRUE(sameOutput(fresh, reused));
}

TEST(WindEngine, SilenceIgnoresGustsAndTailFollowsTheParameters) {
    Rig rig;
    rig.set(wk::kParamGustRate, 60).set(wk::kParamGustLength, 30000).set(wk::kParamRelease, 50).start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.render(3.0);
    EXPECT_FALSE(rig.engine->isSilent());
    rig.engine->noteOff(0, 0, 60, -1);
    rig.render(4.0);
    EXPECT_EQ(rig.engine->activeVoiceCount(), 0u);
    EXPECT_EQ(rig.engine->activeLeafCount(), 0u);
    EXPECT_GT(rig.engine->activeGustCount(), 0u);  // frozen in the pool, and silent
    EXPECT_TRUE(rig.engine->isSilent());
    // A block of no frames changes nothing.
    float l[1], r[1];
    rig.engine->process(l, r, 0);
    EXPECT_TRUE(rig.engine->isSilent());

    // Defaults: 4 s release, 4 s gusts, 18 ms leaves, and the room's tail.
    Rig defaults;
    defaults.start();
    const float rt60 = defaults.engine->outputChain().room.rt60;
    EXPECT_GT(rt60, 0.08f);
    EXPECT_NEAR(defaults.engine->tailSeconds(), 3.9999f + 4.0011f + 0.018f + 0.3f + rt60, 2e-3f);
    Rig dry;
    dry.set(wk::kParamSpaceAmount, 0.001).start();
    EXPECT_NEAR(dry.engine->tailSeconds(), 3.9999f + 4.0011f + 0.018f + 0.05f, 2e-3f);
}

TEST(WindEngine, OutputFilterDampingAndTheClipper) {
    struct Case {
        float reso, k;
    };
    const Case cases[] = {{0.0f, 1.901f}, {1.0f, 0.119f}, {0.5f, 1.01f}, {1.04f, 0.0596f}, {-0.1f, 2.0f}};
    for (const Case& c : cases) EXPECT_NEAR(lumbra::outputFilterDamping(c.reso), c.k, 1e-5f) << c.reso;

    Rig rig;
    rig.set(wk::kParamFilterReso, 1).start();
    EXPECT_NEAR(rig.engine->outputChain().output.filter[0].k, 0.119f, 1e-5f);

    EXPECT_EQ(lumbra::softClip(0.8f), 0.8f);
    EXPECT_NEAR(lumbra::softClip(2.0f), 0.9999f, 1e-4f);
    Rig loud;
    loud.set(wk::kParamGain, 12).set(wk::kParamFlowLevel, 6).set(wk::kParamBuffet, 6).set(wk::kParamAttack, 1).start();
    for (int16_t k = 50; k < 58; ++k) loud.engine->noteOn(0, 0, k, -1, 1.0);
    loud.render(1.0);
    EXPECT_LE(peak(loud), 1.0f);
    EXPECT_GT(peak(loud), 0.9f);
}

TEST(WindEngine, DistanceCornerFromTheImpulseResponse) {
    // The impulse response of the output chain, dry, with or without the blend
    // into the far lowpass; divided by the response at distance 0 it leaves
    // the distance stages alone.
    auto response = [](float distance, float air, bool blend) {
        wk::EngineParams p = wk::defaultEngineParams();
        p.distance = distance;
        p.air = air;
        p.roomFilter.space_amount = 0.0f;
        p.roomFilter.highpass = 10.0f;
        auto chain = std::make_unique<wk::OutputChain>();
        chain->prepare(48000.0f);
        chain->update(p, 48000.0f);
        if (!blend) chain->distance.tiltOn = 0;
        std::vector<float> l(1 << 15, 0.0f), r(1 << 15, 0.0f);
        l[0] = r[0] = 0.5f;
        chain->process(l.data(), r.data(), static_cast<uint32_t>(l.size()));
        return l;
    };
    const std::vector<float> open = response(0.0f, 0.5f, false);
    auto relativeDb = [&](const std::vector<float>& x, double hz) {
        return 20.0 * std::log10(magnitudeAt(x, hz, 48000.0) / magnitudeAt(open, hz, 48000.0));
    };
    struct Case {
        float distance, air, cornerHz;
    };
    // Two one-poles in cascade are 6 dB down at their common corner.
    const Case cases[] = {{1.0f, 0.0f, 259.3f},
                          {1.0f, 1.0f, 20000.0f * std::pow(0.04f, 0.65f)},
                          {0.5f, 0.5f, 20000.0f * std::pow(0.04f, 0.5f)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "distance " << c.distance << " air " << c.air);
        const std::vector<float> x = response(c.distance, c.air, false);
        EXPECT_NEAR(relativeDb(x, c.cornerHz / 20.0), 0.0, 0.1);
        EXPECT_NEAR(relativeDb(x, c.cornerHz), -6.0, 0.5);
    }
    // With the blend, distance 1 passes everything through the 4 kHz far
    // lowpass as well: at 8 kHz another 7 dB or so are gone.
    const std::vector<float> unblended = response(1.0f, 1.0f, false);
    const std::vector<float> blended = response(1.0f, 1.0f, true);
    EXPECT_NEAR(relativeDb(blended, 8000.0) - relativeDb(unblended, 8000.0), -7.0, 1.0);
}

TEST(WindEngine, LocalSpeedIsTheMeanWithoutTurbulenceSquallOrGusts) {
    Rig rig(Rig::Steady);
    rig.set(wk::kParamGustRate, 60).start();
    rig.engine->noteOn(0, 0, 60, -1, 0.5);  // velocity 0.5: speed factor 1
    const float U = rig.record().wind_speed;
    uint32_t blocks = 0;
    renderControlBlocks(rig, 3.0, [&](uint32_t) {
        const wk::Voice& v = rig.engine->voiceAt(0);
        EXPECT_EQ(v.speedLeft, U);
        EXPECT_EQ(v.speedRight, U);
        ++blocks;
    });
    EXPECT_GT(blocks, 2000u);
    EXPECT_GT(rig.engine->eventCounter, 0u);  // gusts came, with no depth
}

TEST(WindEngine, GustPoolLimitAndSteal) {
    // Long gusts, one a second: four slots fill, and later gusts take the
    // weakest of them. A fixed seed, so every run checks the same gusts (on a
    // clock seed the steal check failed about once in a hundred runs).
    Rig rig;
    rig.set(wk::kParamMaxGusts, 4).set(wk::kParamGustRate, 60).set(wk::kParamGustLength, 30000);
    rig.set(wk::kParamSeed, 7).start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    uint32_t most = 0;
    renderControlBlocks(rig, 12.0, [&](uint32_t) {
        most = std::max(most, rig.engine->activeGustCount());
        for (int i = 4; i < wk::WindEngine::kGusts; ++i) ASSERT_FALSE(rig.engine->gustAt(i).active) << i;
    });
    EXPECT_EQ(most, 4u);
    EXPECT_GE(rig.engine->eventCounter, 6u);

    // With the pool full, a new gust (rise 0, at the end of the update) takes
    // the slot that was weakest after this update's advance.
    wk::Gust before[4];
    for (int i = 0; i < 4; ++i) before[i] = rig.engine->gustAt(i);
    uint32_t steals = 0;
    uint32_t counter = rig.engine->eventCounter;
    renderControlBlocks(rig, 20.0, [&](uint32_t) {
        if (rig.engine->eventCounter != counter) {
            ASSERT_EQ(rig.engine->eventCounter, counter + 1);
            int taken = -1;
            for (int i = 0; i < 4; ++i)
                if (rig.engine->gustAt(i).rising && rig.engine->gustAt(i).rise == 0.0f) taken = i;
            ASSERT_GE(taken, 0);
            // The old gust's strength after one more advance.
            wk::Gust old = before[taken];
            if (old.rising) {
                old.rise = std::min(1.0f, old.rise + old.riseStep);
                old.envelope = 0.5f - 0.5f * static_cast<float>(std::sin(2.0 * kPi * (old.rise * 0.5 + 0.25)));
            } else {
                old.envelope *= old.fallFactor;
            }
            for (int i = 0; i < 4; ++i) {
                const wk::Gust& g = rig.engine->gustAt(i);
                if (i == taken) continue;
                EXPECT_LE(old.envelope * old.amplitude, g.envelope * g.amplitude * 1.0001f + 1e-6f);
            }
            ++steals;
        }
        counter = rig.engine->eventCounter;
        for (int i = 0; i < 4; ++i) before[i] = rig.engine->gustAt(i);
    });
    EXPECT_GE(steals, 5u);
}

TEST(WindEngine, FirstGustAtTheSlowestRate) {
    // At 0.2 a minute the mean interval is 300 s and the first gust comes at
    // (0.05 + 0.4 squall phase) of it: 15 s to 127.5 s, the phase being
    // ((7 voice + key) & 15) / 16 of the first voice.
    struct Case {
        int16_t key;
        double seconds;
    };
    const Case cases[] = {{0, 15.0}, {60, 105.0}, {15, 127.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Rig rig(Rig::Steady, 4000.0);
        rig.set(wk::kParamGustRate, 0.2).set(wk::kParamHowlAmount, 0).set(wk::kParamRustleAmount, 0).start();
        rig.engine->noteOn(0, 0, c.key, -1, 1.0);
        double first = -1.0;
        renderControlBlocks(rig, 130.0, [&](uint32_t b) {
            if (first < 0 && rig.engine->eventCounter > 0) first = (b + 1) * 64.0 / rig.sampleRate;
        });
        EXPECT_NEAR(first, c.seconds, 64.0 / rig.sampleRate + 1e-9);
    }
}

TEST(WindEngine, HowlPeaksAtTheStrouhalFrequency) {
    // A 2.5 mm twig in an 8 m/s wind sheds at 0.2 U / d = 640 Hz.
    Rig rig(Rig::Steady);
    rig.set(wk::kParamFlowLevel, -60).set(wk::kParamBuffet, -80).set(wk::kParamRustleAmount, 0);
    rig.set(wk::kParamObstacle, 3).set(wk::kParamHowlSize, 2.5).set(wk::kParamHowlSpread, 0);
    rig.set(wk::kParamHowlVoices, 1).set(wk::kParamWarble, 0).set(wk::kParamHowlReso, 1).set(wk::kParamHowlAmount, 1);
    rig.set(wk::kParamHighpass, 20).start();
    EXPECT_NEAR(rig.record().wind_speed, 8.0f, 0.01f);
    rig.engine->noteOn(0, 0, 60, -1, 0.5);
    rig.render(3.0);
    const std::vector<float> tail(rig.left.end() - 48000, rig.left.end());
    double best = 0.0, bestHz = 0.0;
    for (double hz = 400.0; hz <= 900.0; hz += 2.0) {
        const double m = magnitudeAt(tail, hz, rig.sampleRate);
        if (m > best) {
            best = m;
            bestHz = hz;
        }
    }
    EXPECT_NEAR(bestHz, 640.0, 0.03 * 640.0);
    EXPECT_GT(rms(rig, rig.left.size() - 48000), 1e-3);
}

TEST(WindEngine, FlowFollowsTheSpeedLaw) {
    // While gusts swing the local speed, the flow gain follows the cube of
    // the speed ratio at speed law 1 (+18 dB per doubling) and the buffet its
    // square (+12 dB); at speed law 0 neither moves.
    for (float law : {1.0f, 0.0f}) {
        SCOPED_TRACE(law);
        Rig rig(Rig::Steady);
        rig.set(wk::kParamSeed, 7).set(wk::kParamGustDepth, 1).set(wk::kParamGustRate, 30);
        rig.set(wk::kParamGustLength, 2000).set(wk::kParamSpeedLaw, law).set(wk::kParamFlowLevel, -12).set(wk::kParamBuffet, -12).start();
        rig.engine->noteOn(0, 0, 60, -1, 0.5);
        const wk::EngineParams p = rig.record();
        double widest = 1.0;
        renderControlBlocks(rig, 8.0, [&](uint32_t b) {
            if (b < 10) return;  // after the 1 ms attack
            const wk::Voice& v = rig.engine->voiceAt(0);
            const double ratio = v.speedLeft / p.wind_speed;
            widest = std::max(widest, ratio);
            const double flowDb = 20.0 * std::log10(v.flowGain[0] / p.flow_level);
            const double buffetDb = 20.0 * std::log10(v.buffetGain[0] / p.buffet);
            const double ratioDb = 20.0 * std::log10(ratio);
            ASSERT_NEAR(flowDb, 3.0 * law * ratioDb, 0.05);
            ASSERT_NEAR(buffetDb, 2.0 * law * ratioDb, 0.05);
        });
        EXPECT_GT(widest, 1.5);
    }
}

TEST(WindEngine, LeavesArriveAtTheirRate) {
    // A steady wind well above the onset gives the full leaf rate: density x
    // the foliage's factor x the level, after the attack.
    struct Case {
        int foliage;
        double density, perSecond;
    };
    const Case cases[] = {{1, 25.0, 25.0}, {1, 80.0, 80.0}, {3, 40.0, 120.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "foliage " << c.foliage << " density " << c.density);
        Rig rig(Rig::Steady);
        rig.set(wk::kParamFoliage, c.foliage).set(wk::kParamRustleDensity, c.density).set(wk::kParamMaxGusts, 256);
        rig.start();
        rig.engine->noteOn(0, 0, 60, -1, 0.5);
        rig.render(0.5);
        const uint32_t before = rig.engine->leafCounter;
        rig.render(20.0, 512);
        const double rate = (rig.engine->leafCounter - before) / 20.0;
        EXPECT_NEAR(rate, c.perSecond, 0.2 * c.perSecond);
    }

    // No foliage, or no rustle, releases no leaves.
    for (uint32_t id : {wk::kParamFoliage, wk::kParamRustleAmount}) {
        Rig rig(Rig::Steady);
        rig.set(id, 0).start();
        rig.engine->noteOn(0, 0, 60, -1, 0.5);
        rig.render(2.0);
        EXPECT_EQ(rig.engine->leafCounter, 0u) << wk::kParams[id].key;
    }
}

TEST(WindEngine, GustsAboveALoweredPoolStillRunOut) {
    // Many long gusts, then the pool lowered to 2: the gusts left in higher
    // slots keep falling and retire, so the gust count shown drops to at most
    // the new pool; new gusts go only into the first two slots.
    Rig rig;
    rig.set(wk::kParamSeed, 7).set(wk::kParamMaxGusts, 256).set(wk::kParamGustRate, 60);
    rig.set(wk::kParamGustLength, 8000).start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.render(12.0);
    ASSERT_GT(rig.engine->activeGustCount(), 4u);
    int slot = wk::WindEngine::kGusts - 1;
    while (slot >= 2 && !rig.engine->gustAt(slot).active) --slot;
    ASSERT_GE(slot, 2);
    const wk::Gust high = rig.engine->gustAt(slot);
    rig.set(wk::kParamMaxGusts, 2).apply();
    rig.render(0.2);
    const wk::Gust later = rig.engine->gustAt(slot);
    EXPECT_TRUE(high.envelope != later.envelope || high.rise != later.rise || !later.active);
    rig.render(25.0);
    EXPECT_LE(rig.engine->activeGustCount(), 2u);
    for (int i = 2; i < wk::WindEngine::kGusts; ++i) EXPECT_FALSE(rig.engine->gustAt(i).active) << i;
}

TEST(WindEngine, WithoutClipsTriggerVentChangesNothing) {
    // The core alone carries no vent clips: the same seed renders the same
    // samples to the bit whether or not vents are asked for.
    std::vector<float> out[2];
    for (int run = 0; run < 2; ++run) {
        Rig rig;
        rig.set(wk::kParamSeed, 7).start();
        EXPECT_FALSE(rig.engine->ventsEnabled());
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        std::vector<float> l(256), r(256);
        for (int block = 0; block < 100; ++block) {
            if (run == 1 && block % 5 == 0) rig.engine->triggerVent();
            rig.engine->process(l.data(), r.data(), 256);
            out[run].insert(out[run].end(), l.begin(), l.end());
            out[run].insert(out[run].end(), r.begin(), r.end());
        }
        EXPECT_EQ(rig.engine->activeVentCount(), 0u);
    }
    EXPECT_TRUE(out[0] == out[1]);
}

TEST(WindEngine, LoweringMaxGustsMidSoundStillEndsInSilence) {
    Rig rig(Rig::Steady);
    rig.set(wk::kParamFoliage, 3).set(wk::kParamRustleDensity, 800).set(wk::kParamRustleDecay, 400);
    rig.set(wk::kParamMaxGusts, 256).set(wk::kParamRelease, 20).start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.render(1.0);
    ASSERT_GT(rig.engine->activeLeafCount(), 100u);
    rig.set(wk::kParamMaxGusts, 4).apply();  // 24 leaf slots in use from now on
    rig.engine->noteOff(0, 0, 60, -1);
    rig.render(5.0);
    EXPECT_EQ(rig.engine->activeVoiceCount(), 0u);
    EXPECT_EQ(rig.engine->activeLeafCount(), 0u);
    EXPECT_TRUE(rig.engine->isSilent());
}

TEST(WindEngine, ProcessNeverAllocates) {
    Rig rig;
    rig.set(wk::kParamMaxGusts, 256).set(wk::kParamGustRate, 60).start();
    lumbra::test::expectChurnRealTime(*rig.engine, 40, [&](int block) {
        if (block % 70 == 0) {
            rig.set(wk::kParamFoliage, block % 8).set(wk::kParamObstacle, block % 9).set(wk::kParamSeed, block % 3);
            rig.set(wk::kParamSpaceSize, 0.001 * block).apply();
        }
    });
}

TEST(WindEngine, EveryBuiltinRendersCleanly) {
    const double seconds = lumbra::test::kSanitized ? 2.0 : 10.0;
    for (const lumbra::BuiltinPreset& preset : wk::kBuiltinPresets) {
        SCOPED_TRACE(preset.stem);
        lumbra::PresetData data;
        std::string error;
        ASSERT_TRUE(wk::parsePreset(preset.text, std::strlen(preset.text), data, error)) << error;
        Rig rig;
        lumbra::test::presetReals(wk::kParams, wk::kParamCount, data, rig.real);
        rig.start();
        rig.engine->noteOn(0, 0, 60, -1, 0.8);
        rig.render(seconds, 512);
        EXPECT_TRUE(allFinite(rig));
        EXPECT_LE(peak(rig), 1.0f);
        EXPECT_GT(rms(rig), 1e-3);  // above -60 dBFS
    }
}

TEST(WindEngine, GustShapeSplitsRiseAndFall) {
    // The rise takes t of a gust and the fall (60 dB down) the rest:
    // t = 0.5 at shape 0.5, 0.05 at shape 1 and 0.95 at shape 0.
    struct Case {
        double shape;
        float riseShare;
    };
    const Case cases[] = {{0.5, 0.5f}, {1.0, 0.05f}, {0.0, 0.95f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        Rig rig(Rig::Steady);
        rig.set(wk::kParamGustShape, c.shape).set(wk::kParamGustRate, 60).set(wk::kParamGustDepth, 0.5).start();
        rig.engine->noteOn(0, 0, 60, -1, 0.5);
        renderControlBlocks(rig, 3.0, [](uint32_t) {});
        ASSERT_GT(rig.engine->eventCounter, 0u);
        const wk::Gust& g = rig.engine->gustAt(0);
        const float rc = 48000.0f / 64.0f;
        const float riseSeconds = 1.0f / (g.riseStep * rc);
        const float fallSeconds = -6.9077554f / (rc * std::log(g.fallFactor));
        EXPECT_NEAR(riseSeconds / (riseSeconds + fallSeconds), c.riseShare, 1e-3f);
        // The gust length is 0.55..1.45 of the set 4 s.
        EXPECT_GT(riseSeconds + fallSeconds, 0.55f * 4.0f - 0.01f);
        EXPECT_LT(riseSeconds + fallSeconds, 1.45f * 4.0f + 0.01f);
    }
}

TEST(WindEngine, TiltStagesAndHowlLevelSplit) {
    // Flow tilt: whole stages at the corner, one fractional stage up to five
    // octaves above it, the rest at 0.45 of the sample rate.
    struct Case {
        double tilt;
        float cutoff[4];  // in units of the corner, 0 for the top
    };
    const float corner = 500.0f;
    const Case cases[] = {{0, {32.0f, 0, 0, 0}}, {-24, {1, 1, 1, 1}}, {-9, {1, 5.656854f, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tilt);
        Rig rig(Rig::Steady);
        rig.set(wk::kParamFlowTilt, c.tilt).set(wk::kParamFlowTone, corner).start();
        rig.engine->noteOn(0, 0, 60, -1, 0.5);
        rig.renderFrames(64);
        const wk::Voice& v = rig.engine->voiceAt(0);
        for (int j = 0; j < 4; ++j) {
            const float hz = c.cutoff[j] > 0 ? c.cutoff[j] * corner : 0.45f * 48000.0f;
            EXPECT_FLOAT_EQ(v.flow[0][j].coef, lumbra::onePoleCoef(hz, 48000.0f)) << j;
            EXPECT_EQ(v.flow[1][j].coef, v.flow[0][j].coef);
        }
    }

    // The howl level is shared out as 1 / sqrt(count) per resonator.
    double single = 0.0;
    for (int count : {1, 12}) {
        Rig rig(Rig::Steady);
        rig.set(wk::kParamHowlVoices, count).set(wk::kParamHowlAmount, 1).start();
        rig.engine->noteOn(0, 0, 60, -1, 0.5);
        rig.render(3.0);
        const wk::Voice& v = rig.engine->voiceAt(0);
        if (count == 1) {
            single = v.howl[0].amplitude;
            EXPECT_GT(single, 0.5);
            EXPECT_EQ(v.howl[1].amplitude, 0.0f);
        } else {
            for (int i = 0; i < 12; ++i) EXPECT_NEAR(v.howl[i].amplitude, single / std::sqrt(12.0), 1e-4) << i;
        }
    }
}

TEST(WindEngine, OutputChainLimitsAndTheRoomSwitch) {
    auto impulse = [](const wk::EngineParams& p) {
        auto chain = std::make_unique<wk::OutputChain>();
        chain->prepare(48000.0f);
        chain->update(p, 48000.0f);
        std::vector<float> l(4096, 0.0f), r(4096, 0.0f);
        l[0] = r[0] = 0.5f;
        chain->process(l.data(), r.data(), 4096);
        return l;
    };
    wk::EngineParams p = wk::defaultEngineParams();
    // The highpass is held to 10..4000 Hz.
    p.roomFilter.highpass = 5.0f;
    const std::vector<float> below = impulse(p);
    p.roomFilter.highpass = 10.0f;
    EXPECT_EQ(below, impulse(p));
    p.roomFilter.highpass = 9000.0f;
    const std::vector<float> above = impulse(p);
    p.roomFilter.highpass = 4000.0f;
    EXPECT_EQ(above, impulse(p));
    // At 0.001 or less the room is not run: the chain is the dry one.
    p.roomFilter.space_amount = 0.001f;
    const std::vector<float> off = impulse(p);
    p.roomFilter.space_amount = 0.0f;
    EXPECT_EQ(off, impulse(p));
    p.roomFilter.space_amount = 0.002f;
    EXPECT_NE(off, impulse(p));
}

TEST(WindEngine, AFullLeafPoolDropsNewLeaves) {
    Rig rig(Rig::Steady);
    rig.set(wk::kParamFoliage, 3).set(wk::kParamRustleDensity, 800).set(wk::kParamRustleDecay, 400);
    rig.set(wk::kParamMaxGusts, 4).start();  // 24 leaf slots
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    uint32_t most = 0;
    renderControlBlocks(rig, 2.0, [&](uint32_t) { most = std::max(most, rig.engine->activeLeafCount()); });
    EXPECT_EQ(most, 24u);
    // Slots are taken only as they come free: far fewer leaves than asked for.
    EXPECT_LT(rig.engine->leafCounter, 2u * 2400u / 10u);
}

TEST(WindEngine, LanesMatchOneAtATimeToTheBit) {
    // Resonator counts that fill no group, one group of eight and eight plus
    // four; a high onset makes the gusts bring the howl in and out, so lanes
    // stop and start sounding mid-run; leaf densities from a few leaves to a
    // pool of hundreds, so groups of every size; blocks of 100 split the
    // control spans, and blocks of 4096 hold dozens of leaves that fall
    // inside them, to sound side by side from their own samples.
    struct Case {
        int voices;
        double threshold;
        double leaves;  // a second
        uint32_t block;
    };
    const Case cases[] = {{3, 0.3, 5, 100}, {8, 0.3, 60, 100}, {12, 0.9, 800, 100}, {12, 0.0, 150, 100},
                          {8, 0.3, 800, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voices);
        SCOPED_TRACE(c.threshold);
        lumbra::test::expectLaneFormsMatch([&](wk::LaneForm form) {
            auto rig = std::make_unique<Rig>();
            rig->set(wk::kParamSeed, 11).set(wk::kParamHowlVoices, c.voices).set(wk::kParamHowlAmount, 1);
            rig->set(wk::kParamHowlThreshold, c.threshold).set(wk::kParamGustRate, 40).set(wk::kParamGustDepth, 1);
            rig->set(wk::kParamFoliage, 3).set(wk::kParamRustleAmount, 1).set(wk::kParamRustleDensity, c.leaves);
            rig->set(wk::kParamRustleThreshold, 0);
            rig->set(wk::kParamWidth, 0.8).set(wk::kParamRelease, 0.2).start();
            rig->engine->laneForm = form;
            rig->engine->noteOn(0, 0, 60, -1, 0.9);
            rig->engine->noteOn(0, 0, 64, -1, 0.3);
            rig->renderFrames(48000, c.block);
            rig->engine->noteOff(0, 0, 64, -1);
            rig->renderFrames(24000, c.block);
            if (form == wk::LaneForm::OneByOne) {
                EXPECT_GT(rms(*rig), 1e-3);
                EXPECT_GT(rig->engine->leafCounter, 0u);
            }
            lumbra::test::LaneResult result;
            result.add(rig->left).add(rig->right).add(rig->engine->leafCounter);
            for (int vi = 0; vi < 2; ++vi) {
                for (const wk::HowlResonator& h : rig->engine->voiceAt(vi).howl)
                    result.add({h.svf.ic1, h.svf.ic2, h.lowpass[0].state, h.lowpass[1].state, h.amplitude})
                        .add(h.noise);
            }
            return result;
        });
    }
}
