#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "framework/dsp/dsp.h"
#include "framework/engine/space.h"
#include "support/alloc_counter.h"

namespace {

using lumbra::Space;

struct Response {
    std::vector<float> left, right;
};

Response run(Space& room, const std::vector<float>& inL, const std::vector<float>& inR) {
    Response r;
    r.left.resize(inL.size());
    r.right.resize(inL.size());
    for (size_t i = 0; i < inL.size(); ++i) room.tick(inL[i], inR[i], r.left[i], r.right[i]);
    return r;
}

Response impulse(Space& room, size_t n) {
    std::vector<float> in(n, 0.0f);
    in[0] = 1.0f;
    return run(room, in, in);
}

std::vector<float> noise(size_t n, uint32_t seed) {
    lumbra::Rng rng;
    rng.reseed(seed);
    std::vector<float> v(n);
    for (float& x : v) x = rng.bipolar();
    return v;
}

TEST(Space, ConstructedWithFullEarlyLevelAndNothingElse) {
    const Space room;
    EXPECT_EQ(room.early, 1.0f);
    EXPECT_EQ(room.size, 0.0f);
    EXPECT_EQ(room.damping, 0.0f);
    EXPECT_EQ(room.rt60, 0.0f);
    EXPECT_EQ(room.sampleRate, 0.0f);
    EXPECT_EQ(room.lowCutHz, 0.0f);
    EXPECT_TRUE(room.lines[0].buffer.empty());
}

TEST(Space, RingSizesFollowTheSampleRate) {
    struct Case {
        float rate;
        uint64_t line[Space::kLines], early, diffuser[4];  // diffusers L1, L2, R1, R2
    };
    // Each ring holds what the largest room reaches at the rate, no more:
    // the longest line 0.2406 s and the others their share of it, the early
    // rings 0.195 s and a run, each diffuser 2.5 times its delay, each with
    // 12 entries to spare (and never fewer than 16).
    const Case cases[] = {
        {44100, {3924, 4706, 5571, 6345, 7301, 8299, 9352, 10622}, 8867, {725, 597, 1104, 974}},
        {48000, {4270, 5121, 6062, 6905, 7946, 9032, 10178, 11560}, 9627, {788, 649, 1201, 1059}},
        {96000, {8529, 10230, 12113, 13799, 15880, 18052, 20345, 23109}, 18987, {1564, 1286, 2390, 2107}},
        {192000, {17046, 20448, 24215, 27586, 31748, 36092, 40678, 46207}, 37707, {3117, 2560, 4768, 4202}},
        {100, {20, 22, 24, 26, 28, 30, 33, 36}, 287, {16, 16, 16, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Space room;
        room.prepare(c.rate, 40.0f);
        for (int i = 0; i < Space::kLines; ++i) {
            const Space::Ring& line = room.lines[i];
            EXPECT_EQ(line.buffer.size(), c.line[i]);
            EXPECT_EQ(line.length(), c.line[i]);
            EXPECT_EQ(line.writeIndex, 0u);
        }
        EXPECT_EQ(room.earlyL.buffer.size(), c.early);
        EXPECT_EQ(room.earlyR.buffer.size(), c.early);
        const Space::Allpass* diffusers[4] = {&room.diffuseL1, &room.diffuseL2, &room.diffuseR1, &room.diffuseR2};
        for (int d = 0; d < 4; ++d) {
            EXPECT_EQ(diffusers[d]->ring.buffer.size(), c.diffuser[d]);
            EXPECT_EQ(diffusers[d]->coef, 0.62f);
        }
        EXPECT_EQ(room.lowCut[3].coef, lumbra::onePoleCoef(40.0f, c.rate));
        EXPECT_EQ(room.crossover[5].coef, lumbra::onePoleCoef(600.0f, c.rate));
        for (int i = 0; i < Space::kLines; ++i) EXPECT_EQ(room.modPhase[i], i * 0.125f);
        // The set-up runs update(): the derived values are in place.
        EXPECT_EQ(room.roomLength, 3.0f);
        EXPECT_GT(room.rt60, 0.0f);
        EXPECT_GT(room.gainLow[0], 0.0f);
    }
}

TEST(Space, RoomLengthAndDecayTime) {
    struct Case {
        float size, damping, length, rt60, tolerance;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 3.0f, 0.161f * 3.0f / 0.42f, 1e-4f},
        {1.0f, 0.0f, 90.0f, 20.0f, 0.0f},               // 34.5 s, clamped
        {0.0f, 1.0f, 3.0f, 0.161f * 3.0f / 4.62f, 1e-5f},  // 0.1045 s
        {0.5f, 0.5f, 3.0f * std::sqrt(30.0f), 0.161f * 3.0f * std::sqrt(30.0f) / ((std::pow(0.5f, 1.5f) * 0.7f + 0.07f) * 6.0f), 1e-4f},
        {-1.0f, 1.0f, 0.1f, 0.08f, 0.0f},               // below the range, clamped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " damping " << c.damping);
        Space room;
        room.prepare(48000.0f, 40.0f);
        room.size = c.size;
        room.damping = c.damping;
        room.update();
        EXPECT_NEAR(room.roomLength, c.length, 1e-4f * c.length);
        EXPECT_NEAR(room.rt60, c.rt60, c.tolerance);
    }
}

TEST(Space, DerivedDelaysAndGains) {
    Space room;
    room.prepare(48000.0f, 40.0f);
    room.size = 0.5f;
    room.damping = 0.3f;
    room.early = 0.8f;
    room.update();
    const float L = room.roomLength;
    const float h = L / 343.0f * 48000.0f;
    EXPECT_EQ(room.tapL[0], static_cast<uint64_t>(0.075f * h));
    EXPECT_EQ(room.tapL[7], static_cast<uint64_t>(0.72f * h));
    EXPECT_EQ(room.tapR[0], static_cast<uint64_t>(0.075f * h * 0.972f));
    EXPECT_EQ(room.tapR[1], static_cast<uint64_t>(0.13f * h * 1.031f));
    EXPECT_EQ(room.preDelay, room.tapL[0]);
    const float re = (1.0f - 0.45f * 0.3f) * 0.8f;
    EXPECT_FLOAT_EQ(room.gainTapL[1], 0.36f * re);
    EXPECT_FLOAT_EQ(room.gainTapR[1], 0.42f * re);
    EXPECT_FLOAT_EQ(room.gainTapL[2], 0.42f * re);
    EXPECT_FLOAT_EQ(room.gainTapR[2], 0.36f * re);
    const float k = 0.06f * L + 0.5f;
    EXPECT_EQ(room.diffuseL1.delay, static_cast<uint64_t>(6.47f * k * 0.001f * 48000.0f));
    EXPECT_EQ(room.diffuseR2.delay, static_cast<uint64_t>(8.73f * k * 0.001f * 48000.0f));
    for (int i = 0; i < Space::kLines; ++i) {
        SCOPED_TRACE(i);
        const float t = L * 0.6f / 343.0f * Space::kLineRatio[i];
        EXPECT_NEAR(room.lineDelay[i], t * 48000.0f, 1e-2f);
        // Each band loses 60 dB per decay time: g^(time / t) = 1e-3.
        EXPECT_NEAR(std::log10(room.gainLow[i]) * room.rt60 / t, -3.0f, 1e-3f);
        EXPECT_NEAR(std::log10(room.gainHigh[i]) * (0.5f - 0.3f * 0.3f) * room.rt60 / t, -3.0f, 1e-3f);
        EXPECT_EQ(room.modDepth[i] > 0.0f, i % 2 == 0);
        if (i % 2 == 0) { EXPECT_NEAR(room.modDepth[i], std::min(0.08f * t, 0.0006f) * 48000.0f, 1e-3f); }
        EXPECT_GT(room.damp[i].coef, lumbra::onePoleCoef(499.0f, 48000.0f));
    }
}

TEST(Space, DelaysAreLimitedToTheirRings) {
    // A room larger than any engine asks for cuts taps and diffusers to the
    // ring length minus 4 and each line to its reach; a tiny rate
    // truncates the first tap to 0, which becomes 1.
    Space big;
    big.prepare(48000.0f, 40.0f);
    big.size = 2.0f;
    big.update();
    EXPECT_EQ(big.tapL[7], big.earlyL.length() - 4);
    EXPECT_EQ(big.tapR[7], big.earlyL.length() - 4);
    EXPECT_LE(big.diffuseR1.delay, big.diffuseR1.ring.length() - 4);
    for (int i = 0; i < Space::kLines; ++i) {
        EXPECT_FLOAT_EQ(big.lineDelay[i], Space::lineReach(i) * 48000.0f);
        EXPECT_NEAR(big.gainLow[i], std::pow(10.0f, -3.0f * Space::lineReach(i) / big.rt60), 1e-6f);
    }

    // A size that is not a number keeps every delay inside its ring too.
    Space lost;
    lost.prepare(48000.0f, 40.0f);
    lost.size = std::numeric_limits<float>::quiet_NaN();
    lost.update();
    EXPECT_LE(std::max(lost.tapL[7], lost.tapR[7]) + 4, lost.earlyL.length());
    for (int i = 0; i < Space::kLines; ++i) {
        EXPECT_FLOAT_EQ(lost.lineDelay[i], Space::lineReach(i) * 48000.0f);
        EXPECT_LT(lost.lineDelay[i] + lost.modDepth[i] + 3.0f, static_cast<float>(lost.lines[i].length()));
    }

    Space tiny;
    tiny.prepare(1000.0f, 40.0f);
    tiny.size = 0.0f;
    tiny.update();
    EXPECT_EQ(tiny.tapL[0], 1u);
    EXPECT_EQ(tiny.tapR[0], 1u);
    EXPECT_EQ(tiny.preDelay, 1u);
    for (int i = 0; i < Space::kLines; ++i) EXPECT_GE(tiny.lineDelay[i], 2.0f + tiny.modDepth[i]);
}

// Every engine holds its room's size to 0..1. At each rate the engines run
// at, the largest room's delays are what its dimensions give, none cut
// short by its ring, and whole runs fit: the latest tap reaches back past a
// run within the early ring, every line and its modulation within its own.
TEST(Space, RingsHoldTheLargestRoomAtEveryRate) {
    for (const float rate : {8000.0f, 11025.0f, 22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f,
                             192000.0f, 384000.0f, 705600.0f, 768000.0f}) {
        SCOPED_TRACE(rate);
        Space room;
        room.prepare(rate, 40.0f);
        room.size = 1.0f;
        room.update();
        const float h = room.roomLength / 343.0f * rate;
        EXPECT_EQ(room.tapL[7], static_cast<uint64_t>(0.72f * h));
        EXPECT_EQ(room.tapR[7], static_cast<uint64_t>(0.72f * h * 1.031f));
        EXPECT_LT(std::max(room.tapL[7], room.tapR[7]) + Space::kRun, room.earlyL.length());
        const Space::Allpass* diffusers[4] = {&room.diffuseL1, &room.diffuseL2, &room.diffuseR1, &room.diffuseR2};
        for (int d = 0; d < 4; ++d) {
            EXPECT_EQ(diffusers[d]->delay, static_cast<uint64_t>(Space::kDiffuserMs[d] * 2.5f * 0.001f * rate)) << d;
            EXPECT_LE(diffusers[d]->delay + 4, diffusers[d]->ring.length()) << d;
        }
        for (int i = 0; i < Space::kLines; ++i) {
            SCOPED_TRACE(i);
            const float t = room.roomLength * 0.6f / 343.0f * Space::kLineRatio[i];
            EXPECT_NEAR(room.lineDelay[i], t * rate, 1e-6f * t * rate);
            EXPECT_LT(room.lineDelay[i] + room.modDepth[i] + 3.0f, static_cast<float>(room.lines[i].length()));
        }
    }
}

// Band-pass biquad (constant 0 dB peak) for looking at one band of a response.
struct BandPass {
    double b0, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    BandPass(double freq, double q, double rate) {
        const double w = 2.0 * M_PI * freq / rate, alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2.0 * std::cos(w) / a0;
        a2 = (1.0 - alpha) / a0;
    }
    double process(double x) {
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Decay time (s per 60 dB) from the slope of the Schroeder energy decay curve
// of one band of a stereo response, fitted between two levels.
double bandDecayTime(const Response& r, float rate, double freq, double fromDb, double toDb) {
    const size_t n = r.left.size();
    BandPass bl(freq, 1.4, rate), br(freq, 1.4, rate);
    std::vector<double> edc(n);
    for (size_t i = 0; i < n; ++i) {
        const double l = bl.process(r.left[i]), rr = br.process(r.right[i]);
        edc[i] = l * l + rr * rr;
    }
    for (size_t i = n - 1; i-- > 0;) edc[i] += edc[i + 1];
    const double total = edc[0];
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (size_t i = 0; i < n; ++i) {
        const double db = 10.0 * std::log10(edc[i] / total);
        if (db > fromDb || db < toDb) continue;
        const double t = double(i) / rate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);  // dB per second
    return -60.0 / slope;
}

// The low band decays over rt60 and the high band faster. The band is read
// between a low cut well below it and the 600 Hz crossover, where the loop
// gain is the low-band gain; a higher low cut shortens the low band on
// purpose, and the one-pole crossover lets the high-band gain reach into it.
TEST(Space, ImpulseResponseDecaysAtTheComputedRate) {
    struct Case {
        float rate, size, damping;
    };
    const Case cases[] = {{48000, 0.5f, 0.5f}, {44100, 0.3f, 0.2f}, {48000, 0.7f, 0.8f}, {96000, 0.4f, 0.6f},
                          {48000, 0.2f, 0.9f}, {48000, 0.9f, 0.3f}, {48000, 0.1f, 0.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, size " << c.size << ", damping " << c.damping);
        Space room;
        room.prepare(c.rate, 5.0f);
        room.size = c.size;
        room.damping = c.damping;
        room.update();
        ASSERT_GT(room.rt60, 0.2f);
        ASSERT_LT(room.rt60, 19.0f);
        const Response r = impulse(room, static_cast<size_t>(room.rt60 * 2.0f * c.rate));
        const double low = bandDecayTime(r, c.rate, 70.0, -5.0, -35.0);
        EXPECT_NEAR(low, room.rt60, 0.15 * room.rt60);
        const double high = bandDecayTime(r, c.rate, 2000.0, -5.0, -35.0);
        EXPECT_LT(high, 0.7 * low);
    }
}

double correlation(const std::vector<float>& a, const std::vector<float>& b) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return ab / std::sqrt(aa * bb);
}

TEST(Space, MonoInputGivesDecorrelatedSides) {
    for (float size : {0.2f, 0.5f, 0.9f}) {
        SCOPED_TRACE(size);
        Space room;
        room.prepare(48000.0f, 40.0f);
        room.size = size;
        room.damping = 0.4f;
        room.update();
        const std::vector<float> in = noise(48000, 5);
        const Response r = run(room, in, in);
        const double rho = correlation(r.left, r.right);
        EXPECT_LT(std::fabs(rho), 0.5);
        const Response ir = impulse(room, 24000);
        EXPECT_LT(std::fabs(correlation(ir.left, ir.right)), 0.5);
        EXPECT_NE(ir.left, ir.right);
    }
}

TEST(Space, EarlyLevelZeroLeavesOnlyTheNetwork) {
    Space room;
    room.prepare(48000.0f, 40.0f);
    room.size = 0.5f;
    room.damping = 0.5f;
    room.early = 0.0f;
    room.update();
    for (int k = 0; k < Space::kTaps; ++k) {
        EXPECT_EQ(room.gainTapL[k], 0.0f);
        EXPECT_EQ(room.gainTapR[k], 0.0f);
    }
    float shortest = room.lineDelay[0];
    for (float d : room.lineDelay) shortest = std::min(shortest, d);
    const Response r = impulse(room, 8000);
    // Nothing reaches the output before the pre-delayed feed has crossed the
    // diffusers and the shortest line.
    const size_t first = room.preDelay + static_cast<size_t>(shortest - room.modDepth[0]) - 1;
    for (size_t i = 0; i < first; ++i) {
        ASSERT_EQ(r.left[i], 0.0f) << i;
        ASSERT_EQ(r.right[i], 0.0f) << i;
    }
    double energy = 0;
    for (float x : r.left) energy += double(x) * x;
    EXPECT_GT(energy, 1e-6);

    // With early reflections the first output arrives at the first tap.
    Space lit;
    lit.prepare(48000.0f, 40.0f);
    lit.size = 0.5f;
    lit.damping = 0.5f;
    lit.update();
    const Response e = impulse(lit, 8000);
    ASSERT_NE(lit.tapL[0], lit.tapR[0]);
    for (size_t i = 0; i < lit.tapL[0]; ++i) ASSERT_EQ(e.left[i], 0.0f) << i;
    for (size_t i = 0; i < lit.tapR[0]; ++i) ASSERT_EQ(e.right[i], 0.0f) << i;
    EXPECT_FLOAT_EQ(e.left[lit.tapL[0]], lit.gainTapL[0] * lit.earlyToneL.coef);
    EXPECT_FLOAT_EQ(e.right[lit.tapR[0]], lit.gainTapR[0] * lit.earlyToneR.coef);
}

TEST(Space, ClearingGivesSilenceAndRepeatableRuns) {
    // Whatever ran through the rings, sample by sample, in runs or blended
    // into the dry pair, clear() empties them (it skips only rings nothing
    // ran through since they were zeroed).
    using Runner = Response (*)(Space&, const std::vector<float>&, const std::vector<float>&);
    const std::pair<const char*, Runner> runners[] = {
        {"tick", run},
        {"process",
         [](Space& room, const std::vector<float>& inL, const std::vector<float>& inR) {
             Response r;
             r.left.resize(inL.size());
             r.right.resize(inL.size());
             room.process(inL.data(), inR.data(), r.left.data(), r.right.data(), static_cast<uint32_t>(inL.size()));
             return r;
         }},
        {"mixInto",
         [](Space& room, const std::vector<float>& inL, const std::vector<float>& inR) {
             Response r{inL, inR};
             room.mixInto(r.left.data(), r.right.data(), static_cast<uint32_t>(inL.size()), 0.7f, 0.3f);
             return r;
         }},
    };
    for (const auto& [name, runner] : runners) {
        SCOPED_TRACE(name);
        Space room;
        room.prepare(48000.0f, 40.0f);
        room.clear();  // nothing ran yet: nothing to do
        room.size = 0.6f;
        room.damping = 0.3f;
        room.update();
        const std::vector<float> inL = noise(20000, 1), inR = noise(20000, 2);
        const Response first = runner(room, inL, inR);
        room.clear();
        for (int i = 0; i < 30000; ++i) {
            float l = 1.0f, r = 1.0f;
            room.tick(0.0f, 0.0f, l, r);
            ASSERT_EQ(l, 0.0f) << i;
            ASSERT_EQ(r, 0.0f) << i;
        }
        room.clear();
        EXPECT_EQ(room.lines[0].writeIndex, 0u);
        EXPECT_EQ(room.modPhase[2], 0.25f);
        EXPECT_EQ(runner(room, inL, inR).left, first.left);
        room.clear();
        EXPECT_EQ(runner(room, inL, inR).right, first.right);
    }
}

TEST(Space, TickUpdateAndClearDoNotAllocate) {
    Space room;
    room.prepare(48000.0f, 40.0f);
    const std::vector<float> in = noise(4096, 3);
    float l = 0, r = 0;
    lumbra::test::AllocCounter::begin();
    for (int pass = 0; pass < 3; ++pass) {
        room.size = 0.3f * pass;
        room.damping = 0.5f;
        room.early = 0.25f;
        room.update();
        for (float x : in) room.tick(x, -x, l, r);
        room.clear();
    }
    lumbra::test::AllocCounter::end();
    EXPECT_EQ(lumbra::test::AllocCounter::count(), 0u);
    EXPECT_EQ(lumbra::test::AllocCounter::locks(), 0u);
}

// Rendering in runs must give exactly what the same samples give one tick at
// a time: for every run length, in place or not, across clears and control
// changes, at rates and sizes where the runs cannot be used and the room falls
// back to ticks part of the time (short lines at low rates, taps cut to the ring).
TEST(Space, RunsGiveExactlyTheTicksResult) {
    struct Case {
        float rate, size, damping, early;
    };
    const Case cases[] = {{48000, 0.55f, 0.5f, 0.25f}, {44100, 0.0f, 0.1f, 1.0f}, {96000, 1.0f, 0.9f, 0.0f},
                          {48000, 2.0f, 0.3f, 0.7f},    {1000, 0.2f, 0.5f, 0.5f}, {8000, 0.0f, 0.0f, 1.0f}};
    const uint32_t lengths[] = {0, 1, 2, 5, 31, 32, 33, 64, 100, 256, 1000, 4099};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, size " << c.size);
        Space runs, ticks;
        for (Space* room : {&runs, &ticks}) {
            room->prepare(c.rate, 40.0f);
            room->size = c.size;
            room->damping = c.damping;
            room->early = c.early;
            room->update();
        }
        const std::vector<float> inL = noise(30000, 11), inR = noise(30000, 12);
        std::vector<float> outL(inL.size()), outR(inL.size());
        size_t pos = 0;
        for (int block = 0; pos < inL.size(); ++block) {
            const size_t n = std::min<size_t>(lengths[block % std::size(lengths)], inL.size() - pos);
            if (block == 9) {
                runs.size = ticks.size = c.size * 0.5f;
                runs.update();
                ticks.update();
            }
            if (block == 17) {
                runs.clear();
                ticks.clear();
            }
            if (block % 2 == 0) {
                runs.process(inL.data() + pos, inR.data() + pos, outL.data() + pos, outR.data() + pos, n);
            } else {
                std::copy_n(inL.data() + pos, n, outL.data() + pos);
                std::copy_n(inR.data() + pos, n, outR.data() + pos);
                runs.process(outL.data() + pos, outR.data() + pos, outL.data() + pos, outR.data() + pos, n);
            }
            for (size_t i = pos; i < pos + n; ++i) {
                float l, r;
                ticks.tick(inL[i], inR[i], l, r);
                ASSERT_EQ(outL[i], l) << i;
                ASSERT_EQ(outR[i], r) << i;
            }
            pos += n;
        }
        for (int i = 0; i < Space::kLines; ++i) {
            EXPECT_EQ(runs.modPhase[i], ticks.modPhase[i]);
            EXPECT_EQ(runs.lines[i].writeIndex, ticks.lines[i].writeIndex);
            EXPECT_EQ(runs.damp[i].state, ticks.damp[i].state);
        }
        EXPECT_EQ(runs.earlyToneL.state, ticks.earlyToneL.state);
        EXPECT_EQ(runs.diffuseR2.ring.writeIndex, ticks.diffuseR2.ring.writeIndex);
    }
}

TEST(Space, RunsDoNotAllocate) {
    Space room;
    room.prepare(48000.0f, 40.0f);
    std::vector<float> l = noise(4096, 3), r = noise(4096, 4);
    lumbra::test::AllocCounter::begin();
    for (int pass = 0; pass < 3; ++pass) {
        room.size = 0.3f * pass;
        room.update();
        room.process(l.data(), r.data(), l.data(), r.data(), static_cast<uint32_t>(l.size()));
    }
    lumbra::test::AllocCounter::end();
    EXPECT_EQ(lumbra::test::AllocCounter::count(), 0u);
    EXPECT_EQ(lumbra::test::AllocCounter::locks(), 0u);
}

}  // namespace
