// The river engine: notes and voices, seeding, the fitted bed, the events,
// the output chain, silence, block independence and real-time safety.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "eddywend/instrument.h"
#include "eddywend/river_engine.h"
#include "framework/engine/engine_frame.h"
#include "framework/dsp/filters.h"
#include "support/alloc_counter.h"
#include "support/engine_test_support.h"
#include "support/lane_forms.h"

namespace ew = eddywend;

namespace {

struct Rig : lumbra::test::EngineRig<ew::RiverEngine, ew::EngineParams, ew::kParamCount> {
    // The fixed non-zero seed makes a rerun draw the same numbers; seed 0 would leave the
    // generator wherever it stood (see SeedRules).
    explicit Rig(double sr = 48000.0) : EngineRig(ew::kParams, ew::engineParams, sr) { set(ew::kParamSeed, 7); }
    // Only the bed: no events, no pool, a dry and flat output.
    Rig& bedOnly() {
        set(ew::kParamDabbleLevel, -60).set(ew::kParamTrickleLevel, -60).set(ew::kParamPlungeLevel, -80);
        set(ew::kParamDistance, 0).set(ew::kParamSpaceAmount, 0).set(ew::kParamHighpass, 20);
        set(ew::kParamTurbulence, 0).set(ew::kParamGain, 0).set(ew::kParamAttack, 1);
        // Returning the rig lets a test turn one part back up afterwards, as in
        // bedOnly().set(ew::kParamDabbleLevel, -20). The order matters: a value set before
        // bedOnly() is overwritten if it is one of those above.
        return *this;
    }
};

// Root mean square from sample `from` on, which skips the onset. `from` must be below the size:
// the count is unsigned, and at equality the quotient is 0 / 0.
double rms(const std::vector<float>& x, size_t from = 0) {
    double s = 0.0;
    for (size_t i = from; i < x.size(); ++i) s += double(x[i]) * x[i];
    return std::sqrt(s / double(x.size() - from));
}

// Octave-band powers (the bands of the bed: 0.7071 c .. 1.4142 c) of a
// signal, averaged over Hann-windowed 8192-point spectra.
std::vector<double> octavePowers(const std::vector<float>& x, size_t from, double sr) {
    // The radix-2 transform below needs a power of two. At 48 kHz the bins lie 48000 / 8192 = 5.86
    // Hz apart.
    constexpr size_t N = 8192;
    std::vector<double> acc(N / 2, 0.0);
    std::vector<std::complex<double>> buf(N);
    int frames = 0;
    // Frames overlap by half. The signal must hold at least from + N samples; with fewer no frame
    // is taken and the average at the end divides by 0.
    for (size_t start = from; start + N <= x.size(); start += N / 2, ++frames) {
        for (size_t i = 0; i < N; ++i) {
            // Periodic Hann window: 0 at i = 0 and 1 at i = N / 2. Its mean square is 0.375, the
            // factor a caller needs to turn these sums back into signal power.
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / N);
            buf[i] = x[start + i] * w;
        }
        // Iterative radix-2 FFT.
        for (size_t i = 1, j = 0; i < N; ++i) {
            // j counts upwards with its bits reversed, so the carry runs from the top bit down: i
            // = 1, 2, 3 give j = 4096, 2048, 6144. The butterflies need their input in this order.
            size_t bit = N >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j ^= bit;
            // Swapping only when i < j exchanges each pair once; a second swap on reaching the
            // partner would undo the first.
            if (i < j) std::swap(buf[i], buf[j]);
        }
        // Each pass joins pairs of transforms of len / 2 points into one of len points, from 2 up
        // to 8192 in 13 passes.
        for (size_t len = 2; len <= N; len <<= 1) {
            const std::complex<double> wl = std::polar(1.0, -2.0 * M_PI / double(len));
            for (size_t i = 0; i < N; i += len) {
                std::complex<double> w = 1.0;
                for (size_t k = 0; k < len / 2; ++k, w *= wl) {
                    // Both values are taken as copies first, because the next two lines overwrite
                    // the slots they came from.
                    const auto u = buf[i + k], v = buf[i + k + len / 2] * w;
                    buf[i + k] = u + v;
                    buf[i + k + len / 2] = u - v;
                }
            }
        }
        // The input is real, so the upper half of the spectrum mirrors this one. Only the lower
        // half is summed, and the caller's scale makes up for it with a factor of 2.
        for (size_t k = 0; k < N / 2; ++k) acc[k] += std::norm(buf[k]);
    }
    std::vector<double> out(8, 0.0);
    for (int b = 0; b < 8; ++b) {
        const double lo = 0.70710677 * ew::kBedCentres[b], hi = 1.4142135 * ew::kBedCentres[b];
        // Starts at 1 to leave out the constant offset. A band that lies wholly above sr / 2 meets
        // no bin and stays at 0.
        for (size_t k = 1; k < N / 2; ++k) {
            const double f = double(k) * sr / N;
            if (f >= lo && f < hi) out[b] += acc[k];
        }
        // Dividing by the frame count makes the result independent of how long the signal is.
        out[b] /= frames;
    }
    return out;
}

