// The LumbraScene module through the headless host: entry, factory and
// descriptor, the real engines playing the default scene and every slot
// full, and the audio thread counted for allocations and locks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"
#include "pitterglade/engine_params.h"
#include "plugin_support.h"
#include "support/alloc_counter.h"

namespace {

using lumbrascene::kChainCount;
using lumbrascene::kInstancesPerType;
using lumbrascene::kSlotCount;

using lumbra::host::EventList;
using lumbra::host::Host;
using lumbra::host::Module;

#if defined(__SANITIZE_ADDRESS__)
constexpr double kSeconds = 2.0;
#else
constexpr double kSeconds = 10.0;
#endif

// The state of a fresh instance with `perType` layers of every type added
// (and, when asked, every effect kind switched on in every chain).
std::vector<uint8_t> sceneState(int perType, bool allEffects) {
    scenetest::Scene scene;
    for (int t = 0; t < lumbrascene::kLayerTypeCount; ++t)
        for (int i = 0; i < perType; ++i) EXPECT_GE(scene.plugin->addLayer(t), 0);
    if (allEffects)
        for (uint32_t b = 0; b < kChainCount; ++b)
            for (const lumbrascene::FxKindDesc& kind : lumbrascene::kFxKinds)
                scene.plugin->setParam(lumbrascene::fxParamId(b, kind.first), 1.0);
    std::vector<uint8_t> bytes;
    lumbra::host::VectorOStream out(bytes);
    auto* state = static_cast<const clap_plugin_state_t*>(scene.clap->get_extension(scene.clap, CLAP_EXT_STATE));
    EXPECT_TRUE(state->save(scene.clap, out.clap()));
    return bytes;
}

struct Loaded {
    Module module;
    Host host;
    Loaded() {
        std::string error;
        EXPECT_TRUE(module.load(LUMBRASCENE_CLAP, error)) << error;
        EXPECT_TRUE(host.create(module, "", error)) << error;
    }
};

// What the audio thread allocates and locks in the host's process calls,
// from count(host) until the host's hooks are cleared.
struct AudioThreadCounts {
    size_t allocations = 0, locks = 0, calls = 0;
    void count(Host& host) {
        host.setAudioHooks([] { lumbra::test::AllocCounter::begin(); },
                           [this] {
                               lumbra::test::AllocCounter::end();
                               allocations += lumbra::test::AllocCounter::count();
                               locks += lumbra::test::AllocCounter::locks();
                               ++calls;
                           });
    }
};

TEST(SceneModule, EntryFactoryAndDescriptor) {
    Module module;
    std::string error;
    ASSERT_TRUE(module.load(LUMBRASCENE_CLAP, error)) << error;
    const clap_plugin_entry_t* entry = module.entry();
    EXPECT_EQ(entry->clap_version.major, 1u);
    EXPECT_EQ(entry->clap_version.minor, 2u);
    EXPECT_EQ(entry->clap_version.revision, 10u);
    EXPECT_EQ(module.factory("clap.nothing"), nullptr);
    EXPECT_EQ(entry->get_factory(nullptr), nullptr);
    const void* discovery = module.factory(CLAP_PRESET_DISCOVERY_FACTORY_ID);
    EXPECT_NE(discovery, nullptr);
    EXPECT_EQ(module.factory(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT), discovery);
    const clap_plugin_factory_t* factory = module.pluginFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->get_plugin_count(factory), 1u);
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, "org.fennick.lumbrascene");
    EXPECT_STREQ(d->name, "LumbraScene");
    EXPECT_STREQ(d->vendor, "Fennick");
    EXPECT_STREQ(d->version, "0.6.0");
    EXPECT_STREQ(d->url, "");
    EXPECT_STREQ(d->manual_url, "");
    EXPECT_STREQ(d->support_url, "");
    std::vector<std::string> features;
    for (const char* const* f = d->features; *f; ++f) features.emplace_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"instrument", "synthesizer", "stereo", "ambient", "texture", "noise"}));

    Host host;
    clap_host_t bad = *host.clapHost();
    bad.clap_version.major = 0;
    EXPECT_EQ(factory->create_plugin(factory, &bad, d->id), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, nullptr, d->id), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, host.clapHost(), "org.fennick.lumbra"), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, host.clapHost(), nullptr), nullptr);

    ASSERT_TRUE(host.create(module, "", error)) << error;
    for (const char* id : {CLAP_EXT_PARAMS, CLAP_EXT_AUDIO_PORTS, CLAP_EXT_NOTE_PORTS, CLAP_EXT_STATE, CLAP_EXT_TAIL,
                           CLAP_EXT_PRESET_LOAD, CLAP_EXT_PRESET_LOAD_COMPAT, CLAP_EXT_GUI, CLAP_EXT_TIMER_SUPPORT})
        EXPECT_NE(host.extension(id), nullptr) << id;
    for (const char* id : {CLAP_EXT_VOICE_INFO, "clap.params.x", ""}) EXPECT_EQ(host.extension(id), nullptr) << id;
    auto* tail = host.ext<clap_plugin_tail_t>(CLAP_EXT_TAIL);
    // Before the first activation, no layer: the 30 s base at the default 48 kHz.
    EXPECT_EQ(tail->get(host.plugin()), 30u * 48000u);
}

