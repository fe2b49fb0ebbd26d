// Real-time factor of the swarm engine: seconds of audio rendered per CPU
// second on one core at 48 kHz, with flush-to-zero and denormals-are-zero set
// as the plugin sets them around process. Reported as the "rtf" counter.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/engine_bench.h"
#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/instrument.h"
#include "whirrcoppice/presets.h"
#include "whirrcoppice/swarm_engine.h"

namespace wc = whirrcoppice;

namespace {

void defaults(double* real) { lumbra::bench::defaultReals(wc::kParams, wc::kParamCount, real); }

void fromPreset(const char* text, double* real) {
    lumbra::bench::presetReals(wc::kParams, wc::kParamCount, text, wc::parsePreset, real);
}

// Renders while `keys` are held, after a two-second warm-up.
void run(benchmark::State& state, const double* real, std::initializer_list<int16_t> keys,
         uint32_t frames = lumbra::bench::kBlock) {
    lumbra::bench::run<wc::SwarmEngine>(state, wc::engineParams(lumbra::bench::seededReals(real, wc::kParamCount, wc::kParamSeed).data()), keys, [&](const wc::SwarmEngine& e) {
        state.counters["sources"] = e.activeEventCount();
    }, frames);
}

void BM_DefaultParameters(benchmark::State& state) {
    double real[wc::kParamCount];
    defaults(real);
    run(state, real, {60}, lumbra::bench::blockFrames(state));
}
BENCHMARK(BM_DefaultParameters)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond);

// What a scene's new insects layer plays: the Summer Meadow built-in, with
// callers and the bed on as the parameter defaults leave them off.
void BM_DefaultSceneLayer(benchmark::State& state) {
    const auto real = lumbra::bench::sceneLayerReals(wc::kParams, wc::kParamCount, wc::kBuiltinPresets,
                                                     "summer_meadow", wc::parsePreset, wc::kParamSeed);
    lumbra::bench::runSceneLayer<wc::SwarmEngine>(state, wc::engineParams(real.data()), lumbra::bench::blockFrames(state),
                                                  [&](const wc::SwarmEngine& e) {
        state.counters["sources"] = e.activeEventCount();
    });
}
BENCHMARK(BM_DefaultSceneLayer)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond);

void BM_Builtin(benchmark::State& state) {
    const lumbra::BuiltinPreset& preset = wc::kBuiltinPresets[state.range(0)];
    state.SetLabel(preset.stem);
    double real[wc::kParamCount];
    fromPreset(preset.text, real);
    run(state, real, {60});
}
BENCHMARK(BM_Builtin)->DenseRange(0, wc::kBuiltinPresetCount - 1)->Unit(benchmark::kMillisecond);

// The most a user can ask for: four notes of 64 individuals (the 256 budget),
// four long passes per note, 32 callers scraping all the time, the bed, the
// room, distance and a running output filter.
void BM_HeaviestConfiguration(benchmark::State& state) {
    double real[wc::kParamCount];
    defaults(real);
    real[wc::kParamSwarmCount] = 64;
    real[wc::kParamMaxVoices] = 256;
    real[wc::kParamFlybyLevel] = -10;
    real[wc::kParamFlybyRate] = 5;
    real[wc::kParamFlybyPass] = 8;
    real[wc::kParamStridLevel] = -10;
    real[wc::kParamChorus] = 32;
    real[wc::kParamDuty] = 1;
    real[wc::kParamScrape] = 1;
    real[wc::kParamBedLevel] = -20;
    real[wc::kParamSpaceAmount] = 0.5;
    real[wc::kParamDistance] = 0.5;
    real[wc::kParamFilterType] = 1;
    real[wc::kParamFilterCutoff] = 2000;
    run(state, real, {48, 55, 60, 67});
}
BENCHMARK(BM_HeaviestConfiguration)->Unit(benchmark::kMillisecond);

}  // namespace