// The amplitude a sine at `hz` keeps after the output chain, measured after
// it has settled.
double chainGainAt(Rig& rig, double hz) {
    // One second at 48 kHz; the sine below is built for that rate, so the rig must run at it too.
    const uint32_t n = 48000;
    std::vector<float> l(n), r(n);
    // An amplitude of 0.5 stays under the 0.8 at which the soft clip starts to bend, so for gains
    // up to 1 the filters alone are measured.
    for (uint32_t i = 0; i < n; ++i) l[i] = r[i] = float(0.5 * std::sin(2.0 * M_PI * hz * i / 48000.0));
    rig.engine->processOutputChain(l.data(), r.data(), n);
    double peak = 0.0;
    // Only the second half is read, after the filters' onset has died away. A 1 kHz sine has 48
    // samples a cycle, so its highest sample lies within 0.3 % of the true crest.
    for (uint32_t i = n / 2; i < n; ++i) peak = std::max(peak, double(std::fabs(l[i])));
    return peak / 0.5;
}

}  // namespace

TEST(RiverFrame, StealsTheQuietestAndMatchesNotesWithoutWildcards) {
    lumbra::test::expectNoteMatching(
        [] {
            auto rig = std::make_unique<Rig>();
            rig->set(ew::kParamRelease, 5).set(ew::kParamAttack, 1).start();
            return rig;
        },
        lumbra::test::kExactNoteMatchCases);
    Rig rig;
    rig.set(ew::kParamAttack, 1).start();
    EXPECT_EQ(rig.engine->voices[0].key, 60);
    // Fills the voices in order, voice i taking key 40 + i, so that the ninth note has to steal.
    for (int i = 0; i < 8; ++i) rig.engine->noteOn(0, 0, int16_t(40 + i), -1, 1.0);
    rig.render(0.05);
    // Two voices tie as the quietest; the lower index is expected to win.
    rig.engine->voices[3].env.level = 0.5f;
    rig.engine->voices[5].env.level = 0.5f;
    rig.engine->noteOn(0, 0, 90, -1, 1.0);
    EXPECT_EQ(rig.engine->voices[3].key, 90);
    EXPECT_EQ(rig.engine->voices[3].env.level, 0.5f);  // attacks from where it was
    EXPECT_EQ(rig.engine->voices[3].env.stage, lumbra::Adsr::Attack);
    // The other voice of the tie still holds its own note, 40 + 5: one note steals one voice.
    EXPECT_EQ(rig.engine->voices[5].key, 45);
}

TEST(RiverFrame, CountdownsStartStaggeredThroughAMeanInterval) {
    Rig rig;
    rig.set(ew::kParamDabbleRate, 10).set(ew::kParamTrickleRate, 20).start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    // At 10 a second the mean interval is 48000 / 10 = 4800 samples, and the first voice waits
    // half of it, 2400. The second voice waits 780, so two notes struck together do not start
    // their events together.
    EXPECT_NEAR(rig.engine->voices[0].dabbleCountdown, 4800.0 * 0.5, 1e-6);
    EXPECT_NEAR(rig.engine->voices[0].trickleCountdown, 2400.0 * 0.5, 1e-6);
    EXPECT_NEAR(rig.engine->voices[1].dabbleCountdown, 4800.0 * 0.1625, 1e-6);
}

