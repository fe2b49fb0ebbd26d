// The built-in scenes' balance and layers, through the real plugin with
// real engines: every layer a scene's description names is heard in its mix,
// the layers its text sets back ("far below", "further off", "a murmur under
// the ice", "grumbling somewhere beyond") sit clearly under the loudest other
// layer while they sound, a layer heard over the scene does not sit on top of
// it most of the time, every scene plays near the family's loudness, no layer
// or mix reaches its clipper's knee, a layer is the same sound, scaled, with
// its engine gain 12 dB lower, and no layer carries DC.
//
// Each layer is rendered alone (its scene loaded, every other slot switched
// off, its seed fixed) for the scene's first 30 s with a note held, at three
// seeds, and once more at the first seed with its engine gain lowered; every
// row of a scene reads the same renders. The layers of a scene with no scene
// effects sum to the mix the clipper sees: the tone section is linear, width
// and gain are at 1, and a lone layer's clipper is identity below the knee (a
// layer that reaches it shows it). Levels are K-weighted and read in 0.4 s
// frames as support/loudness.h measures them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/presets/params.h"
#include "instruments/engines.h"
#include "plugin_support.h"
#include "scene/document/builtin_scenes.h"
#include "scene/layers/host_params.h"
#include "scene/layers/layers.h"
#include "scene/document/scene_preset.h"
#include "support/loudness.h"

