// The distant thunder built-ins as a user plays them: the preset loaded into
// the scene's first thunder slot at layer level 0 dB, nothing else sounding,
// the layer's seed set and a note held for a minute. Every row is one render,
// read twice: the rolls come and go with quiet between them (a loudness
// spread of at least 18 LU, support/loudness.h) and no sample of the engine
// reaches its clipper's knee. The seeds are those on which the scene's
// realisation of these presets once ran into one plateau or into the
// clipper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <tuple>

#include "plugin_support.h"
#include "scene/document/scene_preset.h"
#include "scene/layers/host_params.h"
#include "scene/layers/layers.h"
#include "support/loudness.h"

namespace {

using namespace scenetest;

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;
constexpr int kThunder = 1;
constexpr uint32_t kSlot = kThunder * 4;  // "Thunder 1"

using Row = std::tuple<const char*, int>;

class DistantThunderLayer : public ::testing::TestWithParam<Row> {};

TEST_P(DistantThunderLayer, RollsWithQuietBetweenAndUnderTheKnee) {
    const auto [preset, seed] = GetParam();
    Scene scene(makePeak);
    scene.activate(kRate, kBlock);
    lumbrascene::SceneLayer layer = lumbrascene::freshLayer(kThunder);
    std::string error;
    ASSERT_TRUE(lumbrascene::applyLayerPreset(kThunder, lumbrascene::findLayerPresetText(kThunder, preset), layer,
                                              error))
        << error;
    scene.plugin->writeLayer(static_cast<int>(kSlot), layer, true);
    const lumbrascene::LayerType& type = lumbrascene::layerType(kThunder);
    const int32_t seedRow = lumbrascene::layerParamByKey(type, "seed");
    ASSERT_GE(seedRow, 0);
    scene.set(lumbrascene::engineParamId(kSlot, static_cast<uint32_t>(seedRow)), seed);
    scene.setSlot(kSlot, lumbrascene::kSlotLevel, 0.0);
    scene.activateSlot(kSlot);

    lumbra::host::EventList note;
    note.noteOn(0, 60, 0.8);
    lumbra::test::KWeightedSteps steps(kRate);
    gEnginePeak = 0.0f;
    const auto total = static_cast<size_t>(60.0 * kRate);
    for (size_t done = 0; done < total; done += kBlock) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(kBlock, total - done));
        scene.process(n, done == 0 ? &note : nullptr);
        steps.add(scene.left.data(), scene.right.data(), n);
    }
    const double spread = lumbra::test::loudnessSpreadLu(steps.energy);
    RecordProperty("spread", std::to_string(spread));
    RecordProperty("engine_peak", std::to_string(gEnginePeak));
    EXPECT_GE(spread, 18.0) << "the rolls run into one";
    EXPECT_LT(gEnginePeak, kEngineClipperKnee);
}

INSTANTIATE_TEST_SUITE_P(Builtins, DistantThunderLayer,
                         ::testing::Combine(::testing::Values("Cloud Crawler", "Distant Rumble", "Under The Rain"),
                                            ::testing::Values(1, 6, 7, 9, 19)),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name = std::string(std::get<0>(info.param)) + "_seed" +
                                                std::to_string(std::get<1>(info.param));
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
