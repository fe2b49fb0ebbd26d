// Real-time factor of the rain engine ("rtf": seconds of audio per CPU
// second, one core, 48 kHz), with the droplets and pockets sounding at the
// end of each run. Goals: the scene's default layer at least 200x, the
// heaviest configuration at least 5x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "bench/support/engine_bench.h"
#include "pitterglade/engine_params.h"
#include "pitterglade/instrument.h"
#include "pitterglade/presets.h"
#include "pitterglade/rain_engine.h"

namespace pg = pitterglade;

namespace {

// The engine as the scene's rain layer plays it: prepared, then given its
// record (with the pool), velocity 0.9, and buffers cleared before every
// block (the engine adds into them). A full pool's block placed one at a
// time is not the path the scene takes: a run that shows one fails.
void reportPool(benchmark::State& state, const pg::RainEngine& e) {
    state.counters["droplets"] = e.activeDropletCount();
    state.counters["pockets"] = e.activePocketCount();
    if (e.blocksOneAtATime > 0) state.SkipWithError("a full pool's block was placed one at a time");
}

void render(benchmark::State& state, const double* real, std::initializer_list<int16_t> keys,
            uint32_t frames = lumbra::bench::kBlock) {
    lumbra::bench::run<pg::RainEngine>(
        state, pg::engineParams(lumbra::bench::seededReals(real, pg::kParamCount, pg::kParamSeed).data()), keys,
        [&](const pg::RainEngine& e) { reportPool(state, e); }, [](pg::RainEngine&) {},
        lumbra::bench::kSceneVelocity, frames);
}

void fromPreset(const char* stem, double* real) {
    for (const auto& preset : pg::kBuiltinPresets)
        if (std::string(preset.stem) == stem)
            lumbra::bench::presetReals(pg::kParams, pg::kParamCount, preset.text, pg::parsePreset, real);
}

// Every parameter at its table default, one note.
void BM_DefaultParameters(benchmark::State& state) {
    double real[pg::kParamCount];
    lumbra::bench::defaultReals(pg::kParams, pg::kParamCount, real);
    render(state, real, {60}, lumbra::bench::blockFrames(state));
}
BENCHMARK(BM_DefaultParameters)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond);

// The scene's rain layer starts on Steady Rain, key 60.
void BM_DefaultSceneLayer(benchmark::State& state) {
    const auto real = lumbra::bench::sceneLayerReals(pg::kParams, pg::kParamCount, pg::kBuiltinPresets,
                                                     "steady_rain", pg::parsePreset, pg::kParamSeed);
    lumbra::bench::runSceneLayer<pg::RainEngine>(state, pg::engineParams(real.data()), lumbra::bench::blockFrames(state),
                                                 [&](const pg::RainEngine& e) { reportPool(state, e); });
}
BENCHMARK(BM_DefaultSceneLayer)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond);

void BM_Builtin(benchmark::State& state) {
    const lumbra::BuiltinPreset& preset = pg::kBuiltinPresets[state.range(0)];
    state.SetLabel(preset.stem);
    double real[pg::kParamCount];
    lumbra::bench::presetReals(pg::kParams, pg::kParamCount, preset.text, pg::parsePreset, real);
    render(state, real, {60});
}
BENCHMARK(BM_Builtin)->DenseRange(0, pg::kBuiltinPresetCount - 1)->Unit(benchmark::kMillisecond);

// The heaviest built-in by measure (Tin Roof: 700 drops a second ringing
// three times longer on metal, each with its body resonance), as the scene
// plays it.
void BM_HeaviestBuiltin(benchmark::State& state) {
    double real[pg::kParamCount];
    fromPreset("tin_roof", real);
    render(state, real, {60});
}
BENCHMARK(BM_HeaviestBuiltin)->Unit(benchmark::kMillisecond);

// The most a user can ask for: 16 notes, 2048 droplets at 5000 a second
// ringing 1200 ms on Metal, full slosh, trickles at 200 a second from the
// far distance (twelve times as many), the room and a band-pass filter.
void BM_HeaviestConfiguration(benchmark::State& state) {
    double real[pg::kParamCount];
    lumbra::bench::defaultReals(pg::kParams, pg::kParamCount, real);
    real[pg::kParamMaxDroplets] = 2048;
    real[pg::kParamDensity] = 5000;
    real[pg::kParamDropDecay] = 1200;
    real[pg::kParamSurface] = pg::kMetal;
    real[pg::kParamSlosh] = 1;
    real[pg::kParamTrickleLevel] = 0;
    real[pg::kParamTrickleRate] = 200;
    real[pg::kParamTrickleDecay] = 200;
    real[pg::kParamTrickleSplash] = 1;
    real[pg::kParamDistance] = 1;
    real[pg::kParamSpaceAmount] = 0.5;
    real[pg::kParamFilterType] = 1;
    real[pg::kParamFilterCutoff] = 2000;
    real[pg::kParamHighpass] = 80;
    render(state, real, {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71, 72, 74});
}
BENCHMARK(BM_HeaviestConfiguration)->Unit(benchmark::kMillisecond);

// Full pools: 2048 droplets at 5000 a second under 4, 8 or 16 held keys,
// everything else at its default, so the pool is full all the time and most
// drops wait for a slot.
void BM_FullPool(benchmark::State& state) {
    double real[pg::kParamCount];
    lumbra::bench::defaultReals(pg::kParams, pg::kParamCount, real);
    real[pg::kParamMaxDroplets] = 2048;
    real[pg::kParamDensity] = 5000;
    switch (state.range(0)) {
        case 4: render(state, real, {48, 50, 52, 53}); break;
        case 8: render(state, real, {48, 50, 52, 53, 55, 57, 59, 60}); break;
        default: render(state, real, {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71, 72, 74}); break;
    }
}
BENCHMARK(BM_FullPool)->ArgName("keys")->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
