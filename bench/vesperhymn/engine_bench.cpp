// Real-time factor of the night engine ("rtf": seconds of audio per CPU
// second, one core, 48 kHz), with the calls and croaks sounding at the end
// of each run.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/engine_bench.h"
#include "vesperhymn/instrument.h"
#include "vesperhymn/night_engine.h"

namespace vh = vesperhymn;

namespace {

// With `shotEvery` > 0, a shot is fired before every that many blocks.
void render(benchmark::State& state, const double* real, std::initializer_list<int16_t> keys, uint32_t shotEvery = 0) {
    uint32_t block = 0;
    lumbra::bench::run<vh::NightEngine>(
        state, vh::engineParams(lumbra::bench::seededReals(real, vh::kParamCount, vh::kParamSeed).data()), keys,
        [&](const vh::NightEngine& e) {
            state.counters["voices"] = e.activeVoiceCount();
            state.counters["sounding"] = e.activeCallCount();
        },
        [&](vh::NightEngine& e) {
            if (shotEvery > 0 && block++ % shotEvery == 0) e.triggerShot();
        });
}

void fromPreset(const char* text, double* real) {
    lumbra::bench::presetReals(vh::kParams, vh::kParamCount, text, vh::parsePreset, real);
}

// The scene's night layer starts on Summer Night: one held key and its
// shot phrase at the scene's shot rate while the shot level is on.
void BM_DefaultSceneLayer(benchmark::State& state) {
    const auto real = lumbra::bench::sceneLayerReals(vh::kParams, vh::kParamCount, vh::kBuiltinPresets,
                                                     "summer_night", vh::parsePreset, vh::kParamSeed);
    lumbra::bench::runSceneLayerWithShots<vh::NightEngine>(
        state, vh::engineParams(real.data()), real[vh::kParamShotLevel] > -59.9, lumbra::bench::blockFrames(state),
        [&](const vh::NightEngine& e) {
            state.counters["voices"] = e.activeVoiceCount();
            state.counters["sounding"] = e.activeCallCount();
        });
}
BENCHMARK(BM_DefaultSceneLayer)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond);

void BM_Builtin(benchmark::State& state) {
    const lumbra::BuiltinPreset& preset = vh::kBuiltinPresets[state.range(0)];
    state.SetLabel(preset.stem);
    double real[vh::kParamCount];
    fromPreset(preset.text, real);
    render(state, real, {60}, 1000);
}
BENCHMARK(BM_Builtin)->DenseRange(0, vh::kBuiltinPresetCount - 1)->Unit(benchmark::kMillisecond);

// The most a user can ask for: 16 notes, 48 calls, 16 animals each calling
// phrases of 32 at 600 a minute with every phrase answered, 48 frogs at 600
// a minute with 64 pulses, beds and insects at 0 dB, the room and a filter.
void BM_HeaviestConfiguration(benchmark::State& state) {
    double real[vh::kParamCount];
    lumbra::bench::defaultReals(vh::kParams, vh::kParamCount, real);
    real[vh::kParamMaxVoices] = 64;
    real[vh::kParamAnimals] = 16;
    real[vh::kParamPackRate] = 600;
    real[vh::kParamPackLevel] = 0;
    real[vh::kParamCalls] = 32;
    real[vh::kParamCallRate] = 20;
    real[vh::kParamAnswer] = 1;
    real[vh::kParamPartials] = 1;
    real[vh::kParamVibrato] = 0.5;
    real[vh::kParamChorusLevel] = 0;
    real[vh::kParamFrogs] = 48;
    real[vh::kParamCroakRate] = 600;
    real[vh::kParamPulses] = 64;
    real[vh::kParamInsectLevel] = 0;
    real[vh::kParamBedLevel] = 0;
    real[vh::kParamSpaceAmount] = 0.5;
    real[vh::kParamFilterType] = 1;
    real[vh::kParamFilterCutoff] = 2000;
    render(state, real, {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71, 72, 74});
}
BENCHMARK(BM_HeaviestConfiguration)->Unit(benchmark::kMillisecond);

}  // namespace
