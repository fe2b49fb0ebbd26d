// The scene plugin's process call with real engines, in process: the
// default scene (one layer of each type, gate Notes, key 60 held) at the
// host block sizes of lumbra::bench::blockSizes, a default layer in every
// slot (kInstancesPerType of each type), the same each with its reverb on,
// the same with every effect kind on in every chain (the slots' and the
// scene's), the block right after a host reset with every slot full (and with
// every effect on), every built-in scene and the heaviest of them. The runs
// with every slot full are labelled with their layer count.
// The "rtf" counter is seconds of audio per CPU second on one core at 48 kHz.
#include <benchmark/benchmark.h>

#include <clap/clap.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/support/engine_bench.h"
#include "scene/document/builtin_scenes.h"
#include "scene/fx/effects.h"
#include "scene/layers/host_params.h"
#include "scene/layers/layers.h"
#include "scene/plugin/plugin.h"
#include "scene/tables/table.h"

namespace {

using lumbra::bench::kBlock;
using lumbra::bench::kFramesPerIteration;
using lumbra::bench::kRate;
using lumbrascene::LumbraScenePlugin;

// A host that offers nothing and ignores every request.
const clap_host_t kQuietHost{
    CLAP_VERSION, nullptr, "bench", "", "", "1",
    [](const clap_host_t*, const char*) -> const void* { return nullptr; },
    [](const clap_host_t*) {},
    [](const clap_host_t*) {},
    [](const clap_host_t*) {},
};

// The plugin played in blocks of `frames` (at most kBlock, the most it is
// activated for).
struct Rig {
    uint32_t frames = kBlock;
    std::unique_ptr<LumbraScenePlugin> plugin{new LumbraScenePlugin(&kQuietHost)};
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    float* channels[2] = {left.data(), right.data()};
    clap_audio_buffer_t buffer{};
    clap_process_t process{};
    struct NoteOn {
        clap_event_note_t note{};
    } held;

