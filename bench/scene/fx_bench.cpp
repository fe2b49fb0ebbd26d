// Cost of the scene's effects chain at 48 kHz, one core, with flush-to-zero
// and denormals-are-zero set as the plugin sets them around process:
// - BM_Default: a chain at the table defaults (every kind off).
// - BM_KindAlone/k: one chain with only kind k on (k a row of kFxKinds, 0
//   .. kFxKindCount - 1, labelled with its name).
// - BM_HeaviestConfiguration: one chain with every kind of fx::Kinds on.
// - BM_BlockAfterResetInEveryChain: the block that follows a reset of every
//   chain the scene has (a slot's each and the scene's; 37 with the list's
//   nine engines) with every kind ready and on (the reset clears every
//   line); BM_SteadyBlockInEveryChain: the same blocks without the reset.
// - BM_SilentChain/0: a chain with every kind of fx::Kinds on whose input has been
//   silent from the start (a layer that has not sounded yet); /1: the same
//   after two seconds of noise and a minute of silence, long past every
//   kind's tail at the table defaults.
// Counters: "ns_per_sample" (per stereo sample of one chain) and "rtf"
// (seconds of audio per CPU second); the single chains also "heap_bytes",
// what the chain and its kinds' lines take of the heap once set up.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/support/engine_bench.h"
#include "framework/dsp/dsp.h"
#include "framework/presets/params.h"
#include "scene/fx/effects.h"
#include "scene/tables/table.h"
#include "scene/layers/host_params.h"

namespace fx = lumbrascene::fx;

