// Real-time factor of the bird engine ("rtf": seconds of audio per CPU
// second, one core, 48 kHz), with the chirps, strikes and phrases sounding
// at the end of each run.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/engine_bench.h"
#include "liltmarch/chirp_engine.h"
#include "liltmarch/engine_params.h"
#include "liltmarch/instrument.h"
#include "liltmarch/presets.h"

namespace lm = liltmarch;

namespace {

void render(benchmark::State& state, const double* real, std::initializer_list<int16_t> keys,
            uint32_t frames = lumbra::bench::kBlock) {
    lumbra::bench::run<lm::ChirpEngine>(state, lm::engineParams(lumbra::bench::seededReals(real, lm::kParamCount, lm::kParamSeed).data()), keys, [&](const lm::ChirpEngine& e) {
        state.counters["sounding"] = e.activeChirpCount();
        state.counters["phrases"] = e.activePhraseCount();
    }, frames);
}

void fromPreset(const char* text, double* real) {
    lumbra::bench::presetReals(lm::kParams, lm::kParamCount, text, lm::parsePreset, real);
}

// The plugin's start: every parameter at its default, one note.
void BM_DefaultParameters(benchmark::State& state) {
    double real[lm::kParamCount];
    lumbra::bench::defaultReals(lm::kParams, lm::kParamCount, real);
    render(state, real, {60}, lumbra::bench::blockFrames(state));
}
BENCHMARK(BM_DefaultParameters)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond);

// The scene's birds layer starts on Forest Morning: one held key and its
// shot phrase at the scene's shot rate while the shot level is on.
void BM_DefaultSceneLayer(benchmark::State& state) {
    const auto real = lumbra::bench::sceneLayerReals(lm::kParams, lm::kParamCount, lm::kBuiltinPresets,
                                                     "forest_morning", lm::parsePreset, lm::kParamSeed);
    lumbra::bench::runSceneLayerWithShots<lm::ChirpEngine>(
        state, lm::engineParams(real.data()), real[lm::kParamShotLevel] > -59.9, lumbra::bench::blockFrames(state),
        [&](const lm::ChirpEngine& e) {
            state.counters["sounding"] = e.activeChirpCount();
            state.counters["phrases"] = e.activePhraseCount();
        });
}
BENCHMARK(BM_DefaultSceneLayer)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond);

// Garden Sparrows, the reference patch, one held key as the scene plays it.
void BM_DefaultGardenSparrows(benchmark::State& state) {
    double real[lm::kParamCount];
    for (const auto& preset : lm::kBuiltinPresets)
        if (std::string(preset.stem) == "garden_sparrows") fromPreset(preset.text, real);
    render(state, real, {60}, lumbra::bench::blockFrames(state));
}
BENCHMARK(BM_DefaultGardenSparrows)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond);

void BM_Builtin(benchmark::State& state) {
    const lumbra::BuiltinPreset& preset = lm::kBuiltinPresets[state.range(0)];
    state.SetLabel(preset.stem);
    double real[lm::kParamCount];
    fromPreset(preset.text, real);
    render(state, real, {60});
}
BENCHMARK(BM_Builtin)->DenseRange(0, lm::kBuiltinPresetCount - 1)->Unit(benchmark::kMillisecond);

// The most a user can ask for: 16 notes of 16 birds each at the top flock
// rate, restless and always answered, 24 syllables at 40 a second with every
// chirp slot in use and the measured partials, drums and strikes at their
// maxima, and the room.
void BM_HeaviestConfiguration(benchmark::State& state) {
    double real[lm::kParamCount];
    lumbra::bench::defaultReals(lm::kParams, lm::kParamCount, real);
    const auto set = [&](uint32_t id, double value) {
        real[id] = value;
    };
    set(lm::kParamBirds, 16);
    set(lm::kParamFlockRate, 1200);
    set(lm::kParamFlockLevel, 0);
    set(lm::kParamRestless, 1);
    set(lm::kParamAnswer, 1);
    set(lm::kParamSyllables, 24);
    set(lm::kParamSyllableRate, 40);
    set(lm::kParamMaxVoices, 64);
    set(lm::kParamPartials, 1);
    set(lm::kParamDrumLevel, 6);
    set(lm::kParamDrumRate, 120);
    set(lm::kParamStrikes, 32);
    set(lm::kParamStrikeRate, 50);
    set(lm::kParamRing, 300);
    set(lm::kParamSpaceAmount, 1);
    render(state, real, {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71, 72, 74});
}
BENCHMARK(BM_HeaviestConfiguration)->Unit(benchmark::kMillisecond);

}  // namespace
