// Real-time factor of the surf engine ("rtf": seconds of audio per CPU
// second, one core, 48 kHz), with the voices, live waves and ringing bubbles
// at the end of each run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/support/engine_bench.h"
#include "framework/dsp/lane_kernels.h"
#include "moorspindrift/engine_params.h"
#include "moorspindrift/instrument.h"
#include "moorspindrift/presets.h"
#include "moorspindrift/wave_engine.h"
#include "moorspindrift/wave_lanes.h"

namespace ms = moorspindrift;

namespace {

void render(benchmark::State& state, const double* real, std::initializer_list<int16_t> keys,
            uint32_t frames = lumbra::bench::kBlock) {
    lumbra::bench::run<ms::WaveEngine>(state, ms::engineParams(lumbra::bench::seededReals(real, ms::kParamCount, ms::kParamSeed).data()), keys, [&](const ms::WaveEngine& e) {
        state.counters["voices"] = e.activeVoiceCount();
        state.counters["waves"] = e.activeWaveCount();
        state.counters["bubbles"] = e.activeBubbleCount();
    }, frames);
}

void fromPreset(const char* stem, double* real) {
    for (const lumbra::BuiltinPreset& preset : ms::kBuiltinPresets)
        if (std::string(preset.stem) == stem)
            lumbra::bench::presetReals(ms::kParams, ms::kParamCount, preset.text, ms::parsePreset, real);
}

// The plugin's start: every parameter at its default, one note.
void BM_DefaultParameters(benchmark::State& state) {
    double real[ms::kParamCount];
    lumbra::bench::defaultReals(ms::kParams, ms::kParamCount, real);
    render(state, real, {60}, lumbra::bench::blockFrames(state));
}
BENCHMARK(BM_DefaultParameters)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond);

// The default patch, Rolling Tide, one key.
void BM_DefaultPreset(benchmark::State& state) {
    double real[ms::kParamCount];
    fromPreset("rolling_tide", real);
    render(state, real, {60}, lumbra::bench::blockFrames(state));
}
BENCHMARK(BM_DefaultPreset)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond);

// The scene's waves layer starts on Rolling Tide, key 60.
void BM_DefaultSceneLayer(benchmark::State& state) {
    const auto real = lumbra::bench::sceneLayerReals(ms::kParams, ms::kParamCount, ms::kBuiltinPresets,
                                                     "rolling_tide", ms::parsePreset, ms::kParamSeed);
    lumbra::bench::runSceneLayer<ms::WaveEngine>(state, ms::engineParams(real.data()), lumbra::bench::blockFrames(state),
                                                 [&](const ms::WaveEngine& e) {
        state.counters["voices"] = e.activeVoiceCount();
        state.counters["waves"] = e.activeWaveCount();
        state.counters["bubbles"] = e.activeBubbleCount();
    });
}
BENCHMARK(BM_DefaultSceneLayer)->Apply(lumbra::bench::blockSizes)->Unit(benchmark::kMillisecond);

void BM_Builtin(benchmark::State& state) {
    const lumbra::BuiltinPreset& preset = ms::kBuiltinPresets[state.range(0)];
    state.SetLabel(preset.stem);
    double real[ms::kParamCount];
    lumbra::bench::presetReals(ms::kParams, ms::kParamCount, preset.text, ms::parsePreset, real);
    render(state, real, {60});
}
BENCHMARK(BM_Builtin)->DenseRange(0, ms::kBuiltinPresetCount - 1)->Unit(benchmark::kMillisecond);

// The most a user can ask for: all 16 voices at full distance, so waves break
// twelve times a second each in bunched sets, with foam and wash long enough
// that all 512 wave slots stay busy, the bubble rate and foam bubbles at the
// top so all 1024 bubble slots ring, and the full room.
void BM_HeaviestConfiguration(benchmark::State& state) {
    double real[ms::kParamCount];
    lumbra::bench::defaultReals(ms::kParams, ms::kParamCount, real);
    real[ms::kParamMaxWaves] = 512;
    real[ms::kParamDistance] = 1;
    real[ms::kParamWavePeriod] = 1000;
    real[ms::kParamSetVariation] = 1;
    real[ms::kParamFoamDecay] = 12000;
    real[ms::kParamWashDecay] = 8000;
    real[ms::kParamBubbleRate] = 600;
    real[ms::kParamFoamBubbles] = 1;
    real[ms::kParamSpaceAmount] = 1;
    render(state, real, {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71, 72, 74});
}
BENCHMARK(BM_HeaviestConfiguration)->Unit(benchmark::kMillisecond);

// One group of state.range(0) bubbles, every one ringing all the time (no
// decay, no glide, the click spent, as a bubble rings through most of its
// life), rendered in blocks of 256 through the lanes the engine picks:
// "ns_per_element" is the time per bubble per sample.
void BM_BubbleLanes(benchmark::State& state) {
    const float* sine = lumbra::sinTable();
    const int count = static_cast<int>(state.range(0));
    std::vector<ms::Bubble> pool(count);
    std::vector<ms::Bubble*> group(count);
    for (int k = 0; k < count; ++k) {
        ms::Bubble& b = pool[k];
        const float hz = 400.0f + 130.0f * static_cast<float>(k);
        b.active = 1;
        b.phase = 0.1f * static_cast<float>(k);
        b.increment = hz / 48000.0f;
        b.amp = 0.1f;
        b.ampDecay = 1.0f;
        b.glide = 1.0f;
        b.noiseBand.set(1.15f * hz, 1.0f / 2.2f, 48000.0f);
        b.noiseMix = 0.5f;
        b.panLeft = 0.6f;
        b.panRight = 0.8f;
        b.noise = 0x12345u + static_cast<uint32_t>(k);
        group[k] = &b;
    }
    constexpr uint32_t frames = 256;
    std::vector<float> left(frames), right(frames);
    for (auto _ : state) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        if (lumbra::wideLanesAvailable()) ms::wavelanes::ringBubblesAvx2(group.data(), count, sine, left.data(), right.data(), 0, frames);
        else ms::wavelanes::ringBubbles<4>(group.data(), count, sine, left.data(), right.data(), 0, frames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.counters["ns_per_element"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * frames * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BubbleLanes)->Arg(4)->Arg(8);

}  // namespace
