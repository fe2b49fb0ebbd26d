// Real-time factor of the river engine ("rtf": seconds of audio per CPU
// second, one core, 48 kHz), with the pockets sounding at the end of each
// run. Goals: the scene's default layer at least 200x, the heaviest
// configuration at least 2x.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/engine_bench.h"
#include "eddywend/engine_params.h"
#include "eddywend/instrument.h"
#include "eddywend/presets.h"
#include "eddywend/river_engine.h"

namespace ew = eddywend;

namespace {

// The engine as the scene's river layer plays it: one key at full velocity.
struct SceneRiver {
    ew::RiverEngine engine;
    void prepare(double rate, uint32_t maxFrames) { engine.prepare(rate, maxFrames); }
    void setParams(const ew::EngineParams& p) { engine.setParams(p); }
    void noteOn(int16_t port, int16_t channel, int16_t key, int32_t id, double velocity) {
        engine.noteOn(port, channel, key, id, velocity);
    }
    void process(float* left, float* right, uint32_t frames) { engine.process(left, right, frames); }
};

void render(benchmark::State& state, const double* real, std::initializer_list<int16_t> keys,
            uint32_t frames = lumbra::bench::kBlock) {
    lumbra::bench::run<SceneRiver>(state, ew::engineParams(lumbra::bench::seededReals(real, ew::kParamCount, ew::kParamSeed).data()), keys, [&](const SceneRiver& s) {
        state.counters["pockets"] = s.engine.activePocketCount();
        state.counters["dabbles"] = s.engine.eventCounter;
    }, frames);
}

void fromPreset(const char* stem, double* real) {
    for (const auto& preset : ew::kBuiltinPresets)
        if (std::string(preset.stem) == stem)
            lumbra::bench::presetReals(ew::kParams, ew::kParamCount, preset.text, ew::parsePreset, real);
}

void BM_DefaultParameters(benchmark::State& state) {
    double real[ew::kParamCount];
    lumbra::bench::defaultReals(ew::kParams, ew::kParamCount, real);
    render(state, real, {60}, lumbra::bench::blockFrames(state));
}
BENCHMARK(BM_DefaultParameters)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond);

// The scene's river layer starts on Forest Stream, key 60.
void BM_DefaultSceneLayer(benchmark::State& state) {
    const auto real = lumbra::bench::sceneLayerReals(ew::kParams, ew::kParamCount, ew::kBuiltinPresets,
                                                     "forest_stream", ew::parsePreset, ew::kParamSeed);
    lumbra::bench::runSceneLayer<ew::RiverEngine>(state, ew::engineParams(real.data()), lumbra::bench::blockFrames(state),
                                                  [&](const ew::RiverEngine& e) {
        state.counters["pockets"] = e.activePocketCount();
        state.counters["dabbles"] = e.eventCounter;
    });
}
BENCHMARK(BM_DefaultSceneLayer)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond);

void BM_Builtin(benchmark::State& state) {
    const lumbra::BuiltinPreset& preset = ew::kBuiltinPresets[state.range(0)];
    state.SetLabel(preset.stem);
    double real[ew::kParamCount];
    lumbra::bench::presetReals(ew::kParams, ew::kParamCount, preset.text, ew::parsePreset, real);
    render(state, real, {60});
}
BENCHMARK(BM_Builtin)->DenseRange(0, ew::kBuiltinPresetCount - 1)->Unit(benchmark::kMillisecond);

// The heaviest built-in by measure (Distant River: distance 0.8 multiplies
// the event rates by eight and stretches every pocket), as the scene plays it.
void BM_HeaviestBuiltin(benchmark::State& state) {
    double real[ew::kParamCount];
    fromPreset("distant_river", real);
    render(state, real, {60});
}
BENCHMARK(BM_HeaviestBuiltin)->Unit(benchmark::kMillisecond);

// The most a user can ask for: 8 notes at velocity 1, 2048 events, dabbles
// at 40 a second in clusters of 12 from the far distance (twelve times as
// many), trickles at 200 a second, full grain and turbulence, the plunge
// pool, the room and a band-pass filter.
void BM_HeaviestConfiguration(benchmark::State& state) {
    double real[ew::kParamCount];
    lumbra::bench::defaultReals(ew::kParams, ew::kParamCount, real);
    real[ew::kParamMaxEvents] = 2048;
    real[ew::kParamDabbleRate] = 40;
    real[ew::kParamDabbleCluster] = 12;
    real[ew::kParamDabbleLevel] = 0;
    real[ew::kParamDabbleSpill] = 120;
    real[ew::kParamDistance] = 1;
    real[ew::kParamTrickleRate] = 200;
    real[ew::kParamTrickleLevel] = 0;
    real[ew::kParamTrickleDecay] = 200;
    real[ew::kParamFlowGrain] = 1;
    real[ew::kParamTurbulence] = 1;
    real[ew::kParamPlungeLevel] = 0;
    real[ew::kParamSpaceAmount] = 0.5;
    real[ew::kParamFilterType] = 1;
    real[ew::kParamFilterCutoff] = 2000;
    real[ew::kParamVelToFlow] = 1;
    render(state, real, {60, 61, 62, 63, 64, 65, 66, 67});
}
BENCHMARK(BM_HeaviestConfiguration)->Unit(benchmark::kMillisecond);

}  // namespace