    explicit Rig(uint32_t blockFrames = kBlock) : frames(blockFrames) {
        buffer.data32 = channels;
        buffer.channel_count = 2;
        process.frames_count = frames;
        process.audio_outputs = &buffer;
        process.audio_outputs_count = 1;
    }
    // Every layer's seed of 0 (a fresh seed from the clock) set to 7, so
    // that the scene plays, and costs, the same every run.
    void fixSeeds() {
        for (uint32_t s = 0; s < lumbrascene::kSlotCount; ++s) {
            if (!plugin->layerActive(static_cast<int>(s))) continue;
            const lumbrascene::LayerType& type = lumbrascene::layerType(static_cast<int>(s / lumbrascene::kInstancesPerType));
            const lumbra::ParamDesc* rows = type.params();
            for (uint32_t e = 0; e < type.paramCount; ++e) {
                if (rows[e].key == nullptr || std::strcmp(rows[e].key, "seed") != 0) continue;
                const uint32_t id = lumbrascene::engineParamId(s, e);
                if (plugin->paramValue(id) == 0.0) plugin->setParam(id, 7.0);
            }
        }
    }
    void start() {
        fixSeeds();
        const clap_plugin_t* p = plugin->clap();
        p->activate(p, kRate, 1, kBlock);
        held.note.header.size = sizeof(clap_event_note_t);
        held.note.header.type = CLAP_EVENT_NOTE_ON;
        held.note.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        held.note.key = 60;
        held.note.channel = 0;
        plugin->handleEvent(&held.note.header);
        for (uint32_t b = 0; b < 2 * kFramesPerIteration / frames; ++b) block();
    }
    void block() {
        plugin->process(&process);
        plugin->onMainThread();  // upkeep the host would do between blocks
    }
};

void report(benchmark::State& state) {
    const double audioSeconds = static_cast<double>(kFramesPerIteration) / kRate;
    state.counters["rtf"] =
        benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void addLayers(LumbraScenePlugin& p, uint32_t perType) {
    for (int t = 0; t < lumbrascene::kLayerTypeCount; ++t)
        for (uint32_t i = 0; i < perType; ++i) p.addLayer(t);
}

// The label of the runs with every slot full: "36 layers" with the list's
// nine engines.
void labelEverySlot(benchmark::State& state) {
    state.SetLabel(std::to_string(lumbrascene::kSlotCount) + " layers");
}

void renderLoop(benchmark::State& state, Rig& rig) {
    lumbra::bench::FlushDenormals ftz;
    const uint32_t blocks = kFramesPerIteration / rig.frames;
    lumbra::bench::SteadyCount count;
    count.start();
    for (auto _ : state) {
        for (uint32_t b = 0; b < blocks; ++b) {
            rig.plugin->process(&rig.process);
            benchmark::DoNotOptimize(rig.left.data());
        }
        benchmark::ClobberMemory();
    }
    count.stop(state, uint64_t{kFramesPerIteration} * static_cast<uint64_t>(state.iterations()));
    report(state);
}

void BM_DefaultScene(benchmark::State& state) {
    Rig rig(lumbra::bench::blockFrames(state));
    addLayers(*rig.plugin, 1);
    rig.start();
    renderLoop(state, rig);
}
BENCHMARK(BM_DefaultScene)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond);

// A default layer in every slot (kInstancesPerType of each type), with the
// given effect kinds on in chains 0 .. chains - 1.
void everySlot(benchmark::State& state, uint32_t chains, std::span<const int> kinds) {
    Rig rig;
    addLayers(*rig.plugin, lumbrascene::kInstancesPerType);
    for (uint32_t b = 0; b < chains; ++b)
        for (int k : kinds) rig.plugin->setParam(lumbrascene::fxParamId(b, lumbrascene::fxKind(k).first), 1.0);
    rig.start();
    labelEverySlot(state);
    renderLoop(state, rig);
}

void BM_HeaviestConfiguration(benchmark::State& state) { everySlot(state, 0, {}); }
BENCHMARK(BM_HeaviestConfiguration)->Unit(benchmark::kMillisecond);

// Every layer with its own reverb at the table defaults.
void BM_EverySlotWithReverb(benchmark::State& state) {
    const int reverb[] = {lumbrascene::fx::kReverb};
    everySlot(state, lumbrascene::kSlotCount, reverb);
}
BENCHMARK(BM_EverySlotWithReverb)->Unit(benchmark::kMillisecond);

// Every effect kind on in every layer's chain and in the scene's.
void BM_EveryEffectInEveryChain(benchmark::State& state) {
    everySlot(state, lumbrascene::kSceneChain + 1, lumbrascene::fx::kEveryKind);
}
BENCHMARK(BM_EveryEffectInEveryChain)->Unit(benchmark::kMillisecond);

// The first block after a host reset with every slot full, with the given
// effect kinds on in chains 0 .. chains - 1: every engine cleared and every
// layer starting again.
void blockAfterReset(benchmark::State& state, uint32_t chains, std::span<const int> kinds) {
    Rig rig;
    addLayers(*rig.plugin, lumbrascene::kInstancesPerType);
    for (uint32_t b = 0; b < chains; ++b)
        for (int k : kinds) rig.plugin->setParam(lumbrascene::fxParamId(b, lumbrascene::fxKind(k).first), 1.0);
    rig.start();
    labelEverySlot(state);
    lumbra::bench::FlushDenormals ftz;
    for (auto _ : state) {
        state.PauseTiming();
        rig.plugin->reset();
        state.ResumeTiming();
        rig.plugin->process(&rig.process);
        benchmark::DoNotOptimize(rig.left.data());
    }
}

void BM_BlockAfterResetEverySlot(benchmark::State& state) { blockAfterReset(state, 0, {}); }
BENCHMARK(BM_BlockAfterResetEverySlot)->Unit(benchmark::kMicrosecond);

// The same with every effect kind on in every chain: its budget is the
// block's 5.33 ms, against a steady block of BM_EveryEffectInEveryChain.
void BM_BlockAfterResetEveryEffect(benchmark::State& state) {
    blockAfterReset(state, lumbrascene::kSceneChain + 1, lumbrascene::fx::kEveryKind);
}
BENCHMARK(BM_BlockAfterResetEveryEffect)->Unit(benchmark::kMicrosecond);

// A built-in scene as the host loads it, key 60 held.
void builtinScene(benchmark::State& state, const char* stem) {
    Rig rig;
    rig.plugin->presetLoadFromLocation(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, stem);
    rig.start();
    state.SetLabel(stem);
    renderLoop(state, rig);
}

void BM_BuiltinScene(benchmark::State& state) {
    builtinScene(state, lumbrascene::kBuiltinPresets[state.range(0)].stem);
}
BENCHMARK(BM_BuiltinScene)->DenseRange(0, lumbrascene::kBuiltinPresetCount - 1)->Unit(benchmark::kMillisecond);

// The slowest of them when it was measured: two bird layers and a river,
// each with its own reverb, over an auto-panned wind.
void BM_HeaviestBuiltinScene(benchmark::State& state) { builtinScene(state, "canyon_echo"); }
BENCHMARK(BM_HeaviestBuiltinScene)->Unit(benchmark::kMillisecond);

}  // namespace
