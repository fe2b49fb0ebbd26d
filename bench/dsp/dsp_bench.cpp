// Per-sample cost of the DSP primitives. Each benchmark reports
// "ns_per_sample": the time per processed sample (printed with its unit).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "framework/dsp/dsp.h"
#include "framework/engine/pockets.h"
#include "framework/engine/space.h"

namespace {

// Samples handled in one pass of a timed loop, and the factor perSample counts with, so a loop
// that reports through perSample must process exactly this many. It must also stay a multiple of
// 256, since BM_SpaceRun steps through its buffers in runs of that size.
constexpr int kBlock = 1024;

// Call after the timed loop, when state.iterations() holds the final count. kIsRate divides the
// samples by the elapsed time and kInvert turns that into seconds per sample: 1000 passes are
// 1,024,000 samples, and if they take 2.048 ms the counter shows 2n, two nanoseconds.
void perSample(benchmark::State& state) {
    state.counters["ns_per_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_RngUniform(benchmark::State& state) {
    lumbra::Rng rng;
    // Seeded once before timing, so every run draws the same sequence and the generator runs on
    // from pass to pass.
    rng.reseed(1);
    for (auto _ : state) {
        float acc = 0.0f;
        for (int i = 0; i < kBlock; ++i) acc += rng.uniform();
        // The sum has no other reader; without this the compiler could drop the whole inner loop.
        benchmark::DoNotOptimize(acc);
    }
    perSample(state);
}
BENCHMARK(BM_RngUniform);

void BM_RngGaussian(benchmark::State& state) {
    lumbra::Rng rng;
    rng.reseed(2);
    for (auto _ : state) {
        float acc = 0.0f;
        for (int i = 0; i < kBlock; ++i) acc += rng.gaussian();
        benchmark::DoNotOptimize(acc);
    }
    perSample(state);
}
BENCHMARK(BM_RngGaussian);

void BM_RngExponential(benchmark::State& state) {
    lumbra::Rng rng;
    rng.reseed(3);
    for (auto _ : state) {
        float acc = 0.0f;
        for (int i = 0; i < kBlock; ++i) acc += rng.exponential(5.0f);
        benchmark::DoNotOptimize(acc);
    }
    perSample(state);
}
BENCHMARK(BM_RngExponential);

// Envelope cycling through all stages; state.range(0) != 0 bends every stage.
void BM_AdsrStep(benchmark::State& state) {
    const float bend = state.range(0) != 0 ? 0.6f : 0.0f;
    lumbra::Adsr env;
    env.configure(0.005f, 0.01f, 0.008f, 0.5f, bend, -bend, bend, 48000.0f);
    // Position in a 2000-sample gate cycle, 1500 on and 500 off. It lives outside the timed loop
    // because the cycle is longer than a block: the second pass starts at 1024 and meets the
    // gate-off at 1500.
    int n = 0;
    for (auto _ : state) {
        float acc = 0.0f;
        for (int i = 0; i < kBlock; ++i) {
            if (n == 0) env.gateOn();
            if (n == 1500) env.gateOff();
            n = (n + 1) % 2000;
            acc += env.step();
        }
        benchmark::DoNotOptimize(acc);
    }
    perSample(state);
}
BENCHMARK(BM_AdsrStep)->Arg(0)->Arg(1);

void BM_SineLookup(benchmark::State& state) {
    const float* table = lumbra::sinTable();
    float phase = 0.0f;
    const float inc = 441.0f / 48000.0f;
    for (auto _ : state) {
        float acc = 0.0f;
        for (int i = 0; i < kBlock; ++i) {
            acc += lumbra::sineLookup(table, phase);
            phase += inc;
            // One subtraction is enough to wrap, since inc is about 0.0092 and phase was below 1
            // before the step.
            if (phase >= 1.0f) phase -= 1.0f;
        }
        benchmark::DoNotOptimize(acc);
    }
    perSample(state);
}
BENCHMARK(BM_SineLookup);

void BM_OnePoleLowpass(benchmark::State& state) {
    lumbra::OnePole p;
    p.coef = lumbra::onePoleCoef(1000.0f, 48000.0f);
    lumbra::Rng rng;
    rng.reseed(4);
    // The noise is drawn before timing starts, so the generator's cost stays out of the filter's
    // figure.
    std::vector<float> in(kBlock);
    for (float& x : in) x = rng.bipolar();
    for (auto _ : state) {
        float acc = 0.0f;
        for (int i = 0; i < kBlock; ++i) acc += p.lowpass(in[i]);
        benchmark::DoNotOptimize(acc);
    }
    perSample(state);
}
BENCHMARK(BM_OnePoleLowpass);

// One stereo sample through the room at 48 kHz.
void BM_SpaceTick(benchmark::State& state) {
    // Keep the settings, the seed and the left-then-right draw order equal to those in
    // BM_SpaceRun; only then do the two figures compare tick with process on the same input.
    lumbra::Space room;
    room.prepare(48000.0f, 40.0f);
    room.size = 0.6f;
    room.damping = 0.4f;
    room.update();
    lumbra::Rng rng;
    rng.reseed(5);
    std::vector<float> inL(kBlock), inR(kBlock);
    for (int i = 0; i < kBlock; ++i) {
        inL[i] = rng.bipolar();
        inR[i] = rng.bipolar();
    }
    for (auto _ : state) {
        float accL = 0.0f, accR = 0.0f;
        for (int i = 0; i < kBlock; ++i) {
            float l, r;
            room.tick(inL[i], inR[i], l, r);
            accL += l;
            accR += r;
        }
        benchmark::DoNotOptimize(accL);
        benchmark::DoNotOptimize(accR);
    }
    perSample(state);
}
BENCHMARK(BM_SpaceTick);

// The same stereo samples through the room in runs of 256, as engines feed it.
void BM_SpaceRun(benchmark::State& state) {
    lumbra::Space room;
    room.prepare(48000.0f, 40.0f);
    room.size = 0.6f;
    room.damping = 0.4f;
    room.update();
    lumbra::Rng rng;
    rng.reseed(5);
    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    for (int i = 0; i < kBlock; ++i) {
        inL[i] = rng.bipolar();
        inR[i] = rng.bipolar();
    }
    for (auto _ : state) {
        // Four runs, at offsets 0, 256, 512 and 768, cover the block.
        for (int i = 0; i < kBlock; i += 256)
            room.process(inL.data() + i, inR.data() + i, outL.data() + i, outR.data() + i, 256);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        // Makes the compiler treat the output buffers as read, so the samples must really be
        // written on each pass.
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_SpaceRun);

// Reports the plain time per update call; no samples are processed, so perSample does not apply.
void BM_SpaceUpdate(benchmark::State& state) {
    lumbra::Space room;
    room.prepare(48000.0f, 40.0f);
    float s = 0.0f;
    for (auto _ : state) {
        room.size = s;
        // Sweeps the size from 0 to about 1 in steps of 0.01 and starts over, so no two successive
        // updates get the same size.
        s = s > 0.99f ? 0.0f : s + 0.01f;
        room.update();
        benchmark::DoNotOptimize(room.rt60);
    }
}
BENCHMARK(BM_SpaceUpdate);

// One pool of state.range(0) pockets, every one ringing all the time (no
// decay, so none is freed) with its tone noise and its strike on, rendered
// in blocks of 256 through the best lane form: "ns_per_element" is the time
// per pocket per sample.
void BM_PocketLanes(benchmark::State& state) {
    const float* sine = lumbra::sinTable();
    const auto count = static_cast<uint32_t>(state.range(0));
    std::vector<lumbra::Pocket> pool(count);
    for (uint32_t k = 0; k < count; ++k) {
        lumbra::Pocket& p = pool[k];
        p.active = 1;
        p.phase = 0.1f * static_cast<float>(k);
        // Cycles per sample, from 300 Hz for the first pocket to 979 Hz for the eighth.
        p.increment = (300.0f + 97.0f * static_cast<float>(k)) / 48000.0f;
        p.amp = 0.1f;
        p.ampDecay = 1.0f;
        p.chirp = 1.0f;
        p.toneBand.set(2000.0f + 150.0f * static_cast<float>(k), 0.3f, 48000.0f);
        p.toneNoise = 0.2f;
        p.strikeBand.set(3500.0f, 0.4f, 48000.0f);
        p.impactLevel = 0.5f;
        p.impactDecay = 1.0f;
        // The squares of the two gains add up to 1 (0.36 + 0.64).
        p.panLeft = 0.6f;
        p.panRight = 0.8f;
        p.noise = 0x12345u + k;
    }
    constexpr uint32_t frames = 256;
    std::vector<float> left(frames), right(frames);
    for (auto _ : state) {
        // Clearing both buffers is inside the timed loop, so its cost is part of the figure.
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        lumbra::processPockets(pool.data(), count, left.data(), right.data(), frames, sine);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    // perSample would be wrong here: a pass has 256 frames, not kBlock, and the time is also
    // shared among the pockets. With 8 pockets one pass counts 2048 elements.
    state.counters["ns_per_element"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * frames * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PocketLanes)->Arg(4)->Arg(8);

}  // namespace
