// Real-time factor of the fire engine ("rtf": seconds of audio per CPU
// second, one core, 48 kHz), with the voices and live events at the end of
// each run.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/engine_bench.h"
#include "kindleflicker/engine_params.h"
#include "kindleflicker/fire_engine.h"
#include "kindleflicker/instrument.h"
#include "kindleflicker/presets.h"

namespace kf = kindleflicker;

namespace {

void render(benchmark::State& state, const double* real, std::initializer_list<int16_t> keys,
            uint32_t frames = lumbra::bench::kBlock) {
    lumbra::bench::run<kf::FireEngine>(state, kf::engineParams(lumbra::bench::seededReals(real, kf::kParamCount, kf::kParamSeed).data()), keys, [&](const kf::FireEngine& e) {
        state.counters["voices"] = e.activeVoiceCount();
        state.counters["events"] = e.activeEventCount();
    }, frames);
}

void fromPreset(const char* stem, double* real) {
    for (const lumbra::BuiltinPreset& preset : kf::kBuiltinPresets)
        if (std::string(preset.stem) == stem)
            lumbra::bench::presetReals(kf::kParams, kf::kParamCount, preset.text, kf::parsePreset, real);
}

// The plugin's start: every parameter at its default, one note.
void BM_DefaultParameters(benchmark::State& state) {
    double real[kf::kParamCount];
    lumbra::bench::defaultReals(kf::kParams, kf::kParamCount, real);
    render(state, real, {60}, lumbra::bench::blockFrames(state));
}
BENCHMARK(BM_DefaultParameters)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond);

// The default patch, Camp Fire, one key.
void BM_DefaultPreset(benchmark::State& state) {
    double real[kf::kParamCount];
    fromPreset("camp_fire", real);
    render(state, real, {60}, lumbra::bench::blockFrames(state));
}
BENCHMARK(BM_DefaultPreset)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond);

// The scene's fire layer starts on Camp Fire, key 60.
void BM_DefaultSceneLayer(benchmark::State& state) {
    const auto real = lumbra::bench::sceneLayerReals(kf::kParams, kf::kParamCount, kf::kBuiltinPresets,
                                                     "camp_fire", kf::parsePreset, kf::kParamSeed);
    lumbra::bench::runSceneLayer<kf::FireEngine>(state, kf::engineParams(real.data()), lumbra::bench::blockFrames(state),
                                                 [&](const kf::FireEngine& e) {
        state.counters["voices"] = e.activeVoiceCount();
        state.counters["events"] = e.activeEventCount();
    });
}
BENCHMARK(BM_DefaultSceneLayer)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond);

void BM_Builtin(benchmark::State& state) {
    const lumbra::BuiltinPreset& preset = kf::kBuiltinPresets[state.range(0)];
    state.SetLabel(preset.stem);
    double real[kf::kParamCount];
    lumbra::bench::presetReals(kf::kParams, kf::kParamCount, preset.text, kf::parsePreset, real);
    render(state, real, {60});
}
BENCHMARK(BM_Builtin)->DenseRange(0, kf::kBuiltinPresetCount - 1)->Unit(benchmark::kMillisecond);

// The most a user can ask for: all eight voices at full velocity with the
// fire following it, the top crackle rate twelvefold at full distance, every
// event a four-pulse sizzle with its steam jet and body, held 200 ms (so the
// whole 2048-slot pool stays full), full flare, and the room.
void BM_HeaviestConfiguration(benchmark::State& state) {
    double real[kf::kParamCount];
    lumbra::bench::defaultReals(kf::kParams, kf::kParamCount, real);
    real[kf::kParamCrackleRate] = 120;
    real[kf::kParamDistance] = 1;
    real[kf::kParamVelToFire] = 1;
    real[kf::kParamFlare] = 1;
    real[kf::kParamBurst] = 4;
    real[kf::kParamSap] = 1;
    real[kf::kParamSteam] = 1;
    real[kf::kParamCrackleBody] = 1;
    real[kf::kParamSizzleDecay] = 200;
    real[kf::kParamMaxEvents] = 2048;
    real[kf::kParamSpaceAmount] = 0.5;
    real[kf::kParamDraught] = 1;
    real[kf::kParamFilterType] = 1;
    real[kf::kParamFilterCutoff] = 2000;
    render(state, real, {48, 50, 52, 53, 55, 57, 59, 60});
}
BENCHMARK(BM_HeaviestConfiguration)->Unit(benchmark::kMillisecond);

}  // namespace
