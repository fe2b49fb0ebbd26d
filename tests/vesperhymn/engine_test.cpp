#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/alloc_counter.h"
#include "support/engine_test_support.h"
#include "support/lane_forms.h"
#include "vesperhymn/instrument.h"
#include "vesperhymn/night_engine.h"

namespace vh = vesperhymn;
namespace lt = lumbra::test;

namespace {

using Rig = lt::EngineRig<vh::NightEngine, vh::EngineParams, vh::kParamCount>;

std::unique_ptr<Rig> makeRig() { return std::make_unique<Rig>(vh::kParams, vh::engineParams); }

// A night of calls only: no chorus, insects, bed or room, a fixed seed.
std::unique_ptr<Rig> callsOnly(int seed = 11) {
    auto rig = makeRig();
    rig->set(vh::kParamSeed, seed)
        .set(vh::kParamChorusLevel, -60)
        .set(vh::kParamInsectLevel, -60)
        .set(vh::kParamBedLevel, -60)
        .set(vh::kParamSpaceAmount, 0)
        .set(vh::kParamAttack, 0.5);
    return rig;
}

// One steady call of `caller` at `pitch`: no sweep, spread, variation,
// breath, jitter, vibrato, formant, radiation or partials, the valve open as
// far as the caller's richness lets it, the pack silent.
std::unique_ptr<Rig> openValve(int caller, double pitch) {
    auto rig = callsOnly();
    rig->set(vh::kParamCaller, caller)
        .set(vh::kParamVoice, 0.3)
        .set(vh::kParamVoiceSpread, 0)
        .set(vh::kParamPitchSpread, 0)
        .set(vh::kParamPartials, 0)
        .set(vh::kParamBreath, 0)
        .set(vh::kParamJitter, 0)
        .set(vh::kParamVibrato, 0)
        .set(vh::kParamFormant, 0)
        .set(vh::kParamRadiate, 0)
        .set(vh::kParamSweep, 0)
        .set(vh::kParamVariation, 0)
        .set(vh::kParamVelToPitch, 0)
        .set(vh::kParamLength, 6000)
        .set(vh::kParamPackLevel, -60)
        .set(vh::kParamAnimals, 1)
        .set(vh::kParamPitch, pitch);
    return rig;
}

int activePhrases(const vh::NightEngine& e) {
    int n = 0;
    for (int i = 0; i < vh::kPhraseCount; ++i) n += e.phrase(i).active ? 1 : 0;
    return n;
}

// Energy of one channel at `hz` over samples [from, to), by the Goertzel recurrence.
double toneEnergy(const std::vector<float>& x, size_t from, size_t to, double hz, double sr) {
    const double w = 2.0 * M_PI * hz / sr, c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < to; ++i) {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

double energy(const std::vector<float>& x) {
    double e = 0;
    for (float v : x) e += static_cast<double>(v) * v;
    return e;
}

// A rig holding the built-in `stem` at `seed`, not yet started.
std::unique_ptr<Rig> builtin(const char* stem, int seed) {
    for (const lumbra::BuiltinPreset& b : vh::kBuiltinPresets) {
        if (std::strcmp(b.stem, stem) != 0) continue;
        lumbra::PresetData data;
        std::string error;
        EXPECT_TRUE(vh::parsePreset(b.text, std::strlen(b.text), data, error)) << error;
        auto rig = makeRig();
        lt::presetReals(vh::kParams, vh::kParamCount, data, rig->real);
        rig->set(vh::kParamSeed, seed);
        return rig;
    }
    ADD_FAILURE() << "no built-in " << stem;
    return makeRig();
}

// Both channels' magnitude through a 2 ms follower.
std::vector<float> follower(const Rig& rig) {
    std::vector<float> env(rig.left.size());
    const float c = 1.0f - std::exp(-1.0f / (0.002f * static_cast<float>(rig.sampleRate)));
    float state = 0.0f;
    for (size_t i = 0; i < env.size(); ++i) {
        state += (std::fabs(rig.left[i]) + std::fabs(rig.right[i]) - state) * c;
        env[i] = state;
    }
    return env;
}

// The croaks of a lone frog: runs of the follower above 1% of its peak that
// end after 150 ms below it (a fast frog's croaks may run together into one),
// each with its pulse period: the first peak of the run's envelope
// autocorrelation above 0.3, in seconds (0 when there is none). A run still
// sounding at the end is not `whole`.
struct CroakSpan {
    double start = 0, end = 0;
    bool whole = true;
    double period = 0;
};
std::vector<CroakSpan> croakSpans(const Rig& rig) {
    const std::vector<float> env = follower(rig);
    const float top = *std::max_element(env.begin(), env.end());
    const size_t hold = static_cast<size_t>(0.15 * rig.sampleRate);
    std::vector<CroakSpan> spans;
    for (size_t i = 0; i < env.size();) {
        while (i < env.size() && env[i] < 0.01f * top) ++i;
        if (i >= env.size()) break;
        const size_t a = i;
        size_t last = i;
        for (; i < env.size() && i - last < hold; ++i)
            if (env[i] >= 0.01f * top) last = i;
        CroakSpan span{a / rig.sampleRate, last / rig.sampleRate, i < env.size(), {}};
        // The envelope at 1/8 of the rate, less its mean, correlated with itself.
        std::vector<double> x;
        for (size_t k = a; k <= last; k += 8) x.push_back(env[k]);
        double mean = 0.0;
        for (double v : x) mean += v;
        mean /= static_cast<double>(x.size());
        for (double& v : x) v -= mean;
        auto corr = [&](size_t lag) {
            double sum = 0.0;
            for (size_t k = 0; k + lag < x.size(); ++k) sum += x[k] * x[k + lag];
            return sum;
        };
        const double zero = corr(0);
        const double step = 8.0 / rig.sampleRate;
        double before = 1.0, here = zero > 0.0 ? corr(1) / zero : 0.0;
        for (size_t lag = 1; zero > 0.0 && lag + 1 < x.size() / 2; ++lag) {
            const double next = corr(lag + 1) / zero;
            if (here > 0.3 && here >= before && here > next) {
                span.period = static_cast<double>(lag) * step;
                break;
            }
            before = here;
            here = next;
        }
        spans.push_back(std::move(span));
    }
    return spans;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// RMS in dB over the 100 ms windows within 20 dB of the loudest one: how loud
// a sound that comes and goes is while it sounds.
double activeDb(const Rig& rig) {
    const size_t w = static_cast<size_t>(0.1 * rig.sampleRate), count = rig.left.size() / w;
    std::vector<double> power(count);
    for (size_t j = 0; j < count; ++j) {
        double sum = 0.0;
        for (size_t i = j * w; i < (j + 1) * w; ++i)
            sum += static_cast<double>(rig.left[i]) * rig.left[i] + static_cast<double>(rig.right[i]) * rig.right[i];
        power[j] = sum / (2.0 * static_cast<double>(w));
    }
    const double loudest = *std::max_element(power.begin(), power.end());
    double sum = 0.0;
    int n = 0;
    for (double p : power)
        if (p > 0.01 * loudest) sum += p, ++n;
    return 10.0 * std::log10(sum / std::max(n, 1) + 1e-30);
}

}  // namespace

TEST(NightEngine, BeforePrepareQuietAndNoteMatching) {
    vh::NightEngine engine;
    lt::expectUnpreparedQuiet(engine, vh::defaultEngineParams());
    lt::expectNoteMatching(
        [] {
            auto rig = callsOnly();
            rig->set(vh::kParamShotLevel, -60).set(vh::kParamRelease, 5);
            rig->start();
            return rig;
        },
        lt::kExactNoteMatchCases);
}

TEST(NightEngine, ControlStepsFollowAudioTimeAcrossBlocks) {
    // The same events in blocks of any size render the same night.
    std::vector<std::vector<float>> outputs;
    for (uint32_t block : {1u, 7u, 40u, 64u, 4096u}) {
        auto rig = makeRig();
        rig->set(vh::kParamSeed, 5).set(vh::kParamAttack, 50).set(vh::kParamCallRate, 3).set(vh::kParamPackRate, 120);
        rig->start();
        rig->engine->noteOn(0, 0, 60, -1, 0.9);
        rig->renderFrames(20000, block);
        rig->engine->triggerShot();
        rig->renderFrames(30011, block);
        rig->engine->noteOff(0, 0, 60, -1);
        rig->renderFrames(9000, block);
        EXPECT_GT(lt::rms(*rig), 1e-4) << block;
        EXPECT_GT(rig->engine->eventCounter, 3u) << block;
        outputs.push_back(rig->left);
        outputs.back().insert(outputs.back().end(), rig->right.begin(), rig->right.end());
    }
    for (size_t i = 1; i < outputs.size(); ++i)
        EXPECT_TRUE(outputs[i] == outputs[0]) << "split " << i << " differs from single samples";

    // A 40-sample block runs two control steps: the envelope moves 64 samples.
    auto a = callsOnly();
    a->set(vh::kParamAttack, 1000);
    a->start();
    a->engine->noteOn(0, 0, 60, -1, 1.0);
    a->renderFrames(40, 40);
    lumbra::Adsr env;
    env.configure(1.0f, 0.4f, 1.5f, 1.0f, 0, 0, 0, 48000.0f);
    env.gateOn();
    for (int i = 0; i < 64; ++i) env.step();
    EXPECT_EQ(a->engine->voice(0).env.level, env.level);
}

TEST(NightEngine, CentredSourcesHaveEqualChannels) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, double>> set;
    };
    const Case cases[] = {
        {"call", {{vh::kParamAnimals, 1}, {vh::kParamPackRate, 300}}},
        {"croak", {{vh::kParamShotLevel, -60}, {vh::kParamPackLevel, -60}, {vh::kParamChorusLevel, 0}, {vh::kParamFrogs, 1}}},
        {"insects", {{vh::kParamShotLevel, -60}, {vh::kParamPackLevel, -60}, {vh::kParamInsectLevel, 0}, {vh::kParamWidth, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto rig = callsOnly();
        for (auto [id, value] : c.set) rig->set(id, value);
        rig->start();
        rig->engine->noteOn(0, 0, 60, -1, 1.0);
        rig->render(3.0);
        const double l = energy(rig->left), r = energy(rig->right);
        ASSERT_GT(l, 1e-3);
        EXPECT_NEAR(l / r, 1.0, 1e-4);
    }
    float left = 0, right = 0;
    lumbra::equalPowerPan(-1.0f, left, right);
    EXPECT_NEAR(left, 1.0f, 1e-6f);
    EXPECT_NEAR(right, 0.0f, 1e-6f);
}

TEST(NightEngine, PhrasesRepeatAfterTheirGapAndLegatoStretchesAllButTheLast) {
    auto rig = callsOnly();
    rig->set(vh::kParamPackLevel, -60)
        .set(vh::kParamCalls, 1)
        .set(vh::kParamRepeats, 3)
        .set(vh::kParamPhraseGap, 0.5)
        .set(vh::kParamLength, 100);
    rig->start();
    rig->engine->triggerShot();
    struct At {
        double seconds;
        uint32_t calls;
    };
    const At ats[] = {{0.01, 1}, {0.49, 1}, {0.51, 2}, {0.99, 2}, {1.01, 3}, {2.0, 3}};
    double done = 0;
    for (const At& at : ats) {
        rig->render(at.seconds - done, 32);
        done = at.seconds;
        EXPECT_EQ(rig->engine->eventCounter, at.calls) << at.seconds;
    }

    auto legato = callsOnly();
    legato->set(vh::kParamPackLevel, -60)
        .set(vh::kParamCalls, 3)
        .set(vh::kParamCallRate, 1)
        .set(vh::kParamLegato, 1)
        .set(vh::kParamVariation, 0)
        .set(vh::kParamVoiceSpread, 0)
        .set(vh::kParamLength, 100);
    legato->start();
    legato->engine->triggerShot();
    std::vector<float> steps;
    for (int k = 0; k < 3; ++k) {
        legato->render(k == 0 ? 0.001 : 1.0, 32);
        float newest = 0;
        for (int i = 0; i < vh::kCallCount; ++i)
            if (legato->engine->call(i).active && legato->engine->call(i).t < 0.05f) newest = legato->engine->call(i).step;
        steps.push_back(newest);
    }
    const vh::EngineParams& p = legato->engine->parameters();
    const int record = legato->engine->call(0).record;
    EXPECT_FLOAT_EQ(steps[0], 1.0f / (1.0f * 48000.0f));
    EXPECT_FLOAT_EQ(steps[1], 1.0f / (1.0f * 48000.0f));
    EXPECT_FLOAT_EQ(steps[2], 1.0f / (vh::kContours[record].duration / 0.49f * p.length * 48000.0f));
}

TEST(NightEngine, AnswersComeFromAnotherAnimalLaterAndQuieter) {
    for (int seed : {1, 2, 3, 4, 5, 6}) {
        SCOPED_TRACE(seed);
        auto rig = callsOnly(seed);
        rig->set(vh::kParamShotLevel, -60)
            .set(vh::kParamAnswer, 1)
            .set(vh::kParamAnimals, 3)
            .set(vh::kParamCalls, 1)
            .set(vh::kParamPackLevel, -6);
        rig->start();
        rig->engine->noteOn(0, 0, 60, -1, 1.0);
        rig->renderFrames(32, 32);
        EXPECT_EQ(rig->engine->eventCounter, 1u);  // the pack phrase's call at once
        ASSERT_EQ(activePhrases(*rig->engine), 1);
        for (int i = 0; i < vh::kPhraseCount; ++i) {
            const vh::Phrase& p = rig->engine->phrase(i);
            if (!p.active) continue;
            EXPECT_FALSE(p.shot);
            EXPECT_GE(p.timer, 0.3 - 32.0 / 48000.0 - 1e-9);
            EXPECT_LE(p.timer, 1.9);
            EXPECT_NEAR(p.level, 0.85f * std::pow(10.0f, -0.3f) * rig->engine->voice(0).env.level, 1e-6f);
        }
    }
}

TEST(NightEngine, AFullCallPoolTakesOverTheMostAdvancedCall) {
    auto rig = callsOnly();
    rig->set(vh::kParamPackLevel, -60).set(vh::kParamMaxVoices, 4).set(vh::kParamCalls, 1).set(vh::kParamLength, 3000);
    rig->start();
    for (int16_t k = 0; k < 4; ++k) rig->engine->noteOn(0, 0, static_cast<int16_t>(60 + k), -1, 1.0);
    rig->render(0.2);
    ASSERT_EQ(rig->engine->activeCallCount(), 4);
    int advanced = 0;
    for (int i = 1; i < 4; ++i)
        if (rig->engine->call(i).t > rig->engine->call(advanced).t) advanced = i;
    rig->engine->noteOn(0, 0, 70, -1, 1.0);
    rig->renderFrames(32, 32);
    EXPECT_EQ(rig->engine->activeCallCount(), 4);
    EXPECT_EQ(rig->engine->call(advanced).voice, 4);
    EXPECT_LT(rig->engine->call(advanced).t, 0.01f);
}

TEST(NightEngine, AnOpenValveIsANearPureSine) {
    auto rig = openValve(1, 893);  // Owl: richness 0
    rig->start();
    rig->engine->noteOn(0, 0, 60, -1, 1.0);
    rig->render(1.0);
    EXPECT_EQ(rig->engine->call(0).closureBase, 0.0f);
    const double f0 = 497.0;
    const size_t from = 12000, to = 48000;
    const double fundamental = toneEnergy(rig->left, from, to, f0, 48000.0);
    ASSERT_GT(fundamental, 0.0);
    for (int h = 2; h <= 4; ++h)
        EXPECT_LT(10.0 * std::log10(toneEnergy(rig->left, from, to, h * f0, 48000.0) / fundamental), -30.0) << h;
}

TEST(NightEngine, ChorusTimingOnTheGridOrAtRandom) {
    for (double regularity : {1.0, 0.0}) {
        SCOPED_TRACE(regularity);
        auto rig = callsOnly(3);
        rig->set(vh::kParamShotLevel, -60)
            .set(vh::kParamPackLevel, -60)
            .set(vh::kParamChorusLevel, -20)
            .set(vh::kParamFrogs, 48)
            .set(vh::kParamCroakRate, 600)
            .set(vh::kParamRegularity, regularity);
        rig->start();
        rig->engine->noteOn(0, 0, 60, -1, 1.0);
        const double period = 0.1;
        std::vector<double> last(48, -1.0);
        std::vector<std::vector<double>> intervals(48);
        double worst = 0;
        for (int step = 0; step < 15000; ++step) {
            rig->renderFrames(32, 32);
            for (int i = 0; i < rig->engine->configuredFrogs(); ++i) {
                const vh::Frog& f = rig->engine->frog(i);
                if (f.nextTime == last[i]) continue;
                if (last[i] >= 0) intervals[i].push_back(f.nextTime - last[i]);
                last[i] = f.nextTime;
                const double grid = f.nextTime / period - f.phase;
                worst = std::max(worst, std::fabs(grid - std::round(grid)));
            }
        }
        if (regularity == 1.0) {
            EXPECT_LE(worst, 0.075 + 1e-6);
            continue;
        }
        // Each frog arrives at its own rate: the spread of its own intervals.
        std::vector<double> cvs;
        for (const std::vector<double>& own : intervals) {
            ASSERT_GT(own.size(), 10u);
            double mean = 0, var = 0;
            for (double d : own) mean += d;
            mean /= own.size();
            for (double d : own) var += (d - mean) * (d - mean);
            cvs.push_back(std::sqrt(var / own.size()) / mean);
        }
        std::sort(cvs.begin(), cvs.end());
        EXPECT_GT(cvs[24], 0.8);
        EXPECT_LT(cvs[24], 1.2);
    }
}

TEST(NightEngine, BedsAndCroaksNeedANote) {
    auto rig = makeRig();
    rig->set(vh::kParamSeed, 4).set(vh::kParamChorusLevel, 0).set(vh::kParamInsectLevel, 0).set(vh::kParamBedLevel, 0);
    rig->start();
    rig->render(2.0);
    EXPECT_EQ(lt::peak(*rig), 0.0f);
    EXPECT_EQ(rig->engine->activeCallCount(), 0);
    EXPECT_GT(rig->engine->chorusTime(), 1.9);  // the frogs keep their rhythm silently
    EXPECT_TRUE(rig->engine->isSilent());
}

// The lane form of the beds and insects against the one-band, one-insect-at-a-
// time form, with a fixed seed: the same noise streams, motion and trills; the
// bands' gains are folded in another order, so samples may differ by rounding
// only (at most 1e-6 of the peak, levels well below the output's clipper).
TEST(NightEngine, LaneBedsMatchTheOneAtATimeForm) {
    struct Case {
        const char* what;
        double bed, insects, tilt, motion, shimmer;
        uint32_t block;
    };
    const Case cases[] = {
        {"bed and insects", -12, -12, 0, 0.35, 0.5, 256},
        {"bed only, tilted down, odd blocks", -12, -60, -1, 1, 0, 37},
        {"insects only, tilted up, full shimmer", -60, -12, 1, 0, 1, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Rig> rigs[2];
        for (auto& rig : rigs) {
            rig = callsOnly(23);
            rig->set(vh::kParamShotLevel, -60).set(vh::kParamPackLevel, -60).set(vh::kParamAttack, 1);
            rig->set(vh::kParamBedLevel, c.bed).set(vh::kParamInsectLevel, c.insects).set(vh::kParamBedTilt, c.tilt);
            rig->set(vh::kParamBedMotion, c.motion).set(vh::kParamShimmer, c.shimmer);
            rig->start();
            rig->engine->noteOn(0, 0, 60, -1, 1.0);
        }
        rigs[1]->engine->laneForm = lumbra::LaneForm::OneByOne;
        for (auto& rig : rigs) rig->render(2.0, c.block);
        const float peak = lt::peak(*rigs[1]);
        ASSERT_GT(peak, 0.01f);
        float worst = 0.0f;
        for (size_t i = 0; i < rigs[0]->left.size(); ++i)
            worst = std::max({worst, std::fabs(rigs[0]->left[i] - rigs[1]->left[i]),
                              std::fabs(rigs[0]->right[i] - rigs[1]->right[i])});
        EXPECT_LE(worst, 1e-6f * peak);
    }
}

// Croaks, bed bands and insects eight to a vector (where the processor has
// AVX2) and four to a vector give the same samples, with a crowded pond whose
// croaks start and end in every lane.
TEST(NightEngine, EightLanesMatchFourLanes) {
    lumbra::test::expectLaneFormsMatch(
        [](lumbra::LaneForm form) {
            auto rig = callsOnly(31);
            rig->set(vh::kParamShotLevel, -60).set(vh::kParamPackLevel, -60).set(vh::kParamAttack, 1);
            rig->set(vh::kParamChorusLevel, -6).set(vh::kParamFrogs, 48).set(vh::kParamCroakRate, 300);
            rig->set(vh::kParamRegularity, 0).set(vh::kParamChorusSpread, 1);
            rig->set(vh::kParamBedLevel, -12).set(vh::kParamInsectLevel, -12).set(vh::kParamBedTilt, 0.5);
            rig->start();
            rig->engine->noteOn(0, 0, 60, -1, 1.0);
            rig->engine->laneForm = form;
            size_t most = 0;
            for (int b = 0; b < 200; ++b) {
                rig->renderFrames(480, 97);
                most = std::max(most, static_cast<size_t>(rig->engine->activeCallCount()));
            }
            if (form == lumbra::LaneForm::Four) {
                EXPECT_GT(most, 16u);
                EXPECT_GT(lt::peak(*rig), 0.01f);
            }
            return lumbra::test::LaneResult{}.add(rig->left).add(rig->right);
        },
        lumbra::LaneForm::Four);
}

TEST(NightEngine, FilterSetUpFromTheRecord) {
    auto rig = callsOnly();
    rig->set(vh::kParamBedTilt, 1).set(vh::kParamCaller, 4).set(vh::kParamFilterReso, 1);
    rig->start();
    const vh::NightEngine& e = *rig->engine;
    const double lift = (e.bandGain(7) / vh::kBedBandGain[7]) / (e.bandGain(3) / vh::kBedBandGain[3]);
    EXPECT_NEAR(20.0 * std::log10(lift), 36.0, 1e-3);
    EXPECT_NEAR(e.bedLowpassCoef(), lumbra::onePoleCoef(5054.3f, 48000.0f), 1e-5f);
    EXPECT_NEAR(e.bedHighpassCoef(), lumbra::onePoleCoef(91.9f, 48000.0f), 1e-6f);
    EXPECT_NEAR(e.vocalTubeHz(), 564.1f, 0.05f);
    EXPECT_FLOAT_EQ(e.vocalTubeQ(), 4.0f);
    EXPECT_NEAR(e.callerRoughness(), 4.92f, 0.005f);
    EXPECT_FLOAT_EQ(e.callerPitchFactor(), 1053.0f / 893.0f);
    EXPECT_NEAR(e.outputDamping(), 0.119f, 1e-6f);
}

TEST(NightEngine, TailSilenceAndRealTime) {
    auto rig = callsOnly();
    rig->set(vh::kParamCalls, 4).set(vh::kParamChorusLevel, -10);
    rig->start();
    const vh::EngineParams p = rig->record();
    EXPECT_GE(rig->engine->tailSeconds(), p.envelope.release + 12.0f * p.length + 4.0f / p.callRate + 0.05f);
    rig->render(0.3);
    EXPECT_TRUE(rig->engine->isSilent());
    rig->engine->noteOn(0, 0, 60, -1, 1.0);
    rig->render(0.5);
    rig->engine->noteOff(0, 0, 60, -1);
    std::vector<float> l(512), r(512);
    {
        lt::ScopedAllocCount count;
        for (int b = 0; b < 375; ++b) rig->engine->process(l.data(), r.data(), 512);
        EXPECT_EQ(count.allocations(), 0u);
        EXPECT_EQ(count.locks(), 0u);
    }
    EXPECT_FALSE(rig->engine->isSilent());
}

// The tables are built once per process, by whichever prepare comes first:
// other tests of this process may have prepared engines already, so the
// check that process never builds them holds only while none exist yet.
TEST(NightEngine, PrepareBuildsTheContourTablesOnceBeforeAnyProcess) {
    if (vh::builtContourTables() == nullptr) {
        vh::NightEngine idle;
        float l[64] = {}, r[64] = {};
        idle.process(l, r, 64);
        EXPECT_EQ(vh::builtContourTables(), nullptr) << "process never builds";
        EXPECT_EQ(vh::contourExpansions(), 0u);
    }
    vh::NightEngine a, b;
    std::thread ta([&] { a.prepare(48000.0, 256); });
    std::thread tb([&] { b.prepare(44100.0, 256); });
    ta.join();
    tb.join();
    EXPECT_NE(vh::builtContourTables(), nullptr);
    EXPECT_EQ(vh::contourExpansions(), 1u);
}

// The note's own phrase follows the envelope up: with the 700 ms attack of
// the built-ins it used to stay at the level of the first control step.
TEST(NightEngine, TheNotesOwnPhraseRisesWithTheEnvelope) {
    lt::expectRisesWithTheEnvelope([](double attackMs) {
        auto rig = callsOnly();
        rig->set(vh::kParamPackLevel, -60).set(vh::kParamShotLevel, 0).set(vh::kParamCalls, 1);
        rig->set(vh::kParamRepeats, 1).set(vh::kParamLength, 6000).set(vh::kParamSustain, 1);
        rig->set(vh::kParamAttack, attackMs).start();
        rig->engine->noteOn(0, 0, 60, -1, 1.0);
        rig->render(1.6);
        return rig;
    });
}

// A caller's register is the Pitch scaled by its table pitch over 893 Hz (the
// Pitch default): at Pitch 893 every caller sings at its own measured
// fundamental, and a Pitch of 470 puts an owl (497 Hz) at 261.6 Hz, not 470.
TEST(NightEngine, CallersSingAtPitchTimesTheirTablePitchOver893) {
    for (int caller = 0; caller < static_cast<int>(vh::kCallerCount); ++caller) {
        SCOPED_TRACE(vh::kCallerNames[caller]);
        auto rig = openValve(caller, 470);
        rig->start();
        rig->engine->noteOn(0, 0, 60, -1, 1.0);
        rig->render(0.75);
        const double expected = 470.0 * vh::kCallerTable[caller].pitch / 893.0;
        double best = 0, bestHz = 0;
        for (double hz = 100; hz < 1500; hz += 1.0) {
            const double e = toneEnergy(rig->left, 12000, 36000, hz, 48000.0);
            if (e > best) best = e, bestHz = hz;
        }
        EXPECT_NEAR(bestHz, expected, 2.0);
    }
}

TEST(NightEngine, VoiceTiersAndShots) {
    // The 17th note steals the quietest voice without a running shot phrase.
    auto rig = callsOnly();
    rig->set(vh::kParamPackLevel, -60).set(vh::kParamCalls, 32).set(vh::kParamCallRate, 0.05).set(vh::kParamAttack, 2000);
    rig->start();
    for (int16_t k = 0; k < 16; ++k) {
        rig->engine->noteOn(0, 0, static_cast<int16_t>(40 + k), -1, 1.0);
        rig->renderFrames(64, 32);
    }
    // Voice 0 is the loudest; every voice has its shot phrase running.
    EXPECT_TRUE(rig->engine->hasRunningShot(0));
    rig->engine->noteOn(0, 0, 80, -1, 1.0);
    EXPECT_EQ(rig->engine->voice(15).key, 80);  // all protected: the quietest of all
    EXPECT_EQ(rig->engine->activeVoiceCount(), 16);

    auto quiet = callsOnly();
    quiet->set(vh::kParamPackLevel, -60).set(vh::kParamShotLevel, -60).set(vh::kParamAttack, 2000)
        .set(vh::kParamRelease, 5).set(vh::kParamCalls, 32).set(vh::kParamCallRate, 0.05);
    quiet->start();
    for (int16_t k = 0; k < 16; ++k) {
        quiet->engine->noteOn(0, 0, static_cast<int16_t>(40 + k), -1, 1.0);
        quiet->renderFrames(64, 32);
    }
    quiet->engine->triggerShot();  // on the first active voice, which then lets go
    quiet->engine->noteOff(0, 0, 40, -1);
    quiet->renderFrames(960, 32);
    EXPECT_TRUE(quiet->engine->voice(0).active);
    EXPECT_EQ(quiet->engine->voice(0).env.level, 0.0f);
    quiet->engine->noteOn(0, 0, 80, -1, 1.0);
    EXPECT_EQ(quiet->engine->voice(0).key, 40);  // the quietest, but its shot protects it
    EXPECT_EQ(quiet->engine->voice(15).key, 80);

    // A shot on an idle engine: voice 0 without a note, alive while its phrase runs.
    auto idle = callsOnly();
    idle->set(vh::kParamShotLevel, -60).set(vh::kParamCalls, 3).set(vh::kParamCallRate, 2).set(vh::kParamLength, 40);
    idle->start();
    idle->engine->triggerShot();
    const vh::Voice& v = idle->engine->voice(0);
    EXPECT_TRUE(v.active);
    EXPECT_EQ(v.key, 60);
    EXPECT_EQ(v.noteId, -1);
    EXPECT_FLOAT_EQ(v.velocity, 0.85f);
    EXPECT_EQ(v.env.stage, lumbra::Adsr::Release);
    ASSERT_TRUE(idle->engine->phrase(0).active);
    EXPECT_TRUE(idle->engine->phrase(0).shot);
    EXPECT_FLOAT_EQ(idle->engine->phrase(0).level, 0.35f);  // max(0.35, shot level)
    idle->render(0.5);
    EXPECT_FALSE(v.env.active());
    EXPECT_TRUE(v.active);
    idle->render(1.5);
    EXPECT_EQ(idle->engine->eventCounter, 3u);
    EXPECT_FALSE(v.active);
}

TEST(NightEngine, SeedRules) {
    auto night = [](int seed, int key, int changeTo) {
        auto rig = makeRig();
        rig->set(vh::kParamSeed, seed).set(vh::kParamPackRate, 200).set(vh::kParamAttack, 20);
        rig->start();
        rig->engine->noteOn(0, 0, static_cast<int16_t>(key), -1, 1.0);
        rig->render(1.0);
        if (changeTo >= 0) {
            rig->set(vh::kParamSeed, changeTo).apply();
            rig->render(1.0);
        }
        return rig;
    };
    const auto a = night(5, 60, -1), b = night(5, 60, -1), c = night(6, 60, -1);
    EXPECT_TRUE(lt::sameOutput(*a, *b));
    EXPECT_FALSE(lt::sameOutput(*a, *c));
    // The same key, voice and seed give the same pack; another seed another.
    const auto d = night(0, 60, -1), e = night(0, 60, -1), g = night(5, 62, -1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(d->engine->voice(0).animals[k].pan, e->engine->voice(0).animals[k].pan);
        EXPECT_EQ(a->engine->voice(0).animals[k].pitchOffset, b->engine->voice(0).animals[k].pitchOffset);
        EXPECT_NE(a->engine->voice(0).animals[k].pan, d->engine->voice(0).animals[k].pan);
        EXPECT_NE(a->engine->voice(0).animals[k].pan, g->engine->voice(0).animals[k].pan);
    }
    // A seed change rebuilds the chorus as the new seed's (also for 0) and
    // restarts the streams: a change to 5 repeats what seed 5 plays after it.
    const auto toZero = night(5, 60, 0), fresh = night(0, 60, -1);
    EXPECT_EQ(toZero->engine->frog(3).pan, fresh->engine->frog(3).pan);
    EXPECT_NE(toZero->engine->frog(3).pan, a->engine->frog(3).pan);
    const auto x = night(7, 60, 5), y = night(9, 60, 5);
    std::vector<float> tailX(x->left.end() - 48000 + 4800, x->left.end()), tailY(y->left.end() - 48000 + 4800, y->left.end());
    EXPECT_NE(tailX, tailY);  // the packs of the notes still differ, but both play
    EXPECT_GT(lt::rms(*x, x->left.size() - 48000), 1e-4);
}

TEST(NightEngine, EveryBuiltInRendersAsTheScenePlaysIt) {
    for (const lumbra::BuiltinPreset& preset : vh::kBuiltinPresets) {
        SCOPED_TRACE(preset.stem);
        lumbra::PresetData data;
        std::string error;
        ASSERT_TRUE(vh::parsePreset(preset.text, std::strlen(preset.text), data, error)) << error;
        auto rig = makeRig();
        lt::presetReals(vh::kParams, vh::kParamCount, data, rig->real);
        rig->set(vh::kParamSeed, 21);
        rig->start();
        rig->engine->noteOn(0, 0, 60, -1, 1.0);
        rig->render(10.0);
        rig->engine->triggerShot();
        rig->render(10.0);
        EXPECT_TRUE(lt::allFinite(*rig));
        EXPECT_LT(lt::peak(*rig), 0.8f);  // under the output clipper's knee
        EXPECT_GT(lt::rms(*rig), 1e-3);
    }
}

TEST(NightEngine, TailBoundCoversTheAudibleEnd) {
    // A window shot just before the key goes up: the shot phrase outlives
    // the voice, and calls, croaks and the room ring on after the release.
    struct Case {
        const char* stem;
        bool pastOldBound;  // plays on past release + 6 length + calls / rate + room
    };
    const Case cases[] = {
        {"fox_across_fields", true},
        {"screech_whinny", true},
        {"bullfrog_bank", false},
        {"wolf_valley", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        const lumbra::BuiltinPreset* preset = nullptr;
        for (const lumbra::BuiltinPreset& b : vh::kBuiltinPresets)
            if (std::strcmp(b.stem, c.stem) == 0) preset = &b;
        ASSERT_NE(preset, nullptr);
        lumbra::PresetData data;
        std::string error;
        ASSERT_TRUE(vh::parsePreset(preset->text, std::strlen(preset->text), data, error)) << error;
        auto rig = makeRig();
        lt::presetReals(vh::kParams, vh::kParamCount, data, rig->real);
        rig->set(vh::kParamSeed, 21);
        rig->start();
        rig->engine->noteOn(0, 0, 60, -1, 1.0);
        rig->render(1.0);
        rig->engine->triggerShot();
        rig->engine->noteOff(0, 0, 60, -1);
        const size_t released = rig->left.size();
        const float tail = rig->engine->tailSeconds();
        rig->render(tail + 4.0, 1024);
        size_t last = released;
        for (size_t i = released; i < rig->left.size(); ++i)
            if (std::fabs(rig->left[i]) > 1e-4f || std::fabs(rig->right[i]) > 1e-4f) last = i;
        const double audible = static_cast<double>(last - released) / rig->sampleRate;
        EXPECT_GT(audible, 0.3);
        EXPECT_LE(audible, tail);
        const vh::EngineParams p = rig->record();
        const float old = p.envelope.release + 6.0f * p.length +
                          std::clamp(p.calls, 1, 32) / std::clamp(p.callRate, 0.02f, 40.0f) +
                          (p.roomFilter.space_amount > 0.001f ? 0.3f + rig->engine->roomSeconds() : 0.05f);
        EXPECT_EQ(audible > old, c.pastOldBound);
    }
}

TEST(NightBuiltins, WhatTheirTextsPromiseHoldsOnASeededRender) {
    enum class Promise {
        PulseRate,      // Hz, the median pulse spacing of one frog of the bank
        CroakLength,    // s, the median croak of one frog of the bank
        CallsTheNote,   // s between call onsets while the note is held; silent `high` s after it ends
        CallerHeard,    // dB, the callers while they call over the RMS of everything else
        ChorusOverBed,  // dB, chorus RMS over bed RMS
    };
    struct Case {
        const char* stem;
        Promise promise;
        double low, high;
        double seconds = 12.0;  // held, for the levels
    };
    constexpr double kAny = 1e9;
    const Case cases[] = {
        {"bullfrog_bank", Promise::PulseRate, 5.0, 8.0},      // "a few pulses at 6 Hz"
        {"bullfrog_bank", Promise::CroakLength, 0.6, 0.95},   // "three quarters of a second long"
        {"bullfrog_bank", Promise::ChorusOverBed, 0.0, kAny}, // "the croaks are the night"
        {"pond_chorus", Promise::PulseRate, 26.0, 34.0},      // "trilling at 30 Hz"
        {"spring_peepers", Promise::ChorusOverBed, 3.0, kAny}, // "so the field rings"
        {"scops_metronome", Promise::CallsTheNote, 2.5, 4.0}, // "every two and a half seconds for as long as the note is held"
        {"deep_forest_bed", Promise::CallerHeard, -14.0, -3.0, 30.0},  // "an owl far off now and then", under the bed
        {"barred_phrase", Promise::CallerHeard, 4.0, kAny},
        {"fox_across_fields", Promise::CallerHeard, 4.0, kAny},
        {"loon_lake", Promise::CallerHeard, 4.0, kAny},
        {"midnight_marsh", Promise::CallerHeard, 0.0, kAny},  // busy, but the owl whinnies over it
        {"pack_answering", Promise::CallerHeard, 4.0, kAny},
        {"screech_whinny", Promise::CallerHeard, 4.0, kAny},
        {"tawny_wood", Promise::CallerHeard, 4.0, kAny},
        {"vixen_scream", Promise::CallerHeard, 4.0, kAny},
        {"wolf_valley", Promise::CallerHeard, 4.0, kAny},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        switch (c.promise) {
        case Promise::PulseRate:
        case Promise::CroakLength: {
            // One frog at a time, alone and dry, on a few seeds (each seed
            // puts it on its own row of the croak table).
            std::vector<double> spacing, lengths;
            for (int seed = 1; seed <= 3; ++seed) {
                auto rig = builtin(c.stem, seed);
                rig->set(vh::kParamFrogs, 1)
                    .set(vh::kParamInsectLevel, -60)
                    .set(vh::kParamBedLevel, -60)
                    .set(vh::kParamSpaceAmount, 0);
                rig->start();
                rig->engine->noteOn(0, 0, 60, -1, 1.0);
                rig->render(8.0);
                for (const CroakSpan& span : croakSpans(*rig)) {
                    if (span.whole) lengths.push_back(span.end - span.start);
                    if (span.period > 0.0) spacing.push_back(span.period);
                }
            }
            ASSERT_GE(c.promise == Promise::PulseRate ? spacing.size() : lengths.size(), 3u);
            const double value = c.promise == Promise::PulseRate ? 1.0 / median(spacing) : median(lengths);
            EXPECT_GE(value, c.low);
            EXPECT_LE(value, c.high);
            break;
        }
        case Promise::CallsTheNote: {
            auto rig = builtin(c.stem, 7);
            rig->start();
            rig->engine->noteOn(0, 0, 60, -1, 1.0);
            std::vector<double> onsets;
            uint32_t seen = 0;
            for (int block = 0; block < 12 * 375; ++block) {  // 12 s in 128-sample blocks
                rig->renderFrames(128, 128);
                if (rig->engine->eventCounter != seen) onsets.push_back(rig->left.size() / rig->sampleRate);
                seen = rig->engine->eventCounter;
            }
            ASSERT_GE(onsets.size(), 4u);
            for (size_t k = 1; k < onsets.size(); ++k) EXPECT_NEAR(onsets[k] - onsets[k - 1], c.low, 0.05);
            rig->engine->noteOff(0, 0, 60, -1);
            rig->render(c.high);
            EXPECT_TRUE(rig->engine->isSilent()) << "still calling " << c.high << " s after the note";
            EXPECT_LE(rig->engine->eventCounter, seen + 1u);
            break;
        }
        case Promise::CallerHeard:
        case Promise::ChorusOverBed: {
            // The same night twice, once with only the part promised and once with the rest.
            const bool callers = c.promise == Promise::CallerHeard;
            auto part = builtin(c.stem, 7), rest = builtin(c.stem, 7);
            if (callers) {
                part->set(vh::kParamChorusLevel, -60).set(vh::kParamInsectLevel, -60).set(vh::kParamBedLevel, -60);
                rest->set(vh::kParamShotLevel, -60).set(vh::kParamPackLevel, -60);
            } else {
                part->set(vh::kParamInsectLevel, -60).set(vh::kParamBedLevel, -60);
                rest->set(vh::kParamChorusLevel, -60).set(vh::kParamInsectLevel, -60);
            }
            for (Rig* r : {part.get(), rest.get()}) {
                r->start();
                r->engine->noteOn(0, 0, 60, -1, 1.0);
                r->render(c.seconds);
            }
            const double over = (callers ? activeDb(*part) : lt::windowDb(*part, 0, c.seconds)) -
                                lt::windowDb(*rest, 0, c.seconds);
            EXPECT_GE(over, c.low);
            EXPECT_LE(over, c.high);
            break;
        }
        }
    }
}

// The pack's calls rise with the envelope, like the note's own phrase: a
// call's level depends neither on the rate nor on how far a long attack had
// come on the control step its phrase started (the first pack phrase starts
// on the note's first one), and after the note-off the calls keep the peak
// the note reached rather than fading with its release. One animal of each
// caller calls a steady phrase from the note's start (one phrase only: the
// pack rate at its least), the note's own phrase 60 dB under it; the level
// is the loudest 20 ms of its calls once a 700 ms attack has risen, or from
// half a second after a note-off at 1 s with a 2 s release, where the
// release has taken the envelope 6 dB down.
namespace {

class PackCallLevel : public ::testing::TestWithParam<int> {};

// One animal of `caller` calling alike every time at the pack's full level:
// a steady pack, no answers, no spread or variation, the note's own phrase
// 60 dB under it and the sustain at the top.
Rig& steadyPack(Rig& rig, int caller) {
    rig.set(vh::kParamCaller, caller)
        .set(vh::kParamShotLevel, -60)
        .set(vh::kParamPackLevel, 0)
        .set(vh::kParamAnimals, 1)
        .set(vh::kParamAnswer, 0)
        .set(vh::kParamRestless, 0)
        .set(vh::kParamLegato, 0)
        .set(vh::kParamVariation, 0)
        .set(vh::kParamVoiceSpread, 0)
        .set(vh::kParamPitchSpread, 0)
        .set(vh::kParamJitter, 0)
        .set(vh::kParamBreath, 0)
        .set(vh::kParamSustain, 1);
    return rig;
}

double packCallDb(int caller, double rate, double attackMs, bool released = false) {
    auto rig = callsOnly();
    rig->sampleRate = rate;
    steadyPack(*rig, caller)
        .set(vh::kParamPackRate, 1)
        .set(vh::kParamCalls, 32)
        .set(vh::kParamCallRate, 3)
        .set(vh::kParamRateDrift, 0)
        .set(vh::kParamLength, 200)
        .set(vh::kParamAttack, attackMs)
        .set(vh::kParamRelease, 2000)
        .start();
    rig->engine->noteOn(0, 0, 60, -1, 1.0);
    if (released) {
        rig->render(1.0);
        rig->engine->noteOff(0, 0, 60, -1);
        rig->render(1.5);
    } else {
        rig->render(2.0);
    }
    const size_t w = static_cast<size_t>(0.02 * rate), hop = static_cast<size_t>(0.005 * rate);
    double loudest = 0.0;
    for (size_t a = static_cast<size_t>((released ? 1.5 : 0.8) * rate); a + w <= rig->left.size(); a += hop) {
        double sum = 0.0;
        for (size_t i = a; i < a + w; ++i)
            sum += static_cast<double>(rig->left[i]) * rig->left[i] + static_cast<double>(rig->right[i]) * rig->right[i];
        loudest = std::max(loudest, sum / (2.0 * static_cast<double>(w)));
    }
    return 10.0 * std::log10(loudest + 1e-30);
}

}  // namespace

TEST_P(PackCallLevel, SameAtEveryRateAndBehindEveryAttack) {
    const int caller = GetParam();
    const double at48 = packCallDb(caller, 48000.0, 700.0);
    ASSERT_GT(at48, -60.0);
    for (double rate : {44100.0, 96000.0, 192000.0}) EXPECT_NEAR(packCallDb(caller, rate, 700.0), at48, 1.0) << rate;
    EXPECT_NEAR(packCallDb(caller, 48000.0, 1.0), at48, 1.0) << "1 ms attack";
    EXPECT_NEAR(packCallDb(caller, 48000.0, 700.0, true), at48, 1.0) << "after the note-off";
}

// A pack phrase that starts after the note-off takes the envelope's level as
// it is then: each call of single-call phrases (one animal, a steady pack of 1.5
// phrases a second, calls at 6 % of their own length, a 4 s release from a
// 1 ms attack) comes as far under the held calls as the
// envelope was under its peak on the control step its phrase started. The
// engine is stepped a control step at a time so each start is read with the
// level it saw; calls that overlap a neighbour are passed over.
TEST_P(PackCallLevel, AfterNoteOffStartsAtTheEnvelopesLevel) {
    const int caller = GetParam();
    const double rate = 48000.0;
    auto rig = callsOnly(5);
    steadyPack(*rig, caller)
        .set(vh::kParamPackRate, 90.0 * 30.0 / vh::callerTraits(caller).rate)
        .set(vh::kParamCalls, 1)
        .set(vh::kParamRepeats, 1)
        .set(vh::kParamLength, 30)
        .set(vh::kParamAttack, 1)
        .set(vh::kParamRelease, 4000)
        .start();
    rig->engine->noteOn(0, 0, 60, -1, 1.0);
    struct Start {
        size_t frame;
        double envelopeDb;
    };
    std::vector<Start> starts;
    uint32_t seen = 0;
    const size_t offAt = static_cast<size_t>(6.0 * rate), end = static_cast<size_t>(13.0 * rate);
    while (rig->left.size() < end) {
        if (rig->left.size() == offAt) rig->engine->noteOff(0, 0, 60, -1);
        const size_t at = rig->left.size();
        rig->renderFrames(32, 32);
        if (rig->engine->eventCounter == seen) continue;
        seen = rig->engine->eventCounter;
        starts.push_back({at, 20.0 * std::log10(std::max(1e-9f, rig->engine->voice(0).env.level))});
    }
    const size_t span = static_cast<size_t>(0.3 * rate);  // the longest call at 6 % of its own length
    auto callDb = [&](size_t from) {
        double loudest = -300.0;
        for (double a = static_cast<double>(from) / rate; a + 0.02 <= static_cast<double>(from + span) / rate; a += 0.005)
            loudest = std::max(loudest, lt::windowDb(*rig, a, a + 0.02));
        return loudest;
    };
    std::vector<double> held;
    std::vector<Start> released;
    for (size_t k = 0; k < starts.size(); ++k) {
        const bool alone = (k == 0 || starts[k].frame - starts[k - 1].frame > span) &&
                           (k + 1 == starts.size() || starts[k + 1].frame - starts[k].frame > span);
        if (!alone || starts[k].frame + span > end) continue;
        if (starts[k].frame + span < offAt) held.push_back(callDb(starts[k].frame));
        else if (starts[k].frame > offAt) released.push_back(starts[k]);
    }
    ASSERT_GE(held.size(), 2u);
    std::sort(held.begin(), held.end());
    const double reference = held[held.size() / 2];
    ASSERT_GT(reference, -60.0);
    int deep = 0;
    for (const Start& s : released) {
        EXPECT_NEAR(callDb(s.frame) - reference, s.envelopeDb, 1.0) << "call at " << s.frame / rate << " s";
        if (s.envelopeDb < -4.0) ++deep;
    }
    EXPECT_GE(deep, 2) << "too few calls late in the release";
}

INSTANTIATE_TEST_SUITE_P(Callers, PackCallLevel, ::testing::Range(0, static_cast<int>(vh::kCallerCount)),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(vh::kCallerNames[info.param]);
                         });
