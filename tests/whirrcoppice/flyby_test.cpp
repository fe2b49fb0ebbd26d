// Flyby passes heard alone: a pass rises from silence and falls back to it
// without a step, keeps its peak and its length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/swarm_engine.h"

namespace wc = whirrcoppice;

namespace {

constexpr double kRate = 48000.0;

struct PassCase {
    const char* what;
    int16_t key;
    int32_t seed;
    double speed, rise, passTime;
};

// One pass rendered alone; `out` holds both channels' samples from the note on.
struct SolePass {
    std::vector<float> left, right;
    size_t start = 0, end = 0;  // the pass sounds in samples start..end-1
    wc::EngineParams record;
};

SolePass renderSolePass(const PassCase& c) {
    double real[wc::kParamCount];
    for (uint32_t i = 0; i < wc::kParamCount; ++i)
        real[i] = lumbra::paramToReal(wc::kParams[i], wc::kParams[i].defaultValue);
    real[wc::kParamSwarmLevel] = -60;
    real[wc::kParamSwarmCount] = 1;
    real[wc::kParamStridLevel] = -60;
    real[wc::kParamBedLevel] = -60;
    real[wc::kParamSpaceAmount] = 0;
    real[wc::kParamDistance] = 0;
    real[wc::kParamFilterType] = 0;
    real[wc::kParamFilterCutoff] = 20000;
    real[wc::kParamAttack] = 1;
    real[wc::kParamSustain] = 1;
    real[wc::kParamFlybyLevel] = -20;
    real[wc::kParamFlybyRate] = 0.02;  // one pass, the next one seconds later
    real[wc::kParamFlybySpeed] = c.speed;
    real[wc::kParamFlybyRise] = c.rise;
    real[wc::kParamFlybyPass] = c.passTime;
    real[wc::kParamSeed] = c.seed;

    SolePass s;
    s.record = wc::engineParams(real);
    auto engine = std::make_unique<wc::SwarmEngine>();
    engine->prepare(kRate, 64);
    engine->setParams(s.record);
    engine->noteOn(0, 0, c.key, -1, 1.0);
    // Control steps fall every 64 samples from the note on: a pass starts on
    // the first sample of the 64-sample block in which the counter moves.
    float l[64], r[64];
    const size_t limit = static_cast<size_t>(40 * kRate);
    while (engine->eventCounter == 0 && s.left.size() < limit) {
        s.start = s.left.size();
        engine->process(l, r, 64);
        s.left.insert(s.left.end(), l, l + 64);
        s.right.insert(s.right.end(), r, r + 64);
    }
    if (engine->eventCounter == 0) return s;
    // The swarm's one individual always counts; the pass counts while it runs.
    const uint32_t idle = engine->activeEventCount() - 1;
    s.end = s.start + 64;
    while (engine->activeEventCount() > idle) {
        engine->process(l, r, 1);
        s.left.push_back(l[0]);
        s.right.push_back(r[0]);
        ++s.end;
    }
    EXPECT_EQ(engine->eventCounter, 1u) << "a second pass overlaps the first";
    for (int i = 0; i < 64; ++i) {
        engine->process(l, r, 1);
        s.left.push_back(l[0]);
        s.right.push_back(r[0]);
    }
    return s;
}

// The pass's length in samples as its geometry sets it: from -T to T, one
// sample per 1 / sampleRate, in single precision as the engine steps it.
size_t expectedLength(const wc::EngineParams& p) {
    const float speed = std::clamp(p.flybySpeed, 0.05f, 40.0f);
    const float closest = std::max(0.02f, std::clamp(p.flybyPass, 0.05f, 12.0f) * speed / 3.4641f);
    const float rise = std::pow(10.0f, p.flybyRise / 10.0f) - 1.0f;
    const float rho = p.flybyRise < 0.0f || rise < 0.01f ? 0.1f : (p.flybyRise > 48.0f ? 251.1867f : std::sqrt(rise));
    const float T = closest / speed * rho;
    const float invSr = 1.0f / static_cast<float>(kRate);
    size_t n = 0;
    for (float t = -T;;) {
        ++n;
        t += invSr;
        if (t >= T) break;
    }
    return n;
}

float step(const SolePass& s, size_t i) {
    return std::max(std::fabs(s.left[i] - s.left[i - 1]), std::fabs(s.right[i] - s.right[i - 1]));
}

TEST(WhirrFlyby, PassesFadeInAndOutWithoutAStep) {
    const PassCase cases[] = {
        {"default pass", 60, 7, 3.2, 13.3, 1.37},
        {"fast and steep", 72, 1, 12.0, 24.0, 0.25},
        {"slow and gentle", 48, 12345, 0.5, 6.0, 0.8},
        {"no rise", 60, 99, 2.0, 0.0, 0.6},
        {"shortest pass", 60, 3, 20.0, 0.0, 0.1},
        {"short pass under 120 ms", 55, 42, 3.2, 3.0, 0.1},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SolePass s = renderSolePass(c);
        ASSERT_GT(s.end, s.start) << "no pass started";
        const size_t length = s.end - s.start;
        EXPECT_EQ(length, expectedLength(s.record));

        // Silence up to the pass, and its first sample is still silent.
        for (size_t i = 0; i <= s.start; ++i) {
            ASSERT_EQ(s.left[i], 0.0f) << i;
            ASSERT_EQ(s.right[i], 0.0f) << i;
        }

        const double seconds = static_cast<double>(length) / kRate;
        const size_t fade = static_cast<size_t>(std::ceil((seconds < 0.12 ? 0.25 * seconds : 0.03) * kRate));
        ASSERT_LT(2 * fade + 8, length);
        float edgeStep = 0.0f, middleStep = 0.0f, edgePeak = 0.0f, middlePeak = 0.0f;
        for (size_t i = s.start + 1; i < s.end + 8; ++i) {
            const bool edge = i <= s.start + fade + 1 || i + fade + 1 >= s.end;
            const float level = std::max(std::fabs(s.left[i]), std::fabs(s.right[i]));
            (edge ? edgeStep : middleStep) = std::max(edge ? edgeStep : middleStep, step(s, i));
            if (i < s.end) (edge ? edgePeak : middlePeak) = std::max(edge ? edgePeak : middlePeak, level);
        }
        ASSERT_GT(middlePeak, 0.0f);
        EXPECT_LT(middlePeak, 0.8f) << "the soft clip would bend the pass";
        EXPECT_LE(edgeStep, middleStep);
        // Where the pass begins and ends the steps are a small share of those
        // within it (unfaded, a pass steps in at its edge level at once).
        float outerStep = 0.0f;
        for (size_t i = s.start + 1; i <= s.start + 4; ++i) outerStep = std::max(outerStep, step(s, i));
        for (size_t i = s.end - 3; i <= s.end + 1; ++i) outerStep = std::max(outerStep, step(s, i));
        EXPECT_LT(outerStep, 0.05f * middleStep);
        // The peak lies between the fades: the whole pass peaks where its middle does.
        EXPECT_LT(20.0 * std::log10(std::max(edgePeak, middlePeak) / middlePeak), 0.1);
    }
}

}  // namespace