TEST(RiverFrame, SeedRules) {
    auto firstDraw = [](ew::RiverEngine& e) {
        // Draws from a copy, so that looking at the next number does not use it up in the engine.
        lumbra::Rng copy = e.rng;
        return copy.next();
    };
    Rig rig;
    rig.start();
    const uint32_t seeded = firstDraw(*rig.engine);
    // Moves the generator off its seeded state; without this a reseed by setParams could not be
    // told from none.
    rig.engine->rng.next();
    ew::EngineParams p = rig.record();
    rig.engine->setParams(p);  // the same seed again: no reseed
    EXPECT_NE(firstDraw(*rig.engine), seeded);
    rig.engine->reset();  // reset reseeds a non-zero seed every time
    EXPECT_EQ(firstDraw(*rig.engine), seeded);
    p.seed = 8;
    rig.engine->setParams(p);
    const uint32_t other = firstDraw(*rig.engine);
    EXPECT_NE(other, seeded);
    p.seed = 0;
    rig.engine->setParams(p);
    // `other` was drawn from a copy and so is still the next number: equality shows that the
    // generator was neither reseeded nor advanced.
    EXPECT_EQ(firstDraw(*rig.engine), other);  // seed 0 leaves the generator running
}

TEST(RiverBed, CreekCornersAndEmptyTargets) {
    Rig rig;
    rig.bedOnly();
    rig.set(ew::kParamWaterType, 4).set(ew::kParamWaterBlend, 0).set(ew::kParamFlowBody, 0.5);
    rig.set(ew::kParamFlowTilt, 0).set(ew::kParamBankType, 0).start();
    EXPECT_NEAR(rig.engine->bedHighpassHz, 200.7f, 0.05f);
    EXPECT_NEAR(rig.engine->bedLowpassHz, 7595.0f, 1.0f);

    // Nothing to fit: every gain 0, the normaliser at its ceiling and a
    // silent bed.
    for (float& t : rig.engine->bedTarget) t = -80.0f;
    // Called directly so that the fit works from the targets just overwritten.
    rig.engine->fitBed();
    for (float g : rig.engine->bandGain) EXPECT_EQ(g, 0.0f);
    // The ceiling is finite, so its product with gains of 0 is still 0; an infinite normaliser
    // would make it NaN.
    EXPECT_EQ(rig.engine->bedNorm, 1e6f);
    rig.engine->noteOn(0, 0, 60, -1, 0.5);
    std::vector<float> l(4096), r(4096);
    ew::RiverEngine& e = *rig.engine;
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    // Runs the voice by itself, without the output chain, so that the samples can be compared with
    // exactly 0.
    e.processVoice(e.voices[0], l.data(), r.data(), 4096);
    for (float x : l) ASSERT_EQ(x, 0.0f);
}

TEST(RiverBed, RenderedOctavesMatchTheTargetAtUnitRms) {
    struct Case {
        int water;
        double blend;
    };
    for (const Case c : {Case{1, 0.0}, Case{3, 0.0}, Case{5, 0.0}, Case{1, 0.5}, Case{3, 0.5}, Case{5, 0.5}}) {
        SCOPED_TRACE(testing::Message() << "water " << c.water << " blend " << c.blend);
        Rig rig;
        rig.bedOnly().set(ew::kParamWaterType, c.water).set(ew::kParamWaterBlend, c.blend);
        // A flow level of -20 dB is the factor 0.1 that the checks below expect.
        rig.set(ew::kParamFlowLevel, -20).set(ew::kParamBankType, 0).start();
        rig.engine->noteOn(0, 0, 60, -1, 0.5);
        // Eight seconds give 91 overlapping frames after the skip, enough averaging to hold the
        // noise's scatter within the tolerance.
        rig.render(8.0);
        const size_t skip = 4800;
        // RMS 1 before the level (0.1), less the little the output high-pass takes.
        EXPECT_NEAR(rms(rig.left, skip), 0.1, 0.004);
        const std::vector<double> bands = octavePowers(rig.left, skip, 48000.0);
        // Spectrum units to signal power: Hann window energy and bin scaling.
        const double toPower = 2.0 / (8192.0 * 8192.0 * 0.375);
        for (int b = 0; b < 8; ++b) {
            const float target = rig.engine->bedTarget[b];
            if (target < -45.0f) continue;  // below what 8 s of noise resolves
            // Noise spread evenly over -1 to 1 has power 1/3; over 24000 Hz that is 2 / (3 *
            // 48000) per Hz, or -48.6 dB. The normaliser and the flow level are amplitudes, hence
            // 20 log10, and the target is in dB already.
            const double expected = 10.0 * std::log10(2.0 / (3.0 * 48000.0)) +
                                    20.0 * std::log10(double(rig.engine->bedNorm) * 0.1) + target;
            EXPECT_NEAR(10.0 * std::log10(bands[b] * toPower), expected, 1.5) << "band " << b;
        }
    }
}

