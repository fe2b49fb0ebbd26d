// The built-in scenes' balance, through the real plugin with real engines:
// every layer a scene's description names is heard in its mix, and no
// scene reaches the output clipper's knee.
//
// Each layer is rendered alone (its scene loaded, every other slot switched
// off, its seed fixed) for the scene's first 30 s with a note held. The
// layers of a scene with no scene effects sum to the mix the clipper sees:
// the tone section is linear, width and gain are at 1, and a lone layer's
// clipper is identity below the knee (a layer that reaches it shows it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plugin_support.h"
#include "scene/builtin_scenes.h"
#include "scene/host_params.h"
#include "scene/layers.h"

namespace {

using namespace scenetest;

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;
constexpr double kSeconds = 30.0;
constexpr double kFrameSeconds = 0.1;
constexpr float kClipperKnee = 0.8f;

// Layers whose scene's text says they are faint, far off or only now and
// then (the depth test holds the far ones under their scene), by
// stem and layer (type label and instance), with the words that say so.
struct Quiet {
    const char* stem;
    const char* layer;
    const char* words;
};
const Quiet kQuiet[] = {
    {"campfire_night", "Wind 1", "the faintest breath of wind"},
    {"canyon_echo", "River 1", "a river far below"},
    {"dawn_chorus", "Birds 4", "a woodpecker drumming further off"},
    {"rain_in_the_woods", "Thunder 1", "thunder now and then"},
    {"rain_on_the_cabin", "Thunder 1", "a storm grumbling somewhere beyond the valley"},
    {"winter_cabin", "River 1", "the river below the cabin slowed to a murmur under the ice"},
    {"wolf_valley", "River 1", "a river far below"},
};

bool saidQuiet(const std::string& stem, const std::string& layer) {
    for (const Quiet& q : kQuiet)
        if (stem == q.stem && layer == q.layer) return true;
    return false;
}

struct Layer {
    std::string label;
    std::vector<double> energy;  // per frame, both channels
};

// The active slots of the loaded scene, in slot order.
std::vector<int> activeSlots(const LumbraScenePlugin& plugin) {
    std::vector<int> out;
    for (int s = 0; s < static_cast<int>(lumbrascene::kSlotCount); ++s)
        if (plugin.slotIsActive(s)) out.push_back(s);
    return out;
}

void loadBuiltin(Scene& scene, const char* stem) {
    scene.activate(kRate, kBlock);
    ASSERT_TRUE(scene.plugin->presetLoadFromLocation(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, stem));
}

}  // namespace

class BuiltinSceneMix : public ::testing::TestWithParam<uint32_t> {};

TEST_P(BuiltinSceneMix, EveryNamedLayerIsHeardAndTheMixStaysUnderTheKnee) {
    const char* stem = lumbrascene::kBuiltinPresets[GetParam()].stem;
    std::vector<int> slots;
    {
        Scene probe;
        loadBuiltin(probe, stem);
        slots = activeSlots(*probe.plugin);
    }
    ASSERT_FALSE(slots.empty());
    const auto frames = static_cast<size_t>(kSeconds / kFrameSeconds);
    const auto frameLength = static_cast<size_t>(kFrameSeconds * kRate);
    std::vector<Layer> layers;
    std::vector<float> mixL(frames * frameLength, 0.0f), mixR(frames * frameLength, 0.0f);
    for (int slot : slots) {
        Scene scene;
        loadBuiltin(scene, stem);
        for (int other : slots)
            if (other != slot) scene.setSlot(static_cast<uint32_t>(other), lumbrascene::kSlotActive, 0.0);
        const lumbrascene::LayerType& type = lumbrascene::layerType(slot / 4);
        const int32_t seed = lumbrascene::layerParamByKey(type, "seed");
        ASSERT_GE(seed, 0);
        scene.set(lumbrascene::engineParamId(static_cast<uint32_t>(slot), static_cast<uint32_t>(seed)), 7.0);
        scene.clap->on_main_thread(scene.clap);
        Layer layer{std::string(type.label) + " " + std::to_string(slot % 4 + 1), std::vector<double>(frames, 0.0)};
        lumbra::host::EventList note;
        note.noteOn(0, 60, 0.8);
        size_t at = 0;
        for (size_t done = 0; done < mixL.size(); done += kBlock) {
            const auto n = static_cast<uint32_t>(std::min<size_t>(kBlock, mixL.size() - done));
            scene.process(n, done == 0 ? &note : nullptr);
            for (uint32_t i = 0; i < n; ++i, ++at) {
                const float l = scene.left[i], r = scene.right[i];
                layer.energy[at / frameLength] += static_cast<double>(l) * l + static_cast<double>(r) * r;
                mixL[at] += l;
                mixR[at] += r;
            }
        }
        layers.push_back(std::move(layer));
    }

    float peak = 0.0f;
    for (size_t i = 0; i < mixL.size(); ++i) peak = std::max({peak, std::fabs(mixL[i]), std::fabs(mixR[i])});
    EXPECT_LT(peak, kClipperKnee) << stem << " reaches the clipper's knee";

    // Within 6 dB of the rest of the mix (the power sum of the other layers)
    // in at least a fifth of the frames.
    for (size_t k = 0; k < layers.size(); ++k) {
        if (saidQuiet(stem, layers[k].label)) continue;
        size_t heard = 0;
        for (size_t f = 0; f < frames; ++f) {
            double rest = 0.0;
            for (size_t o = 0; o < layers.size(); ++o)
                if (o != k) rest += layers[o].energy[f];
            heard += layers[k].energy[f] >= rest * 0.25119 && layers[k].energy[f] > 0.0;
        }
        const double share = static_cast<double>(heard) / static_cast<double>(frames);
        EXPECT_GE(share, 0.2) << stem << ": " << layers[k].label << " is heard in " << share * 100 << " % of the frames";
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, BuiltinSceneMix, ::testing::Range(0u, lumbrascene::kBuiltinPresetCount),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return std::string(lumbrascene::kBuiltinPresets[info.param].stem);
                         });
