// Real-time factor of the wind engine ("rtf": seconds of audio per CPU
// second, one core, 48 kHz), with the gusts, voices and leaves sounding at
// the end of each run.
#include <benchmark/benchmark.h>

#include "bench/support/engine_bench.h"
#include "welkinskirl/engine_params.h"
#include "welkinskirl/instrument.h"
#include "welkinskirl/presets.h"
#include "welkinskirl/wind_engine.h"

namespace wk = welkinskirl;

namespace {

// With `vents`, a vent is triggered before every block, so all eight players
// stay busy (a ninth restarts the furthest).
void render(benchmark::State& state, const double* real, std::initializer_list<int16_t> keys, bool vents = false,
            uint32_t frames = lumbra::bench::kBlock) {
    lumbra::bench::run<wk::WindEngine>(
        state, wk::engineParams(lumbra::bench::seededReals(real, wk::kParamCount, wk::kParamSeed).data()), keys,
        [&](const wk::WindEngine& e) {
            state.counters["gusts"] = e.activeGustCount();
            state.counters["leaves"] = e.activeLeafCount();
            state.counters["vents"] = e.activeVentCount();
        },
        [&](wk::WindEngine& e) {
            if (vents) e.triggerVent();
        },
        1.0, frames);
}

void fromPreset(const char* text, double* real) {
    lumbra::bench::presetReals(wk::kParams, wk::kParamCount, text, wk::parsePreset, real);
}

// The plugin's start: every parameter at its default, one note.
void BM_DefaultParameters(benchmark::State& state) {
    double real[wk::kParamCount];
    lumbra::bench::defaultReals(wk::kParams, wk::kParamCount, real);
    render(state, real, {60}, false, lumbra::bench::blockFrames(state));
}
BENCHMARK(BM_DefaultParameters)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond);

// The scene's wind layer starts on Meadow Breeze, one held key.
void BM_DefaultSceneLayer(benchmark::State& state) {
    const auto real = lumbra::bench::sceneLayerReals(wk::kParams, wk::kParamCount, wk::kBuiltinPresets,
                                                     "meadow_breeze", wk::parsePreset, wk::kParamSeed);
    lumbra::bench::runSceneLayer<wk::WindEngine>(state, wk::engineParams(real.data()), lumbra::bench::blockFrames(state),
                                                 [&](const wk::WindEngine& e) {
        state.counters["gusts"] = e.activeGustCount();
        state.counters["leaves"] = e.activeLeafCount();
    });
}
BENCHMARK(BM_DefaultSceneLayer)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond);

void BM_Builtin(benchmark::State& state) {
    const lumbra::BuiltinPreset& preset = wk::kBuiltinPresets[state.range(0)];
    state.SetLabel(preset.stem);
    double real[wk::kParamCount];
    fromPreset(preset.text, real);
    render(state, real, {60});
}
BENCHMARK(BM_Builtin)->DenseRange(0, wk::kBuiltinPresetCount - 1)->Unit(benchmark::kMillisecond);

// The most a user can ask for: all 16 voices, twelve howl resonators each,
// the full gust pool (so 768 leaf slots), Conifer at 800 leaves a second,
// fast gusts, the room, and all eight vent players.
void BM_HeaviestConfiguration(benchmark::State& state) {
    double real[wk::kParamCount];
    lumbra::bench::defaultReals(wk::kParams, wk::kParamCount, real);
    real[wk::kParamHowlVoices] = 12;
    real[wk::kParamHowlAmount] = 1;
    real[wk::kParamMaxGusts] = 256;
    real[wk::kParamFoliage] = 3;
    real[wk::kParamRustleDensity] = 800;
    real[wk::kParamRustleAmount] = 1;
    real[wk::kParamRustleDecay] = 400;
    real[wk::kParamGustRate] = 60;
    real[wk::kParamHiss] = 1;
    real[wk::kParamSpaceAmount] = 0.5;
    real[wk::kParamDistance] = 0.5;
    real[wk::kParamFilterType] = 1;
    real[wk::kParamFilterCutoff] = 2000;
    render(state, real, {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71, 72, 74}, true);
}
BENCHMARK(BM_HeaviestConfiguration)->Unit(benchmark::kMillisecond);

}  // namespace
