// The per-sample work of a chirp that needs no state from the sample before,
// for a run of samples, one sample per lane: the contour's pitch and level
// at the skew-warped positions, and the valve's flow and the measured
// partials once the phase, closure and pitch are known.
//
// Equality rule: each lane does the one-at-a-time arithmetic of
// chirp_voice.cpp (readStep, valveFlow, partialSum) in the same order, the
// partials summed from the first up, the sines read as
// lumbra::sineLookupInCycle and the roots taken as std::sqrt; compiled
// without fused multiply-adds, the flows and sums are those of the
// one-at-a-time loop bit for bit, at four lanes and at eight.
//
// Internal linkage throughout (see framework/simd/lanes.h): chirp_voice.cpp
// compiles the four-lane form for the baseline, chirp_lanes_avx2.cpp the
// eight-lane one for AVX2 (call it only where the processor has AVX2).
// Include the standard headers first.
//
// Threads: the rendering thread's; nothing here allocates.
#pragma once

#include <cstdint>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "framework/dsp/lane_kernels.h"
#include "framework/simd/lanes.h"
#include "liltmarch/chirp_engine.h"
#include "liltmarch/contours.h"

namespace liltmarch {
namespace chirplanes {

// A run of one chirp's samples handed to the kernels: what the serial steps
// know before, and what the lanes give back.
struct ChirpRun {
    static constexpr uint32_t kLength = 64;
    alignas(32) float position[kLength];  // through the syllable, before the skew
    alignas(32) float contour[kLength];   // the pitch contour's value, octaves
    alignas(32) float phase[kLength];
    alignas(32) float closure[kLength];  // the cycle's closure
    alignas(32) float pitch[kLength];    // Hz
    alignas(32) float warp[kLength];     // skew-warped position 0..1
    alignas(32) float level[kLength];    // the contour's level
    alignas(32) float breath[kLength];   // the breath noise draw, -1..1
    alignas(32) float flow[kLength];
    alignas(32) float partialSum[kLength];
};

// The eight-lane kernels, defined in chirp_lanes_avx2.cpp.
void chirpContourAvx2(ChirpRun& run, uint32_t n, const float* pitchRow, const float* levelRow, float skewExponent);
void chirpRunAvx2(ChirpRun& run, uint32_t n, const float* sine, const float* rows, bool partials, float invSr,
                  float top);

namespace {

// table[index] per lane: by the AVX2 gather at eight lanes.
template <int W>
[[gnu::always_inline]] inline typename lumbra::Lanes<W>::F gatherRow(const float* table,
                                                                    typename lumbra::Lanes<W>::I index) {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (W == 8) return _mm256_i32gather_ps(table, reinterpret_cast<__m256i>(index), 4);
#endif
    return lumbra::gatherLanes<W>(table, index);
}

// Row index and fraction of w in 0..1 over a row of `size` cells, the index
// held to the last cell but one, as readContour.
template <int W>
struct RowCell {
    typename lumbra::Lanes<W>::I at;
    typename lumbra::Lanes<W>::F frac;
};
template <int W>
[[gnu::always_inline]] inline RowCell<W> rowCell(typename lumbra::Lanes<W>::F w, uint32_t size) {
    using F = typename lumbra::Lanes<W>::F;
    using I = typename lumbra::Lanes<W>::I;
    const int32_t last = static_cast<int32_t>(size) - 2;
    const F x = w * static_cast<float>(size - 1);
    I i = __builtin_convertvector(x, I);
    i = i < 0 ? I{} : i;
    i = i > last ? I{} + last : i;
    return {i, x - __builtin_convertvector(i, F)};
}

// row[at] to row[at + 1] at frac.
template <int W>
[[gnu::always_inline]] inline typename lumbra::Lanes<W>::F readRow(const float* row, const RowCell<W>& c) {
    const auto a = gatherRow<W>(row, c.at);
    const auto b = gatherRow<W>(row + 1, c.at);
    return a + (b - a) * c.frac;
}

// warp[], contour[] and level[] of the first n samples of the run (n a
// multiple of W) from their position[].
template <int W>
void chirpContour(ChirpRun& run, uint32_t n, const float* pitchRow, const float* levelRow, float skewExponent) {
    using F = typename lumbra::Lanes<W>::F;
    for (uint32_t s = 0; s < n; s += W) {
        F pos = lumbra::loadLanes<W>(run.position + s);
        pos = pos < 0.0f ? F{} : pos;
        pos = 1.0f < pos ? F{} + 1.0f : pos;
        const F w = pos / (pos + skewExponent * (1.0f - pos) + 1e-9f);
        const RowCell<W> cell = rowCell<W>(w, kTableSize);
        lumbra::storeLanes(run.warp + s, w);
        lumbra::storeLanes(run.contour + s, readRow<W>(pitchRow, cell));
        lumbra::storeLanes(run.level + s, readRow<W>(levelRow, cell));
    }
}

// flow[] and, with `partials`, partialSum[] of the first n samples of the
// run (n a multiple of W); `rows` are the record's six partial rows in
// order, each kPartialTableSize long.
template <int W>
void chirpRun(ChirpRun& run, uint32_t n, const float* sine, const float* rows, bool partials, float invSr,
              float top) {
    using F = typename lumbra::Lanes<W>::F;
    using I = typename lumbra::Lanes<W>::I;
    // The eight-lane form gathers each lane's two sine entries at once.
    constexpr lumbra::SineLoad kLoad = W == 8 ? lumbra::SineLoad::PairGather : lumbra::SineLoad::Single;
    for (uint32_t s = 0; s < n; s += W) {
        const F phase = lumbra::loadLanes<W>(run.phase + s);
        const F f = lumbra::loadLanes<W>(run.pitch + s);
        const F x = lumbra::sineLanes<W, kLoad>(sine, phase) + 1.0f - 2.0f * lumbra::loadLanes<W>(run.closure + s);
        const F kappa = 3.0f * f * invSr + 0.01f;
        lumbra::storeLanes(run.flow + s, 0.5f * (x + lumbra::sqrtLanes<W>(x * x + kappa * kappa)));
        if (!partials) continue;

        F sum = F{} + 0.0f;
        RowCell<W> cell = rowCell<W>(lumbra::loadLanes<W>(run.warp + s), kPartialTableSize);
        const I below = f <= top;
        for (int m = 1; m <= 6; ++m) {
            const F mf = static_cast<float>(m) * f;
            const I on = below & (mf <= top);
            if (!lumbra::anyLane<W>(on)) break;  // m f only grows with m
            const F a = readRow<W>(rows + (m - 1) * kPartialTableSize, cell);
            const F mp = static_cast<float>(m) * phase;
            const F frac = mp - __builtin_convertvector(__builtin_convertvector(mp, I), F);
            const F p = lumbra::sineLanes<W, kLoad>(sine, frac);
            sum = on ? sum + a * p : sum;
        }
        lumbra::storeLanes(run.partialSum + s, sum);
    }
}

}  // namespace
}  // namespace chirplanes
}  // namespace liltmarch