namespace {

using lumbra::bench::FlushDenormals;
using lumbra::bench::kBlock;
using lumbra::bench::kBlocksPerIteration;
// The chain runs in single precision.
constexpr float kRate = static_cast<float>(lumbra::bench::kRate);

fx::Settings defaults() {
    double real[lumbrascene::kFxParamCount];
    lumbra::defaultReals(lumbrascene::kFx, lumbrascene::kFxParamCount, real);
    return fx::settingsFromReal(real, 120.0);
}

void setUp(fx::Chain& chain, const bool on[lumbrascene::kFxKindCount]) {
    chain.activate(kRate, kBlock);
    for (int k = 0; k < static_cast<int>(lumbrascene::kFxKindCount); ++k)
        if (on[k]) chain.prepareKind(k);
    chain.sync(defaults(), on);
}

// A block buffer refilled from one second of noise made up front; the copy
// costs a few nanoseconds per block.
struct Signal {
    std::vector<float> l, r, noiseL, noiseR;
    uint32_t next = 0;
    explicit Signal(uint32_t seed)
        : l(kBlock), r(kBlock), noiseL(kBlock * kBlocksPerIteration), noiseR(noiseL.size()) {
        lumbra::Rng rng;
        rng.reseed(seed);
        for (size_t i = 0; i < noiseL.size(); ++i) {
            noiseL[i] = 0.25f * rng.bipolar();
            noiseR[i] = 0.25f * rng.bipolar();
        }
    }
    void refill() {
        std::memcpy(l.data(), noiseL.data() + next * kBlock, kBlock * sizeof(float));
        std::memcpy(r.data(), noiseR.data() + next * kBlock, kBlock * sizeof(float));
        next = (next + 1) % kBlocksPerIteration;
    }
};

void report(benchmark::State& state, double samples) {
    state.counters["ns_per_sample"] = benchmark::Counter(
        samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rtf"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
}

// The bytes the heap holds: its small blocks and the mapped ones that hold
// long lines (glibc).
size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void runChain(benchmark::State& state, const bool on[lumbrascene::kFxKindCount]) {
    FlushDenormals ftz;
    const size_t heapBefore = heapInUse();
    auto chain = std::make_unique<fx::Chain>();
    setUp(*chain, on);
    state.counters["heap_bytes"] = static_cast<double>(heapInUse() - heapBefore);
    Signal sig(1);
    // Two seconds first, so that the lines are full and every glide settled.
    for (uint32_t b = 0; b < 2 * kBlocksPerIteration; ++b) {
        sig.refill();
        chain->process(sig.l.data(), sig.r.data(), kBlock);
    }
    double samples = 0.0;
    for (auto _ : state) {
        for (uint32_t b = 0; b < kBlocksPerIteration; ++b) {
            sig.refill();
            chain->process(sig.l.data(), sig.r.data(), kBlock);
        }
        benchmark::DoNotOptimize(sig.l.data());
        samples += kBlocksPerIteration * kBlock;
    }
    report(state, samples);
}

void BM_Default(benchmark::State& state) {
    const bool on[lumbrascene::kFxKindCount] = {};
    runChain(state, on);
}
BENCHMARK(BM_Default)->Unit(benchmark::kMillisecond);

void BM_KindAlone(benchmark::State& state) {
    bool on[lumbrascene::kFxKindCount] = {};
    on[state.range(0)] = true;
    state.SetLabel(lumbrascene::fxKind(static_cast<int>(state.range(0))).name);
    runChain(state, on);
}
BENCHMARK(BM_KindAlone)->DenseRange(0, lumbrascene::kFxKindCount - 1)->Unit(benchmark::kMillisecond);

void BM_HeaviestConfiguration(benchmark::State& state) {
    runChain(state, fx::kEveryKindOn.data());
}
BENCHMARK(BM_HeaviestConfiguration)->Unit(benchmark::kMillisecond);

// One block in each of the scene's chains with every kind ready and on, in
// turn, as the scene runs them; with `reset`, each chain is reset just
// before its block (the timed reset clears every line).
void blocksInEveryChain(benchmark::State& state, bool reset) {
    FlushDenormals ftz;
    constexpr int kChains = lumbrascene::kSceneChain + 1;
    const bool* on = fx::kEveryKindOn.data();
    std::vector<std::unique_ptr<fx::Chain>> chains;
    for (int c = 0; c < kChains; ++c) {
        chains.push_back(std::make_unique<fx::Chain>());
        setUp(*chains.back(), on);
    }
    Signal sig(2);
    for (auto& chain : chains) {
        for (uint32_t b = 0; b < kBlocksPerIteration; ++b) {
            sig.refill();
            chain->process(sig.l.data(), sig.r.data(), kBlock);
        }
    }
    double samples = 0.0;
    for (auto _ : state) {
        for (auto& chain : chains) {
            sig.refill();
            if (reset) chain->reset();
            chain->process(sig.l.data(), sig.r.data(), kBlock);
        }
        benchmark::DoNotOptimize(sig.l.data());
        samples += kChains * kBlock;
    }
    report(state, samples);
}

void BM_BlockAfterResetInEveryChain(benchmark::State& state) { blocksInEveryChain(state, true); }
BENCHMARK(BM_BlockAfterResetInEveryChain)->Unit(benchmark::kMicrosecond);

// The steady block it is held to: the same chains, no reset.
void BM_SteadyBlockInEveryChain(benchmark::State& state) { blocksInEveryChain(state, false); }
BENCHMARK(BM_SteadyBlockInEveryChain)->Unit(benchmark::kMicrosecond);

void BM_SilentChain(benchmark::State& state) {
    FlushDenormals ftz;
    auto chain = std::make_unique<fx::Chain>();
    const bool* on = fx::kEveryKindOn.data();
    setUp(*chain, on);
    std::vector<float> l(kBlock), r(kBlock);
    const auto silentBlock = [&] {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        chain->process(l.data(), r.data(), kBlock);
    };
    if (state.range(0) == 1) {
        Signal sig(3);
        for (uint32_t b = 0; b < 2 * kBlocksPerIteration; ++b) {
            sig.refill();
            chain->process(sig.l.data(), sig.r.data(), kBlock);
        }
        for (uint32_t b = 0; b < 60 * kBlocksPerIteration; ++b) silentBlock();
    }
    double samples = 0.0;
    for (auto _ : state) {
        for (uint32_t b = 0; b < kBlocksPerIteration; ++b) silentBlock();
        benchmark::DoNotOptimize(l.data());
        samples += kBlocksPerIteration * kBlock;
    }
    report(state, samples);
}
BENCHMARK(BM_SilentChain)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
