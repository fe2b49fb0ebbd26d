#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "liltmarch/chirp_engine.h"
#include "liltmarch/contours.h"
#include "liltmarch/engine_params.h"
#include "liltmarch/instrument.h"
#include "liltmarch/presets.h"
#include "support/alloc_counter.h"
#include "support/engine_test_support.h"
#include "support/lane_forms.h"
#include "support/loudness.h"
#include "support/realtime_runs.h"

namespace lm = liltmarch;
using lumbra::test::allFinite;
using lumbra::test::peak;
using lumbra::test::rms;
using lumbra::test::sameOutput;

namespace {

constexpr double kPi = 3.14159265358979;

// A bird engine at the defaults with a fixed seed, or a quiet one: no note
// phrase, no flock, no drum, so only what a test asks for sounds.
struct Rig : lumbra::test::EngineRig<lm::ChirpEngine, lm::EngineParams, lm::kParamCount> {
    enum Kind { Defaults, Quiet };
    explicit Rig(Kind kind = Defaults, double sr = 48000.0) : EngineRig(lm::kParams, lm::engineParams, sr) {
        set(lm::kParamSeed, 7);
        if (kind == Quiet) set(lm::kParamShotLevel, -60).set(lm::kParamFlockLevel, -60).set(lm::kParamDrumLevel, -60);
    }
    void fromPreset(const char* stem) {
        for (const lumbra::BuiltinPreset& preset : lm::kBuiltinPresets) {
            if (std::strcmp(preset.stem, stem) != 0) continue;
            lumbra::PresetData data;
            std::string error;
            ASSERT_TRUE(lm::parsePreset(preset.text, std::strlen(preset.text), data, error)) << error;
            const double seed = real[lm::kParamSeed];
            lumbra::test::presetReals(lm::kParams, lm::kParamCount, data, real);
            real[lm::kParamSeed] = seed;
            return;
        }
        FAIL() << "no preset " << stem;
    }
};

// Renders `frames` samples in blocks of `block`, calling `each(start, n)`
// after every block with the block's first sample.
template <class Each>
void renderBlocks(Rig& rig, uint32_t frames, uint32_t block, Each each) {
    std::vector<float> l(block), r(block);
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(block, frames - done);
        rig.engine->process(l.data(), r.data(), n);
        rig.left.insert(rig.left.end(), l.begin(), l.begin() + n);
        rig.right.insert(rig.right.end(), r.begin(), r.begin() + n);
        each(done, n);
        done += n;
    }
}

// The first sample of the block in which each chirp started.
std::vector<uint32_t> chirpStarts(Rig& rig, uint32_t frames, uint32_t block) {
    std::vector<uint32_t> starts;
    uint32_t seen = rig.engine->eventCounter;
    renderBlocks(rig, frames, block, [&](uint32_t start, uint32_t) {
        for (; seen < rig.engine->eventCounter; ++seen) starts.push_back(start);
    });
    return starts;
}

// |DFT| of x[from, to) at `hz`, Hann-windowed.
double magnitudeAt(const std::vector<float>& x, size_t from, size_t to, double hz, double sr) {
    double re = 0.0, im = 0.0;
    const double n = static_cast<double>(to - from);
    for (size_t i = from; i < to; ++i) {
        const double t = static_cast<double>(i - from);
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * t / n);
        re += w * x[i] * std::cos(2.0 * kPi * hz * t / sr);
        im -= w * x[i] * std::sin(2.0 * kPi * hz * t / sr);
    }
    return std::sqrt(re * re + im * im);
}

}  // namespace

TEST(ChirpEngine, UnpreparedEngineAnswersQuietly) {
    lm::ChirpEngine engine;
    engine.triggerShot();
    EXPECT_EQ(engine.activePhraseCount(), 0u);
    lumbra::test::expectUnpreparedQuiet(engine, lm::defaultEngineParams());
    EXPECT_EQ(engine.activeChirpCount(), 0u);
}

TEST(ChirpEngine, PrepareExpandsTheContoursSoTheFirstRenderDoesNot) {
    EXPECT_LE(lm::contourExpansions(), 1u);
    Rig rig;
    rig.start();
    EXPECT_EQ(lm::contourExpansions(), 1u);
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.render(0.1);
    EXPECT_GT(rig.engine->eventCounter, 0u);
    EXPECT_EQ(lm::contourExpansions(), 1u);
}

TEST(ChirpEngine, SeventeenthNoteTakesTheQuietestVoiceSparingShots) {
    struct Case {
        const char* what;
        double shotDb;        // the notes' own phrase
        double attackMs;
        double gapSeconds;    // rendered between the sixteen notes
        bool shotOnFirst;     // triggerShot before the seventeenth note
        int takenSlot;
    };
    const Case cases[] = {
        {"equal levels take slot 0", -60, 2, 0.0, false, 0},
        {"the latest, quietest note goes", -60, 1000, 0.01, false, 15},
        {"a running shot phrase spares its voice", -60, 2, 0.0, true, 1},
        {"every voice has a shot: the quietest of all", 0, 2, 0.0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Rig::Quiet);
        rig.set(lm::kParamShotLevel, c.shotDb).set(lm::kParamAttack, c.attackMs).start();
        for (int16_t k = 40; k < 56; ++k) {
            rig.engine->noteOn(0, 0, k, -1, 1.0);
            if (c.gapSeconds > 0) rig.render(c.gapSeconds);
        }
        rig.render(0.02);
        if (c.shotOnFirst) rig.engine->triggerShot();
        rig.render(0.01);
        ASSERT_EQ(rig.engine->activeVoiceCount(), 16u);
        rig.engine->noteOn(0, 0, 90, -1, 1.0);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(rig.engine->voiceAt(i).key, i == c.takenSlot ? 90 : 40 + i) << i;
    }
}

