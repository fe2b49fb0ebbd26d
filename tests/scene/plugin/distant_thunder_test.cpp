// The distant thunder built-ins as a user plays them: the preset loaded into
// the scene's first thunder slot at layer level 0 dB, nothing else sounding,
// the layer's seed set and a note held. Each seed is one render, read for
// every row below: the rolls come and go with quiet between them (a loudness
// spread of at least 18 LU, support/loudness.h), no sample of the engine
// reaches its clipper's knee, and the rolls (support/loudness.h) are as the
// preset's text tells them: Cloud Crawler's whole sky rolling for half a
// minute, Distant Rumble's roll swelling in rather than cracking. Roll
// lengths and onsets scatter from roll to roll, so those rows read the
// median over the rolls of every seed.
//
// The renders run a minute, and Cloud Crawler's two and a half: it storms
// once a minute, the layer waits up to a minute before its first flash, and
// its rolls then need the time to come and go. Its spread is read over the
// whole render, as a listener holding the note hears it.
//
// The seeds are those on which the scene's realisation of these presets once
// ran into one plateau or into the clipper, and those the engine's own storm
// tests played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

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
constexpr int kSeeds[] = {1, 6, 7, 9, 19, 31};

// What a row reads of the rolls, beside the spread and the knee.
enum class RollReading { None, Length, Onset };

struct Row {
    const char* preset;
    double seconds;
    RollReading reading;
    double leastMedian;  // s: the rolls' median length or onset
};

const Row kRows[] = {
    // "the whole sky rolls for half a minute": from a roll's start until it
    // stays 20 dB under its peak.
    {"Cloud Crawler", 150.0, RollReading::Length, 25.0},
    // "a slow deep roll that swells in from the cloud": from 50 to 15 dB
    // under a roll's peak. The engine's swell shadows only the channel's
    // first few degrees above the horizon, a few tens of milliseconds of a
    // kilometre-off strike; a straight channel with many branches is the
    // slowest the parameters give.
    {"Distant Rumble", 60.0, RollReading::Onset, 0.2},
    {"Under The Rain", 60.0, RollReading::None, 0.0},
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.preset; }

struct Render {
    std::vector<double> loudnessSteps;
    std::vector<double> powerSteps;
    float enginePeak = 0.0f;
};

Render playLayer(const char* preset, int seed, double seconds) {
    Render out;
    Scene scene(makePeak);
    scene.activate(kRate, kBlock);
    lumbrascene::SceneLayer layer = lumbrascene::freshLayer(kThunder);
    std::string error;
    EXPECT_TRUE(lumbrascene::applyLayerPreset(kThunder, lumbrascene::findLayerPresetText(kThunder, preset), layer,
                                              error))
        << error;
    scene.plugin->writeLayer(static_cast<int>(kSlot), layer, true);
    const lumbrascene::LayerType& type = lumbrascene::layerType(kThunder);
    const int32_t seedRow = lumbrascene::layerParamByKey(type, "seed");
    EXPECT_GE(seedRow, 0);
    scene.set(lumbrascene::engineParamId(kSlot, static_cast<uint32_t>(seedRow)), seed);
    scene.setSlot(kSlot, lumbrascene::kSlotLevel, 0.0);
    scene.activateSlot(kSlot);

    lumbra::host::EventList note;
    note.noteOn(0, 60, 0.8);
    lumbra::test::KWeightedSteps steps(kRate);
    lumbra::test::PowerSteps power(kRate);
    gEnginePeak = 0.0f;
    const auto total = static_cast<size_t>(seconds * kRate);
    for (size_t done = 0; done < total; done += kBlock) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(kBlock, total - done));
        scene.process(n, done == 0 ? &note : nullptr);
        steps.add(scene.left.data(), scene.right.data(), n);
        power.add(scene.left.data(), scene.right.data(), n);
    }
    out.loudnessSteps = std::move(steps.energy);
    out.powerSteps = std::move(power.energy);
    out.enginePeak = gEnginePeak;
    return out;
}

class DistantThunderLayer : public ::testing::TestWithParam<Row> {};

TEST_P(DistantThunderLayer, RollsAsItsTextSaysWithQuietBetweenAndUnderTheKnee) {
    const Row& row = GetParam();
    std::vector<double> lengths, onsets;
    for (int seed : kSeeds) {
        SCOPED_TRACE(testing::Message() << row.preset << " at seed " << seed);
        const Render render = playLayer(row.preset, seed, row.seconds);
        const double spread = lumbra::test::loudnessSpreadLu(render.loudnessSteps);
        RecordProperty("spread_" + std::to_string(seed), std::to_string(spread));
        RecordProperty("engine_peak_" + std::to_string(seed), std::to_string(render.enginePeak));
        EXPECT_GE(spread, 18.0) << "the rolls run into one";
        EXPECT_LT(render.enginePeak, kEngineClipperKnee);
        for (const lumbra::test::Roll& roll : lumbra::test::findRolls(render.powerSteps)) {
            if (roll.complete) lengths.push_back(roll.length);
            onsets.push_back(roll.onset);
        }
    }
    if (row.reading == RollReading::None) return;
    const std::vector<double>& read = row.reading == RollReading::Length ? lengths : onsets;
    ASSERT_FALSE(read.empty()) << "no roll";
    const double median = lumbra::test::percentile(read, 50.0);
    RecordProperty("roll_median", std::to_string(median));
    EXPECT_GE(median, row.leastMedian) << (row.reading == RollReading::Length ? "rolls too short" : "onsets too fast");
}

INSTANTIATE_TEST_SUITE_P(Builtins, DistantThunderLayer, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name = info.param.preset;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