TEST(RiverBed, FlowWidthZeroGivesOneBedOnBothSides) {
    Rig rig;
    rig.bedOnly().set(ew::kParamFlowWidth, 0).start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.render(0.5);
    // Two silent channels would also be equal, so the bed must be heard first.
    EXPECT_GT(rms(rig.left), 1e-3);
    EXPECT_EQ(rig.left, rig.right);
}

TEST(RiverBed, NyquistBelowTheTopOctaveLeavesTheBedBroadband) {
    Rig rig(22050.0);
    rig.bedOnly().set(ew::kParamWaterType, 5).set(ew::kParamFlowLevel, -20).start();
    ew::RiverEngine& e = *rig.engine;
    EXPECT_EQ(e.bandGain[7], 0.0f);  // its octave lies wholly above the grid
    for (int b = 0; b < 7; ++b) {
        EXPECT_TRUE(std::isfinite(e.bandGain[b]));
        // The fit must not answer a band it can barely reach with a huge gain.
        EXPECT_LT(e.bandGain[b], 100.0f) << b;
    }
    rig.engine->noteOn(0, 0, 60, -1, 0.5);
    rig.render(4.0);
    const std::vector<double> bands = octavePowers(rig.left, 2205, 22050.0);
    double all = 0.0, lower = 0.0;
    for (int b = 0; b < 8; ++b) all += bands[b];
    // Leaves out band 6, the highest this rate still reaches, as well as the empty band 7.
    for (int b = 0; b < 6; ++b) lower += bands[b];
    EXPECT_GT(lower / all, 0.2);  // not one narrow band at the top
    // The bed is normalised against what this rate holds: unit RMS before
    // the flow level, the missing top octave's share in the octaves below.
    EXPECT_NEAR(rms(rig.left, 2205), 0.1, 0.02);
}

TEST(RiverEvents, AnIsolatedDabbleRingsAtTheMinnaertPitch) {
    Rig rig;
    rig.set(ew::kParamDabbleSize, 3.3).set(ew::kParamDabbleSpread, 0).set(ew::kParamDabbleCluster, 12);
    rig.set(ew::kParamMaxEvents, 2048).start();
    double logSum = 0.0;
    int n = 0;
    for (int d = 0; d < 150; ++d) {
        rig.engine->spawnDabble(1.0f, 1.0f);
        for (lumbra::Pocket& p : rig.engine->pockets) {
            if (!p.active) continue;
            // The increment is in cycles per sample, so times 48000 it is in Hz. Summing
            // logarithms gives the geometric mean, in which equal steps up and down in pitch
            // cancel.
            logSum += std::log2(p.increment * 48000.0);
            ++n;
            // Freed at once, so that the next round does not count this pocket again.
            p.active = 0;
        }
    }
    ASSERT_EQ(n, 150 * 12);
    // Minnaert's resonance in water is about 3.26 Hz m over the radius: 3.26 / 0.0033 m = 987.9 Hz
    // for a size of 3.3 mm.
    EXPECT_NEAR(std::exp2(logSum / n), 987.9, 987.9 * 0.015);
    // The counter goes up once a dabble, not once for each of its 12 pockets.
    EXPECT_EQ(rig.engine->eventCounter, 150u);
}

TEST(RiverEvents, AFullPoolStartsWhatFitsAndCountsOnce) {
    Rig rig;
    rig.set(ew::kParamMaxEvents, 16).set(ew::kParamDabbleCluster, 4).start();
    // Leaves 2 of the 16 places free, so only half of the dabble's cluster of 4 can start.
    for (int i = 0; i < 14; ++i) rig.engine->pockets[i].active = 1;
    rig.engine->spawnDabble(1.0f, 1.0f);
    EXPECT_EQ(rig.engine->activePocketCount(), 16u);
    EXPECT_EQ(rig.engine->eventCounter, 1u);
    rig.engine->spawnTrickle(1.0f, 1.0f);
    EXPECT_EQ(rig.engine->activePocketCount(), 16u);
    // With no place free the trickle starts nothing and is not counted either.
    EXPECT_EQ(rig.engine->eventCounter, 1u);
}