TEST(ChirpEngine, NoteOffAndChokeMatchIdsOrIdentityWithWildcards) {
    lumbra::test::expectNoteMatching([] {
        auto rig = std::make_unique<Rig>(Rig::Quiet);
        rig->set(lm::kParamRelease, 5).start();
        return rig;
    });

    // A choke ends the voice's phrases; its syllables in flight finish.
    Rig rig;
    rig.set(lm::kParamFlockLevel, -60).set(lm::kParamLength, 400).start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.render(0.01);
    ASSERT_EQ(rig.engine->activePhraseCount(), 1u);
    ASSERT_EQ(rig.engine->activeChirpCount(), 1u);
    rig.engine->choke(0, 0, 60, -1);
    EXPECT_EQ(rig.engine->activeVoiceCount(), 0u);
    EXPECT_EQ(rig.engine->activePhraseCount(), 0u);
    EXPECT_EQ(rig.engine->activeChirpCount(), 1u);
    rig.render(0.1);
    EXPECT_EQ(rig.engine->activeChirpCount(), 1u);
    EXPECT_EQ(rig.engine->eventCounter, 1u);
}

TEST(ChirpEngine, ControlStepsFollowRenderedSamplesWhateverTheBlocks) {
    // One step per 32 samples, counted across blocks: a second at 48 kHz is
    // 1500 steps, and every syllable starts in the block that holds its step.
    const uint32_t frames = 48000;
    Rig reference;
    reference.set(lm::kParamFlockRate, 900).set(lm::kParamBirds, 8).start();
    reference.engine->noteOn(0, 0, 60, -1, 1.0);
    const std::vector<uint32_t> exact = chirpStarts(reference, frames, 1);
    EXPECT_EQ(reference.engine->controlSteps, 1500u);
    ASSERT_GT(exact.size(), 15u);
    for (uint32_t block : {7u, 64u, 4096u}) {
        SCOPED_TRACE(block);
        Rig rig;
        rig.set(lm::kParamFlockRate, 900).set(lm::kParamBirds, 8).start();
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        const std::vector<uint32_t> starts = chirpStarts(rig, frames, block);
        EXPECT_EQ(rig.engine->controlSteps, 1500u);
        ASSERT_EQ(starts.size(), exact.size());
        for (size_t i = 0; i < starts.size(); ++i) {
            EXPECT_LE(starts[i], exact[i]) << i;
            EXPECT_LT(exact[i], starts[i] + block) << i;
        }
    }

    // An empty block runs no step and leaves the silence timer alone; a
    // 40-sample block runs two, and what they start sounds from its first
    // sample.
    Rig rig;
    rig.start();
    rig.render(0.3);
    ASSERT_TRUE(rig.engine->isSilent());
    const uint64_t steps = rig.engine->controlSteps;
    float l[40], r[40];
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.engine->process(l, r, 0);
    EXPECT_EQ(rig.engine->controlSteps, steps);
    EXPECT_EQ(rig.engine->eventCounter, 0u);
    EXPECT_TRUE(rig.engine->isSilent() || rig.engine->activeVoiceCount() == 1u);
    rig.engine->process(l, r, 40);
    EXPECT_EQ(rig.engine->controlSteps, steps + 2);
    EXPECT_GE(rig.engine->eventCounter, 1u);
    EXPECT_NE(l[0], 0.0f);
}

TEST(ChirpEngine, TriggerShotOnAnIdleAndOnABusyEngine) {
    // Idle: voice 0 at key 60 sings one phrase at max(0.35, shot level),
    // fires no flock, and the engine ends silent.
    Rig idle(Rig::Quiet);
    idle.set(lm::kParamShotLevel, -20).set(lm::kParamFlockLevel, 0).set(lm::kParamPitchSpread, 0).start();
    idle.engine->triggerShot();
    EXPECT_EQ(idle.engine->activeVoiceCount(), 1u);
    EXPECT_EQ(idle.engine->voiceAt(0).key, 60);
    EXPECT_EQ(idle.engine->voiceAt(0).noteId, -1);
    ASSERT_EQ(idle.engine->activePhraseCount(), 1u);
    const lm::Phrase idlePhrase = idle.engine->phraseAt(0);
    EXPECT_TRUE(idlePhrase.shot);
    EXPECT_FLOAT_EQ(idlePhrase.level, 0.35f);
    idle.render(0.1);
    EXPECT_EQ(idle.engine->activeVoiceCount(), 1u);  // the envelope is idle, the phrase keeps it
    idle.render(3.0);
    EXPECT_EQ(idle.engine->eventCounter, 3u);
    EXPECT_EQ(idle.engine->activeVoiceCount(), 0u);
    EXPECT_TRUE(idle.engine->isSilent());

    // Busy: the held note's voice and its birds, a major third up.
    Rig busy(Rig::Quiet);
    busy.set(lm::kParamPitchSpread, 0).start();
    busy.engine->noteOn(0, 0, 30, -1, 1.0);
    busy.engine->noteOn(0, 0, 64, -1, 1.0);
    busy.engine->choke(0, 0, 30, -1);
    busy.render(0.01);
    busy.engine->triggerShot();
    ASSERT_EQ(busy.engine->activePhraseCount(), 1u);
    const lm::Phrase& p = busy.engine->phraseAt(0);
    EXPECT_EQ(p.voice, 1);
    EXPECT_EQ(p.bird, 0);
    EXPECT_FLOAT_EQ(p.level, 0.35f);
    EXPECT_NEAR(p.pitch / idlePhrase.pitch, std::exp2(4.0 / 12.0) * std::exp2(0.15 * 0.2), 1e-4);
    busy.engine->noteOff(0, 0, 64, -1);
    busy.render(3.0);
    EXPECT_EQ(busy.engine->eventCounter, 3u);
    EXPECT_TRUE(busy.engine->isSilent());
}

