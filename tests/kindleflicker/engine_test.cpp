/*
 * Plays notes into a fire synthesis engine and measures what comes out: levels, octave spectra,
 * event counts, tail length, and the state of single voices and event slots. Most tests build a
 * rig, chain parameter settings, start it, send notes, render, and then read the recorded left and
 * right samples or the engine's own state. Settings go in before the start, and what was recorded
 * keeps growing until it is cleared, so a test that looks at a later stretch clears first. Two
 * tests near the end skip the engine and drive the event kernels directly, comparing two ways of
 * rendering the same events bit for bit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/alloc_counter.h"
#include "support/engine_test_support.h"
#include "support/lane_forms.h"
#include "support/realtime_runs.h"
#include "kindleflicker/engine_params.h"
#include "kindleflicker/fire_engine.h"
#include "kindleflicker/fire_event_kernel.h"
#include "kindleflicker/fire_shapes.h"
#include "kindleflicker/instrument.h"
#include "kindleflicker/presets.h"

namespace kf = kindleflicker;
using lumbra::test::rms;
using lumbra::test::toDb;

namespace {

// Hides the base's set with one that returns this type, so a chain can mix single settings with
// the two presets below. A later setting in the chain overrides an earlier one, which is how tests
// adjust a preset: roarOnly followed by a roar level of 6 plays at 6, not at -20.
struct Rig : lumbra::test::EngineRig<kf::FireEngine, kf::EngineParams, kf::kParamCount> {
    explicit Rig(double sr = 48000.0) : EngineRig(kf::kParams, kf::engineParams, sr) {}

    Rig& set(uint32_t id, double value) {
        // The base is named explicitly, as a plain set here would call itself without end.
        EngineRig::set(id, value);
        return *this;
    }

    // Only the roar, steady and dry: no events, no flare or draught, no
    // distance, room or output filter, a highpass far below the bed, unity
    // gain and a fast attack.
    Rig& roarOnly() {
        set(kf::kParamCrackleLevel, -60).set(kf::kParamSizzleLevel, -60).set(kf::kParamSettleLevel, -60);
        set(kf::kParamFlare, 0).set(kf::kParamDraught, 0).set(kf::kParamDistance, 0).set(kf::kParamSpaceAmount, 0);
        set(kf::kParamHighpass, 20).set(kf::kParamGain, 0).set(kf::kParamAttack, 1).set(kf::kParamVelToLevel, 0);
        // The level the roar tests measure against: with unity gain and the other stages out of
        // the way, the output's rms should come out near -20 dB whatever the colour of the bed.
        return set(kf::kParamRoarLevel, -20);
    }
    // Only events: no roar or draught, dry and close.
    Rig& eventsOnly() {
        set(kf::kParamRoarLevel, -60).set(kf::kParamDraught, 0).set(kf::kParamDistance, 0);
        set(kf::kParamSpaceAmount, 0).set(kf::kParamAttack, 1).set(kf::kParamVelToFire, 0);
        // Crackle and sizzle levels, flare and seed keep their defaults, so a test that needs a
        // steady spawn rate or a repeatable stream sets those itself. Velocity is cut off from the
        // fire so that the rate read from the record holds for any note.
        return set(kf::kParamSettleLevel, -60);
    }
};

// In-place radix-2 FFT.
void fft(std::vector<std::complex<double>>& a) {
    // The length must be a power of two, for both the bit reversal and the doubling stages.
    const size_t n = a.size();
    // Puts the input in bit-reversed order. j holds i with its bits mirrored and is counted up
    // from the top bit, with the carry running downwards: for n = 8 it goes 4, 2, 6, 1, 5, 3, 7.
    // Swapping only when i < j exchanges a pair once; without that test the second visit would
    // undo the first.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // A stage joins pairs of finished transforms of half the length into transforms of length len,
    // from 2 up to n. The result is not scaled by n, which drops out later as an offset common to
    // the bands.
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2.0 * M_PI / static_cast<double>(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (size_t j = 0; j < len / 2; ++j) {
                const std::complex<double> u = a[i + j], v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Power in each octave band (centre / sqrt 2 .. centre * sqrt 2) of one
// channel from sample `from` on, by averaged Hann-windowed spectra, in dB.
std::vector<double> octaveLevels(const std::vector<float>& x, size_t from, double sr) {
    // At 48 kHz a bin is 5.86 Hz wide, so the 125 Hz octave (88.4 to 176.8 Hz) holds 15 bins. That
    // few gives a rough reading of noise from one spectrum, hence the sum over many
    // half-overlapping ones.
    constexpr size_t N = 8192;
    std::vector<double> power(N / 2 + 1, 0.0);
    std::vector<std::complex<double>> buf(N);
    // A last stretch shorter than N is dropped. If fewer than N samples follow `from`, no spectrum
    // is taken and the bands read -300 dB. The sum is not divided by the number of spectra or by
    // the window's power, so the levels are relative and serve only for comparing shapes.
    for (size_t start = from; start + N <= x.size(); start += N / 2) {
        for (size_t i = 0; i < N; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / N);
            buf[i] = w * x[start + i];
        }
        fft(buf);
        for (size_t i = 0; i <= N / 2; ++i) power[i] += std::norm(buf[i]);
    }
    std::vector<double> bands;
    for (float centre : kf::kBedCentres) {
        double sum = 0.0;
        for (size_t i = 1; i <= N / 2; ++i) {
            const double f = static_cast<double>(i) * sr / N;
            // Half open, so that a bin on the edge between two octaves goes to one of them. A band
            // that lies wholly above half the sample rate collects nothing: at 22.05 kHz the 16
            // kHz octave would start at 11314 Hz, past the last bin at 11025 Hz.
            if (f >= centre / std::sqrt(2.0) && f < centre * std::sqrt(2.0)) sum += power[i];
        }
        // The small addend keeps the logarithm finite for an empty band, which reads -300 dB.
        bands.push_back(10.0 * std::log10(sum + 1e-30));
    }
    return bands;
}

// The largest deviation of measured octave levels from the targets once the
// common offset is removed, over the first `count` bands.
double shapeError(const std::vector<double>& measured, const float* target, int count) {
    // The offset is the mean difference, so overall level does not count. With measured levels
    // -30, -33, -36 against 0, -3, -9 the differences are -30, -30, -27, their mean is -29, and
    // the worst deviation is 2 dB. A count of 0 would divide by zero.
    double offset = 0.0;
    for (int k = 0; k < count; ++k) offset += measured[k] - target[k];
    offset /= count;
    double worst = 0.0;
    for (int k = 0; k < count; ++k) worst = std::max(worst, std::fabs(measured[k] - target[k] - offset));
    return worst;
}

// Normalised to -1..1 at zero lag, with the mean left in. b must be at least as long as a. Two
// silent signals give 0 instead of a division by zero, thanks to the tiny addend.
double correlation(const std::vector<float>& a, const std::vector<float>& b, size_t from) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = from; i < a.size(); ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    return ab / std::sqrt(aa * bb + 1e-300);
}

// Counts the active flags in the slots themselves, as a check on the number the engine keeps. A
// smaller upTo looks at the first slots alone, which shows whether events stay below a ceiling.
uint32_t liveSlots(const kf::FireEngine& engine, int upTo = kf::FireEngine::kEvents) {
    uint32_t n = 0;
    for (int i = 0; i < upTo; ++i) n += engine.event(i).active ? 1u : 0u;
    return n;
}

}  // namespace

// The engine is built directly and not through the rig, whose start would prepare it. The event
// count must already be readable in that state.
TEST(FireEngine, UnpreparedEngineAnswersQuietly) {
    kf::FireEngine engine;
    EXPECT_EQ(engine.activeEventCount(), 0u);
    lumbra::test::expectUnpreparedQuiet(engine, kf::defaultEngineParams());
}

// The helper gets a factory and not a rig, so it can begin from a freshly started engine whenever
// it needs one. The short attack and release keep envelope times out of the way of the matching.
TEST(FireEngine, NoteMatchingWithWildcards) {
    lumbra::test::expectNoteMatching([] {
        auto rig = std::make_unique<Rig>();
        rig->set(kf::kParamAttack, 1).set(kf::kParamRelease, 5).start();
        return rig;
    });
}

TEST(FireEngine, NinthNoteStealsTheQuietestVoice) {
    struct Case {
        const char* what;
        double gapSeconds;  // rendered after each of the first eight notes
        int stolen;
    };
    // With no rendering between the notes the eight envelopes stand at the same level and the tie
    // goes to the lowest index. With 20 ms after each note, the first voice has risen for 160 ms
    // and the eighth for just 20 ms, so voice 7 is the quietest and is taken.
    const Case cases[] = {
        {"equal levels take voice 0", 0.0, 0},
        {"the latest, quietest note goes", 0.02, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.start();
        for (int16_t k = 0; k < 8; ++k) {
            rig.engine->noteOn(0, 0, static_cast<int16_t>(60 + k), -1, 1.0);
            if (c.gapSeconds > 0) rig.render(c.gapSeconds);
        }
        EXPECT_EQ(rig.engine->activeVoiceCount(), 8u);
        rig.engine->noteOn(0, 0, 90, -1, 1.0);
        // Notes fill the voices in order, so voice i holds key 60 + i until the ninth note puts 90
        // in the stolen one. Checking the other seven as well shows that nothing else was moved or
        // restarted.
        for (int i = 0; i < kf::FireEngine::kVoices; ++i)
            EXPECT_EQ(rig.engine->voice(i).key, i == c.stolen ? 90 : 60 + i) << "voice " << i;
    }
}

TEST(FireEngine, VelocityIsClamped) {
    Rig rig;
    rig.start();
    rig.engine->noteOn(0, 0, 60, -1, 1.7);
    rig.engine->noteOn(0, 0, 61, -1, -0.2);
    // Clamping yields the limit itself, so the comparison can be exact.
    EXPECT_EQ(rig.engine->voice(0).velocity, 1.0f);
    EXPECT_EQ(rig.engine->voice(1).velocity, 0.0f);
}

TEST(FireEngine, NoteOffAndChokeMatching) {
    struct Note {
        int16_t port, channel, key;
        int32_t noteId;
    };
    struct Case {
        const char* what;
        bool choke;
        Note off;
        std::vector<int> hit;  // voices that release (or stop)
    };
    // Voices: 0 and 1 on the same key without ids, 2 with note id 5, 3 on port 1.
    const Note notes[] = {{0, 0, 60, -1}, {0, 0, 60, -1}, {0, 0, 62, 5}, {1, 0, 60, 9}};
    // A value of -1 matches anything, including a voice that has an id: the port wildcard also
    // reaches voice 3, whose id is 9. A given id decides alone, which is why 3, 3, 3 with id 5
    // still finds voice 2 on port 0, channel 0, key 62.
    const Case cases[] = {
        {"one key-matched note-off releases both voices on the key", false, {0, 0, 60, -1}, {0, 1}},
        {"a note id matches that note alone", false, {3, 3, 3, 5}, {2}},
        {"a port wildcard reaches every port", false, {-1, 0, 60, -1}, {0, 1, 3}},
        {"a key wildcard reaches every key of the channel", false, {0, 0, -1, -1}, {0, 1, 2}},
        {"nothing matches", false, {0, 1, 60, -1}, {}},
        {"choke matches the same way", true, {0, 0, 60, -1}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.start();
        for (const Note& n : notes) rig.engine->noteOn(n.port, n.channel, n.key, n.noteId, 1.0);
        rig.render(0.05);
        if (c.choke) rig.engine->choke(c.off.port, c.off.channel, c.off.key, c.off.noteId);
        else rig.engine->noteOff(c.off.port, c.off.channel, c.off.key, c.off.noteId);
        // The voices that should be left alone are checked along with those that were hit. A
        // note-off moves the envelope to its release stage while a choke makes the voice inactive
        // at once, so the two need different evidence.
        for (int i = 0; i < 4; ++i) {
            const bool hit = std::find(c.hit.begin(), c.hit.end(), i) != c.hit.end();
            const kf::Voice& v = rig.engine->voice(i);
            if (c.choke) {
                EXPECT_EQ(v.active != 0, !hit) << "voice " << i;
            } else {
                EXPECT_EQ(v.env.stage == lumbra::Adsr::Release, hit) << "voice " << i;
            }
        }
    }
}

TEST(FireEngine, ChokeLetsEventsRingAllSoundOffStopsThemButNotTheRoom) {
    Rig rig;
    // A sizzle lasts six decays, here 1.2 s, so at 120 events a second plenty are still sounding
    // when the choke comes.
    rig.eventsOnly().set(kf::kParamCrackleRate, 120).set(kf::kParamSizzleDecay, 200).set(kf::kParamSap, 0.5);
    rig.set(kf::kParamSpaceAmount, 0.6);
    rig.start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.render(1.0);
    ASSERT_GT(rig.engine->activeEventCount(), 0u);
    rig.engine->choke(0, 0, 60, -1);
    EXPECT_EQ(rig.engine->activeVoiceCount(), 0u);
    EXPECT_GT(rig.engine->activeEventCount(), 0u);
    // Spawning belongs to the voices, so with none left the counter must stand still while the
    // events already started go on. Those events alone keep the engine from reporting silence.
    const uint32_t counted = rig.engine->eventCounter;
    rig.render(0.01);
    EXPECT_EQ(rig.engine->eventCounter, counted) << "no spawns after a choke";
    EXPECT_FALSE(rig.engine->isSilent());

    // Stops the events at once, both in the count and in the slots, but leaves the room's stored
    // sound in place. The recording is cleared before the next render so that the rms covers the
    // tail alone and not the loud part before it.
    rig.engine->allSoundOff();
    EXPECT_EQ(rig.engine->activeEventCount(), 0u);
    EXPECT_EQ(liveSlots(*rig.engine), 0u);
    rig.clear();
    rig.render(0.2);
    EXPECT_GT(rms(rig), 1e-5) << "the room's tail rings on";
}

TEST(FireEngine, SeedRules) {
    // The note-off follows the render, so its release sounds at the start of the next play. Both
    // rigs must therefore go through the same sequence of plays for their outputs to be
    // comparable.
    const auto play = [](Rig& rig, double seconds) {
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        rig.render(seconds);
        rig.engine->noteOff(0, 0, 60, -1);
    };
    // The same non-zero seed sent twice reseeds once.
    Rig a, b;
    a.set(kf::kParamSeed, 7).start();
    b.set(kf::kParamSeed, 7).start();
    play(a, 0.5);
    play(b, 0.5);
    // Sends the unchanged parameters again, to this rig alone. Were the equal seed to restart the
    // random stream, a would begin anew while b carried on, and the outputs would part from here.
    a.apply();
    play(a, 0.5);
    play(b, 0.5);
    EXPECT_TRUE(lumbra::test::sameOutput(a, b));

    // reset reseeds with a non-zero seed, every time.
    a.engine->reset();
    // One reset against two: the outputs match only if the second reset goes back to the same
    // starting point as the first, and not on from where the stream stood.
    b.engine->reset();
    b.engine->reset();
    a.clear();
    b.clear();
    play(a, 0.5);
    play(b, 0.5);
    EXPECT_TRUE(lumbra::test::sameOutput(a, b));

    // Seed 0: engines prepared one after another burn differently.
    Rig c, d;
    c.start();
    d.start();
    play(c, 1.0);
    play(d, 1.0);
    EXPECT_FALSE(lumbra::test::sameOutput(c, d));
}

TEST(FireEngine, SilenceTimerAndEventsKeepItAwake) {
    Rig rig;
    rig.eventsOnly().set(kf::kParamSap, 1).set(kf::kParamSizzleDecay, 100).set(kf::kParamCrackleRate, 60);
    rig.start();
    // Silence has to last a while before it is reported, so an engine that has just started and
    // has made no sound still counts as awake. The 0.3 s rendered next is long enough for the
    // timer to run out.
    EXPECT_FALSE(rig.engine->isSilent()) << "the timer starts at 0";
    rig.render(0.3);
    EXPECT_TRUE(rig.engine->isSilent());
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.render(0.5);
    rig.engine->choke(0, 0, 60, -1);
    ASSERT_GT(rig.engine->activeEventCount(), 0u);
    float l[1], r[1];
    rig.engine->process(l, r, 0);  // no frames: nothing changes
    // Render until the last event has ended; the engine stays awake meanwhile.
    int blocks = 0;
    // The cap of 4000 blocks, about 21 s at 48 kHz, ends the loop should an event not finish, and
    // the assertion after it then fails in place of a hang.
    while (rig.engine->activeEventCount() > 0 && blocks < 4000) {
        EXPECT_FALSE(rig.engine->isSilent());
        rig.renderFrames(256);
        ++blocks;
    }
    ASSERT_EQ(rig.engine->activeEventCount(), 0u);
    rig.render(0.3);
    EXPECT_TRUE(rig.engine->isSilent());
}

TEST(FireEngine, TailCoversTheLongestEventAtDistance) {
    struct Case {
        double distance;
        double smear;
    };
    for (const Case& c : {Case{0.0, 1.0}, Case{1.0, 3.5}}) {
        SCOPED_TRACE(c.distance);
        Rig rig;
        rig.eventsOnly().set(kf::kParamSap, 1).set(kf::kParamSizzleDecay, 200).set(kf::kParamRelease, 5);
        rig.set(kf::kParamDistance, c.distance).set(kf::kParamAir, 1);
        rig.start();
        const kf::EngineParams p = rig.record();
        // Six decays of the 0.2 s sizzle, stretched by distance, plus two margins of 50 ms and the
        // release. Close up the events take 1.2 s of that, and at full distance 1.2 * 3.5 = 4.2 s.
        EXPECT_NEAR(rig.engine->tailSeconds(), 6.0 * 0.2 * c.smear + 0.05 + p.envelope.release + 0.05, 1e-4);
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        rig.render(1.0);
        rig.engine->noteOff(0, 0, 60, -1);
        rig.render(0.02);  // the release ends the spawning
        // The release had 20 ms to run out; the choke makes sure no voice is left to start an
        // event, so what follows is the ringing of those already begun.
        rig.engine->choke(0, 0, 60, -1);
        const float loud = lumbra::test::peak(rig);
        // The playing is dropped first, then the reported tail itself, so the last peak covers the
        // 0.2 s after the tail. The limit of 2e-3 is -54 dB against the loudest sample, twice the
        // amplitude left by a fall of 60 dB.
        rig.clear();
        rig.render(rig.engine->tailSeconds());
        rig.clear();
        rig.render(0.2);
        EXPECT_LT(lumbra::test::peak(rig), loud * 2e-3f) << "sound after the reported tail";
    }
    Rig room;
    // With a room the last 50 ms margin gives way to 0.3 s plus the room's own decay time. The
    // expected value is built from the record and the engine's time scale, as this rig keeps its
    // default decay and distance.
    room.set(kf::kParamSpaceAmount, 0.5).start();
    EXPECT_NEAR(room.engine->tailSeconds(),
                6 * room.record().sizzle_decay * room.engine->eventTimeScale() + 0.05 + room.record().envelope.release +
                    0.3 + room.engine->roomState().rt60,
                1e-4);
}

TEST(FireEngine, DistanceFactors) {
    struct Case {
        double distance, air;
        float rate, level, time, airHz, tiltHz;
    };
    // With d for distance, the rows agree with a rate of 1 + 11 d^2 and a time of 1 + 2.5 d^2: at
    // 0.5 these are 3.75 and 1.625. The level is one over the root of the rate, so more but weaker
    // events keep the summed power. The air corner is 20 kHz times 0.06 to the power d (1.35 - 0.7
    // air), and the tilt corner halves for each 0.5 of distance.
    const Case cases[] = {
        {0.0, 0.5, 1.0f, 1.0f, 1.0f, 20000.0f, 20000.0f},
        {1.0, 0.0, 12.0f, 1.0f / std::sqrt(12.0f), 3.5f, 448.26f, 5000.0f},
        {1.0, 1.0, 12.0f, 1.0f / std::sqrt(12.0f), 3.5f, 20000.0f * std::pow(0.06f, 0.65f), 5000.0f},
        {0.5, 0.5, 3.75f, 1.0f / std::sqrt(3.75f), 1.625f, 20000.0f * std::pow(0.06f, 0.5f), 10000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        Rig rig;
        rig.set(kf::kParamDistance, c.distance).set(kf::kParamAir, c.air).start();
        EXPECT_NEAR(rig.engine->eventRateScale(), c.rate, 1e-5);
        EXPECT_NEAR(rig.engine->eventLevelScale(), c.level, 1e-6);
        EXPECT_NEAR(rig.engine->eventTimeScale(), c.time, 1e-6);
        EXPECT_NEAR(rig.engine->airCornerHz(), c.airHz, c.airHz * 1e-3);
        EXPECT_NEAR(rig.engine->tiltCornerHz(), c.tiltHz, c.tiltHz * 1e-4);
    }
}

TEST(FireEngine, OutputFilterAndClipper) {
    struct Case {
        int type;
        double cutoff, reso;
        bool on;
        float k;
    };
    // Type 0 is switched out when its cutoff is practically at the top: 19990 still counts as
    // open, 19980 does not. The other types stay on at 20000. The damping k agrees with 2 - 1.98
    // (0.05 + 0.9 reso), so a resonance of 1 leaves 0.119 and not zero; it is checked even where
    // the filter is off.
    const Case cases[] = {
        {0, 20000, 0.1, false, 2.0f - 1.98f * 0.14f},
        {0, 19990, 0.1, false, 2.0f - 1.98f * 0.14f},
        {0, 19980, 0.0, true, 2.0f - 1.98f * 0.05f},
        {1, 20000, 1.0, true, 0.119f},
        {2, 20000, 0.5, true, 2.0f - 1.98f * 0.5f},
        {3, 20000, 1.0, true, 0.119f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " at " << c.cutoff);
        Rig rig;
        rig.set(kf::kParamFilterType, c.type).set(kf::kParamFilterCutoff, c.cutoff).set(kf::kParamFilterReso, c.reso);
        rig.start();
        EXPECT_EQ(rig.engine->outputStage().filterOn != 0, c.on);
        EXPECT_NEAR(rig.engine->outputStage().filter[0].k, c.k, 1e-5);
    }
    // Very loud output approaches but never passes 1.
    Rig loud;
    loud.roarOnly().set(kf::kParamRoarLevel, 6).set(kf::kParamGain, 12).start();
    loud.engine->noteOn(0, 0, 60, -1, 1.0);
    loud.render(1.0);
    const float p = lumbra::test::peak(loud);
    // The lower bound shows that the signal really reaches the clipper; a quiet output would meet
    // the upper bound without testing anything.
    EXPECT_GT(p, 0.95f);
    EXPECT_LE(p, 1.0f);
}

TEST(FireRoar, TargetsAndBandLimits) {
    struct Case {
        const char* what;
        int fire, hearth;
        double tilt, body, blend;
        std::vector<float> target;  // empty: not checked
        float highpass, lowpass;
    };
    // The eight bands run from 125 Hz to 16 kHz. The limits rest at 40 and 22000 Hz unless the
    // shape falls too steeply at an end. Tilted up, the highpass starts from the upper edge of the
    // 125 Hz band, 176.8 Hz, and moves up 5.3/12 of an octave to about 240 Hz. Tilted down, the
    // lowpass starts at 11314 Hz and moves down 3.5/12 of an octave to about 9243 Hz.
    const Case cases[] = {
        {"Camp Fire in the open", 2, 0, 0, 0.5, 0, {-0.915f, -5.115f, -8.1f, -9.0f, -7.9f, -5.3f, -4.5f, -7.9f}, 40.0f,
         22000.0f},
        {"Open Flame without body keeps its highpass low", 3, 0, 0, 0.0, 0, {}, 40.0f, 22000.0f},
        {"Open Flame tilted up steepens the bottom", 3, 0, 1, 0.5, 0, {}, 176.77669f * std::exp2(5.3f / 12.0f), 22000.0f},
        {"Open Flame tilted down steepens the top", 3, 0, -1, 0.5, 0, {}, 40.0f, 11313.708f * std::exp2(-3.5f / 12.0f)},
        {"Stove Draught keeps its top", 4, 0, 0, 0.5, 0, {}, 40.0f, 22000.0f},
        {"Stove Draught blends toward itself", 4, 0, 0, 0.5, 1,
         {-8.615f, -14.515f, -19.1f, -21.7f, -21.6f, -17.0f, -10.2f, 0.0f}, 40.0f, 22000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.set(kf::kParamFireType, c.fire).set(kf::kParamHearthType, c.hearth).set(kf::kParamRoarTilt, c.tilt);
        rig.set(kf::kParamRoarBody, c.body).set(kf::kParamFireBlend, c.blend).start();
        const kf::FireEngine::RoarShape& shape = rig.engine->roarShape();
        for (size_t k = 0; k < c.target.size(); ++k) EXPECT_NEAR(shape.targetDb[k], c.target[k], 2e-3) << "band " << k;
        EXPECT_NEAR(shape.highpassHz, c.highpass, c.highpass * 1e-4);
        EXPECT_NEAR(shape.lowpassHz, c.lowpass, c.lowpass * 1e-4);
        // A fitted gain may be zero, closing a band, but must not be negative or undefined,
        // whatever tilt and blend ask for.
        for (float g : shape.bandGains) {
            EXPECT_TRUE(std::isfinite(g));
            EXPECT_GE(g, 0.0f);
        }
    }
}

TEST(FireRoar, OctaveLevelsFollowEveryShape) {
    for (int fire = 0; fire < 5; ++fire) {
        SCOPED_TRACE(kf::kFireNames[fire]);
        Rig rig;
        rig.roarOnly().set(kf::kParamFireType, fire).start();
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        rig.render(lumbra::test::kSanitized ? 6.0 : 20.0);
        // Skips the first 0.1 s, where the attack and the filters settle. The 20 s render then
        // gives 232 overlapping spectra to average, the shorter one under sanitizers 68.
        const std::vector<double> levels = octaveLevels(rig.left, 4800, rig.sampleRate);
        const kf::FireEngine::RoarShape& shape = rig.engine->roarShape();
        // First against what the fit predicts for its own gains, which tests the filters and the
        // noise. The comparison with the target further down tests the fit too, and so gets more
        // room.
        EXPECT_LT(shapeError(levels, shape.fittedDb, 8), 1.5);
        // Against the measured shape: within 1.5 dB plus what the fit cannot
        // reach (valleys deeper than the neighbouring bands' skirts).
        double gap = 0.0;
        for (int k = 0; k < 8; ++k) gap = std::max(gap, std::fabs(double(shape.fittedDb[k]) - shape.targetDb[k]));
        EXPECT_LT(shapeError(levels, shape.targetDb, 8), 1.5 + gap);
        if (fire == 0 || fire == 3) {
            EXPECT_LT(gap, 0.05) << "Deep Blaze and Open Flame are reached exactly";
        }
    }
}

TEST(FireRoar, LevelHoldsAcrossColours) {
    struct Case {
        int fire, hearth;
        double blend, tilt, body;
    };
    // The first five cases take one fire type each with no blend or tilt. The rest mix blend, tilt
    // and body, among them both full blends and both ends of the tilt and the body.
    const Case cases[] = {
        {0, 3, 0, 0, 0.5}, {1, 3, 0, 0, 0.5}, {2, 1, 0, 0, 0.5}, {3, 0, 0, 0, 0.5},   {4, 4, 0, 0, 0.5},
        {1, 3, 0.5, 0, 0.5}, {2, 5, 0.3, 1, 0.5}, {3, 2, 0.7, -1, 0}, {0, 0, 1, 0.5, 1}, {4, 1, 1, -0.5, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fire " << c.fire << " hearth " << c.hearth << " blend " << c.blend
                                        << " tilt " << c.tilt << " body " << c.body);
        Rig rig;
        rig.roarOnly().set(kf::kParamFireType, c.fire).set(kf::kParamHearthType, c.hearth);
        rig.set(kf::kParamFireBlend, c.blend).set(kf::kParamRoarTilt, c.tilt).set(kf::kParamRoarBody, c.body).start();
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        rig.render(4.0);
        // The bound is the same for all colours: fitting a shape must also scale it so that the
        // requested -20 dB comes out, whether the power sits in the low bands or is spread
        // upwards.
        EXPECT_NEAR(toDb(rms(rig, 4800)), -20.0, 1.0);
    }
}

TEST(FireRoar, RoarWidth) {
    Rig narrow, wide;
    narrow.roarOnly().set(kf::kParamRoarWidth, 0).start();
    wide.roarOnly().set(kf::kParamRoarWidth, 1).start();
    for (Rig* rig : {&narrow, &wide}) {
        rig->engine->noteOn(0, 0, 60, -1, 1.0);
        rig->render(1.0);
    }
    // Width 0 must feed both sides the same samples, so the bytes are compared. Width 1 gives them
    // separate noise, whose correlation over a finite stretch is near zero but not exactly zero,
    // hence a limit.
    EXPECT_EQ(std::memcmp(narrow.left.data(), narrow.right.data(), narrow.left.size() * sizeof(float)), 0);
    EXPECT_LT(std::fabs(correlation(wide.left, wide.right, 4800)), 0.1);
}

TEST(FireRoar, BroadbandBelowTheTopOctave) {
    // At 22.05 kHz the 16 kHz octave lies above the grid: it is left out of the
    // fit, and the rest of the bed keeps its shape and its level.
    Rig rig(22050.0);
    rig.roarOnly().set(kf::kParamFireType, 2).start();
    // The band's lower edge, 11314 Hz, is above half the sample rate, 11025 Hz. Its gain must be
    // exactly zero, and the checks below leave it out by counting seven bands.
    EXPECT_EQ(rig.engine->roarShape().bandGains[7], 0.0f);
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.render(lumbra::test::kSanitized ? 6.0 : 20.0);
    const std::vector<double> levels = octaveLevels(rig.left, 2205, rig.sampleRate);
    EXPECT_LT(shapeError(levels, rig.engine->roarShape().fittedDb, 7), 1.5);
    // Most of the power sits in 125..500 Hz, as Camp Fire's shape says.
    double low = 0, all = 0;
    // The levels go back from dB to power before they are added, since only powers sum to a share
    // of the whole.
    for (int k = 0; k < 7; ++k) {
        const double p = std::pow(10.0, levels[k] / 10.0);
        all += p;
        if (k < 3) low += p;
    }
    EXPECT_GT(low / all, 0.5);
    EXPECT_NEAR(toDb(rms(rig, 2205)), -20.0, 1.0);
}

TEST(FireRoar, FlareGainsStayInRange) {
    struct Case {
        double flare;
        float lo, hi;
    };
    for (const Case& c : {Case{0.0, 1.0f, 1.0f}, Case{1.0, 0.02f, 4.0f}}) {
        SCOPED_TRACE(c.flare);
        Rig rig;
        rig.roarOnly().set(kf::kParamFlare, c.flare).set(kf::kParamFlareRate, 5).start();
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        float lo = 1e9f, hi = -1e9f;
        // The gains are read after each block of 64 samples, 400 times, about half a second in
        // all. With no flare both bounds are 1, so a gain may not move at all.
        for (int b = 0; b < 400; ++b) {
            rig.renderFrames(64);
            for (float g : rig.engine->voice(0).gainLeft) {
                lo = std::min(lo, g);
                hi = std::max(hi, g);
            }
        }
        EXPECT_GE(lo, c.lo);
        EXPECT_LE(hi, c.hi);
        // Staying within the bounds is not enough, as a gain stuck at 1 would do that too. Full
        // flare has to show a real swing.
        if (c.flare > 0) {
            EXPECT_GT(hi - lo, 0.5f);
        }
    }
}

TEST(FireEvents, CounterFollowsTheRate) {
    struct Case {
        double flare, tolerance;
    };
    for (const Case& c : {Case{0.0, 0.1}, Case{0.55, 0.2}, Case{1.0, 0.2}}) {
        SCOPED_TRACE(c.flare);
        Rig rig;
        rig.eventsOnly().set(kf::kParamFlare, c.flare).set(kf::kParamSeed, 11).start();
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        rig.render(60.0, 1024);
        rig.clear();
        // The mean rate is expected to hold with flare as well, since flare moves the spawning
        // about without adding to it; the uneven stream just earns a wider tolerance. At a rate of
        // 10 a second without flare, the count after 60 s would have to lie between 540 and 660.
        const double expected = 60.0 * rig.record().crackle_rate;
        EXPECT_NEAR(rig.engine->eventCounter, expected, expected * c.tolerance);
    }
}

TEST(FireEvents, SapChoosesSizzlesOrCrackles) {
    struct Case {
        double sap;
        bool sizzles;
    };
    for (const Case& c : {Case{0.0, false}, Case{1.0, true}}) {
        SCOPED_TRACE(c.sap);
        Rig rig;
        rig.eventsOnly().set(kf::kParamSap, c.sap).set(kf::kParamCrackleDecay, 2).set(kf::kParamSizzleDecay, 100);
        rig.set(kf::kParamCrackleRate, 100).start();
        const float sr = static_cast<float>(rig.sampleRate);
        // The constant is the natural logarithm of 1000, so this is the factor per sample that
        // falls 60 dB in six decays: 576 samples for the 2 ms crackle and 28800 for the 100 ms
        // sizzle. It holds without any stretching because the preset sets distance to 0.
        const float crackleFactor = std::exp(-6.9077554f / (6.0f * 0.002f * sr));
        const float sizzleFactor = std::exp(-6.9077554f / (6.0f * 0.1f * sr));
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        uint32_t seen = 0;
        for (int b = 0; b < 400; ++b) {
            rig.renderFrames(128);
            for (int i = 0; i < kf::FireEngine::kEvents; ++i) {
                const kf::Event& e = rig.engine->event(i);
                if (!e.active) continue;
                // Counts sightings and not events, as a long sizzle is met again after each block.
                // It merely proves that the checks in this loop ran; the number of events comes
                // from the counter.
                ++seen;
                EXPECT_NEAR(e.decayFactor, c.sizzles ? sizzleFactor : crackleFactor, 1e-6f);
                EXPECT_EQ(e.jetMix > 0.0f, c.sizzles);
            }
        }
        EXPECT_GT(seen, 0u);
        EXPECT_GT(rig.engine->eventCounter, 50u);
    }
}

TEST(FireEvents, BurstPulses) {
    struct Case {
        double burst, mean, tolerance;
    };
    for (const Case& c : {Case{1.0, 1.0, 0.0}, Case{2.5, 2.5, 0.12}, Case{4.0, 4.0, 0.0}}) {
        SCOPED_TRACE(c.burst);
        Rig rig;
        // At 40 ms a pulse lasts 0.24 s, far longer than the 32 samples between two looks at the
        // slots, so a new one shows as a slot that was free at the last look and is active now.
        rig.eventsOnly().set(kf::kParamBurst, c.burst).set(kf::kParamSap, 0).set(kf::kParamCrackleDecay, 40);
        rig.set(kf::kParamCrackleRate, 100).set(kf::kParamSeed, 3).start();
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        std::vector<uint8_t> was(kf::FireEngine::kEvents, 0);
        uint32_t pulses = 0;
        const float maxDelay = 0.01f * static_cast<float>(rig.sampleRate);
        for (int b = 0; b < 4000; ++b) {
            rig.renderFrames(32);
            for (int i = 0; i < kf::FireEngine::kEvents; ++i) {
                const kf::Event& e = rig.engine->event(i);
                if (e.active && !was[i]) {
                    ++pulses;
                    EXPECT_LT(static_cast<float>(e.delay), maxDelay);
                }
                was[i] = e.active;
            }
        }
        ASSERT_GT(rig.engine->eventCounter, 200u);
        // The counter goes up once for a crackle however many pulses it has, so the quotient is
        // pulses per crackle. A whole burst value must give that number each time, with no
        // tolerance; 2.5 has to mix smaller and larger bursts and is held to its mean.
        EXPECT_NEAR(static_cast<double>(pulses) / rig.engine->eventCounter, c.mean, c.tolerance + 1e-9);
    }
}

TEST(FireEvents, PoolCeiling) {
    Rig rig;
    // The demand is far above the ceiling: 120 events of 4 pulses make 480 pulses a second, and at
    // 0.24 s each about 115 would sound at once, against 16 slots.
    rig.eventsOnly().set(kf::kParamMaxEvents, 16).set(kf::kParamCrackleRate, 120).set(kf::kParamBurst, 4);
    rig.set(kf::kParamCrackleDecay, 40).start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    uint32_t most = 0;
    for (int b = 0; b < 800; ++b) {
        rig.renderFrames(128);
        most = std::max(most, rig.engine->activeEventCount());
        EXPECT_EQ(rig.engine->activeEventCount(), liveSlots(*rig.engine));
        // Events must also sit in the first 16 slots, and not merely number 16 or fewer.
        EXPECT_EQ(liveSlots(*rig.engine, 16), rig.engine->activeEventCount());
    }
    EXPECT_EQ(most, 16u);
    EXPECT_GT(rig.engine->eventCounter, 150u) << "a full pool still counts every spawn";
}

TEST(FireEvents, CrackleFallsSixtyDecibelsInSixDecays) {
    struct Case {
        double distance, smear;
    };
    for (const Case& c : {Case{0.0, 1.0}, Case{1.0, 3.5}}) {
        SCOPED_TRACE(c.distance);
        Rig rig;
        // One pulse per event and a low rate leave slot 0 to a single crackle while it is
        // followed. Snap 1 skips the rise, so the decay can be counted from the first sample.
        rig.eventsOnly().set(kf::kParamSap, 0).set(kf::kParamBurst, 1).set(kf::kParamSnap, 1);
        rig.set(kf::kParamCrackleDecay, 10).set(kf::kParamCrackleRate, 0.5).set(kf::kParamDistance, c.distance).start();
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        // Rendering goes one sample at a time, so the event is caught as soon as it appears and
        // its peak is read at once. The guard gives up after 3 s at 48 kHz.
        int guard = 0;
        while (!rig.engine->event(0).active && guard++ < 48000 * 3) rig.renderFrames(1);
        ASSERT_TRUE(rig.engine->event(0).active);
        const float peak = rig.engine->event(0).peak;
        EXPECT_EQ(rig.engine->event(0).env, peak) << "snap 1 starts at the peak";
        int samples = 0;
        while (rig.engine->event(0).active && rig.engine->event(0).env > peak * 1e-3f) {
            rig.renderFrames(1);
            ++samples;
        }
        // Close up this is 6 * 0.010 * 48000 = 2880 samples, and at full distance 10080. A few
        // samples are allowed for rounding in the repeated multiplication.
        EXPECT_NEAR(samples, 6.0 * 0.010 * c.smear * rig.sampleRate, 3.0);
    }
}

// A pass over a long block goes on over the stretches where every event
// still to sound waits (the others have ended), as if it had counted them
// down sample by sample: the samples, the events' states and which ended
// are those of passes one sample long. Four and eight lanes, a group that
// fills its lanes and one that does not, and an event that waits past the
// block.
TEST(FireEvents, LongPassGoesOnOverWaitsExactly) {
    struct Case {
        const char* name;
        int lanes;
        std::vector<int32_t> delays;
    };
    // The gaps make the stretches under test. With four lanes the first event is over by about
    // sample 220 and the next starts at 700, then nothing sounds until 2601. The delay of 5000
    // runs past the 4096 frames and must come out with 904 samples still to wait.
    const Case cases[] = {
        {"four lanes", 4, {0, 700, 2601, 5000}},
        {"eight lanes", 8, {0, 3, 900, 2600, 2601, 3001, 5000, 7}},
        {"eight lanes, five events", 8, {5, 1200, 1203, 4000, 64}},
    };
    constexpr uint32_t kFrames = 4096;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.lanes == 8 && !lumbra::wideLanesAvailable()) continue;  // the eight-lane form needs AVX2
        std::vector<kf::Event> events(c.delays.size());
        for (size_t k = 0; k < events.size(); ++k) {
            kf::Event& e = events[k];
            e.active = 1;
            // Gives the events different noise states, and the low bit keeps each from being zero.
            e.noise = 0x9E3779B9u * static_cast<uint32_t>(k + 1) | 1u;
            e.delay = c.delays[k];
            e.rising = 1;
            e.peak = 0.3f + 0.05f * static_cast<float>(k);
            // A rise of 20 samples from zero to the peak.
            e.onsetStep = e.peak / 20.0f;
            e.decayFactor = std::exp(-6.9077554f / (0.002f * 48000.0f));  // ends some 200 samples after its peak
            e.main.set(2000.0f + 300.0f * static_cast<float>(k), 1.25f, 48000.0f);
            e.body.set(600.0f, 1.0f, 48000.0f);
            e.bodyMix = 0.3f;
            e.jet.set(5000.0f, 0.11f, 48000.0f);
            e.jetMix = k % 2 ? 0.5f : 0.0f;
            e.panLeft = 0.7f;
            e.panRight = -0.6f;
        }
        std::vector<int16_t> index(events.size());
        for (size_t k = 0; k < index.size(); ++k) index[k] = static_cast<int16_t>(k);
        const int count = static_cast<int>(events.size());
        // Calls the form under test on the same index list for both ways of rendering. The array
        // of end flags has eight places, enough for the wider form.
        const auto pass = [&](std::vector<kf::Event>& ev, float* left, float* right, uint32_t frames, uint8_t* ended) {
            if (c.lanes == 8) kf::eventlanes::renderEventsAvx2(ev.data(), index.data(), count, left, right, frames, ended);
            else kf::eventlanes::render<4>(ev.data(), index.data(), count, left, right, frames, ended);
        };
        std::vector<kf::Event> whole = events, single = events;
        std::vector<float> wl(kFrames), wr(kFrames), sl(kFrames), sr(kFrames);
        uint8_t wholeEnded[8] = {}, singleEnded[8] = {};
        pass(whole, wl.data(), wr.data(), kFrames, wholeEnded);
        // The same work as 4096 separate passes. The events carry their state from one call to the
        // next, and the output pointers step along so that sample i lands in place i.
        for (uint32_t i = 0; i < kFrames; ++i) pass(single, sl.data() + i, sr.data() + i, 1, singleEnded);
        // Collects values as bits, so a difference in the last place counts. Besides the samples
        // it takes the remaining delay, the noise state, the end flag, the envelope and some
        // filter memory, since a wrong state would otherwise show only in a later block.
        lumbra::test::LaneResult got, expected;
        got.add(wl).add(wr);
        expected.add(sl).add(sr);
        for (int k = 0; k < count; ++k) {
            got.add(static_cast<uint32_t>(whole[k].delay)).add(whole[k].noise).add(wholeEnded[k]);
            got.add({whole[k].env, whole[k].main.ic1, whole[k].body.ic2, whole[k].jet.ic1});
            expected.add(static_cast<uint32_t>(single[k].delay)).add(single[k].noise).add(singleEnded[k]);
            expected.add({single[k].env, single[k].main.ic1, single[k].body.ic2, single[k].jet.ic1});
        }
        ASSERT_EQ(got.bits.size(), expected.bits.size());
        size_t at = 0;
        while (at < got.bits.size() && got.bits[at] == expected.bits[at]) ++at;
        EXPECT_EQ(at, got.bits.size()) << "first difference at value " << at;
        // Two silent buffers would match as well, so the render must also have made a sound.
        float loudest = 0.0f;
        for (float v : wl) loudest = std::max(loudest, std::fabs(v));
        EXPECT_GT(loudest, 1e-3f);
    }
}

// A run worked a part at a time, with only the events that sound in a part
// in its lanes and the fours' events packed side by side, gives the samples,
// the states and the ends of the run rendered whole, the live events in
// fours, two fours a pass in eight lanes: every four's events still add as
// one sum. Events that end early (leaving fours with one or two that sound,
// which share a four of lanes), ones that wait past a part or the run, and
// runs of several whole parts, an uneven one, and one shorter than a part.
TEST(FireEvents, RunInPartsAddsEachFourAsWhole) {
    struct Case {
        const char* name;
        int lanes;
        int events;
        uint32_t frames;
    };
    const Case cases[] = {
        {"four lanes, long run", 4, 29, 4096}, {"eight lanes, long run", 8, 37, 4096},
        {"eight lanes, uneven run", 8, 23, 2049}, {"eight lanes, short run", 8, 11, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.lanes == 8 && !lumbra::wideLanesAvailable()) continue;  // the eight-lane form needs AVX2
        std::vector<kf::Event> events(static_cast<size_t>(c.events));
        uint32_t x = 0x2545F491u;
        // A small fixed xorshift generator, so the events are the same in each run. The top 24
        // bits divided by 2^24 fit a float exactly and stay below 1. The calls draw in turn, so
        // adding or moving one changes the events after it.
        const auto next = [&] {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            return static_cast<float>(x >> 8) / 16777216.0f;
        };
        for (size_t k = 0; k < events.size(); ++k) {
            kf::Event& e = events[k];
            e.active = 1;
            e.noise = 0x9E3779B9u * static_cast<uint32_t>(k + 1) | 1u;
            // A third sound from the start, the rest from anywhere up to
            // past the run's end.
            e.delay = k % 3 == 0 ? 0 : static_cast<int32_t>(next() * 1.3f * static_cast<float>(c.frames));
            e.rising = 1;
            e.peak = 0.05f + 0.3f * next();
            // Rises of between 1 and 41 samples.
            e.onsetStep = e.peak / (1.0f + 40.0f * next());
            // Ends some 100 to 5000 samples after its peak.
            e.decayFactor = std::exp(-16.1f / (100.0f + 4900.0f * next()));
            e.main.set(800.0f + 4000.0f * next(), 1.25f, 48000.0f);
            e.body.set(300.0f + 300.0f * next(), 1.0f, 48000.0f);
            // A mix of zero in some events and not in their neighbours makes lanes of one pass
            // differ in which parts they sound.
            e.bodyMix = k % 4 == 1 ? 0.0f : 0.3f;
            e.jet.set(5000.0f, 0.11f, 48000.0f);
            e.jetMix = k % 2 ? 0.5f : 0.0f;
            e.panLeft = 0.2f + 0.8f * next();
            e.panRight = 0.2f + 0.8f * next();
        }
        const int count = c.events;
        std::vector<int16_t> index(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) index[static_cast<size_t>(k)] = static_cast<int16_t>(k);

        // The run whole: two fours a pass (eight lanes) or one.
        std::vector<kf::Event> whole = events;
        std::vector<float> wl(c.frames), wr(c.frames);
        std::vector<uint8_t> wholeEnded(static_cast<size_t>(count));
        // The output buffers start at zero and the groups add into them one after another. The
        // last group may be short: 37 events in eight lanes make four full groups and one of five.
        // The flags are fresh for each group and copied out to the event's own place.
        for (int first = 0; first < count; first += c.lanes) {
            const int n = std::min(c.lanes, count - first);
            uint8_t ended[8] = {};
            if (c.lanes == 8) {
                kf::eventlanes::renderEventsAvx2(whole.data(), index.data() + first, n, wl.data(), wr.data(), c.frames,
                                                 ended);
            } else {
                kf::eventlanes::render<4>(whole.data(), index.data() + first, n, wl.data(), wr.data(), c.frames, ended);
            }
            for (int l = 0; l < n; ++l) wholeEnded[static_cast<size_t>(first + l)] = ended[l];
        }

        // In parts.
        std::vector<kf::Event> parted = events;
        // The list is filled up with empty entries to a multiple of four: 29 becomes 32 and 23
        // becomes 24. An event thus belongs to the same four as in the whole render. Float sums
        // depend on their grouping, so other fours could give other last bits.
        std::vector<int16_t> live = index;
        while (live.size() % 4 != 0) live.push_back(kf::kNoEvent);
        std::vector<float> pl(c.frames), pr(c.frames);
        std::vector<uint8_t> partedEnded(static_cast<size_t>(count));
        // The callback gets a plain pointer as context because a function without captures cannot
        // reach the vector. Its k is the place in the live list, which here equals the event's
        // number, as the list was made in order.
        kf::renderEventRun(parted.data(), live.data(), static_cast<int>(live.size()), pl.data(), pr.data(), c.frames,
                           c.lanes == 8,
                           [](void* ended, int k) { (*static_cast<std::vector<uint8_t>*>(ended))[static_cast<size_t>(k)] = 1; },
                           &partedEnded);

        lumbra::test::LaneResult got, expected;
        got.add(pl).add(pr);
        expected.add(wl).add(wr);
        int endedEarly = 0, waitedPast = 0;
        for (int k = 0; k < count; ++k) {
            const kf::Event& g = parted[static_cast<size_t>(k)];
            const kf::Event& w = whole[static_cast<size_t>(k)];
            got.add(static_cast<uint32_t>(g.delay)).add(g.noise).add(partedEnded[static_cast<size_t>(k)]);
            got.add({g.env, g.main.ic1, g.body.ic2, g.jet.ic1});
            expected.add(static_cast<uint32_t>(w.delay)).add(w.noise).add(wholeEnded[static_cast<size_t>(k)]);
            expected.add({w.env, w.main.ic1, w.body.ic2, w.jet.ic1});
            endedEarly += wholeEnded[static_cast<size_t>(k)];
            // A delay still above zero after the run means the event has not begun. Random delays
            // reach 1.3 times the run, so a bit under a quarter of them should end this way.
            waitedPast += w.delay > 0 ? 1 : 0;
        }
        ASSERT_EQ(got.bits.size(), expected.bits.size());
        size_t at = 0;
        while (at < got.bits.size() && got.bits[at] == expected.bits[at]) ++at;
        EXPECT_EQ(at, got.bits.size()) << "first difference at value " << at;
        // Makes sure the random events really include both situations the longer runs are meant to
        // cover. The 300-frame run is too short to count on early ends.
        if (c.frames > 1000) {
            EXPECT_GT(endedEarly, 0);
            EXPECT_GT(waitedPast, 0);
        }
    }
}

TEST(FireEngine, ProcessNeverAllocates) {
    Rig rig;
    rig.set(kf::kParamCrackleRate, 120).set(kf::kParamSap, 0.5).set(kf::kParamSpaceAmount, 0.4);
    // Turns on the filter and, with the line before, the room and both kinds of event, and eight
    // notes then fill the voices, so the watched run goes through these paths and not around them.
    rig.set(kf::kParamFilterType, 1).set(kf::kParamFilterCutoff, 2000).start();
    for (int16_t k = 0; k < 8; ++k) rig.engine->noteOn(0, 0, static_cast<int16_t>(48 + k), -1, 1.0);
    lumbra::test::expectHeldRunRealTime(*rig.engine, rig.record());
}

TEST(FireEngine, EveryBuiltinBurns) {
    for (const lumbra::BuiltinPreset& preset : kf::kBuiltinPresets) {
        SCOPED_TRACE(preset.stem);
        lumbra::PresetData data;
        std::string error;
        ASSERT_TRUE(kf::parsePreset(preset.text, std::strlen(preset.text), data, error)) << error;
        Rig rig;
        // Copies the preset's values into the rig before it starts, so the engine comes up with
        // them as a loaded preset would.
        lumbra::test::presetReals(kf::kParams, kf::kParamCount, data, rig.real);
        rig.start();
        rig.engine->noteOn(0, 0, 60, -1, 0.8);
        rig.render(lumbra::test::kSanitized ? 3.0 : 10.0);
        EXPECT_TRUE(lumbra::test::allFinite(rig));
        EXPECT_LE(lumbra::test::peak(rig), 1.0f);
        // Leaves out the first second to give slow attacks time, then asks for more than -80 dB.
        // With the counter check below, a preset needs both a lasting sound and at least one
        // event.
        EXPECT_GT(rms(rig, static_cast<size_t>(rig.sampleRate)), 1e-4);
        EXPECT_GT(rig.engine->eventCounter, 0u);
    }
}

// The eight-lane forms (events and roar) against the four-lane ones: the
// same samples, with many events at the default roar, and with a stronger
// draught and more of the roar's stream shared.
TEST(FireEngine, EightLaneFormsMatchFourLaneForms) {
    struct Case {
        const char* name;
        double draught, roarWidth;
    };
    const Case cases[] = {{"default roar", 0.15, 0.45}, {"draught and shared stream", 0.8, 0.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lumbra::test::expectLaneFormsMatch(
            [&](lumbra::LaneForm form) {
                Rig rig;
                // The fractional burst, the mix of crackles and sizzles and the long decay give
                // the lanes events of unlike length and kind. The fixed seed is essential: with
                // seed 0 two rigs would burn differently and no comparison would hold.
                rig.set(kf::kParamCrackleRate, 120).set(kf::kParamSap, 0.5).set(kf::kParamSteam, 1);
                rig.set(kf::kParamBurst, 3.3);
                rig.set(kf::kParamSizzleDecay, 60).set(kf::kParamMaxEvents, 300).set(kf::kParamSeed, 5);
                rig.set(kf::kParamDraught, c.draught).set(kf::kParamRoarWidth, c.roarWidth).start();
                for (int16_t k = 0; k < 3; ++k) rig.engine->noteOn(0, 0, static_cast<int16_t>(60 + k), -1, 0.9);
                // Set after the notes and before any rendering, so the whole output comes from the
                // one form.
                rig.engine->laneForm = form;
                rig.render(2.0, 200);
                // Checked in the reference form alone, as the event count is part of the compared
                // result. More than 100 live events mean many full groups of lanes, so the wide
                // form is really at work.
                if (form == lumbra::LaneForm::Four) {
                    EXPECT_GT(rig.engine->activeEventCount(), 100u);
                }
                return lumbra::test::LaneResult{}.add(rig.left).add(rig.right).add(rig.engine->activeEventCount());
            },
            lumbra::LaneForm::Four);
    }
}
