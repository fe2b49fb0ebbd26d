// The per-sample work of a chirp that needs no state from the sample before,
// for a run of samples, one sample per lane: the contour's pitch and level
// at the skew-warped positions, and the valve's flow and the measured
// partials once the phase, closure and pitch are known. Each lane does the one-at-a-time arithmetic in the same order
// (the partials summed from the first up), without fused multiply-adds, so
// the flows and sums are those of the one-at-a-time loop bit for bit.
//
// Internal linkage throughout (see framework/lanes.h): chirp_voice.cpp
// compiles the four-lane form for the baseline, chirp_lanes_avx2.cpp the
// eight-lane one for AVX2. Include the standard headers and <immintrin.h>
// first.
#pragma once

#include <cstdint>

#include "framework/lane_kernels.h"
#include "framework/lanes.h"
#include "liltmarch/chirp_engine.h"
#include "liltmarch/contours.h"

namespace liltmarch {
namespace {

template <int W>
inline typename lumbra::Lanes<W>::F sqrtLanes(typename lumbra::Lanes<W>::F x) {
    if constexpr (W == 4) {
        return _mm_sqrt_ps(x);
    } else {
        return _mm256_sqrt_ps(x);
    }
}

template <int W>
inline typename lumbra::Lanes<W>::F gatherRow(const float* table, typename lumbra::Lanes<W>::I index) {
    if constexpr (W == 4) {
        return lumbra::gatherLanes<4>(table, index);
    } else {
        return _mm256_i32gather_ps(table, reinterpret_cast<__m256i>(index), 4);
    }
}

template <int W>
inline typename lumbra::Lanes<W>::F sineRow(const float* table, typename lumbra::Lanes<W>::F phase) {
    using F = typename lumbra::Lanes<W>::F;
    using I = typename lumbra::Lanes<W>::I;
    const F x = phase * static_cast<float>(lumbra::kSinTableSize);
    const I whole = __builtin_convertvector(x, I);
    const F frac = x - __builtin_convertvector(whole, F);
    const I j = whole & (lumbra::kSinTableSize - 1);
    const F a = gatherRow<W>(table, j);
    const F b = gatherRow<W>(table + 1, j);
    return a + (b - a) * frac;
}

// A contour row read at w in 0..1, as readContour.
template <int W>
inline typename lumbra::Lanes<W>::F contourLanes(const float* row, typename lumbra::Lanes<W>::F w) {
    using F = typename lumbra::Lanes<W>::F;
    using I = typename lumbra::Lanes<W>::I;
    constexpr int32_t kLastCell = static_cast<int32_t>(kTableSize) - 2;
    const F x = w * static_cast<float>(kTableSize - 1);
    I i = __builtin_convertvector(x, I);
    i = i < 0 ? I{} : i;
    i = i > kLastCell ? I{} + kLastCell : i;
    const F f = x - __builtin_convertvector(i, F);
    const F a = gatherRow<W>(row, i);
    const F b = gatherRow<W>(row + 1, i);
    return a + (b - a) * f;
}

// warp[], contour[] and level[] of the first n samples of the run (n a
// multiple of W) from their position[].
template <int W>
void chirpContour(ChirpRun& run, uint32_t n, const float* pitchRow, const float* levelRow, float skewExponent) {
    using F = typename lumbra::Lanes<W>::F;
    for (uint32_t s = 0; s < n; s += W) {
        F pos;
        __builtin_memcpy(&pos, run.position + s, sizeof(F));
        pos = pos < 0.0f ? F{} : pos;
        pos = 1.0f < pos ? F{} + 1.0f : pos;
        const F w = pos / (pos + skewExponent * (1.0f - pos) + 1e-9f);
        const F pitch = contourLanes<W>(pitchRow, w);
        const F level = contourLanes<W>(levelRow, w);
        __builtin_memcpy(run.warp + s, &w, sizeof(F));
        __builtin_memcpy(run.contour + s, &pitch, sizeof(F));
        __builtin_memcpy(run.level + s, &level, sizeof(F));
    }
}

// flow[] and, with `partials`, partialSum[] of the first n samples of the
// run (n a multiple of W); `rows` are the record's six partial rows in
// order, each kPartialTableSize long.
template <int W>
void chirpRun(ChirpRun& run, uint32_t n, const float* sine, const float* rows, bool partials, float softness,
              float top) {
    using F = typename lumbra::Lanes<W>::F;
    using I = typename lumbra::Lanes<W>::I;
    for (uint32_t s = 0; s < n; s += W) {
        F phase, closure, f, w;
        __builtin_memcpy(&phase, run.phase + s, sizeof(F));
        __builtin_memcpy(&closure, run.closure + s, sizeof(F));
        __builtin_memcpy(&f, run.pitch + s, sizeof(F));
        __builtin_memcpy(&w, run.warp + s, sizeof(F));
        const F x = sineRow<W>(sine, phase) + 1.0f - 2.0f * closure;
        const F kappa = 3.0f * f * softness + 0.01f;
        const F flow = 0.5f * (x + sqrtLanes<W>(x * x + kappa * kappa));
        __builtin_memcpy(run.flow + s, &flow, sizeof(F));
        if (!partials) continue;

        F sum = F{} + 0.0f;
        const F xw = w * static_cast<float>(kPartialTableSize - 1);
        constexpr int32_t kLastCell = static_cast<int32_t>(kPartialTableSize) - 2;
        I pi = __builtin_convertvector(xw, I);
        pi = pi < 0 ? I{} : pi;
        pi = pi > kLastCell ? I{} + kLastCell : pi;
        const F pf = xw - __builtin_convertvector(pi, F);
        const I below = f <= top;
        for (int m = 1; m <= 6; ++m) {
            const F mf = static_cast<float>(m) * f;
            const I on = below & (mf <= top);
            if (!lumbra::anyLane<W>(on)) break;  // m f only grows with m
            const I at = pi + (m - 1) * static_cast<int32_t>(kPartialTableSize);
            const F a0 = gatherRow<W>(rows, at);
            const F a1 = gatherRow<W>(rows + 1, at);
            const F a = a0 + (a1 - a0) * pf;
            const F mp = static_cast<float>(m) * phase;
            const F s = sineRow<W>(sine, mp - __builtin_convertvector(__builtin_convertvector(mp, I), F));
            sum = on ? sum + a * s : sum;
        }
        __builtin_memcpy(run.partialSum + s, &sum, sizeof(F));
    }
}

}  // namespace
}  // namespace liltmarch
