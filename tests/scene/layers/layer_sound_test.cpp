// What a listener would hear as a fault in the built-ins of the engines that
// ring tones and drop impulses (those whose kOnsets in
// tests/<namespace>/engine_facts.h holds them to it): clicks (a sample step far above the local
// sample differences, where no impulse is meant) and DC (a one-second mean
// away from zero). Every built-in is played as the scene plays a layer: one
// held note from the first sample, with a fixed seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine_list/test_facts.h"
#include "framework/presets/params.h"
#include "framework/presets/preset.h"
#include "scene/layers/layers.h"

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
constexpr double kSeconds = 2.5;

// A click: one sample step above kStepRatio times the mean sample difference
// of the 65 samples around it, and above kStepFloor (a step under -80 dBFS
// is no click).
constexpr double kStepRatio = 8.0;
constexpr double kStepFloor = 1e-4;
// DC: a mean at or above this. In the engines that ring tones, the mean of
// any second (taken every half second), weighted by a Hann window: a plain
// mean lets rumble and beds at 10 to 40 Hz through at a few parts in 10^4
// (its side lobes fall only as 1/f), the weighted one passes a constant whole
// and leaks next to nothing of what is meant to sound. Where one-signed
// impulses are the sound (drops, fronts), even a perfect DC blocker leaves
// each big one a swing of zero area that can move a single second's mean
// past the limit; there the weighted mean of the whole render is taken.
constexpr double kMeanLimit = 1e-4;
constexpr int kSeed = 7;

struct Clicks {
    int count = 0;
    double worstRatio = 0, worstAt = 0;
};

Clicks findClicks(const std::vector<float>& x) {
    Clicks c;
    const size_t n = x.size();
    std::vector<double> sum(n + 1, 0.0);
    for (size_t i = 1; i < n; ++i) sum[i + 1] = sum[i] + std::fabs(static_cast<double>(x[i]) - x[i - 1]);
    for (size_t i = 33; i + 33 < n; ++i) {
        const double step = std::fabs(static_cast<double>(x[i]) - x[i - 1]);
        const double local = (sum[i + 33] - sum[i - 32]) / 65.0;
        if (step > kStepFloor && step > kStepRatio * local) {
            ++c.count;
            if (step / local > c.worstRatio) c.worstRatio = step / local, c.worstAt = static_cast<double>(i) / kRate;
        }
    }
    return c;
}

// The mean of x[from, from + n) weighted by a Hann window over it.
double hannMean(const std::vector<float>& x, size_t from, size_t n) {
    double sum = 0, total = 0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * (static_cast<double>(i) + 0.5) / static_cast<double>(n));
        sum += w * x[from + i];
        total += w;
    }
    return sum / total;
}

// The largest |Hann-weighted mean| of any whole second, seconds starting
// every half second.
double largestSecondMean(const std::vector<float>& x) {
    const size_t second = static_cast<size_t>(kRate);
    double worst = 0;
    for (size_t from = 0; from + second <= x.size(); from += second / 2)
        worst = std::max(worst, std::fabs(hannMean(x, from, second)));
    return worst;
}

struct EngineCase {
    const lumbrascene::LayerType* (*record)();
    const lumbra::test::OnsetFacts* onsets;  // impulses: steps at drop, crack or shock onsets are the sound itself
};

#define LUMBRASCENE_SOUND_CASE(ns, Engine, header, Record, kind) \
    EngineCase{lumbrascene::ns##Layer, &ns::test_facts::kOnsets},
const EngineCase kEngines[] = {LUMBRA_ENGINES(LUMBRASCENE_SOUND_CASE)};
#undef LUMBRASCENE_SOUND_CASE

}  // namespace

TEST(LayerSound, BuiltInsHaveNoClicksAndNoDc) {
    for (const EngineCase& ec : kEngines) {
        if (ec.onsets->heldApart != nullptr) continue;
        const bool impulses = ec.onsets->impulses;
        const lumbrascene::LayerType& type = *ec.record();
        const lumbra::PresetLibrarySpec library = type.library();
        for (uint32_t b = 0; b < library.builtinCount; ++b) {
            const lumbra::BuiltinPreset& row = library.builtins[b];
            SCOPED_TRACE(testing::Message() << type.label << " " << row.stem);
            lumbra::PresetData data;
            std::string error;
            ASSERT_TRUE(lumbra::parsePreset(library.context, row.text, std::strlen(row.text), data, error)) << error;
            std::vector<double> real(type.paramCount);
            lumbra::defaultReals(type.params(), type.paramCount, real.data());
            for (const auto& [id, stored] : data.values)
                if (id < type.paramCount) real[id] = lumbra::paramToReal(type.params()[id], stored);
            const int32_t seed = lumbrascene::layerParamByKey(type, "seed");
            ASSERT_GE(seed, 0);
            real[seed] = kSeed;

            std::unique_ptr<lumbrascene::LayerEngine> engine(type.create());
            engine->prepare(kRate, kBlock);
            engine->setParams(real.data(), lumbrascene::EnvelopeCurves{});
            engine->noteOn(0.8);
            const size_t total = static_cast<size_t>(kSeconds * kRate);
            std::vector<float> left(total, 0.0f), right(total, 0.0f);
            for (size_t at = 0; at < total; at += kBlock) {
                const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kBlock, total - at));
                engine->process(left.data() + at, right.data() + at, n);
            }
            for (const std::vector<float>* side : {&left, &right}) {
                if (!impulses) {
                    const Clicks c = findClicks(*side);
                    EXPECT_EQ(c.count, 0) << "worst " << c.worstRatio << " times the local steps at " << c.worstAt
                                          << " s";
                }
                if (impulses) EXPECT_LT(std::fabs(hannMean(*side, 0, side->size())), kMeanLimit);
                else EXPECT_LT(largestSecondMean(*side), kMeanLimit);
            }
        }
    }
}