TEST(ChirpEngine, SeedRules) {
    const auto state = [](const lm::ChirpEngine& e) {
        const lumbra::Rng& g = e.generator();
        return std::vector<uint32_t>(g.s, g.s + 4);
    };
    Rig rig;
    rig.set(lm::kParamSeed, 5).start();
    const auto first = state(*rig.engine);
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.render(0.5);
    const auto running = state(*rig.engine);
    EXPECT_NE(running, first);
    rig.apply();  // the same seed again: no reseed
    EXPECT_EQ(state(*rig.engine), running);
    rig.set(lm::kParamSeed, 0).apply();  // 0 keeps the running generator
    EXPECT_EQ(state(*rig.engine), running);
    rig.set(lm::kParamSeed, 5).apply();
    EXPECT_EQ(state(*rig.engine), first);

    // Clock-seeded engines differ; seeded ones agree.
    const auto play = [](int seed) {
        auto r = std::make_unique<Rig>();
        r->set(lm::kParamSeed, seed).start();
        r->engine->noteOn(0, 0, 60, -1, 1.0);
        r->render(1.0);
        return r;
    };
    EXPECT_TRUE(sameOutput(*play(5), *play(5)));
    EXPECT_FALSE(sameOutput(*play(0), *play(0)));
}

TEST(ChirpEngine, PhraseLogRepeatsAfterReset) {
    // Each phrase start as voice, bird, drum and shot flags and the control
    // step it began at; the same after every reset.
    const auto log = [](Rig& rig) {
        std::vector<uint32_t> entries;
        bool was[lm::ChirpEngine::kPhrases] = {};
        rig.engine->noteOn(0, 0, 60, -1, 0.9);
        renderBlocks(rig, 96000, 32, [&](uint32_t, uint32_t) {
            for (int i = 0; i < lm::ChirpEngine::kPhrases; ++i) {
                const lm::Phrase& p = rig.engine->phraseAt(i);
                if (p.active && !was[i])
                    entries.push_back(static_cast<uint32_t>(rig.engine->controlSteps) << 10 | p.voice << 6 |
                                      p.bird << 2 | p.drum << 1 | p.shot);
                was[i] = p.active;
            }
        });
        return entries;
    };
    Rig rig;
    rig.set(lm::kParamSeed, 11).set(lm::kParamDrumLevel, -6).set(lm::kParamAnswer, 0.8).start();
    const std::vector<uint32_t> first = log(rig);
    ASSERT_GT(first.size(), 5u);
    for (int round = 0; round < 2; ++round) {
        rig.engine->reset();
        EXPECT_EQ(log(rig), first) << round;
    }
    // The first entries: the note's own phrase (bird 0) and roll (bird 1),
    // then the flock.
    EXPECT_EQ(first[0], 1u << 10 | 0x01u);
    EXPECT_EQ(first[1], 1u << 10 | 1u << 2 | 0x03u);
    const std::vector<uint32_t> golden = {0x401, 0x407, 0x404, 0x40c, 0x40a, 0x24340c, 0x243408};
    EXPECT_EQ(std::vector<uint32_t>(first.begin(), first.begin() + golden.size()), golden);
}

TEST(ChirpEngine, SpacingsFollowTheRateDrift) {
    Rig rig(Rig::Quiet);
    rig.set(lm::kParamShotLevel, 0).set(lm::kParamSyllables, 5).set(lm::kParamRateDrift, 0.5);
    rig.set(lm::kParamSyllableRate, 10).set(lm::kParamVoiceSpread, 0).set(lm::kParamVariation, 0);
    rig.set(lm::kParamLength, 15).set(lm::kParamRepeats, 2).set(lm::kParamPhraseGap, 0.3).start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    const std::vector<uint32_t> starts = chirpStarts(rig, 96000, 32);
    ASSERT_EQ(starts.size(), 10u);
    const double f = std::pow(0.5, 0.25);
    const double expected[] = {0.1, 0.1 * f, 0.1 * f * f, 0.1 * f * f * f, 0.3, 0.1 * std::pow(0.5, 1.25)};
    EXPECT_NEAR(expected[1], 0.0841, 1e-4);
    EXPECT_NEAR(expected[2], 0.0707, 1e-4);
    EXPECT_NEAR(expected[3], 0.0595, 1e-4);
    const double step = 32.0 / 48000.0;
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR((starts[i + 1] - starts[i]) / 48000.0, expected[i], step * 1.01) << i;
}

