#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "framework/engine/space.h"
#include "support/alloc_counter.h"
#include "support/engine_test_support.h"
#include "support/lane_forms.h"
#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/instrument.h"
#include "whirrcoppice/presets.h"
#include "whirrcoppice/swarm_engine.h"
#include "whirrcoppice/swarm_engine_internal.h"

namespace wc = whirrcoppice;

namespace {

using lumbra::test::kSanitized;
using lumbra::test::rms;
using lumbra::test::sameOutput;
using lumbra::test::toDb;

// An engine with a parameter set in real units, rendering into growing buffers.
struct Rig : lumbra::test::EngineRig<wc::SwarmEngine, wc::EngineParams, wc::kParamCount> {
    explicit Rig(double sr = 48000.0, bool quiet = true) : EngineRig(wc::kParams, wc::engineParams, sr) {
        if (quiet) {
            // A dry, close swarm without passes: the plain sound of the individuals.
            set(wc::kParamFlybyLevel, -60).set(wc::kParamSpaceAmount, 0).set(wc::kParamDistance, 0);
        }
        start();
    }
};

}  // namespace

TEST(SwarmEngine, UnpreparedEngineAnswersQuietly) {
    wc::SwarmEngine engine;
    EXPECT_EQ(engine.activeEventCount(), 0u);
    lumbra::test::expectUnpreparedQuiet(engine, wc::defaultEngineParams());
}

