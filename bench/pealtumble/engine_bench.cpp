// Real-time factor of the thunder engine ("rtf": seconds of audio per CPU
// second, one core, 48 kHz) as the scene plays it: mode pinned to Storm,
// buffers cleared before every block (the engine adds into them). Goals:
// the scene's default layer at least 200x, the heaviest configuration at
// least 2x. BM_LightFlash times one flash of 4096 elements.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "bench/support/engine_bench.h"
#include "pealtumble/engine_params.h"
#include "pealtumble/instrument.h"
#include "pealtumble/presets.h"
#include "pealtumble/thunder_engine.h"

namespace pt = pealtumble;

namespace {

// The scene's thunder layer: one engine, one block at a time.
struct ThunderLayer {
    pt::ThunderEngine engine;
    void prepare(double rate, uint32_t maxFrames) { engine.prepare(rate, maxFrames); }
    void setParams(const pt::EngineParams& p) { engine.setParams(p); }
    void noteOn(int16_t port, int16_t channel, int16_t key, int32_t id, double velocity) {
        engine.noteOn(port, channel, key, id, velocity);
    }
    void process(float* left, float* right, uint32_t frames) {
        engine.process(left, right, frames);
    }
};

void fromPreset(const char* stem, double* real) {
    lumbra::bench::defaultReals(pt::kParams, pt::kParamCount, real);
    for (const auto& preset : pt::kBuiltinPresets)
        if (std::strcmp(preset.stem, stem) == 0)
            lumbra::bench::presetReals(pt::kParams, pt::kParamCount, preset.text, pt::parsePreset, real);
}

void render(benchmark::State& state, double* real, std::initializer_list<int16_t> keys,
            uint32_t frames = lumbra::bench::kBlock) {
    real[pt::kParamMode] = pt::kModeStorm;
    if (real[pt::kParamSeed] == 0) real[pt::kParamSeed] = 17;  // the same storm every run
    lumbra::bench::run<ThunderLayer>(state, pt::engineParams(real), keys, [&](const ThunderLayer& t) {
        state.counters["flashes"] = t.engine.eventCounter;
        state.counters["shocks"] = t.engine.activeShockCount();
    }, frames);
}

// The scene's default thunder layer: Summer Storm at 3 flashes a minute. Two
// minutes of audio, so several flashes fall inside the measurement.
void BM_DefaultSceneLayer(benchmark::State& state) {
    auto real = lumbra::bench::sceneLayerReals(pt::kParams, pt::kParamCount, pt::kBuiltinPresets, "summer_storm",
                                               pt::parsePreset, pt::kParamSeed, {{pt::kParamStormRate, 0.26833}});
    real[pt::kParamMode] = pt::kModeStorm;
    lumbra::bench::runSceneLayer<pt::ThunderEngine>(state, pt::engineParams(real.data()), lumbra::bench::blockFrames(state),
                                                    [&](const pt::ThunderEngine& e) {
        state.counters["flashes"] = e.eventCounter;
        state.counters["shocks"] = e.activeShockCount();
    });
}
BENCHMARK(BM_DefaultSceneLayer)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond)->Iterations(120);

// Every parameter at its table default, one note.
void BM_DefaultParameters(benchmark::State& state) {
    double real[pt::kParamCount];
    lumbra::bench::defaultReals(pt::kParams, pt::kParamCount, real);
    render(state, real, {60}, lumbra::bench::blockFrames(state));
}
BENCHMARK(BM_DefaultParameters)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond)->Iterations(60);

// The costliest built-in as a storm layer: Storm Front, close flashes every
// few seconds with 4096 elements each.
void BM_HeaviestBuiltin(benchmark::State& state) {
    double real[pt::kParamCount];
    fromPreset("storm_front", real);
    render(state, real, {60});
}
BENCHMARK(BM_HeaviestBuiltin)->Unit(benchmark::kMillisecond)->Iterations(60);

// Everything at its most expensive: eight held storms of 60 flashes a minute
// at 0.2 km, 4096 elements, 8 strokes, branching and ground at 1, 8 echoes,
// the compressor and the room. The 8192-shock pool stays full.
void BM_HeaviestConfiguration(benchmark::State& state) {
    double real[pt::kParamCount];
    lumbra::bench::defaultReals(pt::kParams, pt::kParamCount, real);
    real[pt::kParamMaxShocks] = 4096;
    real[pt::kParamStrokes] = 8;
    real[pt::kParamBranching] = 1;
    real[pt::kParamGround] = 1;
    real[pt::kParamStormRate] = 60;
    real[pt::kParamDistance] = 0.2;
    real[pt::kParamEchoCount] = 8;
    real[pt::kParamEchoLevel] = 0;
    real[pt::kParamCompress] = 1;
    real[pt::kParamSpaceAmount] = 1;
    real[pt::kParamImpact] = 1;
    real[pt::kParamBloom] = 1;
    real[pt::kParamCrack] = 1;
    real[pt::kParamRumble] = 1;
    render(state, real, {48, 50, 52, 53, 55, 57, 59, 60});
}
BENCHMARK(BM_HeaviestConfiguration)->Unit(benchmark::kMillisecond)->Iterations(20);

// One flash of 4096 elements with five branches: geometry, elements, sort,
// normalisation and blasts, as it runs inside a sample of the control loop.
void BM_LightFlash(benchmark::State& state) {
    double real[pt::kParamCount];
    lumbra::bench::defaultReals(pt::kParams, pt::kParamCount, real);
    real[pt::kParamMaxShocks] = 4096;
    real[pt::kParamBranching] = 1;
    real[pt::kParamSeed] = 5;
    pt::ThunderEngine engine;
    engine.prepare(lumbra::bench::kRate, lumbra::bench::kBlock);
    engine.setParams(pt::engineParams(real));
    pt::Voice& voice = engine.voices[0];
    voice.active = 1;
    voice.velocity = 1.0f;
    uint32_t elements = 0;
    for (auto _ : state) {
        engine.lightFlash(voice, 0);
        for (pt::Flash& f : engine.flashes) {
            elements = std::max(elements, f.arrivalCount);
            f.active = 0;
        }
    }
    state.counters["elements"] = elements;
}
BENCHMARK(BM_LightFlash)->Unit(benchmark::kMicrosecond);

}  // namespace
