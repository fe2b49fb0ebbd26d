// Onsets without a tick: every built-in of the engines whose sounds start
// and stop (those whose kOnsets in tests/<namespace>/engine_facts.h holds
// them to it) renders without a step that stands out of the signal around
// it, but for the few whose texts ask for ticks.
//
// A step is |x[n] - x[n-1]| on one channel. The local mean step at n is the
// root-mean-square of the steps over the 10 ms centred on n (cut short at the
// ends of the render), the step itself among them. A step counts as a tick
// when it is more than 8 times its local mean and above 1e-4 (-80 dBFS: below
// that a step is under any signal's own grain). The square mean weighs a
// sound's own steps by their size, so a loud sound that comes in smoothly
// over a millisecond or more sets its own mean; what stands out is what comes
// in over a few samples: a one-sample step, a burst that starts at full
// level. Noise never reaches 8: a uniform noise step is at most 2.5 times its
// square mean, a Gaussian one gets to 8 once in some 10^15 samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine_list/test_facts.h"
#include "engines/engine_table.h"

namespace lumbra::test {
namespace {

constexpr double kWindowSeconds = 0.010;
constexpr double kTickRatio = 8.0;
constexpr double kStepFloor = 1e-4;

// The largest step of a channel over its local mean, and how many steps are ticks.
struct StepReport {
    double worstRatio = 0.0;
    double worstAt = 0.0;  // seconds
    int ticks = 0;
};

StepReport steps(const std::vector<float>& x, double rate) {
    StepReport r;
    const size_t n = x.size();
    if (n < 2) return r;
    std::vector<double> d(n, 0.0), sum(n + 1, 0.0);
    for (size_t i = 1; i < n; ++i) d[i] = std::fabs(static_cast<double>(x[i]) - static_cast<double>(x[i - 1]));
    for (size_t i = 0; i < n; ++i) sum[i + 1] = sum[i] + d[i] * d[i];
    const size_t half = static_cast<size_t>(0.5 * kWindowSeconds * rate);
    for (size_t i = 1; i < n; ++i) {
        if (d[i] <= kStepFloor) continue;
        const size_t a = i > half ? i - half : 1, b = std::min(n, i + half + 1);
        const double mean = std::sqrt((sum[b] - sum[a]) / static_cast<double>(b - a));
        const double ratio = d[i] / mean;
        if (ratio > r.worstRatio) r.worstRatio = ratio, r.worstAt = static_cast<double>(i) / rate;
        if (ratio > kTickRatio) ++r.ticks;
    }
    return r;
}

struct OnsetCase {
    std::string engine, stem;
    Stereo (*render)(const char* stem, const RenderSpec& spec);
};

bool ticking(const OnsetFacts& facts, const std::string& stem) {
    for (const char* s : facts.ticking)
        if (stem == s) return true;
    return false;
}

// The family table's renderer of the engine of `kind`.
Stereo (*rendererOf(const char* kind))(const char*, const RenderSpec&) {
    for (const EngineRow& row : kEngineRows)
        if (std::strcmp(row.name, kind) == 0) return row.render;
    return nullptr;
}

template <size_t N>
void addRows(std::vector<OnsetCase>& rows, const char* engine, const OnsetFacts& facts,
             const BuiltinPreset (&builtins)[N]) {
    if (facts.heldApart != nullptr) return;
    for (const BuiltinPreset& b : builtins)
        if (!ticking(facts, b.stem)) rows.push_back({engine, b.stem, rendererOf(engine)});
}

std::vector<OnsetCase> onsetCases() {
    std::vector<OnsetCase> rows;
#define LUMBRA_ONSET_ROWS(ns, Engine, header, Record, kind) \
    addRows(rows, #kind, ns::test_facts::kOnsets, ns::kBuiltinPresets);
    LUMBRA_ENGINES(LUMBRA_ONSET_ROWS)
#undef LUMBRA_ONSET_ROWS
    return rows;
}

class Onsets : public ::testing::TestWithParam<OnsetCase> {};

// Four seconds of the held note at seed 7: long enough for a chorus's pulse
// train, a surf's bubbles and a pack's calls to come many times over.
TEST_P(Onsets, NoStepStandsOutOfItsSurroundings) {
    const OnsetCase& c = GetParam();
    RenderSpec spec;
    spec.seconds = 4.0;
    const Stereo out = c.render(c.stem.c_str(), spec);
    ASSERT_FALSE(out.left.empty());
    for (const auto* channel : {&out.left, &out.right}) {
        const StepReport r = steps(*channel, spec.rate);
        EXPECT_EQ(r.ticks, 0) << (channel == &out.left ? "left" : "right") << ": worst step " << r.worstRatio
                              << " x its local mean at " << r.worstAt << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Builtins, Onsets, ::testing::ValuesIn(onsetCases()),
                         [](const ::testing::TestParamInfo<OnsetCase>& info) {
                             return info.param.engine + "_" + info.param.stem;
                         });

}  // namespace
}  // namespace lumbra::test