namespace {

using namespace scenetest;
using namespace lumbra::test;

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;
constexpr double kSeconds = 30.0;
constexpr double kFrameSeconds = 0.1;  // the frames of the heard check
constexpr int32_t kSeeds[] = {7, 19, 31};  // the first is the linearity check's
constexpr double kDrop = 12.0;             // dB taken off the engine gain for the linearity check
constexpr int kThunder = lumbra::engineIndex("thunder");  // its layer type index

// The family's median integrated loudness (note held, 30 s, the three
// seeds), LUFS, and how far a scene may sit from it. Distant Storm is its
// layers exactly as defined. Cuckoo Wood's leaves keep their level in the
// mix with their engine already near its knee, and the scene's own gain
// stays at 0 dB, so the wood cannot come up without losing them. Both are
// left out of the band.
constexpr double kFamilyLufs = -26.0;
constexpr double kLoudnessReach = 3.0;
bool levelIsDefined(const std::string& stem) { return stem == "distant_storm"; }
bool outOfTheBand(const std::string& stem) { return levelIsDefined(stem) || stem == "cuckoo_wood"; }

// Layers whose scene's text says they are faint or only now and then, by
// stem and layer (type label and instance), with the words that say so;
// every far layer below is one too.
struct Quiet {
    const char* stem;
    const char* layer;
    const char* words;
};
const Quiet kQuiet[] = {
    {"campfire_night", "Wind 1", "the faintest breath of wind"},
    {"rain_in_the_woods", "Thunder 1", "thunder now and then"},
};

// The layers a scene's text sets back: at least 6 dB under the loudest other
// layer, and within 40 dB of it, while they sound.
const Quiet kFar[] = {
    {"canyon_echo", "River 1", "a river far below"},
    {"dawn_chorus", "Birds 4", "a woodpecker drumming further off"},
    {"mountain_stream", "Birds 1", "a few birds on the tree line far below"},
    {"rain_on_the_cabin", "Thunder 1", "a storm grumbling somewhere beyond the valley"},
    {"winter_cabin", "River 1", "the river below the cabin slowed to a murmur under the ice"},
    {"wolf_valley", "River 1", "a river far below"},
};

// Layers heard over the scene rather than on top of it: louder than the
// rest of the mix in at most `onTop` of the frames, and silent (as the
// presence rule below reads it) in at least `silent` of them, at every seed.
// A bird that calls and falls silent leaves the canyon quiet in half of them
// or more; one whose calls' echoes and tails run into one another is a near
// unbroken line at some seeds, quiet in under a third.
struct OverTheScene {
    const char* stem;
    const char* layer;
    const char* words;
    double onTop, silent;
};
const OverTheScene kOverTheScene[] = {
    {"canyon_echo", "Birds 1", "bird calling across a desert canyon", 1.0 / 3.0, 0.45},
};

bool listed(const Quiet* rows, size_t count, const std::string& stem, const std::string& layer) {
    for (size_t i = 0; i < count; ++i)
        if (stem == rows[i].stem && layer == rows[i].layer) return true;
    return false;
}
bool saidQuiet(const std::string& stem, const std::string& layer) {
    return listed(kQuiet, std::size(kQuiet), stem, layer) || listed(kFar, std::size(kFar), stem, layer);
}

// A 0.4 s frame of a layer is present when it passes the absolute gate and
// comes within 20 dB of the layer's 95th percentile frame (over all seeds).
std::vector<bool> presence(const std::vector<double>& momentary) {
    const double top = percentile(momentary, 95.0);
    std::vector<bool> out(momentary.size());
    for (size_t i = 0; i < momentary.size(); ++i)
        out[i] = momentary[i] > kLoudnessGateLufs && momentary[i] >= top - 20.0;
    return out;
}

struct Layer {
    std::string label;
    std::vector<double> energy;     // per 0.1 s frame, both channels, unweighted; the seeds one after another
    std::vector<double> momentary;  // K-weighted 0.4 s frames, LUFS; the seeds one after another
    float enginePeak = 0.0f;        // the largest sample its engine gave at any seed
};

// The active slots of the loaded scene, in slot order.
std::vector<int> activeSlots(const LumbraScenePlugin& plugin) {
    std::vector<int> out;
    for (int s = 0; s < static_cast<int>(lumbrascene::kSlotCount); ++s)
        if (plugin.slotIsActive(s)) out.push_back(s);
    return out;
}

// The parsed text of a built-in scene.
lumbrascene::Scene parsedBuiltin(const char* text) {
    lumbrascene::Scene scene;
    std::string error;
    EXPECT_TRUE(lumbrascene::parseScene(text, std::strlen(text), scene, error)) << error;
    return scene;
}

// The slot each layer of a scene's text takes: its type's first free one, in
// file order, sorted.
std::vector<int> textSlots(const lumbrascene::Scene& scene) {
    std::vector<int> slots;
    int used[lumbrascene::kLayerTypeCount] = {};
    for (const lumbrascene::SceneLayer& layer : scene.layers) slots.push_back(layer.type * 4 + used[layer.type]++);
    std::sort(slots.begin(), slots.end());
    return slots;
}

// Does the layer's engine gain precede a compressor? Then the gain is not
// linear below the clipper, and only the engine's peak holds the layer.
bool gainFeedsACompressor(const lumbrascene::Scene& scene, int slot) {
    if (slot / 4 != kThunder) return false;  // only the thunder compresses
    int used = 0;
    for (const lumbrascene::SceneLayer& layer : scene.layers) {
        if (layer.type != kThunder || used++ != slot % 4) continue;
        const lumbrascene::LayerType& type = lumbrascene::layerType(kThunder);
        const int32_t compress = lumbrascene::layerParamByKey(type, "compress");
        return compress >= 0 && lumbra::paramToReal(type.params()[compress], layer.values[compress]) > 0.0;
    }
    return false;
}

void loadBuiltin(Scene& scene, const char* stem) {
    scene.activate(kRate, kBlock);
    ASSERT_TRUE(scene.plugin->presetLoadFromLocation(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, stem));
}

// Renders one layer of a built-in alone for kSeconds, a note held from the
// start, its seed `seed` and `gainOffset` dB added to its engine gain; calls
// block(left, right, frames) after each block and returns the largest sample
// its engine gave.
template <class Block>
float renderLayer(const char* stem, const std::vector<int>& slots, int slot, int32_t seed, double gainOffset,
                  Block&& block) {
    Scene scene(makePeak);
    loadBuiltin(scene, stem);
    for (int other : slots)
        if (other != slot) scene.setSlot(static_cast<uint32_t>(other), lumbrascene::kSlotActive, 0.0);
    const lumbrascene::LayerType& type = lumbrascene::layerType(slot / 4);
    const int32_t seedRow = lumbrascene::layerParamByKey(type, "seed");
    EXPECT_GE(seedRow, 0);
    scene.set(lumbrascene::engineParamId(static_cast<uint32_t>(slot), static_cast<uint32_t>(seedRow)), seed);
    if (gainOffset != 0.0) {
        const int32_t gain = lumbrascene::layerParamByKey(type, "gain");
        EXPECT_GE(gain, 0);
        const uint32_t id = lumbrascene::engineParamId(static_cast<uint32_t>(slot), static_cast<uint32_t>(gain));
        const lumbra::ParamDesc& row = lumbrascene::fullTable()[id];
        const double real = lumbra::paramToReal(row, scene.plugin->storedValue(id)) + gainOffset;
        EXPECT_GE(real, row.min) << "the gain row has no room for the check";
        scene.set(id, lumbra::realToParam(row, real));
    }
    scene.clap->on_main_thread(scene.clap);
    const auto total = static_cast<size_t>(kSeconds * kRate);
    lumbra::host::EventList note;
    note.noteOn(0, 60, 0.8);
    gEnginePeak = 0.0f;
    for (size_t done = 0; done < total; done += kBlock) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(kBlock, total - done));
        scene.process(n, done == 0 ? &note : nullptr);
        block(scene.left.data(), scene.right.data(), n);
    }
    return gEnginePeak;
}

