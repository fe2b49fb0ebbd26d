// What every engine benchmark shares: flush-to-zero and denormals-are-zero
// set as the plugins set them around process, the parameter set-up from
// table defaults or a preset text, and `run`, which renders one engine with
// held keys and reports the real-time factor as the "rtf" counter (seconds
// of audio rendered per CPU second on one core, 48 kHz). A default row takes
// the host's block size as its argument (blockSizes, blockFrames): a live
// host commonly plays 64 or 128 frames, the other rows 256.
//
//   void BM_DefaultParameters(benchmark::State& state) {
//       double real[kParamCount];
//       lumbra::bench::defaultReals(kParams, kParamCount, real);
//       lumbra::bench::run<MyEngine>(state, engineParams(real), {60},
//                                    [&](const MyEngine& e) { state.counters["voices"] = e.activeVoiceCount(); });
//   }
//
// Steady-state instructions: `run` and the scene's render loops wrap their
// timed loop in a SteadyCount, so that what it counts is the loop alone, not
// the construction, prepare and warm-up before it. Where the processor's
// counters can be read (perf_event_open), the "ins/frame" counter gives the
// user-mode instructions a frame of audio took beside rtf. Under callgrind
// the counts are zeroed at the loop's start and dumped at its end as a part
// of their own, named "steady frames=<frames counted>", in the order the
// benches run, which bench/steady_instructions reads into instructions a
// frame.
//
// Benchmark code only: it allocates freely outside the timed loop.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#if defined(__linux__)
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define LUMBRA_BENCH_CALLGRIND 1
#else
#define LUMBRA_BENCH_CALLGRIND 0
#endif

#include "framework/presets/params.h"
#include "framework/presets/preset.h"
#include "framework/presets/preset_library.h"

namespace lumbra::bench {

inline constexpr double kRate = 48000.0;
inline constexpr uint32_t kBlock = 256;
inline constexpr uint32_t kBlocksPerIteration = 188;  // about one second of audio
inline constexpr uint32_t kFramesPerIteration = kBlock * kBlocksPerIteration;

// The block sizes a default row runs at, as its one argument "block"
// (register with ->Apply(lumbra::bench::blockSizes)); each divides
// kFramesPerIteration, so every size renders the same audio an iteration.
inline void blockSizes(benchmark::internal::Benchmark* b) {
    b->ArgName("block");
    for (const int64_t frames : {32, 64, 128, 256}) b->Arg(frames);
}
// The block size of a row registered with blockSizes.
inline uint32_t blockFrames(const benchmark::State& state) { return static_cast<uint32_t>(state.range(0)); }

// Sets FTZ and DAZ for its lifetime and restores the previous mode after.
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
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    unsigned saved = 0;
};

// Counts the instructions between start() and stop() (see the top of the
// file): the timed loop of one run of a bench.
class SteadyCount {
public:
    SteadyCount() {
#if defined(__linux__)
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof(attr);
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
#endif
    }
    ~SteadyCount() {
#if defined(__linux__)
        if (fd >= 0) close(fd);
#endif
    }
    SteadyCount(const SteadyCount&) = delete;
    SteadyCount& operator=(const SteadyCount&) = delete;

    void start() {
#if LUMBRA_BENCH_CALLGRIND
        CALLGRIND_ZERO_STATS;
#endif
#if defined(__linux__)
        if (fd >= 0) {
            ioctl(fd, PERF_EVENT_IOC_RESET, 0);
            ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
        }
#endif
    }
    // `frames`: the frames of audio the loop rendered.
    void stop(benchmark::State& state, uint64_t frames) {
#if defined(__linux__)
        if (fd >= 0) {
            ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
            uint64_t count = 0;
            if (read(fd, &count, sizeof(count)) == static_cast<ssize_t>(sizeof(count)) && frames > 0)
                state.counters["ins/frame"] = static_cast<double>(count) / static_cast<double>(frames);
        }
#endif
#if LUMBRA_BENCH_CALLGRIND
        const std::string label = "steady frames=" + std::to_string(frames);
        CALLGRIND_DUMP_STATS_AT(label.c_str());
#else
        (void)state;
        (void)frames;
#endif
    }

private:
    int fd = -1;
};

// The real value of every row at its default (the framework's).
using lumbra::defaultReals;

// The defaults overwritten by the values of a preset text read with `parse`
// (the instrument's parsePreset); a text that does not parse leaves the
// defaults.
template <class Parse>
void presetReals(const ParamDesc* table, uint32_t count, const char* text, Parse parse, double* real) {
    defaultReals(table, count, real);
    PresetData data;
    std::string error;
    if (!parse(text, std::strlen(text), data, error)) return;
    for (const auto& [id, stored] : data.values)
        if (id < count) real[id] = paramToReal(table[id], stored);
}