TEST(SceneModule, OnlyClapEntryIsExported) {
    const std::string cmd = std::string("nm -D --defined-only '") + LUMBRASCENE_CLAP + "'";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        names.push_back(text.substr(text.rfind(' ') + 1));
    }
    ASSERT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(names, std::vector<std::string>{"clap_entry"});
}

// The default scene (one layer of each type) and every slot full
// (kInstancesPerType layers of each type), gate Notes and key 60 held: finite, within +-1, audible; nothing allocates or locks on
// the audio thread, across a reset and with every effect on everywhere.
TEST(SceneModule, ScenesPlayWithoutAllocatingOnTheAudioThread) {
    struct Case {
        std::string name;
        int perType;
        bool allEffects;
        double seconds;
    } cases[] = {{"default scene", 1, false, kSeconds},
                 {std::to_string(kSlotCount) + " layers", static_cast<int>(kInstancesPerType), false, kSeconds},
                 {"every effect on", 1, true, kSeconds / 5}};
    for (const Case& c : cases) {
        Loaded inst;
        ASSERT_TRUE(inst.host.loadState(sceneState(c.perType, c.allEffects))) << c.name;
        ASSERT_TRUE(inst.host.activate(48000.0, 1, 512));
        ASSERT_TRUE(inst.host.startProcessing());
        AudioThreadCounts counts;
        counts.count(inst.host);
        scenetest::Level level;
        EventList events;
        events.noteOn(0, 60, 0.9);
        const auto blocks = static_cast<int>(c.seconds * 48000.0 / 512.0);
        for (int b = 0; b < blocks; ++b) {
            inst.host.process(512, b == 0 ? &events : nullptr);
            inst.host.pumpMainThread();
            level.add(inst.host.output(0), inst.host.output(1), 512);
            if (b == blocks / 2) {
                inst.host.runOnAudioThread([&] {
                    lumbra::test::AllocCounter::begin();
                    inst.host.plugin()->reset(inst.host.plugin());
                    lumbra::test::AllocCounter::end();
                    counts.allocations += lumbra::test::AllocCounter::count();
                    counts.locks += lumbra::test::AllocCounter::locks();
                });
            }
        }
        inst.host.flushParams();
        inst.host.setAudioHooks(nullptr, nullptr);
        EXPECT_EQ(counts.allocations, 0u) << c.name;
        EXPECT_EQ(counts.locks, 0u) << c.name;
        EXPECT_TRUE(level.finite) << c.name;
        EXPECT_LE(level.peak, 1.0) << c.name;
        EXPECT_GT(level.rms(), 1e-4) << c.name;
    }
}

