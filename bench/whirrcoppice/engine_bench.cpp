// Real-time factor of the swarm engine: seconds of audio rendered per CPU
// second on one core at 48 kHz, with flush-to-zero and denormals-are-zero set
// as the plugin sets them around process. Reported as the "rtf" counter.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/instrument.h"
#include "whirrcoppice/presets.h"
#include "whirrcoppice/swarm_engine.h"

namespace wc = whirrcoppice;

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
constexpr uint32_t kBlocksPerIteration = 188;  // about one second of audio

class FlushDenormals {
public:
    FlushDenormals() {
#if defined(__x86_64__) || defined(__i386__)
        saved = _mm_getcsr();
        _mm_setcsr(saved | 0x8040u);
#endif
    }
    ~FlushDenormals() {
#if defined(__x86_64__) || defined(__i386__)
        _mm_setcsr(saved);
#endif
    }

private:
    unsigned saved = 0;
};

void defaults(double* real) {
    for (uint32_t i = 0; i < wc::kParamCount; ++i)
        real[i] = lumbra::paramToReal(wc::kParams[i], wc::kParams[i].defaultValue);
}

void fromPreset(const char* text, double* real) {
    defaults(real);
    lumbra::PresetData data;
    std::string error;
    if (!wc::parsePreset(text, std::strlen(text), data, error)) return;
    for (const auto& [id, stored] : data.values) real[id] = lumbra::paramToReal(wc::kParams[id], stored);
}

// Renders while `keys` are held; the engine warms up for two seconds first so
// that envelopes, passes and the room are in their steady state.
void run(benchmark::State& state, const double* real, std::initializer_list<int16_t> keys) {
    FlushDenormals ftz;
    auto engine = std::make_unique<wc::SwarmEngine>();
    engine->prepare(kRate, kBlock);
    engine->setParams(wc::engineParams(real));
    for (int16_t k : keys) engine->noteOn(0, 0, k, -1, 1.0);
    std::vector<float> left(kBlock), right(kBlock);
    for (uint32_t b = 0; b < 2 * kBlocksPerIteration; ++b) engine->process(left.data(), right.data(), kBlock);

    for (auto _ : state) {
        for (uint32_t b = 0; b < kBlocksPerIteration; ++b) {
            engine->process(left.data(), right.data(), kBlock);
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
        }
        benchmark::ClobberMemory();
    }
    const double audioSeconds = static_cast<double>(kBlocksPerIteration) * kBlock / kRate;
    state.counters["rtf"] = benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
    state.counters["sources"] = engine->activeEventCount();
}

void BM_DefaultParameters(benchmark::State& state) {
    double real[wc::kParamCount];
    defaults(real);
    run(state, real, {60});
}
BENCHMARK(BM_DefaultParameters)->Unit(benchmark::kMillisecond);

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