// `real` with a seed row of 0 (a fresh seed every run) set to 7, so that
// a bench renders the same sound, and reports the same figures, every run.
inline std::vector<double> seededReals(const double* real, uint32_t count, uint32_t seedRow) {
    std::vector<double> out(real, real + count);
    if (out[seedRow] == 0.0) out[seedRow] = 7.0;
    return out;
}

// Renders `Engine` with `record` while `keys` are held at full velocity, in
// blocks of `block` frames (at most kBlock); the engine warms up for two
// seconds first so that envelopes, events and the room are in their steady
// state. `report(engine)` adds the engine's own counters at the end.
// `beforeBlock(engine)` runs before every block rendered (warm-up and timed
// ones), for one-shots a configuration keeps going; it is timed with them.
template <class Engine, class Params, class Report, class BeforeBlock>
void run(benchmark::State& state, const Params& record, std::initializer_list<int16_t> keys, Report report,
         BeforeBlock beforeBlock, double velocity = 1.0, uint32_t frames = kBlock) {
    FlushDenormals ftz;
    auto engine = std::make_unique<Engine>();
    engine->prepare(kRate, kBlock);
    engine->setParams(record);
    for (int16_t k : keys) engine->noteOn(0, 0, k, -1, velocity);
    std::vector<float> left(kBlock), right(kBlock);
    auto block = [&] {
        beforeBlock(*engine);
        engine->process(left.data(), right.data(), frames);
    };
    const uint32_t blocks = kFramesPerIteration / frames;
    for (uint32_t b = 0; b < 2 * blocks; ++b) block();

    SteadyCount count;
    count.start();
    for (auto _ : state) {
        for (uint32_t b = 0; b < blocks; ++b) {
            block();
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
        }
        benchmark::ClobberMemory();
    }
    count.stop(state, uint64_t{kFramesPerIteration} * static_cast<uint64_t>(state.iterations()));
    const double audioSeconds = static_cast<double>(kFramesPerIteration) / kRate;
    state.counters["rtf"] =
        benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    report(static_cast<const Engine&>(*engine));
}

template <class Engine, class Params, class Report>
void run(benchmark::State& state, const Params& record, std::initializer_list<int16_t> keys, Report report,
         uint32_t frames = kBlock) {
    run<Engine>(state, record, keys, report, [](Engine&) {}, 1.0, frames);
}

// The velocity at which the scene holds a layer's one key.
inline constexpr double kSceneVelocity = 0.9;

// The starting values of a new scene layer of a type: the table defaults,
// the built-in preset called `stem` (the layer's start preset) over them,
// then the scene's own overrides as (row, stored value) pairs, with a seed
// of 0 fixed as seededReals fixes it. The layer's envelope curves stay at
// the records' own, which a new layer's curve rows (all 0) equal.
template <class Builtins, class Parse>
std::vector<double> sceneLayerReals(const ParamDesc* table, uint32_t count, const Builtins& builtins,
                                    const char* stem, Parse parse, uint32_t seedRow,
                                    std::initializer_list<std::pair<uint32_t, double>> overrides = {}) {
    std::vector<double> real(count);
    defaultReals(table, count, real.data());
    for (const BuiltinPreset& preset : builtins)
        if (std::strcmp(preset.stem, stem) == 0) presetReals(table, count, preset.text, parse, real.data());
    for (const auto& [row, stored] : overrides)
        if (row < count) real[row] = paramToReal(table[row], stored);
    return seededReals(real.data(), count, seedRow);
}

// A new layer's shot rate is 2 a minute: one shot every 30 s, 5625 blocks.
inline constexpr uint32_t kSceneShotBlocks = 5625;

// Renders `Engine` as the scene plays a layer: key 60 held at the scene's
// velocity in blocks of `frames`, after the same warm-up as `run`.
// `beforeBlock` as for `run`.
template <class Engine, class Params, class Report, class BeforeBlock>
void runSceneLayer(benchmark::State& state, const Params& record, uint32_t frames, Report report,
                   BeforeBlock beforeBlock) {
    run<Engine>(state, record, {60}, report, beforeBlock, kSceneVelocity, frames);
}

template <class Engine, class Params, class Report>
void runSceneLayer(benchmark::State& state, const Params& record, uint32_t frames, Report report) {
    runSceneLayer<Engine>(state, record, frames, report, [](Engine&) {});
}

// runSceneLayer for a type with shot phrases: with `shots` (the layer's
// shot level on), Engine::triggerShot fires every kSceneShotBlocks blocks'
// worth of samples (30 s), at the first block that starts past it.
template <class Engine, class Params, class Report>
void runSceneLayerWithShots(benchmark::State& state, const Params& record, bool shots, uint32_t frames,
                            Report report) {
    uint64_t samples = 0;
    constexpr uint64_t kShotSamples = uint64_t{kSceneShotBlocks} * kBlock;
    runSceneLayer<Engine>(state, record, frames, report, [&](Engine& e) {
        samples += frames;
        if (shots && samples % kShotSamples < frames) e.triggerShot();
    });
}

}  // namespace lumbra::bench
