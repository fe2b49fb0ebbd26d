/*
 * Tests the thunder engine by rendering it and by reading its internal state directly. Player
 * carries parameter values through set or preset into the engine with apply, then notes start
 * voices and render collects what process writes. lightOne and the direct calls to processControl,
 * processShocks, shapeShockBus and processOutputChain leave out the rest of that path, so one
 * stage can be checked against exact numbers. Where a test compares renders or pins values it
 * fixes a nonzero seed, since seed 0 draws afresh. The tests run from set-up and echoes through
 * flashes and shocks to long renders of the built-ins.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/dsp/filters.h"
#include "pealtumble/engine_params.h"
#include "pealtumble/instrument.h"
#include "pealtumble/thunder_engine.h"
#include "support/alloc_counter.h"
#include "support/engine_test_support.h"
#include "support/lane_forms.h"

namespace pt = pealtumble;

namespace {

// The engine as the scene plays it: prepared, given a record, and rendering
// into buffers the caller zeroes before every block.
struct Player {
    std::unique_ptr<pt::ThunderEngine> engine = std::make_unique<pt::ThunderEngine>();
    // Parameter values in real units, indexed by parameter id. They belong to the test and reach
    // the engine only through apply().
    double real[pt::kParamCount];
    double sampleRate;
    // Everything rendered so far, one entry per frame. It grows with each render() until a test
    // clears it.
    std::vector<float> left, right;

    // Loads the defaults and prepares the engine but sends it no parameters. Tests of prepare's
    // own results rely on that; the others call apply() once their values are in.
    explicit Player(double sr = 48000.0, uint32_t maxFrames = 512) : sampleRate(sr) {
        lumbra::defaultReals(pt::kParams, pt::kParamCount, real);
        engine->prepare(sr, maxFrames);
    }
    // Only stores the value, so a chain of calls changes nothing audible until apply() ends it.
    // The id is used as an index unchecked and must be below kParamCount.
    Player& set(uint32_t id, double value) {
        real[id] = value;
        return *this;
    }
    // Real values of a built-in over the defaults.
    Player& preset(const char* text) {
        // A text that fails to parse is reported with the parser's message, but the test runs on
        // with whatever data holds.
        lumbra::PresetData data;
        std::string error;
        EXPECT_TRUE(pt::parsePreset(text, std::strlen(text), data, error)) << error;
        lumbra::test::presetReals(pt::kParams, pt::kParamCount, data, real);
        return *this;
    }
    // Converts the whole array at once, so values set earlier are sent again along with the new
    // ones.
    Player& apply() {
        engine->setParams(pt::engineParams(real));
        return *this;
    }
    // The length is cut to whole frames and the last block is shorter when it does not divide:
    // 0.01 s at 48 kHz is 480 frames, sent as 256 and 224. A block of 0 would never finish, as
    // frames would not go down.
    void render(double seconds, uint32_t block = 256) {
        uint32_t frames = static_cast<uint32_t>(seconds * sampleRate);
        std::vector<float> l(block), r(block);
        while (frames > 0) {
            const uint32_t n = std::min(frames, block);
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(r.begin(), r.end(), 0.0f);
            engine->process(l.data(), r.data(), n);
            left.insert(left.end(), l.begin(), l.begin() + n);
            right.insert(right.end(), r.begin(), r.begin() + n);
            frames -= n;
        }
    }
    // Largest magnitude of either channel from frame `from` on, 0 when there is none. A NaN sample
    // compares false and is passed over, so this cannot stand in for a check that the output is
    // finite.
    float peak(size_t from = 0) const {
        float p = 0.0f;
        for (size_t i = from; i < left.size(); ++i) p = std::max({p, std::fabs(left[i]), std::fabs(right[i])});
        return p;
    }
};

// A strike whose arrivals are all in within about 7 s: 1 km off, a 2 km
// channel and nothing inside the cloud.
Player& smallStrike(Player& p, uint32_t seed) {
    // Variation 0 and a fixed seed keep the strike the same from run to run. Nothing is applied
    // here: the caller may chain more values and must call apply() itself.
    p.set(pt::kParamSeed, seed).set(pt::kParamDistance, 1).set(pt::kParamHeight, 2).set(pt::kParamCloudSpread, 0);
    return p.set(pt::kParamMaxShocks, 256).set(pt::kParamStrokes, 1).set(pt::kParamVariation, 0);
}

// A flash lit straight from a prepared engine's strike generator.
pt::Flash& lightOne(pt::ThunderEngine& e, float velocity = 1.0f) {
    // Voice 0 is filled in by hand at full sustain, so a flash can be lit without a note or any
    // rendering. The result is the first active flash of the pool, by reference. A test that
    // lights several must clear `active` in between, or it gets the old one back.
    pt::Voice& v = e.voices[0];
    v.active = 1;
    v.velocity = velocity;
    v.env.level = 1.0f;
    v.env.stage = lumbra::Adsr::Sustain;
    EXPECT_TRUE(e.lightFlash(v, 0));
    for (pt::Flash& f : e.flashes)
        if (f.active) return f;
    return e.flashes[0];
}

// Largest sum of level * level * duration over any 0.1 s that begins at an arrival. The inner loop
// stops at the first arrival past the window, so the list must be sorted by time. With arrivals at
// 0, 0.05 and 0.2 s, each of level 1 and 0.002 s long, the first window holds two of them and the
// result is 0.004.
double windowEnergy(const pt::Flash& f) {
    double best = 0.0;
    for (uint32_t i = 0; i < f.arrivalCount; ++i) {
        double sum = 0.0;
        for (uint32_t j = i; j < f.arrivalCount && f.arrivals[j].time <= f.arrivals[i].time + 0.1f; ++j)
            sum += static_cast<double>(f.arrivals[j].level) * f.arrivals[j].level * f.arrivals[j].duration;
        best = std::max(best, sum);
    }
    return best;
}

}  // namespace

// ---------------------------------------------------------------------------
// Frame

TEST(ThunderEngine, UnpreparedEngineIsQuiet) {
    // Built directly, because Player's constructor would prepare it.
    pt::ThunderEngine engine;
    lumbra::test::expectUnpreparedQuiet(engine, pt::defaultEngineParams());
    EXPECT_EQ(engine.activeShockCount(), 0u);
}

TEST(ThunderEngine, PrepareSizesThePoolsAndLines) {
    Player p;
    const pt::ThunderEngine& e = *p.engine;
    EXPECT_EQ(e.shocks.size(), pt::kShockCount);
    for (const pt::Flash& f : e.flashes) EXPECT_EQ(f.arrivals.size(), pt::kMaxArrivals);
    // The scratch bus is 1024 frames long although prepare was given 512, so its size is not
    // simply the maximum block.
    EXPECT_EQ(e.shockBusL.size(), 1024u);
    EXPECT_EQ(e.echoLine.size(), 288012u);  // 6 s at 48 kHz and 12 entries
    EXPECT_EQ(e.lastSeed, 0);
    EXPECT_EQ(e.activeShockCount(), 0u);

    // 0 frames change nothing, not even the silence count.
    const uint32_t before = e.silentSamples;
    // The pointers are valid even for 0 frames, so the test asks only about the count.
    float l = 0.0f, r = 0.0f;
    p.engine->process(&l, &r, 0);
    EXPECT_EQ(e.silentSamples, before);
}

// Pins the drawn numbers themselves: a change in how many values are drawn, or in which order,
// shows up here. The places run in ascending order, so index 7 is the farthest reflector. The
// tolerance of 5e-5 is half a unit in the fourth decimal, to which the tables are rounded.
TEST(ThunderEngine, SeedSevenPlacesTheReflectorsWhateverCameBefore) {
    const float places[8] = {0.2052f, 0.2232f, 0.3261f, 0.6885f, 0.7070f, 0.7144f, 0.7361f, 0.9868f};
    const float pans[8] = {-0.6348f, -0.0322f, -0.4040f, 0.5116f, -0.9788f, -0.0181f, -0.6146f, -0.8710f};
    Player p;
    auto expectGolden = [&](const char* when) {
        for (int i = 0; i < 8; ++i) {
            EXPECT_NEAR(p.engine->echoPlace[i], places[i], 5e-5f) << when << " place " << i;
            EXPECT_NEAR(p.engine->echoPan[i], pans[i], 5e-5f) << when << " pan " << i;
        }
    };
    p.set(pt::kParamSeed, 7).apply();
    expectGolden("after setParams");
    // A strike is played in between, so that reset is tried on an engine that has been used and
    // not on a fresh one.
    p.engine->noteOn(0, 0, 60, -1, 1.0);
    p.render(0.5);
    p.engine->reset();
    expectGolden("after reset");

    // Back to 0 redraws from the strike generator; 7 again gives the same places.
    p.set(pt::kParamSeed, 0).apply();
    EXPECT_NE(p.engine->echoPlace[0], places[0]);
    p.set(pt::kParamSeed, 7).apply();
    expectGolden("after 0 and back");
}

// Equality is exact, sample for sample, over one second. The peak check beside it keeps two silent
// renders from passing as a match.
TEST(ThunderEngine, SeedRepeatsTheStrikeAfterReset) {
    Player p;
    p.set(pt::kParamSeed, 7).set(pt::kParamMaxShocks, 256).apply();
    auto strike = [&]() {
        p.engine->reset();
        p.left.clear();
        p.right.clear();
        p.engine->noteOn(0, 0, 60, -1, 0.8);
        p.render(1.0);
        return p.left;
    };
    const std::vector<float> first = strike();
    // Flashes lit by the first strike. As the counter runs on through reset, the second strike
    // must bring it to exactly twice this number.
    const uint32_t lit = p.engine->eventCounter;
    EXPECT_GT(p.peak(), 0.001f);
    EXPECT_EQ(strike(), first);
    EXPECT_EQ(p.engine->eventCounter, 2 * lit);  // reset keeps the counter
}

TEST(ThunderEngine, NoteOffAndChokeMatchByIdOrAddress) {
    // Voices (0,0,60,id 5), (0,0,60,no id), (0,1,62,id 8), (1,0,64,no id), all Gated.
    struct Case {
        int16_t port, channel, key;
        int32_t noteId;
        uint32_t remaining;
    };
    const Case cases[] = {
        {0, 0, 60, 5, 2},      // id 5, and the id-less voice on the same address
        {-1, -1, -1, -1, 0},   // everything
        {0, 0, 60, -1, 2},     // both voices on 0/0/60
        {-1, -1, -1, 8, 1},    // id 8, and both id-less voices by wildcard
        {0, 1, 62, 99, 4},     // an unknown id matches no voice that has one
        {-1, -2, 64, -1, 3},   // any negative value is a wildcard
    };
    // Note-off and choke share one table, because both must pick the same voices. They differ in
    // how a voice ends, not in which one.
    for (bool useChoke : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (useChoke ? "choke " : "noteOff ") << c.port << "," << c.channel << ","
                                            << c.key << " id " << c.noteId);
            Player p;
            // Gated mode lets a note-off end a voice. With the release at 1, the 0.05 s rendered
            // afterwards is enough for the matched voices to finish, so the count that follows is
            // of the untouched ones.
            p.set(pt::kParamSeed, 3).set(pt::kParamMode, pt::kModeGated).set(pt::kParamRelease, 1).set(pt::kParamMaxShocks, 128);
            p.apply();
            p.engine->noteOn(0, 0, 60, 5, 1.0);
            p.engine->noteOn(0, 0, 60, -1, 1.0);
            p.engine->noteOn(0, 1, 62, 8, 1.0);
            p.engine->noteOn(1, 0, 64, -1, 1.0);
            p.render(0.01);
            if (useChoke) p.engine->choke(c.port, c.channel, c.key, c.noteId);
            else p.engine->noteOff(c.port, c.channel, c.key, c.noteId);
            p.render(0.05);
            EXPECT_EQ(p.engine->activeVoiceCount(), c.remaining);
        }
    }
}

TEST(ThunderEngine, NinthNoteTakesTheQuietestVoiceAndItsFlashes) {
    Player p;
    // The long attack keeps every envelope still rising while the notes come in 0.02 s apart, so
    // level follows age and the quietest voice is known beforehand.
    p.set(pt::kParamSeed, 3).set(pt::kParamMode, pt::kModeGated).set(pt::kParamMaxShocks, 128).set(pt::kParamAttack, 2000);
    p.apply();
    for (int i = 0; i < 8; ++i) {
        p.engine->noteOn(0, 0, static_cast<int16_t>(60 + i), i, 1.0);
        p.render(0.02);
    }
    // The last voice has had the least attack: it is the quietest.
    ASSERT_EQ(p.engine->activeVoiceCount(), 8u);
    for (int i = 0; i < 7; ++i) EXPECT_GT(p.engine->voices[i].env.level, p.engine->voices[7].env.level);
    int flashesOf7 = 0;
    for (const pt::Flash& f : p.engine->flashes) flashesOf7 += f.active && f.voice == 7;
    EXPECT_EQ(flashesOf7, 1);
    p.engine->noteOn(0, 0, 72, 100, 1.0);
    EXPECT_EQ(p.engine->voices[7].noteId, 100);
    EXPECT_EQ(p.engine->voices[7].key, 72);
    // Checked before any rendering, when the new note has not lit a flash of its own. A flash
    // still pointing at voice 7 would be the old note's, and would play on under the new one.
    for (const pt::Flash& f : p.engine->flashes) EXPECT_FALSE(f.active && f.voice == 7);
}

TEST(ThunderEngine, OneShotPlaysOutAfterNoteOffAndReleasesWhenItsFlashEnds) {
    Player p;
    smallStrike(p, 8).apply();
    p.engine->noteOn(0, 0, 60, -1, 1.0);
    p.render(0.01);
    p.engine->noteOff(-1, -1, -1, -1);
    EXPECT_EQ(p.engine->voices[0].env.stage, lumbra::Adsr::Sustain);  // a note-off changes nothing
    ASSERT_EQ(p.engine->activeFlashCount(), 1u);
    // The strike's arrivals are in by about 7 s. The 12 s leave room for the last shocks and for
    // the release, which starts only once the flash has ended.
    p.render(12.0, 512);
    EXPECT_EQ(p.engine->activeFlashCount(), 0u);
    EXPECT_EQ(p.engine->activeVoiceCount(), 0u);
    EXPECT_EQ(p.engine->eventCounter, 1u);
}

TEST(ThunderEngine, CompressorSettings) {
    struct Case {
        double compress;
        bool bypass;
        float threshold, ratio, makeup;
    };
    // The rows follow a threshold of -24 * compress dB and a ratio of 1 + 3 * compress. The
    // make-up is what a 0 dB peak loses: at 0.25 it is 6 dB over at 1.75 to 1, and loses 6 * (1 -
    // 1 / 1.75) = 2.5714 dB. At 1 it is 24 * (1 - 1 / 4) = 18 dB.
    const Case cases[] = {{0, true, 0, 1, 0}, {0.25, false, -6, 1.75, 2.5714285f}, {1, false, -24, 4, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compress);
        Player p;
        p.set(pt::kParamCompress, c.compress).apply();
        const pt::Compressor& comp = p.engine->comp;
        EXPECT_EQ(comp.bypass != 0, c.bypass);
        EXPECT_FLOAT_EQ(comp.thresholdDb, c.threshold);
        EXPECT_FLOAT_EQ(comp.ratio, c.ratio);
        EXPECT_NEAR(comp.makeupDb, c.makeup, 1e-4f);
        EXPECT_EQ(comp.kneeDb, 6.0f);
        // A full-scale peak loses what the make-up gives back.
        EXPECT_NEAR(comp.gainChangeDb(0.0f), -c.makeup, 1e-4f);
    }
}

TEST(ThunderEngine, EchoImpulseTapsRecirculates) {
    // One reflector, centred, no filter, room or compressor in the way.
    Player p(44100.0);
    p.set(pt::kParamSeed, 7).set(pt::kParamEchoCount, 1).set(pt::kParamEchoLevel, -12).set(pt::kParamWidth, 0);
    p.set(pt::kParamEchoSpread, 1.0).set(pt::kParamSpaceAmount, 0).apply();
    pt::ThunderEngine& e = *p.engine;
    ASSERT_TRUE(e.filter.bypass);
    ASSERT_TRUE(e.highpassOff);
    // The place is a fraction of the spread, with a floor of 20 ms. Seed 7 puts the first
    // reflector at 0.2052, so at a spread of 1 s the echo comes after about 0.205 s, or some 9049
    // samples at 44.1 kHz.
    const float d = std::max(0.02f, e.echoPlace[0] * e.params.echoSpread);
    const uint64_t tap = static_cast<uint64_t>(d * 44100.0f);
    EXPECT_EQ(e.echoDelay[0], tap);
    const float gain = e.params.echoLevel / (1.0f + 1.2f * d);
    EXPECT_FLOAT_EQ(e.echoGain[0], gain);
    // The feedback factor aims at a loop gain of 0.4: gain times 0.4 / gain. The cap of 4 takes
    // over for gains below 0.1; at a gain of 0.05 the loop returns only 0.2.
    EXPECT_NEAR(e.echoNorm, std::min(0.4f / gain, 4.0f), 1e-6f);
    EXPECT_FLOAT_EQ(e.echoLeft[0], 1.0f);

    // Long enough for the direct sample, the first echo in [tap, 2 tap) and the second in [2 tap,
    // 3 tap).
    const size_t n = 3 * tap + 4000;
    std::vector<float> l(n, 0.0f), r(n, 0.0f);
    // 0.1 stays well below the level where the soft clip at the end of the chain starts to bend,
    // so the output can be compared in proportion to the input.
    l[0] = r[0] = 0.1f;
    e.processOutputChain(l.data(), r.data(), static_cast<uint32_t>(n));
    EXPECT_FLOAT_EQ(l[0], 0.1f);
    for (size_t i = 1; i < tap; ++i) ASSERT_EQ(l[i], 0.0f) << i;
    EXPECT_GT(l[tap], 0.0f);
    // Sums are compared instead of peaks because the damping filter spreads each echo over many
    // samples.
    double first = 0.0, second = 0.0;
    for (size_t i = tap; i < 2 * tap; ++i) first += l[i];
    for (size_t i = 2 * tap; i < 3 * tap; ++i) second += l[i];
    // The damping low-pass keeps the sum: the echo's gain, then that echo fed
    // back through the line at the norm.
    EXPECT_NEAR(first, 0.1 * gain, 1e-4);
    EXPECT_NEAR(second, 0.1 * gain * gain * e.echoNorm, 1e-4);
    EXPECT_EQ(l, r);
}

TEST(ThunderEngine, EchoSwitchesAndClamps) {
    Player p;
    // Either switch is enough to stop the echoes: no reflectors at all, or, in the next step, four
    // of them with the level at its -60 end.
    p.set(pt::kParamSeed, 7).set(pt::kParamEchoCount, 0).apply();
    EXPECT_EQ(p.engine->echoNorm, 0.0f);
    p.set(pt::kParamEchoCount, 4).set(pt::kParamEchoLevel, -60).apply();
    EXPECT_EQ(p.engine->echoNorm, 0.0f);
    p.set(pt::kParamSeed, 7).set(pt::kParamEchoLevel, -12).set(pt::kParamEchoSpread, 0.1).apply();
    // The nearest place, 0.15 at 0.1 s, is under 20 ms: clamped to 960 samples.
    p.engine->echoPlace[0] = 0.15f;
    // The place was written by hand, so delays and gains have to be worked out from it again.
    p.engine->updateEchoes();
    EXPECT_EQ(p.engine->echoDelay[0], 960u);
    // The gain uses the clamped delay: 1 + 1.2 * 0.02 = 1.024. The unclamped 0.015 s would give
    // 1.018.
    EXPECT_FLOAT_EQ(p.engine->echoGain[0], p.engine->params.echoLevel / 1.024f);
    p.set(pt::kParamEchoDamping, 1).set(pt::kParamEchoSpread, 6).apply();
    // Full damping over the widest spread is the darkest setting, and the low-pass must still not
    // close below 30 Hz.
    for (int i = 0; i < 8; ++i) EXPECT_GE(p.engine->echoDamp[i].coef, lumbra::onePoleCoef(30.0f, 48000.0f));
    EXPECT_LT(p.engine->echoDelay[7], p.engine->echoLine.size() - 3);
}

// The echo line holds just what the echoes reach: at every rate the engine
// runs at, the farthest place at the widest spread (6 s) is its own delay,
// not cut to the line.
TEST(ThunderEngine, EchoLineHoldsTheFarthestEchoAtEveryRate) {
    for (const double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 768000.0}) {
        SCOPED_TRACE(rate);
        Player p(rate);
        p.set(pt::kParamEchoSpread, 6).apply();
        // Places are fractions of the spread, so 1 is the far end, a little beyond the 0.9868 that
        // seed 7 draws.
        p.engine->echoPlace[7] = 1.0f;
        p.engine->updateEchoes();
        EXPECT_EQ(p.engine->echoDelay[7], static_cast<uint64_t>(6.0f * static_cast<float>(rate)));
        EXPECT_LT(p.engine->echoDelay[7], p.engine->echoLine.size() - 3);
    }
}

// With echoes and room off, 0.9 is bent down and 0.5 comes out bit for bit. The exact second
// sample also shows that nothing lingers from the clipped one before it.
TEST(ThunderEngine, SoftClipAtTheEndOfTheChain) {
    Player p(44100.0);
    p.set(pt::kParamEchoLevel, -60).set(pt::kParamSpaceAmount, 0).apply();
    float l[2] = {0.9f, 0.5f}, r[2] = {-0.9f, -0.5f};
    p.engine->processOutputChain(l, r, 2);
    EXPECT_NEAR(l[0], 0.8924234f, 1e-6f);
    EXPECT_NEAR(r[0], -0.8924234f, 1e-6f);
    EXPECT_EQ(l[1], 0.5f);
    EXPECT_EQ(r[1], -0.5f);
}

TEST(ThunderEngine, HighpassStaysOutUpTo25Hz) {
    Player p;
    for (double hz : {20.0, 25.0}) {
        p.set(pt::kParamHighpass, hz).apply();
        EXPECT_TRUE(p.engine->highpassOff) << hz;
    }
    // The limit of 25 itself still counts as off. The same engine goes from 25 to 26, so the
    // filter must also switch in on a running instance.
    p.set(pt::kParamHighpass, 26).apply();
    EXPECT_FALSE(p.engine->highpassOff);
}

// ---------------------------------------------------------------------------
// Flashes

TEST(ThunderFlash, ArrivalsAreSortedShiftedAndNormalised) {
    // Sweeps several settings along with the seed: branching from 0.02 to 0.8 and distance from
    // 0.025 to 1, with the 4096 budget on every third seed.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        Player p;
        p.set(pt::kParamSeed, seed).set(pt::kParamVariation, 1).set(pt::kParamBranching, 0.02 * seed);
        p.set(pt::kParamMaxShocks, seed % 3 == 0 ? 4096 : 512).set(pt::kParamDistance, 0.025 * seed).apply();
        const pt::Flash& f = lightOne(*p.engine);
        ASSERT_GT(f.arrivalCount, 0u);
        ASSERT_LE(f.arrivalCount, pt::kMaxArrivals);
        // Found in a pass of its own, as the first arrival that counts is defined against it.
        float loudest = 0.0f;
        for (uint32_t i = 0; i < f.arrivalCount; ++i) loudest = std::max(loudest, f.arrivals[i].level);
        bool first = true;
        for (uint32_t i = 0; i < f.arrivalCount; ++i) {
            const pt::Arrival& a = f.arrivals[i];
            if (i > 0) {
                ASSERT_LE(f.arrivals[i - 1].time, a.time);
            }
            ASSERT_GE(a.time, 0.0f);
            ASSERT_GE(a.duration, 0.0015f);
            ASSERT_LE(a.duration, 0.25f);
            ASSERT_GE(a.cutoff, 30.0f);
            // At 48 kHz this is 21600 Hz, below the Nyquist frequency of 24000.
            ASSERT_LE(a.cutoff, 0.45f * 48000.0f);
            ASSERT_GE(a.pan, -1.0f);
            ASSERT_LE(a.pan, 1.0f);
            // Time 0 belongs to the first arrival with at least 3 % of the loudest level. Weaker
            // ones ahead of it must then be at 0 as well, since the list is sorted and holds no
            // negative times.
            if (first && a.level >= 0.03f * loudest) {
                EXPECT_EQ(a.time, 0.0f);
                first = false;
            }
        }
        // Shifting and the bloom shortening of early shocks happen after the
        // energy is set, so the loudest window is measured before them: the
        // late part of the list (untouched) bounds it.
        EXPECT_LE(windowEnergy(f), 0.006 * 1.0001);
        EXPECT_GE(f.blastCount, 1);
        EXPECT_LE(f.blastCount, 8);
        // Blasts are fired through a cursor that moves along this list, so the times must not go
        // backwards.
        for (int k = 1; k < f.blastCount; ++k) EXPECT_LE(f.blastTime[k - 1], f.blastTime[k]);
    }
}

TEST(ThunderFlash, LoudestWindowCarriesTheSameEnergy) {
    // Without bloom the durations stay as normalised: the loudest 100 ms of
    // every flash carries 0.006, near or far.
    for (double km : {0.2, 2.0, 20.0}) {
        SCOPED_TRACE(km);
        Player p;
        p.set(pt::kParamSeed, 3).set(pt::kParamBloom, 0).set(pt::kParamMaxShocks, 1024);
        p.set(pt::kParamDistance, km).apply();
        const pt::Flash& f = lightOne(*p.engine);
        EXPECT_NEAR(windowEnergy(f), 0.006, 0.006 * 1e-3);
    }
}

TEST(ThunderFlash, ElementBudgetAndBranches) {
    {
        Player p;
        p.set(pt::kParamSeed, 11).set(pt::kParamMaxShocks, 128).set(pt::kParamBranching, 0).set(pt::kParamVariation, 0);
        p.apply();
        const pt::Flash& f = lightOne(*p.engine);
        // About the budget, at least one per segment; all on the trunk.
        EXPECT_GE(f.arrivalCount, 120u);
        EXPECT_LE(f.arrivalCount, 128u + 200u);
        for (uint32_t i = 0; i < f.arrivalCount; ++i) ASSERT_EQ(f.arrivals[i].branch, 0);
    }
    {
        Player p;
        p.set(pt::kParamSeed, 11).set(pt::kParamMaxShocks, 4096).set(pt::kParamBranching, 1).apply();
        const pt::Flash& f = lightOne(*p.engine);
        uint32_t branch = 0;
        for (uint32_t i = 0; i < f.arrivalCount; ++i) branch += f.arrivals[i].branch;
        EXPECT_GT(branch, 1000u);
        EXPECT_LE(f.arrivalCount, 4096u);
    }
    // The branch count: floor(u + 5 branching), none below 1, at most 6.
    for (float u : {0.0f, 0.3f, 0.999999f}) {
        // u stays below 1, so full branching gives floor(u + 5) = 5 even for 0.999999.
        EXPECT_EQ(pt::ThunderEngine::branchCount(u, 1.0f), 5);
        EXPECT_EQ(pt::ThunderEngine::branchCount(u, 0.0f), 0);
        // floor(0 + 2.5) and floor(0.3 + 2.5) are 2, floor(0.999999 + 2.5) is 3: at half branching
        // the draw decides between the two.
        const int half = pt::ThunderEngine::branchCount(u, 0.5f);
        EXPECT_TRUE(half == 2 || half == 3) << u;
    }
}

TEST(ThunderFlash, StrokesClampAndKeepExactGapsWithoutVariation) {
    {
        Player p;
        p.set(pt::kParamSeed, 5).set(pt::kParamVariation, 0).set(pt::kParamStrokes, 4).set(pt::kParamMaxShocks, 128);
        p.set(pt::kParamStrokeGap, 100).apply();
        const pt::Flash& f = lightOne(*p.engine);
        ASSERT_EQ(f.strokeCount, 4);
        // Stroke starts are kept in samples from the flash's start: 0, 4800, 9600 and 14400 for a
        // gap of 100 ms at 48 kHz.
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(f.strokeStart[k], k * 0.1f * 48000.0f) << k;
        EXPECT_EQ(f.strokeLevel[0], 1.0f);
        for (int k = 1; k < 4; ++k) {
            EXPECT_GE(f.strokeLevel[k], 0.2f);
            EXPECT_LE(f.strokeLevel[k], 1.0f);
        }
    }
    // The two ends of the range, where variation could push the count below 1 or above 8.
    for (int strokes : {1, 8}) {
        Player p;
        p.set(pt::kParamSeed, 9).set(pt::kParamVariation, 1).set(pt::kParamStrokes, strokes).set(pt::kParamMaxShocks, 128);
        p.apply();
        bool moved = false;
        for (int i = 0; i < 30; ++i) {
            const pt::Flash& f = lightOne(*p.engine);
            EXPECT_GE(f.strokeCount, 1);
            EXPECT_LE(f.strokeCount, 8);
            moved |= f.strokeCount != strokes;
            // Frees the slot for the next round. Otherwise lightOne would keep returning this
            // flash and the count would never seem to move. The cast is allowed because the flash
            // itself is not const, only the reference.
            const_cast<pt::Flash&>(f).active = 0;
        }
        // At least one of the 30 flashes must differ from the setting, or the limits above would
        // hold without variation doing anything.
        EXPECT_TRUE(moved) << strokes;
    }
}

TEST(ThunderFlash, ElementsInside60MetresShareThe60MetreTerms) {
    Player p;
    p.set(pt::kParamFocus, 0).set(pt::kParamScatter, 0).set(pt::kParamSwell, 0).apply();
    pt::ThunderEngine& e = *p.engine;
    pt::Flash& f = e.flashes[0];
    // Starts from an empty list, so the 10 arrivals found afterwards are all from this one call.
    f.arrivalCount = 0;
    e.addElements(f, {10.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 30.0f}, 10, 0.0f, 1.0f, false, 1.0f, 0.0f, 0.0f, 5000.0f, 0.5f);
    ASSERT_EQ(f.arrivalCount, 10u);
    // The line ends sqrt(10 * 10 + 30 * 30) = 31.6 m from the origin, so all ten elements lie
    // inside 60 m and get the values for 60 m. The level is sqrt(3 / 10) * 1000 / 60, about 9.13,
    // and the time is 60 / 343 = 0.1749 s.
    const float level = std::sqrt(3.0f / 10.0f) * 16.666666f;
    for (uint32_t i = 0; i < f.arrivalCount; ++i) {
        const pt::Arrival& a = f.arrivals[i];
        EXPECT_EQ(a.time, 0.17492712f);
        EXPECT_NEAR(a.level, level, 1e-4f * level);
        EXPECT_NEAR(a.duration, 0.0045f * 0.42997715f, 1e-7f);
        EXPECT_NEAR(a.rise, (14.0f * 0.25f + 1.0f) * 1.430898e-5f, 1e-9f);
        EXPECT_GT(a.groundDelay, 0.0f);
    }
}

TEST(ThunderFlash, StormLightsFlashesAtItsRate) {
    // 6 a minute for 10 minutes: 60 expected, Poisson spread sqrt(60).
    Player p(8000.0, 1024);
    p.set(pt::kParamSeed, 21).set(pt::kParamMode, pt::kModeStorm).set(pt::kParamStormRate, 6.0);
    p.set(pt::kParamMaxShocks, 128).set(pt::kParamEchoCount, 0).set(pt::kParamSpaceAmount, 0).apply();
    p.engine->noteOn(0, 0, 60, -1, 1.0);
    // One pair of buffers is used again for the whole ten minutes. Player::render would keep all
    // 4.8 million frames of each channel.
    std::vector<float> l(1024), r(1024);
    for (int b = 0; b < 600 * 8000 / 1024; ++b) {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        p.engine->process(l.data(), r.data(), 1024);
    }
    const double count = p.engine->eventCounter;
    // Three standard deviations are about 23, so 37 to 83 flashes pass. The seed is fixed, so the
    // count does not vary between runs.
    EXPECT_NEAR(count, 60.0, 3.0 * std::sqrt(60.0));
    // A released storm lights no more; its voice releases when its flashes end.
    p.engine->noteOff(-1, -1, -1, -1);
    const uint32_t lit = p.engine->eventCounter;
    // About 60 s, for flashes already lit to run out.
    for (int b = 0; b < 60 * 8000 / 1024; ++b) {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        p.engine->process(l.data(), r.data(), 1024);
    }
    EXPECT_EQ(p.engine->eventCounter, lit);
    EXPECT_EQ(p.engine->activeVoiceCount(), 0u);
}

// ---------------------------------------------------------------------------
// Control and shocks

TEST(ThunderControl, GroundCopiesDoubleTheShocks) {
    // Builds a fresh engine on each call with the same seed, so only the ground amount differs.
    // The 12 s let every arrival land before the spawns are counted.
    auto spawned = [](double ground) {
        Player p;
        smallStrike(p, 4).set(pt::kParamGround, ground);
        p.set(pt::kParamFocus, 0).set(pt::kParamSwell, 0).set(pt::kParamScatter, 0);
        p.apply();
        p.engine->noteOn(0, 0, 60, -1, 1.0);
        p.render(12.0, 512);
        EXPECT_EQ(p.engine->activeFlashCount(), 0u);
        return p.engine->shockCursor;  // every spawn takes the next slot
    };
    const uint32_t direct = spawned(0);
    EXPECT_GT(direct, 200u);
    // A ground amount as small as 0.001 spawns no copies. At 1 each direct shock brings exactly
    // one more.
    EXPECT_EQ(spawned(0.001), direct);
    EXPECT_EQ(spawned(1), 2 * direct);
}

TEST(ThunderControl, NoDueBlastWaitsBehindALaterOne) {
    // Blasts come from the loudest early arrival of each level bin; a quiet
    // late bin must not hold back the loud near blast that lands first.
    int reordered = 0;
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        Player p;
        p.set(pt::kParamSeed, seed).set(pt::kParamDistance, 0.3);
        p.set(pt::kParamImpact, 1).set(pt::kParamVariation, 1).set(pt::kParamMaxShocks, 1024).set(pt::kParamStrokes, 1);
        p.apply();
        pt::ThunderEngine& e = *p.engine;
        pt::Flash& f = lightOne(e);
        // Counts neighbours where the later blast is the quieter one. Without such pairs the loop
        // below would not meet the case it is meant for, hence the check on the total at the end.
        for (int k = 1; k < f.blastCount; ++k) reordered += f.blastLevel[k] < f.blastLevel[k - 1];
        float l[64], r[64];
        // Runs about 0.36 s of control in steps of 64 frames, or less if the flash ends first.
        for (int step = 0; step < 0.36 * 48000 / 64 && f.active; ++step) {
            std::fill(l, l + 64, 0.0f);
            std::fill(r, r + 64, 0.0f);
            e.processControl(l, r, 64);
            for (int k = 0; k < f.blastCount; ++k)
                if (f.blastTime[k] * 48000.0 <= f.age - 1) {
                    // Cursor 0 is that of the first stroke, which starts with the flash, so blast
                    // times compare directly with its age. Once blast k is due the cursor must
                    // have passed it. The one sample taken off the age allows for rounding.
                    ASSERT_GT(f.blastCursor[0], k) << "blast " << k;
                }
        }
    }
    EXPECT_GT(reordered, 0);  // some flashes have a louder blast before a quieter one
}

TEST(ThunderShocks, OneShockIsAnNWaveOnItsSide) {
    Player p;
    pt::ThunderEngine& e = *p.engine;
    pt::Arrival a;
    a.level = 0.5f;
    a.duration = 0.01f;   // 480 samples
    a.cutoff = 20000.0f;
    a.pan = -1.0f;
    a.rise = 0.0001f;
    // The last argument is the start offset in frames: the wave begins at sample 10, and the
    // output before it must be exactly 0.
    e.spawnShock(a, 1.0f, 0.0f, 10);
    ASSERT_EQ(e.activeShockCount(), 1u);
    const pt::Shock& s = e.shocks[0];
    EXPECT_EQ(s.length, 480u);
    EXPECT_EQ(s.crackAmp, 0.0f);
    const uint32_t n = s.end + 10;
    std::vector<float> whole(n, 0.0f), right(n, 0.0f);
    // Copied after the spawn and before any rendering, so both engines hold the same unplayed
    // shock for the comparison of block sizes below.
    pt::ThunderEngine copy = e;
    e.processShocks(whole.data(), right.data(), n);
    for (float v : right) ASSERT_EQ(v, 0.0f);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(whole[i], 0.0f);
    // Positive front half, negative back half, filters ringing out.
    EXPECT_GT(whole[10 + 40], 0.3f);
    EXPECT_LT(whole[10 + 440], -0.3f);
    EXPECT_NEAR(*std::max_element(whole.begin(), whole.end()), 0.5f, 0.05f);
    EXPECT_EQ(e.activeShockCount(), 0u);

    // Sub-blocks continue where the last one stopped.
    std::vector<float> split(n, 0.0f), splitRight(n, 0.0f);
    // The cuts fall on awkward spots: 0 to 7 lies wholly before the wave, 7 to 133 contains its
    // start at 10, 133 to 134 is a single sample, and 134 to 500 runs past its end at 490.
    const uint32_t cut[] = {0, 7, 133, 134, 500, n};
    for (int k = 0; k + 1 < 6; ++k)
        copy.processShocks(split.data() + cut[k], splitRight.data() + cut[k], cut[k + 1] - cut[k]);
    EXPECT_EQ(split, whole);
}

TEST(ThunderShocks, ShortWavesAndCrackNoise) {
    Player p;
    pt::ThunderEngine& e = *p.engine;
    pt::Arrival a;
    a.level = 1.0f;
    a.duration = 0.00005f;  // under 4 samples
    a.cutoff = 5000.0f;
    a.rise = 0.0f;
    // 0.00005 s is 2.4 samples at 48 kHz, raised to the minimum of 4. The rise of 0 is likewise
    // held at 1.5 samples, which keeps its inverse finite.
    e.spawnShock(a, 1.0f, 1.0f, 0);
    const pt::Shock& s = e.shocks[0];
    EXPECT_EQ(s.length, 4u);
    EXPECT_FLOAT_EQ(s.invLength, 0.25f);
    EXPECT_FLOAT_EQ(s.invRise, 1.0f / 1.5f);
    EXPECT_EQ(s.crackLen, 2u);                           // half of 4 samples
    EXPECT_EQ(s.crackHold, static_cast<uint32_t>(0.12f / 343.0f * 48000.0f));  // 0.35 ms
    // crack 0 draws front noise, from the wave's own stream, but adds none;
    // every wave starts a stream of its own, and the rumble's is left alone.
    const lumbra::Rng before = e.noiseRng;
    a.duration = 0.01f;
    e.spawnShock(a, 1.0f, 0.0f, 0);
    EXPECT_EQ(e.shocks[1].crackAmp, 0.0f);
    // A wave of normal length gives its crack 15 % of the 480 samples, where the 4-sample one gave
    // half.
    EXPECT_EQ(e.shocks[1].crackLen, static_cast<uint32_t>(0.15f * 480.0f));
    EXPECT_NE(e.shocks[1].crackNoise, e.shocks[0].crackNoise);
    const uint32_t stream = e.shocks[1].crackNoise;
    float l[256] = {}, r[256] = {};
    e.processShocks(l, r, 256);
    EXPECT_NE(e.shocks[1].crackNoise, stream);
    EXPECT_EQ(std::memcmp(&before, &e.noiseRng, sizeof before), 0);
}

TEST(ThunderShocks, BloomAndImpactShapeTheBus) {
    Player p;
    pt::ThunderEngine& e = *p.engine;
    p.set(pt::kParamBloom, 0).set(pt::kParamImpact, 0).apply();
    float l[128], r[128];
    // The sine climbs from 0 to about 0.86, so the buffer holds both kinds of sample for the
    // impact test: the first 29 are at or below 0.25, the rest above.
    for (int i = 0; i < 128; ++i) l[i] = r[i] = 0.9f * std::sin(0.01f * i);
    float l0[128], r0[128];
    std::copy(l, l + 128, l0);
    std::copy(r, r + 128, r0);
    e.shapeShockBus(l, r, 128);
    EXPECT_EQ(std::memcmp(l, l0, sizeof l), 0);  // bloom 0 and impact 0 pass the bus

    p.set(pt::kParamImpact, 1).apply();
    // Works on the same buffer, which the pass above left unchanged, so l0 is still its input.
    e.shapeShockBus(l, r, 128);
    for (int i = 0; i < 128; ++i) {
        const float a = std::fabs(l0[i]);
        if (a <= 0.25f) {
            EXPECT_EQ(l[i], l0[i]);
        } else {
            // Above 0.25 the excess x becomes x / (4 x + 1), which meets the straight part at the
            // same slope and can never add more than 0.25. An input of 0.86 comes out at about
            // 0.427, and the bus approaches 0.5 however loud it gets.
            EXPECT_NEAR(std::fabs(l[i]), 0.25f + (a - 0.25f) / (4.0f * (a - 0.25f) + 1.0f), 1e-6f);
        }
    }

    // Right after a first arrival the bus is high-passed hard.
    p.set(pt::kParamImpact, 0).set(pt::kParamBloom, 1).apply();
    // Sets the time since an arrival to 0 by hand, then shapes a single frame so that the corner
    // is still at its highest. 520 Hz at 48 kHz gives a coefficient of about 0.066.
    e.bloomClock = 0.0f;
    e.shapeShockBus(l, r, 1);
    EXPECT_NEAR(e.bloomCoef, 1.0f - std::exp(-6.2831855f * 520.0f / 48000.0f), 1e-6f);
}

// N-waves render four or eight side by side; every sample, and the front
// noise drawn, equals the one-at-a-time rendering.
TEST(ThunderShocks, LanesRenderWhatOneAtATimeRenders) {
    struct Case {
        const char* name;
        double crack, ground, stormRate, distance;
    };
    const Case cases[] = {
        {"Summer Storm", 0.5, 0.55, 30, 1.2},
        {"close, noise every sample, ground copies", 1.0, 1.0, 60, 0.2},
    };
    const double seconds = lumbra::test::kSanitized ? 1.5 : 6.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The function runs once per lane form, each time on a new engine with the same seed and
        // notes, so the form is the only difference between the results.
        lumbra::test::expectLaneFormsMatch([&](lumbra::LaneForm form) {
            Player p(48000.0, 700);
            p.preset(pt::kBuiltinPresets[16].text);
            p.set(pt::kParamSeed, 9).set(pt::kParamMode, pt::kModeStorm).set(pt::kParamCrack, c.crack);
            p.set(pt::kParamGround, c.ground).set(pt::kParamStormRate, c.stormRate).set(pt::kParamDistance, c.distance);
            p.apply();
            // Chosen before the first note, so every shock of the render goes through this form.
            p.engine->laneForm = form;
            p.engine->noteOn(0, 0, 60, -1, 1.0);
            p.engine->noteOn(0, 0, 64, -1, 0.7);
            // Uneven blocks, one longer than the scratch bus.
            for (uint32_t block : {1500u, 1u, 333u, 64u, 1024u}) p.render(seconds / 5.0, block);
            // One form is enough for the loudness check, as the others must equal it. It rules out
            // a match between silent renders.
            if (form == lumbra::LaneForm::OneByOne) {
                EXPECT_GT(p.peak(), 0.05f);
            }
            lumbra::test::LaneResult result;
            result.add(p.left).add(p.right);
            // The state of the engine's noise generator is compared too: a form that drew a
            // different number of values could still sound the same up to here.
            for (uint32_t word : p.engine->noiseRng.s) result.add(word);
            return result;
        });
    }
}

// ---------------------------------------------------------------------------
// Silence, real time and the built-ins

TEST(ThunderEngine, StaysAwakeWhileEchoesRing) {
    Player p;
    smallStrike(p, 6);
    p.set(pt::kParamEchoLevel, 0).set(pt::kParamEchoCount, 8).set(pt::kParamEchoSpread, 6).apply();
    p.engine->noteOn(0, 0, 60, -1, 1.0);
    bool sawIdleRinging = false;
    for (int block = 0; block < 40 * 48000 / 512; ++block) {
        const size_t from = p.left.size();
        p.render(512.0 / 48000.0, 512);
        // With no voice, flash or shock left, whatever still sounds comes from the echo line
        // alone.
        const bool idle = p.engine->activeVoiceCount() == 0 && p.engine->activeFlashCount() == 0 &&
                          p.engine->activeShockCount() == 0;
        if (idle && p.peak(from) >= 1e-6f) {
            sawIdleRinging = true;
            ASSERT_FALSE(p.engine->isSilent()) << block;
        }
    }
    // Both ends are needed: the ringing must really have happened while idle, and within the 40 s
    // the engine must in the end report silence.
    EXPECT_TRUE(sawIdleRinging);
    EXPECT_TRUE(p.engine->isSilent());
}

TEST(ThunderEngine, ProcessNeverAllocatesOrLocks) {
    Player p;
    p.preset(pt::kBuiltinPresets[16].text);  // Summer Storm
    p.set(pt::kParamSeed, 1).set(pt::kParamStormRate, 1).apply();
    std::vector<float> l(512), r(512);
    // Counting starts after the player and buffers are built. From here on the notes, parameter
    // changes and resets are counted along with process.
    lumbra::test::AllocCounter::begin();
    for (int block = 0; block < 300; ++block) {
        if (block % 60 == 0) p.engine->noteOn(0, 0, static_cast<int16_t>(48 + block / 60), block, 0.8);
        // Falls on blocks 50, 150 and 250 and uses 2, 0 and 1 as both seed and mode, so sounding
        // voices meet every mode change and also the unseeded case.
        if (block % 100 == 50) p.set(pt::kParamSeed, block % 3).set(pt::kParamMode, block % 3).apply();
        if (block == 200) p.engine->noteOff(-1, -1, -1, -1);
        if (block == 230) p.engine->choke(0, 0, 50, -1);
        if (block == 260) p.engine->allSoundOff();
        if (block == 280) p.engine->reset();
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        // Block lengths run from 1 to 300 frames, a new one each time.
        p.engine->process(l.data(), r.data(), 1 + block % 512);
    }
    // Read out before the expectations, which may allocate themselves.
    const size_t allocations = lumbra::test::AllocCounter::count();
    const size_t locks = lumbra::test::AllocCounter::locks();
    lumbra::test::AllocCounter::end();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
}

TEST(ThunderEngine, EveryBuiltinRendersInStormAndInItsOwnMode) {
    const double seconds = lumbra::test::kSanitized ? 4.0 : 30.0;
    for (const lumbra::BuiltinPreset& preset : pt::kBuiltinPresets) {
        for (bool scene : {true, false}) {
            SCOPED_TRACE(testing::Message() << preset.stem << (scene ? " as a storm layer" : " in its own mode"));
            Player p;
            p.preset(preset.text).set(pt::kParamSeed, 12);
            // Replaces only the mode. The preset's other values stay, apart from the seed, which
            // is fixed in both runs.
            if (scene) p.set(pt::kParamMode, pt::kModeStorm);
            p.apply();
            p.engine->noteOn(0, 0, 60, -1, 1.0);
            p.render(seconds, 512);
            // Checked apart from the peak, which skips NaN samples and so would miss them.
            bool finite = true;
            for (size_t i = 0; i < p.left.size(); ++i) finite &= std::isfinite(p.left[i]) && std::isfinite(p.right[i]);
            EXPECT_TRUE(finite);
            EXPECT_LE(p.peak(), 1.0f);
            EXPECT_GT(p.peak(), 0.01f);
        }
    }
}