TEST(SwarmEngine, FifthNoteStealsTheQuietestVoice) {
    struct Case {
        const char* what;
        double gapSeconds;   // rendered between the first four notes
        int16_t stolenKey;
    };
    const Case cases[] = {
        {"equal levels take slot 0", 0.0, 60},
        {"the latest, quietest note goes", 0.05, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        for (int16_t k = 60; k < 64; ++k) {
            rig.engine->noteOn(0, 0, k, -1, 1.0);
            if (c.gapSeconds > 0 && k < 63) rig.render(c.gapSeconds);
        }
        EXPECT_EQ(rig.engine->activeVoiceCount(), 4u);
        rig.engine->noteOn(0, 0, 64, -1, 1.0);
        EXPECT_EQ(rig.engine->activeVoiceCount(), 4u);
        rig.engine->choke(0, 0, c.stolenKey, -1);  // no longer sounding: nothing to choke
        EXPECT_EQ(rig.engine->activeVoiceCount(), 4u);
        rig.engine->choke(0, 0, 64, -1);
        EXPECT_EQ(rig.engine->activeVoiceCount(), 3u);
    }
}

TEST(SwarmEngine, NoteOffAndChokeMatchIdsOrIdentityWithWildcards) {
    lumbra::test::expectNoteMatching([] {
        auto rig = std::make_unique<Rig>();
        rig->set(wc::kParamRelease, 5).apply();
        return rig;
    });
}

TEST(SwarmEngine, SwarmSizeFollowsCountVelocityAndBudget) {
    struct Case {
        const char* what;
        int count, maxVoices, notes;
        double velocity, velToSwarm, stridDb;
        uint32_t events;
    };
    const Case cases[] = {
        {"default note", 12, 128, 1, 1.0, 0.3, -60, 12},
        {"soft note, full velocity to swarm", 12, 128, 1, 0.0, 1.0, -60, 5},
        {"soft note, no velocity to swarm", 12, 128, 1, 0.0, 0.0, -60, 12},
        {"budget of 8 over two notes", 12, 8, 2, 1.0, 0.3, -60, 9},
        {"callers count while audible", 12, 128, 1, 1.0, 0.3, -10, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.set(wc::kParamSwarmCount, c.count)
            .set(wc::kParamMaxVoices, c.maxVoices)
            .set(wc::kParamVelToSwarm, c.velToSwarm)
            .set(wc::kParamStridLevel, c.stridDb)
            .apply();
        for (int n = 0; n < c.notes; ++n) rig.engine->noteOn(0, 0, static_cast<int16_t>(60 + n), -1, c.velocity);
        EXPECT_EQ(rig.engine->activeEventCount(), c.events);
        rig.render(0.05);
        EXPECT_EQ(rig.engine->activeEventCount(), c.events);
    }

    // A new count reaches a sounding voice at its next control step.
    Rig rig;
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.render(0.01);
    rig.set(wc::kParamSwarmCount, 20).apply();
    rig.renderFrames(64);
    EXPECT_EQ(rig.engine->activeEventCount(), 20u);
    rig.set(wc::kParamSwarmCount, 3).apply();
    rig.renderFrames(64);
    EXPECT_EQ(rig.engine->activeEventCount(), 3u);
}

TEST(SwarmEngine, SameSeedAndEventsGiveIdenticalOutput) {
    auto play = [](Rig& rig, int seed) {
        rig.set(wc::kParamFlybyLevel, -10).set(wc::kParamFlybyRate, 1.0);
        rig.set(wc::kParamStridLevel, -20).set(wc::kParamBedLevel, -30);
        rig.set(wc::kParamSpaceAmount, 0.3).set(wc::kParamDistance, 0.4).set(wc::kParamSeed, seed).apply();
        rig.engine->noteOn(0, 0, 60, -1, 0.8);
        rig.render(0.7);
        rig.engine->noteOn(0, 0, 67, -1, 0.5);
        rig.render(0.7);
        rig.engine->noteOff(0, 0, 60, -1);
        rig.render(0.5);
    };
    Rig a, b, c, d;
    play(a, 5);
    play(b, 5);
    ASSERT_GT(a.engine->eventCounter, 0u);
    EXPECT_EQ(a.engine->eventCounter, b.engine->eventCounter);
    EXPECT_TRUE(sameOutput(a, b));
    // With seed 0 the flyby streams differ from engine to engine.
    play(c, 0);
    play(d, 0);
    EXPECT_FALSE(sameOutput(c, d));
}

TEST(SwarmEngine, SwarmDoesNotDependOnTheEngineGenerator) {
    // No passes: only the per-voice streams sound, so unseeded engines agree.
    Rig a, b;
    for (Rig* rig : {&a, &b}) {
        rig->set(wc::kParamStridLevel, -20).set(wc::kParamBedLevel, -30).apply();
        rig->engine->noteOn(0, 0, 62, -1, 0.9);
        rig->render(0.3);
    }
    EXPECT_TRUE(sameOutput(a, b));
}

TEST(SwarmEngine, SeedReseedsOnlyWhenItChanges) {
    // Between two spans of passes the seed is set again: the same value leaves
    // the stream running, a trip through 0 and back restarts it.
    enum Between { Nothing, SameSeed, ThroughZero };
    auto play = [](Between between) {
        auto rig = std::make_unique<Rig>();
        rig->set(wc::kParamFlybyLevel, -10).set(wc::kParamFlybyRate, 4.0).set(wc::kParamFlybyRise, 0);
        rig->set(wc::kParamSeed, 5).apply();
        rig->engine->noteOn(0, 0, 60, -1, 1.0);
        rig->render(1.0);
        if (between == SameSeed) rig->apply();
        if (between == ThroughZero) {
            rig->set(wc::kParamSeed, 0).apply();
            rig->set(wc::kParamSeed, 5).apply();
        }
        rig->render(3.0);
        return rig;
    };
    auto plain = play(Nothing);
    auto same = play(SameSeed);
    auto zero = play(ThroughZero);
    ASSERT_GT(plain->engine->eventCounter, 2u);
    EXPECT_TRUE(sameOutput(*plain, *same));
    EXPECT_FALSE(sameOutput(*plain, *zero));
}

TEST(SwarmEngine, SoftClipperKeepsTheOutputInsideOne) {
    struct Case {
        float in, out;
    };
    const Case cases[] = {{0.0f, 0.0f},         {0.5f, 0.5f},          {0.8f, 0.8f},         {-0.8f, -0.8f},
                          {1.0f, 0.95231884f},  {-1.0f, -0.95231884f}, {100.0f, 1.0f},       {-100.0f, -1.0f}};
    for (const Case& c : cases) EXPECT_NEAR(wc::softClip(c.in), c.out, 1e-6f) << c.in;

    Rig rig;
    rig.set(wc::kParamGain, 12).set(wc::kParamSwarmLevel, 6).set(wc::kParamSwarmCount, 64).apply();
    for (int16_t k : {48, 60, 72, 84}) rig.engine->noteOn(0, 0, k, -1, 1.0);
    rig.render(0.5);
    float peak = 0.0f;
    for (size_t i = 0; i < rig.left.size(); ++i) peak = std::max({peak, std::fabs(rig.left[i]), std::fabs(rig.right[i])});
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.9f);
}

TEST(SwarmEngine, OutputChainStagesAndBypasses) {
    auto play = [](void (*setup)(wc::EngineParams&)) {
        auto rig = std::make_unique<Rig>();
        wc::EngineParams p = wc::engineParams(rig->real);
        p.highpass = 20.0f;
        setup(p);
        rig->engine->setParams(p);
        rig->engine->noteOn(0, 0, 60, -1, 1.0);
        rig->render(0.4);
        return rig;
    };
    auto plain = play([](wc::EngineParams&) {});
    // A lowpass at 19 kHz or more is out of the chain; other modes stay in.
    auto lowpassHigh = play([](wc::EngineParams& p) { p.filterCutoff = 19500.0f; });
    auto invalidType = play([](wc::EngineParams& p) { p.filterType = 7; p.filterCutoff = 1000.0f; });
    auto highpassTop = play([](wc::EngineParams& p) { p.filterType = 2; });
    auto lowpassLow = play([](wc::EngineParams& p) { p.filterCutoff = 300.0f; });
    EXPECT_TRUE(sameOutput(*plain, *lowpassHigh));
    EXPECT_TRUE(sameOutput(*plain, *invalidType));
    EXPECT_LT(rms(*highpassTop), 0.2 * rms(*plain));
    EXPECT_LT(rms(*lowpassLow), 0.7 * rms(*plain));

    // Distance: none at 0 or below, the full drop at 1 and beyond.
    auto negative = play([](wc::EngineParams& p) { p.distance = -0.5f; });
    auto far = play([](wc::EngineParams& p) { p.distance = 1.0f; p.air = 0.0f; });
    auto beyond = play([](wc::EngineParams& p) { p.distance = 3.0f; p.air = 0.0f; });
    EXPECT_TRUE(sameOutput(*plain, *negative));
    EXPECT_TRUE(sameOutput(*far, *beyond));
    EXPECT_LT(rms(*far), 0.55 * rms(*plain));
    EXPECT_GT(rms(*far), 0.05 * rms(*plain));
}

TEST(SwarmEngine, ResetKeepsTheHighpassOfTheLastParameters) {
    auto play = [](bool resetFirst) {
        auto rig = std::make_unique<Rig>();
        rig->set(wc::kParamHighpass, 2000).apply();
        if (resetFirst) rig->engine->reset();
        rig->engine->noteOn(0, 0, 60, -1, 1.0);
        rig->render(0.2);
        return rig;
    };
    EXPECT_TRUE(sameOutput(*play(false), *play(true)));
}

TEST(SwarmEngine, HeldNoteLoudnessHoldsAcrossSpeciesAndCounts) {
    // One held note at -20 dB, dry and unfiltered, without the level drift:
    // every species and count lands within 1.5 dB of the same level.
    const int counts[] = {6, 24, 64};
    std::vector<double> levels;
    for (int species = 0; species < 7; ++species) {
        for (int count : counts) {
            Rig rig;
            rig.set(wc::kParamSpecies, species)
                .set(wc::kParamSwarmCount, count)
                .set(wc::kParamSwarmLevel, -20)
                .set(wc::kParamGain, 0)
                .set(wc::kParamRoam, 0)
                .set(wc::kParamHighpass, 20)
                .set(wc::kParamAttack, 1)
                .apply();
            rig.engine->noteOn(0, 0, 60, -1, 1.0);
            rig.render(2.0, 512);
            levels.push_back(toDb(rms(rig, static_cast<size_t>(0.1 * rig.sampleRate))));
        }
    }
    // Power summed over both channels comes to the swarm level.
    for (size_t i = 0; i < levels.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "species " << i / 3 << " count " << counts[i % 3]);
        EXPECT_NEAR(levels[i] + 3.0103, -20.0, 1.5);
    }
}