TEST(RiverEvents, TheMeterCountsEveryActivePocket) {
    // The count walks only the span the pool has used; a busy river that
    // fills and frees pockets block after block must give the whole pool's.
    Rig rig;
    rig.set(ew::kParamDabbleRate, 40).set(ew::kParamTrickleRate, 200).set(ew::kParamMaxEvents, 300).start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    uint32_t most = 0;
    for (int block = 0; block < 200; ++block) {
        rig.renderFrames(256);
        ASSERT_EQ(rig.engine->activePocketCount(), lumbra::countActive(rig.engine->pockets)) << block;
        most = std::max(most, rig.engine->activePocketCount());
    }
    // Shows that the pool was really in use; two counts of 0 would agree as well.
    EXPECT_GT(most, 20u);
}

TEST(RiverEvents, DabbleCountFollowsTheRate) {
    Rig rig;
    rig.bedOnly().set(ew::kParamDabbleLevel, -20).set(ew::kParamDabbleRate, 10).start();
    rig.engine->noteOn(0, 0, 60, -1, 0.5);
    rig.render(60.0, 1024);
    // The first dabble comes after half a mean interval.
    const double expected = 10.0 * (60.0 - 0.05);
    // For random arrivals the spread of a count is the square root of its mean: 599.5 expected, so
    // three deviations are about 73 events.
    EXPECT_NEAR(double(rig.engine->eventCounter), expected, 3.0 * std::sqrt(expected));
}

TEST(RiverEvents, SilentLevelsSpawnNothing) {
    Rig rig;
    rig.bedOnly().set(ew::kParamDabbleRate, 40).set(ew::kParamTrickleRate, 200).start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    rig.render(2.0);
    EXPECT_EQ(rig.engine->eventCounter, 0u);
    EXPECT_EQ(rig.engine->activePocketCount(), 0u);
    // At 40 a second the mean interval is 1200 samples, so this bound is wide.
    EXPECT_LT(rig.engine->voices[0].dabbleCountdown, 48000.0);  // the clock still ran
}

TEST(RiverOutput, ChainStagesAtTheirEdges) {
    Rig rig;
    rig.set(ew::kParamDistance, 0).set(ew::kParamSpaceAmount, 1).set(ew::kParamHighpass, 20);
    rig.start();
    ew::RiverEngine& e = *rig.engine;
    // Full room: the dry part is 0.4 of the input (the room says nothing yet).
    float l[1] = {0.5f}, r[1] = {0.5f};
    e.processOutputChain(l, r, 1);
    const float c = e.output.highpass[0][0].coef;
    // Two high-pass stages in a row, each taking its one-pole state away from its input. Both
    // states start at 0, so after one sample they hold just input times coefficient.
    const float d0 = 0.4f * 0.5f, s1 = d0 * c, s2 = (d0 - s1) * c;
    EXPECT_NEAR(l[0], d0 - s1 - s2, 1e-6f);

    // Clip: 1.0 after the gain leaves near 0.9523, and nothing passes 1.
    Rig dry;
    dry.set(ew::kParamDistance, 0).set(ew::kParamSpaceAmount, 0).set(ew::kParamHighpass, 20).start();
    ew::RiverEngine& d = *dry.engine;
    const float k = d.output.highpass[0][0].coef;
    // The same two stages for an input of 1, which comes to (1 - k) squared.
    const float y = 1.0f - k - (1.0f - k) * k;
    // The first sample tests the clip's curve and the second a heavy overload of both signs; they
    // are sent in one at a time.
    float a[2] = {1.0f, 50.0f}, b[2] = {1.0f, -50.0f};
    d.processOutputChain(a, b, 1);
    EXPECT_NEAR(a[0], 0.8f + 0.2f * std::tanh((y - 0.8f) / 0.2f), 1e-5f);
    EXPECT_NEAR(0.8f + 0.2f * std::tanh(1.0f), 0.9523f, 1e-4f);
    d.processOutputChain(a + 1, b + 1, 1);
    EXPECT_LE(std::fabs(a[1]), 1.0f);
    EXPECT_LE(std::fabs(b[1]), 1.0f);

    // The distance stages switch at 0.001.
    for (const auto& [distance, on] : {std::pair{0.0005, false}, std::pair{0.002, true}}) {
        Rig q;
        q.set(ew::kParamDistance, distance).start();
        EXPECT_EQ(bool(q.engine->distance.airOn), on) << distance;
    }

    // Notch and bandpass at their cutoff, resonance 0.
    for (const auto& [type, gain, tol] : {std::tuple{3, 0.0, 0.02}, std::tuple{1, 1.0, 0.02}}) {
        Rig f;
        f.set(ew::kParamDistance, 0).set(ew::kParamSpaceAmount, 0).set(ew::kParamHighpass, 20);
        f.set(ew::kParamFilterType, type).set(ew::kParamFilterCutoff, 1000).set(ew::kParamFilterReso, 0).start();
        EXPECT_TRUE(f.engine->output.filterOn);
        EXPECT_NEAR(chainGainAt(f, 1000.0), gain, tol) << "type " << type;
    }
    Rig open;
    open.set(ew::kParamFilterCutoff, 20000).start();
    EXPECT_FALSE(open.engine->output.filterOn);
}