TEST(ChirpEngine, TailBoundCoversTheAudibleEnd) {
    struct Case {
        const char* stem;
        double holdSeconds;
        bool shotAtRelease;   // a window click just before the key goes up
        bool pastOldBound;    // plays on past syllables / rate + length + release + room
    };
    const Case cases[] = {
        {"cuckoo_call", 1.0, true, true},
        {"woodpecker_drum", 0.01, false, false},
        {"garden_sparrows", 1.0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        Rig rig;
        rig.fromPreset(c.stem);
        rig.start();
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        rig.render(c.holdSeconds);
        if (c.shotAtRelease) rig.engine->triggerShot();
        rig.engine->noteOff(0, 0, 60, -1);
        const size_t released = rig.left.size();
        const float tail = rig.engine->tailSeconds();
        rig.render(tail + 4.0);
        size_t last = released;
        for (size_t i = released; i < rig.left.size(); ++i)
            if (std::fabs(rig.left[i]) > 1e-4f || std::fabs(rig.right[i]) > 1e-4f) last = i;
        const double audible = static_cast<double>(last - released) / rig.sampleRate;
        EXPECT_GT(audible, 0.3);
        EXPECT_LE(audible, tail);
        const lm::EngineParams p = rig.record();
        const float room = p.roomFilter.space_amount > 0.001f ? 0.3f + rig.engine->roomState().rt60 : 0.05f;
        const float old = std::clamp(p.syllables, 1, 64) / std::clamp(p.syllable_rate, 0.2f, 60.0f) + p.length +
                          p.envelope.release + room;
        EXPECT_EQ(audible > old, c.pastOldBound);
    }
}

TEST(ChirpEngine, FilterUpdateNumbers) {
    struct Case {
        const char* what;
        double sampleRate;
        uint32_t id;
        double value;
        float closureBias, breathScale, tractHz, tractQ, corner, damping;
    };
    const Case cases[] = {
        {"defaults (Sparrow)", 48000, lm::kParamSeed, 7, 0.0f, 0.4924f, 2187.5f, 4.0f, 20000.0f, 1.7228f},
        {"Goose", 48000, lm::kParamSpecies, 6, 0.853f, 1.70f, 2187.5f, 4.0f, 20000.0f, 1.7228f},
        {"Cuckoo", 48000, lm::kParamSpecies, 9, 0.0f, 0.203f, 2187.5f, 4.0f, 20000.0f, 1.7228f},
        {"resonance 0", 48000, lm::kParamFilterReso, 0, 0.0f, 0.4924f, 2187.5f, 4.0f, 20000.0f, 1.901f},
        {"resonance 1", 48000, lm::kParamFilterReso, 1, 0.0f, 0.4924f, 2187.5f, 4.0f, 20000.0f, 0.119f},
        {"44.1 kHz corner", 44100, lm::kParamSeed, 7, 0.0f, 0.4924f, 2187.5f, 4.0f, 19845.0f, 1.7228f},
        {"wide beak", 48000, lm::kParamBeak, 1, 0.0f, 0.4924f, 2625.0f, 2.0f, 20000.0f, 1.7228f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Rig::Defaults, c.sampleRate);
        rig.set(lm::kParamTract, 4.9).set(c.id, c.value).start();
        const lm::Derived& d = rig.engine->derivedValues();
        EXPECT_NEAR(d.closureBias, c.closureBias, 1e-3f);
        EXPECT_NEAR(d.breathScale, c.breathScale, 2e-3f);
        EXPECT_NEAR(d.tractHz, c.tractHz, 0.5f);
        EXPECT_FLOAT_EQ(d.tractQ, c.tractQ);
        EXPECT_FLOAT_EQ(d.outputCorner, c.corner);
        EXPECT_NEAR(d.outputDamping, c.damping, 1e-3f);
        lumbra::Svf expected;
        expected.set(c.corner, c.damping, static_cast<float>(c.sampleRate));
        EXPECT_NEAR(rig.engine->outputStage().filter[0].a2, expected.a2, 1e-3f);
    }
    EXPECT_NEAR(lumbra::softClip(2.0f), 0.999998f, 1e-6f);
}

TEST(ChirpEngine, PureAndRichSyllables) {
    // A flat whistle at 1444.96 Hz (1000 Hz x 3728 / 2580), no breath,
    // partials, formant or radiation: Voice 0 is a sine, Voice 1 a pulse.
    struct Case {
        double voice;
        double h2, h3;  // lowest dB under the fundamental, or highest (rich)
        bool rich;
    };
    const Case cases[] = {{0.0, -35, -35, false}, {1.0, -20, -20, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice);
        Rig rig(Rig::Quiet);
        rig.set(lm::kParamShotLevel, 0).set(lm::kParamSpecies, 0).set(lm::kParamVoice, c.voice);
        rig.set(lm::kParamPartials, 0).set(lm::kParamBreath, 0).set(lm::kParamFormant, 0).set(lm::kParamRadiate, 0);
        rig.set(lm::kParamJitter, 0).set(lm::kParamSweep, 0).set(lm::kParamVariation, 0).set(lm::kParamPulseDepth, 0);
        rig.set(lm::kParamBirds, 1).set(lm::kParamPitchSpread, 0).set(lm::kParamVoiceSpread, 0);
        rig.set(lm::kParamSyllables, 1).set(lm::kParamLength, 800).set(lm::kParamPitch, 1000);
        rig.set(lm::kParamSpaceAmount, 0).set(lm::kParamDistance, 0).set(lm::kParamDistanceSpread, 0).start();
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        rig.render(0.5);
        const double f0 = 1000.0 * 3728.0 / 2580.0;
        const size_t from = 4800, to = 19200;
        const double h1 = magnitudeAt(rig.left, from, to, f0, 48000);
        const double dbs[2] = {lumbra::test::toDb(magnitudeAt(rig.left, from, to, 2 * f0, 48000) / h1),
                               lumbra::test::toDb(magnitudeAt(rig.left, from, to, 3 * f0, 48000) / h1)};
        const double limits[2] = {c.h2, c.h3};
        for (int h = 0; h < 2; ++h) {
            if (c.rich) EXPECT_GT(dbs[h], limits[h]) << "h" << h + 2;
            else EXPECT_LT(dbs[h], limits[h]) << "h" << h + 2;
        }
        // Nothing else stands out: a half-harmonic is far below the fundamental.
        EXPECT_LT(magnitudeAt(rig.left, from, to, 1.5 * f0, 48000), h1 * 0.01);
    }
}

// The valve closes no further than 0.92 - 2.2 f0/rate allows, the share of
// the rate that keeps the pulse from aliasing, at every rate. A full Voice
// wants more than the limit at every row, so the closure is the limit itself.
TEST(ChirpEngine, TheClosureLimitFollowsThePitchAsAShareOfTheRate) {
    for (const double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        Rig rig(Rig::Quiet, rate);
        rig.set(lm::kParamShotLevel, 0).set(lm::kParamSpecies, 0).set(lm::kParamVoice, 1);
        rig.set(lm::kParamVariation, 0).set(lm::kParamBirds, 1).set(lm::kParamPitchSpread, 0);
        rig.set(lm::kParamVoiceSpread, 0).set(lm::kParamSyllables, 1).set(lm::kParamLength, 800);
        rig.set(lm::kParamPitch, 1800).start();
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        rig.render(0.05);
        const lm::Chirp& chirp = rig.engine->chirpAt(0);
        ASSERT_TRUE(chirp.active);
        const float f0 = std::exp2(chirp.centre);
        ASSERT_GT(f0, 2000.0f);  // high enough that the limit holds the valve
        const float limit = std::clamp(0.92f - 2.2f * f0 / static_cast<float>(rate), 0.0f, 0.92f);
        EXPECT_NEAR(chirp.closure, limit, 1e-5f);
    }
}

// A rich, radiated whistle keeps its level and harmonic balance at every
// rate: its valve half closed, below the closure limit of every rate, its
// softness and the radiation's difference (the flow's step over one sample,
// times the rate) follow the host's rate. And the pitch jitter, one draw a
// sample smoothed over 6 ms, wanders as deep.
TEST(ChirpEngine, ASyllableSoundsAlikeAtEveryRate) {
    struct Heard {
        double h1, h2, h3;  // dB, the fundamental per sample of the window
        double jitter;      // RMS of the jitter, octaves
    };
    const auto hear = [](double sr, bool jitter) {
        Rig rig(Rig::Quiet, sr);
        rig.set(lm::kParamShotLevel, 0).set(lm::kParamSpecies, 0).set(lm::kParamVoice, 0.5);
        rig.set(lm::kParamPartials, 0).set(lm::kParamBreath, 0).set(lm::kParamFormant, 0).set(lm::kParamRadiate, 0.5);
        rig.set(lm::kParamJitter, jitter ? 1 : 0).set(lm::kParamSweep, 0).set(lm::kParamVariation, 0);
        rig.set(lm::kParamPulseDepth, 0).set(lm::kParamBirds, 1).set(lm::kParamPitchSpread, 0);
        rig.set(lm::kParamVoiceSpread, 0).set(lm::kParamSyllables, 1).set(lm::kParamLength, 800);
        rig.set(lm::kParamPitch, 1000).set(lm::kParamSpaceAmount, 0).set(lm::kParamDistance, 0);
        rig.set(lm::kParamDistanceSpread, 0).start();
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        double sum = 0.0;
        int count = 0;
        renderBlocks(rig, static_cast<uint32_t>(0.5 * sr), 64, [&](uint32_t, uint32_t) {
            const lm::Chirp& c = rig.engine->chirpAt(0);
            if (c.active) sum += static_cast<double>(c.jitter) * c.jitter, ++count;
        });
        const double f0 = 1000.0 * 3728.0 / 2580.0;
        const auto from = static_cast<size_t>(0.1 * sr), to = static_cast<size_t>(0.4 * sr);
        const auto db = [&](double hz) {
            return lumbra::test::toDb(magnitudeAt(rig.left, from, to, hz, sr) / static_cast<double>(to - from));
        };
        return Heard{db(f0), db(2 * f0), db(3 * f0), std::sqrt(sum / std::max(count, 1))};
    };
    const Heard reference = hear(48000, false), referenceJitter = hear(48000, true);
    EXPECT_GT(referenceJitter.jitter, 0.0);
    for (double sr : {44100.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(sr);
        const Heard at = hear(sr, false);
        EXPECT_NEAR(at.h1, reference.h1, 0.3);
        EXPECT_NEAR(at.h2 - at.h1, reference.h2 - reference.h1, 0.4);
        EXPECT_NEAR(at.h3 - at.h1, reference.h3 - reference.h1, 0.4);
        EXPECT_NEAR(hear(sr, true).jitter / referenceJitter.jitter, 1.0, 0.2);
    }
}

TEST(ChirpEngine, StrikesRingForTheirContactTime) {
    struct Case {
        double ringMs;
        float contactSeconds;  // the clamped ring time
    };
    for (const Case& c : {Case{13, 0.013f}, Case{0.1, 0.0002f}}) {
        SCOPED_TRACE(c.ringMs);
        Rig rig(Rig::Quiet);
        rig.set(lm::kParamDrumLevel, 0).set(lm::kParamDrumRate, 0).set(lm::kParamVariation, 0);
        rig.set(lm::kParamKnock, 1000).set(lm::kParamRing, std::max(c.ringMs, 0.5)).start();
        lm::EngineParams record = rig.record();
        record.ring = static_cast<float>(c.ringMs * 0.001);  // below the row's range
        rig.engine->setParams(record);
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        rig.render(0.03);
        const lm::Strike& s = rig.engine->strikeAt(0);
        ASSERT_GT(s.contactDecay, 0.0f);  // the roll's first strike
        EXPECT_NEAR(std::pow(s.contactDecay, c.contactSeconds * 48000.0f), 0.1f, 2e-3f);
        lumbra::Svf low, high;
        low.set(1000.0f, 0.3125f, 48000.0f);
        high.set(2300.0f, 0.4545455f, 48000.0f);
        EXPECT_FLOAT_EQ(s.modeLow.a1, low.a1);
        EXPECT_FLOAT_EQ(s.modeLow.k, low.k);
        EXPECT_FLOAT_EQ(s.modeHigh.a1, high.a1);
        EXPECT_FLOAT_EQ(s.modeHigh.k, high.k);
        EXPECT_FLOAT_EQ(s.bodyLowpass[0].coef, lumbra::onePoleCoef(2200.0f, 48000.0f));
        rig.render(1.0);
        EXPECT_EQ(rig.engine->activeChirpCount(), 0u);  // every strike of the roll has rung out
    }

    // Four rolls of 32 long strikes: the pool holds 64, the 65th and later
    // are dropped and nothing sounding is taken over.
    Rig rig(Rig::Quiet);
    rig.set(lm::kParamDrumLevel, 0).set(lm::kParamDrumRate, 0).set(lm::kParamStrikes, 32);
    rig.set(lm::kParamStrikeRate, 50).set(lm::kParamRing, 300).start();
    for (int16_t k : {60, 62, 64, 65}) rig.engine->noteOn(0, 0, k, -1, 1.0);
    float contact = 1.0f;
    uint32_t most = 0;
    renderBlocks(rig, 48000, 256, [&](uint32_t, uint32_t) {
        most = std::max(most, rig.engine->activeChirpCount());
        if (!rig.engine->strikeAt(0).active) return;
        EXPECT_LE(rig.engine->strikeAt(0).contact, contact);
        contact = rig.engine->strikeAt(0).contact;
    });
    EXPECT_EQ(most, 64u);
}

// A note's own phrase and roll follow the envelope up.
TEST(ChirpEngine, TheNotesOwnPhraseAndRollRiseWithTheEnvelope) {
    for (const bool roll : {false, true}) {
        SCOPED_TRACE(roll ? "roll" : "phrase");
        lumbra::test::expectRisesWithTheEnvelope([roll](double attackMs) {
            auto rig = std::make_unique<Rig>(Rig::Quiet);
            if (roll)
                rig->set(lm::kParamDrumLevel, 0).set(lm::kParamDrumRate, 0).set(lm::kParamStrikes, 32)
                    .set(lm::kParamStrikeRate, 20).set(lm::kParamDrumAccel, 0);
            else rig->set(lm::kParamShotLevel, 0).set(lm::kParamSyllables, 24).set(lm::kParamSyllableRate, 12);
            rig->set(lm::kParamSustain, 1).set(lm::kParamAttack, attackMs).set(lm::kParamVariation, 0).start();
            rig->engine->noteOn(0, 0, 60, -1, 1.0);
            rig->render(1.6);
            return rig;
        });
    }
}

TEST(ChirpEngine, MaxVoicesCapsSoundingSyllables) {
    Rig rig;
    rig.set(lm::kParamMaxVoices, 4).set(lm::kParamFlockRate, 1200).set(lm::kParamFlockLevel, 0);
    rig.set(lm::kParamBirds, 16).set(lm::kParamLength, 400).set(lm::kParamLegato, 1).start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    // A syllable a newer one takes over fades out for 1.5 ms beside it
    // rather than stopping at its level.
    uint32_t most = 0, mostFading = 0;
    bool fadedOut = false;
    renderBlocks(rig, 48000, 64, [&](uint32_t, uint32_t) {
        uint32_t sounding = 0, fading = 0;
        for (int i = 0; i < lm::ChirpEngine::kChirps; ++i) {
            const lm::Chirp& c = rig.engine->chirpAt(i);
            if (!c.active) continue;
            if (c.endPosition < 1.0f) {
                ++fading;
                EXPECT_LE(c.endPosition - c.position, c.fadeSpan);
            } else {
                ++sounding;
            }
        }
        most = std::max(most, sounding);
        mostFading = std::max(mostFading, fading);
        fadedOut = fadedOut || fading > 0;
    });
    EXPECT_EQ(most, 4u);
    EXPECT_TRUE(fadedOut);
    EXPECT_LE(mostFading, 4u);
    EXPECT_GT(rig.engine->eventCounter, 30u);  // later syllables take over the furthest
}

TEST(ChirpEngine, TheSoundingCountFollowsEveryStartAndEnd) {
    // The count of sounding chirps and strikes is kept as they start, are
    // taken over and end, not counted from the pools: after every block of
    // a flock, a chorus and a drummer, at odd and even block sizes, and
    // after a note-off, all-sound-off and a reset, it is what the pools'
    // flags say.
    struct Case {
        const char* preset;
        uint32_t block;
    };
    const Case cases[] = {{"woodpecker_drum", 37}, {"dawn_chorus", 256}, {"alarm_flock", 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.preset << ", blocks of " << c.block);
        Rig rig;
        rig.fromPreset(c.preset);
        rig.start();
        lm::ChirpEngine& e = *rig.engine;
        const auto flagged = [&e](bool strikes) {
            uint32_t n = 0;
            for (int i = 0; i < (strikes ? lm::ChirpEngine::kStrikes : lm::ChirpEngine::kChirps); ++i)
                n += (strikes ? e.strikeAt(i).active : e.chirpAt(i).active) ? 1u : 0u;
            return n;
        };
        e.noteOn(0, 0, 60, -1, 1.0);
        e.noteOn(0, 0, 67, -1, 0.8);
        uint32_t most = 0, strikes = 0;
        renderBlocks(rig, 96000, c.block, [&](uint32_t start, uint32_t) {
            ASSERT_EQ(e.activeChirpCount(), flagged(false) + flagged(true)) << "at sample " << start;
            most = std::max(most, e.activeChirpCount());
            strikes = std::max(strikes, flagged(true));
            if (start <= 48000 && start + c.block > 48000) e.noteOff(0, 0, 60, -1);
        });
        EXPECT_GT(most, 1u) << "the pools were used";
        if (std::strcmp(c.preset, "woodpecker_drum") == 0) {
            EXPECT_GT(strikes, 0u) << "the drummer struck";
        }
        e.allSoundOff();
        EXPECT_EQ(e.activeChirpCount(), 0u);
        e.noteOn(0, 0, 64, -1, 1.0);
        renderBlocks(rig, 24000, c.block, [&](uint32_t, uint32_t) {});
        EXPECT_EQ(e.activeChirpCount(), flagged(false) + flagged(true));
        e.reset();
        EXPECT_EQ(e.activeChirpCount(), 0u);
    }
}

TEST(ChirpEngine, WidthZeroIsMono) {
    Rig rig;
    rig.set(lm::kParamWidth, 0).set(lm::kParamSpaceAmount, 0).set(lm::kParamDrumLevel, 0).set(lm::kParamBirds, 8);
    rig.set(lm::kParamFlockRate, 600).start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.render(2.0);
    ASSERT_GT(peak(rig), 0.01f);
    float most = 0.0f;
    for (size_t i = 0; i < rig.left.size(); ++i) most = std::max(most, std::fabs(rig.left[i] - rig.right[i]));
    EXPECT_LT(most, 1e-6f);
}

TEST(ChirpEngine, ProcessNeverAllocates) {
    Rig rig;
    rig.set(lm::kParamDrumLevel, 0).set(lm::kParamFlockRate, 1000).start();
    lumbra::test::expectChurnRealTime(*rig.engine, 40, [&](int block) {
        if (block % 70 == 0) {
            rig.set(lm::kParamSpecies, block % 10).set(lm::kParamSeed, block % 3);
            rig.set(lm::kParamSpaceSize, 0.001 * block).apply();
        }
        if (block % 55 == 0) rig.engine->triggerShot();
    });
}

TEST(ChirpEngine, EveryBuiltinRendersCleanly) {
    const double seconds = lumbra::test::kSanitized ? 2.0 : 10.0;
    for (const lumbra::BuiltinPreset& preset : lm::kBuiltinPresets) {
        SCOPED_TRACE(preset.stem);
        Rig rig;
        rig.fromPreset(preset.stem);
        rig.start();
        rig.engine->noteOn(0, 0, 60, -1, 0.8);
        rig.render(seconds, 512);
        EXPECT_TRUE(allFinite(rig));
        EXPECT_LE(peak(rig), 1.0f);
        EXPECT_GT(peak(rig), 0.01f);  // above -40 dBFS at its loudest
    }
}

// Melody Bird: "one syllable a note ... so the pitch that comes out is the
// pitch of the key". Each note's syllable holds its pitch (no glide across
// it), and a fifth up the keyboard sings a fifth higher.
TEST(ChirpEngine, MelodyBirdSingsThePitchOfTheKey) {
    const double sr = 48000.0;
    double centres[2] = {};
    const int keys[2] = {60, 67};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(keys[k]);
        Rig rig;
        rig.fromPreset("melody_bird");
        rig.start();
        rig.engine->noteOn(0, 0, static_cast<int16_t>(keys[k]), -1, 1.0);
        rig.render(0.3);
        // The syllable's body: where the output stands within 12 dB of its peak.
        const float top = peak(rig);
        size_t from = 0, to = 0;
        for (size_t i = 0; i < rig.left.size(); ++i)
            if (std::fabs(rig.left[i]) > top * 0.25f) (from == 0 ? from : to) = i;
        ASSERT_GT(to, from + 2400);
        // The strongest frequency of each 10 ms, searched in 0.02-semitone
        // steps over an octave about the key's pitch.
        const double expected = 3728.0 * std::exp2((keys[k] - 60) / 12.0);
        std::vector<double> semitones;
        for (size_t at = from; at + 480 <= to; at += 480) {
            double best = 0.0, bestSt = 0.0;
            for (double st = -6.0; st <= 6.0; st += 0.02) {
                const double m = magnitudeAt(rig.left, at, at + 480, expected * std::exp2(st / 12.0), sr);
                if (m > best) best = m, bestSt = st;
            }
            semitones.push_back(bestSt);
        }
        const auto [lo, hi] = std::minmax_element(semitones.begin(), semitones.end());
        EXPECT_LT(*hi - *lo, 0.5) << "the syllable glides";
        centres[k] = 0.5 * (*hi + *lo);
        EXPECT_LT(std::fabs(centres[k]), 1.0) << "off the key";
    }
    EXPECT_NEAR(centres[1] - centres[0], 0.0, 1.0);
}

// The lanes render every chirp sample exactly as the one-at-a-time loop, and
// leave every chirp where it leaves it: the defaults, two presets, and a busy
// patch with every chirp feature on (partials, pulse, rasp, radiation, pitch
// up near the partial limit), also at 88.2 kHz (the radiation's difference
// spanning 1.8375 samples), in blocks that split the lanes' runs unevenly.
TEST(ChirpEngine, LanesMatchOneSampleAtATimeBitForBit) {
    struct Case {
        const char* name;
        const char* preset;  // nullptr: the defaults
        bool busy;
        uint32_t block;
        double sampleRate;
    };
    const Case cases[] = {{"defaults", nullptr, false, 256, 48000},
                          {"garden_sparrows", "garden_sparrows", false, 100, 48000},
                          {"forest_morning", "forest_morning", false, 37, 48000},
                          {"busy", nullptr, true, 513, 48000},
                          {"busy at 88.2 kHz", nullptr, true, 513, 88200}};
    const double seconds = lumbra::test::kSanitized ? 1.0 : 4.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lumbra::test::expectLaneFormsMatch([&](lumbra::LaneForm form) {
            Rig rig(Rig::Defaults, c.sampleRate);
            if (c.preset) rig.fromPreset(c.preset);
            if (c.busy) {
                rig.set(lm::kParamBirds, 8).set(lm::kParamFlockLevel, 0).set(lm::kParamFlockRate, 600);
                rig.set(lm::kParamSyllables, 12).set(lm::kParamSyllableRate, 30).set(lm::kParamMaxVoices, 64);
                rig.set(lm::kParamPartials, 1).set(lm::kParamPulseDepth, 0.7).set(lm::kParamRasp, 1);
                rig.set(lm::kParamRadiate, 0.8).set(lm::kParamPitch, 6000).set(lm::kParamVariation, 1);
            }
            rig.engine->laneForm = form;
            rig.start();
            EXPECT_EQ(rig.engine->laneForm, form) << "prepare keeps the pinned form";
            rig.engine->noteOn(0, 0, 60, -1, 0.9);
            rig.engine->noteOn(0, 0, 72, -1, 0.6);
            rig.render(seconds, c.block);
            if (form == lumbra::LaneForm::OneByOne) {
                EXPECT_GT(peak(rig), 0.001f);
            }
            lumbra::test::LaneResult result;
            result.add(rig.left).add(rig.right).add(rig.engine->eventCounter);
            for (int i = 0; i < lm::ChirpEngine::kChirps; ++i) {
                const lm::Chirp& ch = rig.engine->chirpAt(i);
                result.add(ch.active).add(ch.noise).add(ch.sampleCount);
                result.add({ch.position, ch.phase, ch.cycleClosure, ch.jitter, ch.detail.s, ch.lastFlow,
                            ch.dc.state, ch.tract.ic1, ch.tract.ic2, ch.tract.a1, ch.sourceLowpass[1].state,
                            ch.distanceLowpass[1].state, ch.pulsePhase});
            }
            return result;
        });
    }
}