TEST(SwarmEngine, OctaveUpOrAnEqualSecondStrokeDoublesTheWingRate) {
    // Clean individuals at one rate: the period is the lag of the first
    // strong autocorrelation peak. One individual renders on its own, four
    // side by side in lanes; an equal second stroke halves the period in both.
    auto period = [](int16_t key, int count, double stroke) {
        Rig rig;
        rig.set(wc::kParamSwarmCount, count).set(wc::kParamSpread, 0).set(wc::kParamWander, 0).set(wc::kParamRoam, 0);
        rig.set(wc::kParamFlutter, 0).set(wc::kParamRasp, 0).set(wc::kParamAttack, 1).set(wc::kParamStroke, stroke);
        rig.apply();
        rig.engine->noteOn(0, 0, key, -1, 1.0);
        rig.render(0.3);
        const size_t start = 2400, n = 9600;
        std::vector<double> corr(1000, 0.0);
        for (size_t lag = 20; lag < corr.size(); ++lag)
            for (size_t i = start; i < start + n; ++i) corr[lag] += static_cast<double>(rig.left[i]) * rig.left[i + lag];
        const double best = *std::max_element(corr.begin(), corr.end());
        size_t lag = 20;
        while (corr[lag] < 0.9 * best) ++lag;
        while (lag + 1 < corr.size() && corr[lag + 1] > corr[lag]) ++lag;
        return static_cast<double>(lag);
    };
    const double p60 = period(60, 1, 0.0);
    EXPECT_NEAR(p60, 48000.0 / 221.2, 2.0);
    struct Case {
        const char* name;
        int16_t key;
        int count;
        double stroke, ratio;  // p60 over the case's period
    };
    const Case cases[] = {
        {"octave up", 72, 1, 0.0, 2.0},
        {"octave down", 48, 1, 0.0, 0.5},
        {"four in lanes", 60, 4, 0.0, 1.0},
        {"equal second stroke", 60, 1, 1.0, 2.0},
        {"equal second stroke in lanes", 60, 4, 1.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(p60 / period(c.key, c.count, c.stroke), c.ratio, 0.03 * c.ratio);
    }
}

TEST(SwarmEngine, AnEqualSecondStrokeDoublesAPassesWingRate) {
    // Passes alone, the same seed with and without the second stroke: the
    // second pulse halves a pass's wing period, so through its formant and
    // air the signal crosses zero a third to twice as often again.
    auto crossings = [](double stroke) {
        Rig rig;
        rig.set(wc::kParamSwarmLevel, -80).set(wc::kParamBedLevel, -80).set(wc::kParamFlybyLevel, -10);
        rig.set(wc::kParamFlybyRate, 5).set(wc::kParamFlybyRise, 0).set(wc::kParamFlutter, 0).set(wc::kParamRasp, 0);
        rig.set(wc::kParamStroke, stroke).set(wc::kParamSeed, 3).apply();
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        rig.render(4.0);
        size_t n = 0;
        for (size_t i = 1; i < rig.left.size(); ++i) n += (rig.left[i - 1] < 0.0f) != (rig.left[i] < 0.0f);
        return std::make_pair(static_cast<double>(n), rms(rig));
    };
    const auto [single, singleRms] = crossings(0.0);
    const auto [twice, twiceRms] = crossings(1.0);
    ASSERT_GT(singleRms, 1e-3);
    ASSERT_GT(twiceRms, 1e-3);
    EXPECT_GT(twice / single, 1.25);
    EXPECT_LT(twice / single, 2.2);
}

TEST(SwarmEngine, FlybyPassesArriveAtTheirRate) {
    // Short passes (no rise) at 5 per second on one held note: starts are
    // counted per 64-sample block.
    Rig rig;
    rig.set(wc::kParamFlybyLevel, -20).set(wc::kParamFlybyRate, 5).set(wc::kParamFlybyRise, 0);
    rig.set(wc::kParamSwarmCount, 1).set(wc::kParamSeed, 3).apply();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    std::vector<double> starts;
    const uint32_t blocks = static_cast<uint32_t>(20.0 * rig.sampleRate / 64);
    std::vector<float> l(64), r(64);
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint32_t before = rig.engine->eventCounter;
        rig.engine->process(l.data(), r.data(), 64);
        for (uint32_t k = before; k < rig.engine->eventCounter; ++k) starts.push_back(b * 64 / rig.sampleRate);
    }
    ASSERT_GE(starts.size(), 2u);
    EXPECT_LE(starts.front(), 0.65 / 5 + 0.002);  // the first pass comes within 0.05..0.65 intervals
    EXPECT_NEAR(static_cast<double>(starts.size()), 100.0, 30.0);
    std::vector<double> gaps;
    for (size_t i = 1; i < starts.size(); ++i) gaps.push_back(starts[i] - starts[i - 1]);
    const double mean = std::accumulate(gaps.begin(), gaps.end(), 0.0) / gaps.size();
    double var = 0.0;
    for (double g : gaps) var += (g - mean) * (g - mean);
    const double cv = std::sqrt(var / gaps.size()) / mean;
    EXPECT_NEAR(mean, 0.2, 0.05);
    EXPECT_NEAR(cv, 1.0, 0.3);  // exponential gaps: a Poisson stream
}