TEST(RiverFrame, SilenceWaitsForThePockets) {
    Rig rig;
    rig.set(ew::kParamSpaceAmount, 0).set(ew::kParamTrickleDecay, 200).start();
    rig.engine->pockets[0].active = 1;
    rig.engine->pockets[0].delay = 48000 * 2;  // waits, silent, for two seconds
    // Half a second is well inside the two-second delay, so the pocket is still pending though
    // nothing sounds.
    rig.render(0.5);
    EXPECT_FALSE(rig.engine->isSilent());
    rig.engine->allSoundOff();
    rig.render(0.3);
    EXPECT_TRUE(rig.engine->isSilent());
    const ew::EngineParams& p = rig.engine->params;
    // Dabbles and trickles die away side by side, so the longer of the two counts, while the
    // release and a margin of 0.05 s add to it.
    EXPECT_NEAR(rig.engine->tailSeconds(),
                std::max(p.dabble_spill + 0.15f, 4 * p.trickle_decay) + p.envelope.release + 0.05f, 1e-6f);
}

TEST(RiverFrame, EightBedLanesGiveTheFourLaneSamples) {
    // Where the processor has AVX2 the bed's bands run eight to a register;
    // a busy river (grain, surges, plunge, a part-wide bed, events) must come
    // out exactly as with four.
    lumbra::test::expectLaneFormsMatch(
        [](lumbra::LaneForm form) {
            auto rig = std::make_unique<Rig>();
            rig->set(ew::kParamFlowGrain, 1).set(ew::kParamTurbulence, 1).set(ew::kParamFlowWidth, 0.6);
            rig->set(ew::kParamPlungeLevel, 0).set(ew::kParamDabbleRate, 40).set(ew::kParamAttack, 1).start();
            // Set before the first note, so that the whole render runs in one form.
            rig->engine->laneForm = form;
            rig->engine->noteOn(0, 0, 60, -1, 1.0);
            rig->engine->noteOn(0, 0, 64, -1, 0.5);
            rig->render(0.3, 256);
            if (form == lumbra::LaneForm::Four) {
                // Silence would match in every form, so the reference has to carry sound.
                EXPECT_GT(rms(rig->left), 1e-3);
            }
            return lumbra::test::LaneResult{}.add(rig->left).add(rig->right);
        },
        lumbra::LaneForm::Four);
}

