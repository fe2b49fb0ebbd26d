// How deep process() reaches into the audio thread's stack, over the six
// modules loaded through the headless host: each one plays its default
// patch, its deepest factory presets (the insect callers go deepest: the
// insects' Summer Meadow, Cricket Field and Cicada Noon, and the scenes that
// hold them) and dense ones (three scenes that hold every kind of layer
// between them) with chords struck and let go, on a thread whose stack is
// small, painted and guarded (support/small_stack.h), in a live host's
// blocks and in an offline bounce's, whose long blocks the kernels work in
// parts. Hosts give their audio
// threads stacks far smaller than a main thread's; every module stays
// within 16 KB there.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/small_stack.h"
#include "tools/host/host.h"

using lumbra::host::EventList;
using lumbra::host::Host;
using lumbra::host::Module;
using lumbra::host::OutputEvents;

namespace {

// The deepest any module's process() may go (16 KB in the optimised build,
// more in the sanitizer builds: support/small_stack.h), and the stack it
// runs on: the bound, the thread's own records and a margin, so that a
// depth a little past the bound is told rather than crashing.
constexpr size_t kBound = 16 * 1024 * lumbra::test::kStackBoundFactor;
constexpr size_t kStack = kBound + 16 * 1024;

struct StackCase {
    const char* module;
    const char* clap;
    const char* presets[7];  // played in turn, kDefaults first; null ends the list
};

// Not a preset: the module as created, every parameter at its default.
constexpr const char* kDefaults = "";

const StackCase kCases[] = {
    {"WhirrCoppice", WHIRRCOPPICE_CLAP, {kDefaults, "summer_meadow", "cricket_field", "cicada_noon", "hive_wall"}},
    {"WelkinSkirl", WELKINSKIRL_CLAP, {kDefaults, "autumn_leaves", "wind_in_birches"}},
    {"MoorSpindrift", MOORSPINDRIFT_CLAP, {kDefaults, "turmoil_fjord"}},
    {"LiltMarch", LILTMARCH_CLAP, {kDefaults, "dawn_chorus"}},
    {"KindleFlicker", KINDLEFLICKER_CLAP, {kDefaults, "furnace_roar"}},
    // Rain, river, thunder, birds and wind; fire, surf, night and wind;
    // insects, river, birds and wind; then the insect callers' scenes.
    {"LumbraScene", LUMBRASCENE_CLAP,
     {kDefaults, "rain_in_the_woods", "beach_bonfire", "forest_river", "summer_meadow", "monsoon_jungle"}},
};

// A live host's block and an offline bounce's.
constexpr uint32_t kBlockSizes[] = {512, 4096};

// 1.5 s of blocks of `frames` straight into the plugin from the calling
// thread: a chord at the start, another at 0.5 s, all let go at 1 s.
void play(const clap_plugin_t* plugin, uint32_t channels, uint32_t frames) {
    std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
    std::vector<float*> outPtrs;
    for (auto& c : out) outPtrs.push_back(c.data());
    clap_audio_buffer_t buffer{};
    buffer.data32 = outPtrs.data();
    buffer.channel_count = channels;
    EventList first, second, off, none;
    for (int16_t key : {48, 55, 60, 64}) first.noteOn(0, key, 0.9);
    for (int16_t key : {67, 72, 76, 79}) second.noteOn(100, key, 1.0);
    off.noteOff(0, -1, 0.0, -1, -1, -1);
    OutputEvents events;
    const int blocks = static_cast<int>((72000 + frames - 1) / frames);  // 1.5 s
    for (int b = 0; b < blocks; ++b) {
        for (auto& c : out) std::fill(c.begin(), c.end(), 0.0f);
        events.clear();
        clap_process_t p{};
        p.steady_time = static_cast<int64_t>(b) * frames;
        p.frames_count = frames;
        p.audio_outputs = &buffer;
        p.audio_outputs_count = 1;
        const EventList& in = b == 0 ? first : b == blocks / 3 ? second : b == 2 * blocks / 3 ? off : none;
        p.in_events = in.clap();
        p.out_events = events.clap();
        plugin->process(plugin, &p);
    }
}

TEST(AudioThreadStack, EveryModuleProcessesWithin16KB) {
    lumbra::test::SmallStack stack(kStack);
    ASSERT_TRUE(stack.ready());
    for (const StackCase& c : kCases) {
        Module module;
        std::string error;
        ASSERT_TRUE(module.load(c.clap, error)) << error;
        for (const char* preset : c.presets) {
            if (preset == nullptr) break;
            for (uint32_t frames : kBlockSizes) {
                SCOPED_TRACE(testing::Message() << c.module << " " << (*preset ? preset : "defaults")
                                                << " in blocks of " << frames);
                Host host;
                ASSERT_TRUE(host.create(module, "", error)) << error;
                if (*preset != '\0') {
                    ASSERT_TRUE(host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", preset, error)) << error;
                }
                ASSERT_TRUE(host.activate(48000, 1, frames));
                ASSERT_TRUE(host.startProcessing());
                const size_t deepest = stack.run([&] { play(host.plugin(), host.outputChannels(), frames); });
                RecordProperty(std::string(c.module) + "_" + (*preset ? preset : "defaults") + "_" + std::to_string(frames),
                               std::to_string(deepest));
                EXPECT_GT(deepest, 0u) << "the thread ran";
                EXPECT_LE(deepest, kBound) << lumbra::test::kStackFlavour << " build: " << deepest << " bytes";
            }
        }
    }
}

}  // namespace