// A state load while playing, and the host's preset load: the audio thread
// picks both up without allocating or locking.
TEST(SceneModule, StateAndPresetLoadsDoNotAllocateOnTheAudioThread) {
    Loaded inst;
    ASSERT_TRUE(inst.host.activate(48000.0, 1, 256));
    ASSERT_TRUE(inst.host.startProcessing());
    AudioThreadCounts counts;
    counts.count(inst.host);
    EventList events;
    events.noteOn(0, 60, 0.9);
    inst.host.process(256, &events);
    const std::vector<uint8_t> state = sceneState(1, false);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(inst.host.loadState(state));
        for (int b = 0; b < 40; ++b) {
            inst.host.process(256);
            inst.host.pumpMainThread();
        }
        std::string error;
        inst.host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", "distant_storm", error);
        for (int b = 0; b < 40; ++b) {
            inst.host.process(256);
            inst.host.pumpMainThread();
        }
    }
    inst.host.setAudioHooks(nullptr, nullptr);
    EXPECT_GT(counts.calls, 200u);
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.locks, 0u);
    EXPECT_EQ(inst.host.violationCount(), 0u);
}

// A rain layer's pool raised while the scene plays, in a shower that keeps
// it full (5000 drops a second ringing 1.2 s on metal): Max Droplets from
// 512 to 2048 as a host's parameter event. The audio thread takes the new
// pool, and places the drops that wait for its slots, without allocating
// or locking.
TEST(SceneModule, ARainPoolRaisedWhilePlayingDoesNotAllocateOnTheAudioThread) {
    const lumbrascene::LayerType& rain = *lumbrascene::pittergladeLayer();
    int slot = -1;
    std::vector<uint8_t> state;
    {
        scenetest::Scene scene;
        slot = scene.plugin->addLayer(rain.index);
        ASSERT_GE(slot, 0);
        // Stored values: the log rows at their top (5000 drops/s, 1200 ms).
        const std::pair<const char*, double> rows[] = {
            {"density", 1.0}, {"drop_decay", 1.0}, {"surface", pitterglade::kMetal}, {"max_droplets", 512}};
        for (const auto& [key, stored] : rows) {
            const int32_t row = lumbrascene::layerParamByKey(rain, key);
            ASSERT_GE(row, 0) << key;
            scene.plugin->setParam(lumbrascene::engineParamId(static_cast<uint32_t>(slot), static_cast<uint32_t>(row)),
                                   stored);
        }
        lumbra::host::VectorOStream out(state);
        auto* ext = static_cast<const clap_plugin_state_t*>(scene.clap->get_extension(scene.clap, CLAP_EXT_STATE));
        ASSERT_TRUE(ext->save(scene.clap, out.clap()));
    }
    Loaded inst;
    ASSERT_TRUE(inst.host.loadState(state));
    ASSERT_TRUE(inst.host.activate(48000.0, 1, 512));
    ASSERT_TRUE(inst.host.startProcessing());
    AudioThreadCounts counts;
    counts.count(inst.host);
    const auto pool = lumbrascene::engineParamId(static_cast<uint32_t>(slot),
                                                 static_cast<uint32_t>(lumbrascene::layerParamByKey(rain, "max_droplets")));
    scenetest::Level level;
    for (int b = 0; b < 90; ++b) {
        EventList events;
        if (b == 0) events.noteOn(0, 60, 0.9);
        if (b == 40) events.paramValue(100, pool, 2048.0);
        inst.host.process(512, &events);
        inst.host.pumpMainThread();
        if (b > 40) level.add(inst.host.output(0), inst.host.output(1), 512);
    }
    inst.host.setAudioHooks(nullptr, nullptr);
    double value = 0.0;
    EXPECT_TRUE(inst.host.paramValue(pool, value));
    EXPECT_EQ(value, 2048.0);
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.locks, 0u);
    EXPECT_TRUE(level.finite);
    EXPECT_GT(level.rms(), 1e-4);
}

}  // namespace