TEST(RiverFrame, BlockSizesDoNotMoveTheEvents) {
    std::vector<float> reference;
    uint32_t events = 0;
    // The first size gives the reference. Blocks of 7 do not divide the 24000 samples evenly, so
    // their edges fall at odd places and the last one is short.
    for (uint32_t block : {512u, 64u, 7u, 1u}) {
        Rig rig;
        rig.set(ew::kParamDabbleRate, 40).set(ew::kParamTrickleRate, 100).set(ew::kParamFlowLevel, -40);
        rig.set(ew::kParamAttack, 1).start();
        rig.engine->noteOn(0, 0, 60, -1, 1.0);
        rig.render(0.5, block);
        if (reference.empty()) {
            reference = rig.left;
            events = rig.engine->eventCounter;
            EXPECT_GT(events, 5u);
        } else {
            // The count must agree exactly; only the samples are allowed a tolerance.
            EXPECT_EQ(rig.engine->eventCounter, events);
            ASSERT_EQ(rig.left.size(), reference.size());
            // A pocket is freed at the end of the block in which it falls
            // below audibility, so its last faint samples depend on the block
            // size; an onset a sample off would show far above this.
            for (size_t i = 0; i < reference.size(); ++i)
                ASSERT_NEAR(rig.left[i], reference[i], 1e-4f) << block << " @" << i;
        }
    }
}

TEST(RiverBuiltins, EveryBuiltinRendersAsTheScenePlaysIt) {
    for (double sr : {44100.0, 48000.0}) {
        for (const lumbra::BuiltinPreset& row : ew::kBuiltinPresets) {
            SCOPED_TRACE(testing::Message() << row.stem << " at " << sr);
            lumbra::PresetData data;
            std::string error;
            ASSERT_TRUE(ew::parsePreset(row.text, std::strlen(row.text), data, error)) << error;
            Rig rig(sr);
            lumbra::test::presetReals(ew::kParams, ew::kParamCount, data, rig.real);
            // Set after the preset's values are copied in, so that this seed holds for every
            // preset.
            rig.set(ew::kParamSeed, 11).start();
            rig.engine->noteOn(0, 0, 60, -1, 1.0);
            rig.render(10.0, 512);
            double peak = 0.0;
            for (size_t i = 0; i < rig.left.size(); ++i) {
                // Checked before the peak, because std::max keeps the old value when compared with
                // NaN and would hide it.
                ASSERT_TRUE(std::isfinite(rig.left[i]) && std::isfinite(rig.right[i]));
                peak = std::max(peak, double(std::max(std::fabs(rig.left[i]), std::fabs(rig.right[i]))));
            }
            EXPECT_LE(peak, 1.0);
            // Measured from two seconds on, so that a loud onset cannot hide a preset that then
            // falls silent.
            EXPECT_GT(rms(rig.left, size_t(2 * sr)), 0.005);
        }
    }
}

TEST(RiverRealTime, ProcessNeitherAllocatesNorLocks) {
    Rig rig;
    rig.set(ew::kParamDabbleRate, 40).set(ew::kParamTrickleRate, 200).set(ew::kParamFlowGrain, 1);
    rig.set(ew::kParamPlungeLevel, 0).set(ew::kParamSpaceAmount, 0.5).set(ew::kParamFilterCutoff, 2000).start();
    for (int i = 0; i < 8; ++i) rig.engine->noteOn(0, 0, int16_t(60 + i), -1, 1.0);
    // The buffers are allocated before counting begins, or they would be counted themselves.
    std::vector<float> l(512), r(512);
    lumbra::test::AllocCounter::begin();
    for (int b = 0; b < 200; ++b) {
        rig.engine->process(l.data(), r.data(), 512);
        // A parameter change in the middle of the run is held to the same rule, and so is the
        // building of its record.
        if (b == 100) rig.engine->setParams(rig.record());
    }
    // Counting stops before the checks, so that the test library's own allocations stay out of it.
    lumbra::test::AllocCounter::end();
    EXPECT_EQ(lumbra::test::AllocCounter::count(), 0u);
    EXPECT_EQ(lumbra::test::AllocCounter::locks(), 0u);
    EXPECT_GT(rig.engine->eventCounter, 0u);
}

TEST(RiverOutput, TheRoomUpdatesOnceMoreOnlyWhenTheEarlyLevelChanges) {
    Rig rig;
    rig.start();
    ew::RiverEngine& e = *rig.engine;
    const uint32_t before = e.spaceUpdates;
    e.setParams(rig.record());
    // Unchanged parameters still cost two updates, the base that the next check builds on.
    EXPECT_EQ(e.spaceUpdates - before, 2u);
    rig.set(ew::kParamBankType, 4);  // Culvert: early 0.9
    rig.apply();
    // Two for the first call and three for this one: the usual two and one more for the new early
    // level.
    EXPECT_EQ(e.spaceUpdates - before, 5u);
    EXPECT_EQ(e.room.early, 0.9f);
}