double dB(double power) { return 10.0 * std::log10(power + 1e-30); }

const Layer* find(const std::vector<Layer>& layers, const std::string& label) {
    for (const Layer& l : layers)
        if (l.label == label) return &l;
    return nullptr;
}

}  // namespace

class BuiltinSceneMix : public ::testing::TestWithParam<uint32_t> {};

TEST_P(BuiltinSceneMix, LayersKeepTheirPlacesAndTheSceneItsLoudness) {
    const std::string stem = lumbrascene::kBuiltinPresets[GetParam()].stem;
    const std::string text = lumbrascene::kBuiltinPresets[GetParam()].text;
    const lumbrascene::Scene parsed = parsedBuiltin(text.c_str());
    std::vector<int> slots;
    {
        Scene probe;
        loadBuiltin(probe, stem.c_str());
        slots = activeSlots(*probe.plugin);
    }
    ASSERT_FALSE(slots.empty());
    EXPECT_EQ(slots, textSlots(parsed)) << "the loaded scene's layers are not its text's";
    const auto frameLength = static_cast<size_t>(kFrameSeconds * kRate);
    const auto total = static_cast<size_t>(kSeconds * kRate);
    const size_t frames = total / frameLength;
    std::vector<Layer> layers;
    for (int slot : slots) {
        const lumbrascene::LayerType& type = lumbrascene::layerType(slot / 4);
        layers.push_back({std::string(type.label) + " " + std::to_string(slot % 4 + 1), {}, {}, 0.0f});
    }
    double loudness = 0.0;  // the mean of the seeds' integrated loudness
    std::vector<float> mixL(total), mixR(total);
    std::vector<float> lowL(total), lowR(total);  // a layer at the first seed, its engine gain kDrop lower
    for (int32_t seed : kSeeds) {
        std::fill(mixL.begin(), mixL.end(), 0.0f);
        std::fill(mixR.begin(), mixR.end(), 0.0f);
        const bool linearity = seed == kSeeds[0];
        for (size_t k = 0; k < slots.size(); ++k) {
            const int slot = slots[k];
            Layer& layer = layers[k];
            if (linearity) {
                size_t at = 0;
                renderLayer(stem.c_str(), slots, slot, seed, -kDrop, [&](const float* l, const float* r, uint32_t n) {
                    std::copy(l, l + n, lowL.begin() + static_cast<std::ptrdiff_t>(at));
                    std::copy(r, r + n, lowR.begin() + static_cast<std::ptrdiff_t>(at));
                    at += n;
                });
            }
            const size_t firstFrame = layer.energy.size();
            layer.energy.resize(firstFrame + frames, 0.0);
            KWeightedSteps steps(kRate);
            const double up = std::pow(10.0, kDrop / 20.0);
            double peak = 0.0, worst = 0.0, sumL = 0.0, sumR = 0.0, power = 0.0;
            size_t at = 0;
            const auto sink = [&](const float* left, const float* right, uint32_t n) {
                steps.add(left, right, n);
                for (uint32_t i = 0; i < n; ++i, ++at) {
                    const float l = left[i], r = right[i];
                    if (at / frameLength < frames)
                        layer.energy[firstFrame + at / frameLength] += double(l) * l + double(r) * r;
                    mixL[at] += l;
                    mixR[at] += r;
                    if (!linearity) continue;
                    peak = std::max({peak, std::fabs(double(l)), std::fabs(double(r))});
                    worst = std::max({worst, std::fabs(l - up * lowL[at]), std::fabs(r - up * lowR[at])});
                    sumL += l;
                    sumR += r;
                    power += double(l) * l + double(r) * r;
                }
            };
            const float enginePeak = renderLayer(stem.c_str(), slots, slot, seed, 0.0, sink);
            layer.enginePeak = std::max(layer.enginePeak, enginePeak);
            RecordProperty("lufs_" + layer.label + "_" + std::to_string(seed),
                           std::to_string(integratedLufs(steps.energy)));
            const std::vector<double> m = momentaryLufs(steps.energy);
            layer.momentary.insert(layer.momentary.end(), m.begin(), m.end());

            if (!linearity) continue;
            // A layer that never reaches its engine's clipper is the same
            // sound, scaled, with its engine gain 12 dB lower: the two agree
            // to the float floor. The render carries no DC (the scene's
            // output is the sum of its layers here, so no scene does either).
            SCOPED_TRACE(stem + " " + layer.label + " at seed " + std::to_string(seed));
            EXPECT_GT(peak, 0.0) << "the layer is silent";
            // Distant Storm's rain is the scene's layer exactly as it is
            // defined, engine values and all; its loudest drops touch the knee.
            if (!(stem == "distant_storm" && slot == 0)) {
                EXPECT_LT(enginePeak, kEngineClipperKnee) << "the engine reaches its clipper";
                // A compressor after the gain sees the lower gain, so the lower
                // render is another sound there; the engine's peak above holds
                // those layers. Elsewhere a clipped layer leaves a residue some
                // 15 to 35 dB under its peak (one just over the knee some 65
                // dB); what stays is the float floor of the chain and of the
                // engines' level-keyed silences.
                if (!gainFeedsACompressor(parsed, slot)) {
                    EXPECT_LT(worst, 1e-3 * peak)
                        << "residue " << dB(worst * worst / (peak * peak)) << " dB under the peak";
                }
            }
            const double n = static_cast<double>(total);
            const double rms = std::sqrt(power / (2.0 * n));
            EXPECT_LT(std::fabs(sumL / n), 1e-3 * rms + 1e-6) << "left mean " << sumL / n;
            EXPECT_LT(std::fabs(sumR / n), 1e-3 * rms + 1e-6) << "right mean " << sumR / n;
        }
        float peak = 0.0f;
        for (size_t i = 0; i < total; ++i) peak = std::max({peak, std::fabs(mixL[i]), std::fabs(mixR[i])});
        EXPECT_LT(peak, kEngineClipperKnee) << stem << " reaches the clipper's knee at seed " << seed;
        RecordProperty("peak_seed_" + std::to_string(seed), std::to_string(peak));
        KWeightedSteps mix(kRate);
        mix.add(mixL.data(), mixR.data(), total);
        const double integrated = integratedLufs(mix.energy);
        loudness += integrated / static_cast<double>(std::size(kSeeds));
        RecordProperty("lufs_seed_" + std::to_string(seed), std::to_string(integrated));
    }
    RecordProperty("lufs", std::to_string(loudness));

    // No layer's engine reaches its clipper (Distant Storm's layers are
    // exactly as defined; its rain's loudest drops and its thunder's loudest
    // flashes touch the knee).
    for (const Layer& layer : layers) {
        RecordProperty("engine_peak_" + layer.label, std::to_string(layer.enginePeak));
        if (levelIsDefined(stem)) continue;
        EXPECT_LT(layer.enginePeak, kEngineClipperKnee) << stem << ": " << layer.label << "'s engine reaches its clipper";
    }

    // Within 6 dB of the rest of the mix (the power sum of the other layers)
    // in at least a fifth of the frames of the first seed.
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
        RecordProperty("heard_" + layers[k].label, std::to_string(share));
        EXPECT_GE(share, 0.2) << stem << ": " << layers[k].label << " is heard in " << share * 100 << " % of the frames";
    }

    if (!outOfTheBand(stem)) {
        EXPECT_NEAR(loudness, kFamilyLufs, kLoudnessReach) << stem << " plays at " << loudness << " LUFS";
    }

    for (const Quiet& far : kFar) {
        if (stem != far.stem) continue;
        SCOPED_TRACE(stem + ": " + far.words);
        EXPECT_NE(text.find(far.words), std::string::npos) << "the text no longer says so";
        const Layer* layer = find(layers, far.layer);
        ASSERT_NE(layer, nullptr) << stem << " has no " << far.layer;
        const std::vector<bool> present = presence(layer->momentary);
        const double level = medianWhere(layer->momentary, present);
        double loudest = -300.0;
        std::string loudestLabel;
        for (const Layer& other : layers) {
            const double l = medianWhere(other.momentary, present);
            if (&other != layer && l > loudest) loudest = l, loudestLabel = other.label;
        }
        RecordProperty(std::string("far_") + far.layer, std::to_string(level - loudest));
        EXPECT_LE(level, loudest - 6.0) << far.layer << " at " << level << " LUFS while it sounds, " << loudestLabel
                                        << " at " << loudest;
        EXPECT_GE(level, loudest - 40.0) << far.layer << " is gone";
    }

    for (const OverTheScene& row : kOverTheScene) {
        if (stem != row.stem) continue;
        SCOPED_TRACE(stem + ": " + row.words);
        EXPECT_NE(text.find(row.words), std::string::npos) << "the text no longer says so";
        const Layer* layer = find(layers, row.layer);
        ASSERT_NE(layer, nullptr) << stem << " has no " << row.layer;
        const std::vector<bool> present = presence(layer->momentary);
        // Each seed on its own: a layer that sings on at one seed is not
        // made good by the quiet of another.
        const size_t perSeed = layer->momentary.size() / std::size(kSeeds);
        for (size_t k = 0; k < std::size(kSeeds); ++k) {
            size_t onTop = 0, silent = 0;
            for (size_t f = k * perSeed; f < (k + 1) * perSeed; ++f) {
                double rest = 0.0;  // the other layers' power sum, in energy
                for (const Layer& other : layers)
                    if (&other != layer) rest += std::pow(10.0, (other.momentary[f] + 0.691) / 10.0);
                onTop += layer->momentary[f] > lufsOf(rest);
                silent += !present[f];
            }
            const double n = static_cast<double>(perSeed);
            const std::string seed = std::to_string(kSeeds[k]);
            RecordProperty(std::string("on_top_") + row.layer + "_" + seed, std::to_string(onTop / n));
            RecordProperty(std::string("silent_") + row.layer + "_" + seed, std::to_string(silent / n));
            EXPECT_LE(onTop / n, row.onTop) << row.layer << " is louder than the rest in " << onTop / n * 100
                                            << " % of the frames at seed " << seed;
            EXPECT_GE(silent / n, row.silent)
                << row.layer << " is silent in " << silent / n * 100 << " % of the frames at seed " << seed;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, BuiltinSceneMix, ::testing::Range(0u, lumbrascene::kBuiltinPresetCount),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return std::string(lumbrascene::kBuiltinPresets[info.param].stem);
                         });