TEST(SwarmEngine, FlybyLimitsAndSilence) {
    struct Case {
        const char* what;
        double levelDb, rate, passSeconds;
        uint32_t minStarts, maxStarts;
    };
    const Case cases[] = {
        {"no passes at the bottom level", -60, 5, 1.0, 0, 0},
        {"at most four long passes at once", -20, 5, 8.0, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.set(wc::kParamFlybyLevel, c.levelDb).set(wc::kParamFlybyRate, c.rate).set(wc::kParamFlybyPass, c.passSeconds);
        rig.set(wc::kParamSwarmCount, 1).apply();
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        rig.render(3.0);
        EXPECT_GE(rig.engine->eventCounter, c.minStarts);
        EXPECT_LE(rig.engine->eventCounter, c.maxStarts);
        EXPECT_EQ(rig.engine->activeEventCount(), 1u + c.maxStarts);
    }
}

TEST(SwarmEngine, SilentAfterReleaseAndTailFromParameters) {
    Rig rig;
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.render(0.5);
    EXPECT_FALSE(rig.engine->isSilent());
    rig.engine->noteOff(0, 0, 60, -1);
    rig.render(1.0);
    EXPECT_FALSE(rig.engine->isSilent());
    rig.render(1.0);
    EXPECT_EQ(rig.engine->activeVoiceCount(), 0u);
    EXPECT_TRUE(rig.engine->isSilent());
    // Quiet parameters: release only, plus the short allowance without a room.
    EXPECT_NEAR(rig.engine->tailSeconds(), 0.8998f + 0.05f, 1e-3f);

    Rig loud(48000.0, false);
    lumbra::Space room;
    room.prepare(48000.0f, 40.0f);
    room.size = 0.55f;
    room.damping = 0.5f;
    room.early = 0.25f;
    room.update();
    EXPECT_NEAR(loud.engine->tailSeconds(), 2.0f * 1.37f + 0.8998f + 0.3f + room.rt60, 2e-3f);
}

TEST(SwarmEngine, ProcessNeverAllocates) {
    Rig rig(48000.0, false);
    // Ten callers leave a pair beside the lanes; the passes step the bed.
    rig.set(wc::kParamStridLevel, -12).set(wc::kParamChorus, 10).set(wc::kParamBedLevel, -30);
    rig.set(wc::kParamFlybyRate, 3).apply();
    std::vector<float> l(512), r(512);
    double real[wc::kParamCount];
    std::copy(std::begin(rig.real), std::end(rig.real), real);

    lumbra::test::AllocCounter::begin();
    for (int block = 0; block < 400; ++block) {
        if (block % 50 == 0) rig.engine->noteOn(0, 0, static_cast<int16_t>(48 + block / 50), block, 0.7);
        if (block % 70 == 0) {
            real[wc::kParamSwarmCount] = 4 + block % 40;   // recalibrates the wings
            real[wc::kParamDuty] = 0.2 + 0.001 * block;    // recalibrates the callers
            real[wc::kParamSeed] = block % 3;
            rig.engine->setParams(wc::engineParams(real));
        }
        if (block % 90 == 0) rig.engine->noteOff(-1, -1, -1, -1);
        if (block == 333) rig.engine->choke(0, 0, 50, -1);
        if (block == 377) rig.engine->allSoundOff();
        if (block == 388) rig.engine->reset();
        rig.engine->process(l.data(), r.data(), 1 + block % 512);
    }
    const size_t allocations = lumbra::test::AllocCounter::count();
    lumbra::test::AllocCounter::end();
    EXPECT_EQ(allocations, 0u);
}

TEST(SwarmEngine, EveryBuiltinRendersCleanly) {
    const double seconds = kSanitized ? 2.0 : 10.0;
    for (const lumbra::BuiltinPreset& preset : wc::kBuiltinPresets) {
        SCOPED_TRACE(preset.stem);
        lumbra::PresetData data;
        std::string error;
        ASSERT_TRUE(wc::parsePreset(preset.text, std::strlen(preset.text), data, error)) << error;
        Rig rig(48000.0, false);
        for (const auto& [id, stored] : data.values) rig.real[id] = lumbra::paramToReal(wc::kParams[id], stored);
        rig.apply();
        rig.engine->noteOn(0, 0, 60, -1, 0.8);
        rig.render(seconds, 512);
        bool finite = true;
        float peak = 0.0f;
        for (size_t i = 0; i < rig.left.size(); ++i) {
            finite = finite && std::isfinite(rig.left[i]) && std::isfinite(rig.right[i]);
            peak = std::max({peak, std::fabs(rig.left[i]), std::fabs(rig.right[i])});
        }
        EXPECT_TRUE(finite);
        EXPECT_LE(peak, 1.0f);
        EXPECT_GT(rms(rig), 1e-3);  // above -60 dBFS
    }
}

// Callers render four or eight side by side; every sample equals the
// one-at-a-time rendering, through short blocks, a release that lets the
// bodies ring down between chirps, and caller counts that leave a group
// short (or a pair beside it).
TEST(SwarmEngine, CallerLanesRenderWhatOneAtATimeRenders) {
    struct Case {
        const char* name;
        int chorus;
        double duty, scrape, echemeHz;
    };
    const Case cases[] = {
        {"Summer Meadow", 10, -1, -1, -1},
        {"full chorus, open chirps, scraping throughout", 32, 1.0, 1.0, 9},
        {"thirteen callers, short chirps, bare clicks", 13, 0.05, 0.0, 2},
        {"three callers", 3, 0.5, 0.3, 25},
        {"six callers", 6, 0.3, 0.6, 12},
        {"seventeen callers, one left over a group", 17, 0.6, 0.8, 7},
    };
    const double seconds = kSanitized ? 1.0 : 4.0;
    const lumbra::BuiltinPreset* meadow = nullptr;
    for (const auto& preset : wc::kBuiltinPresets)
        if (std::string(preset.stem) == "summer_meadow") meadow = &preset;
    ASSERT_NE(meadow, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lumbra::test::expectLaneFormsMatch([&](lumbra::LaneForm form) {
            lumbra::test::LaneResult result;
            lumbra::PresetData data;
            std::string error;
            EXPECT_TRUE(wc::parsePreset(meadow->text, std::strlen(meadow->text), data, error)) << error;
            Rig rig(48000.0, false);
            for (const auto& [id, stored] : data.values) rig.real[id] = lumbra::paramToReal(wc::kParams[id], stored);
            rig.set(wc::kParamSeed, 7).set(wc::kParamChorus, c.chorus);
            if (c.duty >= 0) {
                // The callers alone, so that the level check below is theirs.
                rig.set(wc::kParamDuty, c.duty).set(wc::kParamScrape, c.scrape);
                rig.set(wc::kParamSwarmLevel, -60).set(wc::kParamFlybyLevel, -60).set(wc::kParamBedLevel, -60);
            }
            if (c.echemeHz > 0) rig.set(wc::kParamEchemeRate, c.echemeHz);
            rig.apply();
            rig.engine->laneForm = form;
            rig.engine->noteOn(0, 0, 60, -1, 1.0);
            rig.engine->noteOn(0, 0, 67, -1, 0.6);
            for (uint32_t block : {1500u, 1u, 333u, 64u}) rig.render(seconds / 5.0, block);
            rig.engine->noteOff(0, 0, 67, -1);
            rig.render(seconds / 5.0, 1024);
            if (form == lumbra::LaneForm::OneByOne) {
                EXPECT_GT(rms(rig), 1e-3);
            }
            return result.add(rig.left).add(rig.right);
        });
    }
}

// The callers' lanes find a chirp's edges by its phase: for every phase the
// edge tests must say what the quotient phase / duty says, most of all at
// the floats around each edge and for duties whose quotients round.
TEST(SwarmEngine, ChirpEdgesByPhaseAreTheQuotientsEdges) {
    const float duties[] = {0.02f, 0.0213f, 0.1f, 0.2731f, 1.0f / 3.0f, 0.42f, 0.5f, 0.61803f, 0.77f, 0.98f};
    for (float duty : duties) {
        SCOPED_TRACE(duty);
        float riseBelow = 0.0f, fallAbove = 0.0f;
        wc::chirpEdges(duty, riseBelow, fallAbove);
        std::vector<float> phases;
        for (float edge : {riseBelow, fallAbove, 0.12f * duty, 0.88f * duty}) {
            float p = edge;
            for (int i = 0; i < 64; ++i) p = std::nextafter(p, 0.0f);
            for (int i = 0; i < 128; ++i, p = std::nextafter(p, 1.0f)) phases.push_back(p);
        }
        for (int i = 0; i <= 4096; ++i) phases.push_back(static_cast<float>(i) / 4096.0f * duty);
        phases.push_back(0.0f);
        for (float p : phases) {
            const float x = p / duty;
            EXPECT_EQ(x < 0.12f, p < riseBelow) << p;
            EXPECT_EQ(x > 0.88f, p > fallAbove) << p;
        }
    }
    // The stand-in that fills a group's spare lanes keeps its own edges.
    const wc::Stridulator idle;
    float riseBelow = 0.0f, fallAbove = 0.0f;
    wc::chirpEdges(idle.duty, riseBelow, fallAbove);
    EXPECT_EQ(idle.riseBelow, riseBelow);
    EXPECT_EQ(idle.fallAbove, fallAbove);
}

// Individuals render four, eight or sixteen side by side (twenty as sixteen
// and four in one run); all add groups of four into the same sums, so all
// give the same samples, whatever the count leaves over.
TEST(SwarmEngine, WingLanesRenderWhatGroupsOfFourRender) {
    const int counts[] = {12, 20, 23, 29, 36, 64};
    const double seconds = kSanitized ? 0.5 : 2.0;
    for (int count : counts) {
        SCOPED_TRACE(testing::Message() << count << " individuals");
        // The reference runs the individuals four at a time.
        lumbra::test::expectLaneFormsMatch([&](lumbra::LaneForm form) {
            lumbra::test::LaneResult result;
            Rig rig(48000.0, false);
            rig.set(wc::kParamSeed, 11).set(wc::kParamSwarmCount, count).set(wc::kParamMaxVoices, 256);
            rig.apply();
            rig.engine->laneForm = form;
            rig.engine->noteOn(0, 0, 60, -1, 1.0);
            rig.engine->noteOn(0, 0, 72, -1, 0.7);
            for (uint32_t block : {1500u, 1u, 333u, 64u}) rig.render(seconds / 4.0, block);
            if (form == lumbra::LaneForm::OneByOne) {
                EXPECT_GT(rms(rig), 1e-3);
            }
            return result.add(rig.left).add(rig.right);
        });
    }
}