// The fast amplitude texture of song. With a note held, every built-in whose
// flock keeps singing (flock level above -60 dB) moves its level in the 16
// and 32 Hz octave bands at least as deeply as the shallowest of real bird
// song (about -19 dB at 32 Hz; support/loudness.h reads the depth), the
// median of three seeds: syllables flutter rather than glide. The 64 Hz band
// may sit 3 dB lower: the 24 level terms of a contour carry at most 11
// cycles, which is under 64 Hz in the longest syllables sung (260 ms).
class ChirpSongTexture : public ::testing::TestWithParam<const char*> {};

namespace {

std::vector<const char*> heldNotePresets() {
    std::vector<const char*> out;
    for (const lumbra::BuiltinPreset& preset : lm::kBuiltinPresets) {
        lumbra::PresetData data;
        std::string error;
        double real[lm::kParamCount];
        lumbra::defaultReals(lm::kParams, lm::kParamCount, real);
        if (lm::parsePreset(preset.text, std::strlen(preset.text), data, error))
            lumbra::test::presetReals(lm::kParams, lm::kParamCount, data, real);
        if (real[lm::kParamFlockLevel] > -60.0) out.push_back(preset.stem);
    }
    return out;
}

}  // namespace

TEST_P(ChirpSongTexture, SyllablesFlutterInTheFastBands) {
    constexpr double kSeconds = 8.0;
    constexpr int kBands = lumbra::test::kModulationBandCount;
    constexpr double kFloorDb[kBands] = {-19.0, -19.0, -22.0};
    std::vector<double> depths[kBands];
    for (int32_t seed : {7, 19, 31}) {
        Rig rig;
        rig.fromPreset(GetParam());
        rig.set(lm::kParamSeed, seed);
        rig.start();
        rig.engine->noteOn(0, 0, 60, -1, 0.8);
        rig.render(kSeconds, 512);
        double depth[kBands];
        lumbra::test::modulationDepthDb(lumbra::test::rmsEnvelope(rig.left, rig.right, 48000.0), 1000.0,
                                        lumbra::test::kModulationCentres, kBands, depth);
        for (int b = 0; b < kBands; ++b) {
            depths[b].push_back(depth[b]);
            RecordProperty("depth_" + std::to_string(seed) + "_" + std::to_string(int(lumbra::test::kModulationCentres[b])),
                           std::to_string(depth[b]));
        }
    }
    for (int b = 0; b < kBands; ++b)
        EXPECT_GE(lumbra::test::percentile(depths[b], 50.0), kFloorDb[b])
            << GetParam() << ", " << lumbra::test::kModulationCentres[b] << " Hz band";
}

INSTANTIATE_TEST_SUITE_P(Builtins, ChirpSongTexture, ::testing::ValuesIn(heldNotePresets()),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
