// The built-ins that promise fewer sharp ticks deliver fewer: Dying Embers
// says the sharp ticks have gone with the roar, so over the same stretch it
// clicks less than Hearth Glow and Slow Burn, the two other quiet fires.
//
// A sharp click is a sample step far above the steps around it: on the mono
// sum, |x[n] - x[n-1]| above kSharpness times the mean step of the 20 ms
// around it and above a floor 60 dB under full scale, counted once per
// 10 ms (a tick's few loud steps are one click). The measure is local
// because a tick is heard against what surrounds it: held to the mean step
// of the whole render, a fire with a quiet bed would have every sizzle grain
// counted as a tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framework/presets/preset.h"
#include "support/engine_test_support.h"
#include "kindleflicker/engine_params.h"
#include "kindleflicker/fire_engine.h"
#include "kindleflicker/instrument.h"
#include "kindleflicker/presets.h"

namespace kf = kindleflicker;

namespace {

constexpr double kSeconds = 15.0;
constexpr double kSharpness = 8.0;
constexpr double kFloor = 0.001;

using Rig = lumbra::test::EngineRig<kf::FireEngine, kf::EngineParams, kf::kParamCount>;

// A held note of `stem` on `seed`, kSeconds long, from its first sample.
std::vector<float> renderMono(const char* stem, int seed) {
    Rig rig(kf::kParams, kf::engineParams);
    const lumbra::BuiltinPreset* row = nullptr;
    for (const auto& b : kf::kBuiltinPresets)
        if (std::strcmp(b.stem, stem) == 0) row = &b;
    EXPECT_NE(row, nullptr) << stem;
    if (row == nullptr) return {};
    lumbra::PresetData data;
    std::string error;
    EXPECT_TRUE(kf::parsePreset(row->text, std::strlen(row->text), data, error)) << error;
    lumbra::test::presetReals(kf::kParams, kf::kParamCount, data, rig.real);
    rig.set(kf::kParamSeed, seed);
    rig.start();
    rig.engine->noteOn(0, 0, 60, -1, 0.8);
    rig.render(kSeconds);
    std::vector<float> mono(rig.left.size());
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (rig.left[i] + rig.right[i]);
    return mono;
}

int sharpClicks(const std::vector<float>& x, double rate) {
    if (x.size() < 2) return 0;
    std::vector<double> step(x.size(), 0.0);
    for (size_t i = 1; i < x.size(); ++i) step[i] = std::fabs(static_cast<double>(x[i]) - x[i - 1]);
    const auto half = static_cast<size_t>(0.010 * rate);
    const auto hold = static_cast<size_t>(0.010 * rate);
    // Running sum over [i - half, i + half].
    double sum = 0.0;
    for (size_t i = 0; i <= half && i < step.size(); ++i) sum += step[i];
    int clicks = 0;
    size_t quietUntil = 0;
    for (size_t i = 0; i < step.size(); ++i) {
        const size_t lo = i > half ? i - half : 0;
        const size_t hi = std::min(step.size() - 1, i + half);
        const double mean = sum / static_cast<double>(hi - lo + 1);
        if (i >= quietUntil && step[i] > kFloor && step[i] > kSharpness * mean) {
            ++clicks;
            quietUntil = i + hold;
        }
        // Slide the window one sample on.
        if (i + half + 1 < step.size()) sum += step[i + half + 1];
        if (i >= half) sum -= step[i - half];
    }
    return clicks;
}

// What the counter calls a click, on 100 ms fixtures at 48 kHz: steady
// noise and a tone have none, a step out of noise is one, two steps closer
// than the hold are one and two far apart are two, and a step under the
// floor is none however sharp.
TEST(FireBuiltins, SharpClickCounter) {
    struct Fixture {
        const char* what;
        double noise;                    // uniform noise amplitude
        double tone;                     // 1 kHz sine amplitude
        std::vector<std::pair<size_t, float>> steps;  // sample, added value
        int clicks;
    };
    const Fixture fixtures[] = {
        {"steady noise", 0.1, 0.0, {}, 0},
        {"a tone", 0.0, 0.5, {}, 0},
        {"one step out of noise", 0.01, 0.0, {{2400, 0.5f}}, 1},
        {"two steps 5 ms apart", 0.01, 0.0, {{2400, 0.5f}, {2640, -0.5f}}, 1},
        {"two steps 40 ms apart", 0.01, 0.0, {{1200, 0.5f}, {3120, -0.5f}}, 2},
        {"a step under the floor", 0.0, 0.0, {{2400, 0.0005f}}, 0},
    };
    for (const auto& f : fixtures) {
        std::vector<float> x(4800);
        uint32_t state = 12345u;
        for (size_t i = 0; i < x.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            const double u = static_cast<double>(state >> 8) / 16777216.0 * 2.0 - 1.0;
            x[i] = static_cast<float>(f.noise * u + f.tone * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
        }
        // Each step lasts 1 ms: a click is its edges, not a level change.
        for (const auto& [at, value] : f.steps)
            for (size_t i = at; i < at + 48 && i < x.size(); ++i) x[i] += value;
        EXPECT_EQ(sharpClicks(x, 48000.0), f.clicks) << f.what;
    }
}

class QuietFires : public testing::TestWithParam<int> {};

TEST_P(QuietFires, DyingEmbersClicksLessThanHearthGlowAndSlowBurn) {
    const int seed = GetParam();
    const int embers = sharpClicks(renderMono("dying_embers", seed), 48000.0);
    const int glow = sharpClicks(renderMono("hearth_glow", seed), 48000.0);
    const int slow = sharpClicks(renderMono("slow_burn", seed), 48000.0);
    EXPECT_GT(slow, 0) << "a fire without a click shows nothing";
    EXPECT_LT(embers, glow);
    EXPECT_LT(embers, slow);
    RecordProperty("clicks", std::to_string(embers) + " " + std::to_string(glow) + " " + std::to_string(slow));
}

INSTANTIATE_TEST_SUITE_P(FireBuiltins, QuietFires, testing::Values(7, 1234, 90210));

}  // namespace
