// Four-lane SSE2 forms of the shared per-sample rules, for renderers that
// run four independent voices, events or pockets side by side. Each lane
// computes exactly what the scalar rule computes (the same operations in the
// same order; the build uses no fused multiply-adds), so a four-lane
// renderer can be tested against its scalar self bit for bit.
//
// Holds:
//   select, selectInt   per-lane choice by a compare mask
//   xorshift4           one xorshift32 step per lane (framework/noise.h)
//   bipolar4            uniformBipolar per lane
//   abs4                |x| per lane
//   sine4               sineLookupInCycle per lane (phases in 0..1)
//   svf4                one Svf::tick per lane, states moved only under a mask;
//                       returns the band output
//   highpass4           OnePole::highpass per lane, state moved under a mask
//
// Threads: plain functions on registers; nothing allocates. Include only
// where __SSE2__ is defined (every x86-64 build).
#pragma once

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstdint>

#include "framework/dsp.h"

namespace lumbra::sse {

inline __m128 select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

inline __m128i selectInt(__m128 mask, __m128i a, __m128i b) {
    const __m128i m = _mm_castps_si128(mask);
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}

inline __m128i xorshift4(__m128i x) {
    x = _mm_xor_si128(x, _mm_slli_epi32(x, 13));
    x = _mm_xor_si128(x, _mm_srli_epi32(x, 17));
    return _mm_xor_si128(x, _mm_slli_epi32(x, 5));
}

inline __m128 bipolar4(__m128i x) {
    return _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(x, 8)), _mm_set1_ps(1.0f / 8388608.0f)),
                      _mm_set1_ps(1.0f));
}

inline __m128 abs4(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

inline __m128 sine4(const float* table, __m128 phase) {
    const __m128 x = _mm_mul_ps(phase, _mm_set1_ps(static_cast<float>(kSinTableSize)));
    const __m128i whole = _mm_cvttps_epi32(x);
    const __m128 frac = _mm_sub_ps(x, _mm_cvtepi32_ps(whole));
    alignas(16) int32_t j[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(j), _mm_and_si128(whole, _mm_set1_epi32(kSinTableSize - 1)));
    const __m128 a = _mm_setr_ps(table[j[0]], table[j[1]], table[j[2]], table[j[3]]);
    const __m128 b = _mm_setr_ps(table[j[0] + 1], table[j[1] + 1], table[j[2] + 1], table[j[3] + 1]);
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), frac));
}

inline __m128 svf4(__m128 x, __m128& ic1, __m128& ic2, __m128 a1, __m128 a2, __m128 a3, __m128 mask) {
    const __m128 u = _mm_sub_ps(x, ic2);
    const __m128 band = _mm_add_ps(_mm_mul_ps(a1, ic1), _mm_mul_ps(a2, u));
    const __m128 low = _mm_add_ps(_mm_add_ps(ic2, _mm_mul_ps(a2, ic1)), _mm_mul_ps(a3, u));
    const __m128 two = _mm_set1_ps(2.0f);
    ic1 = select(mask, _mm_sub_ps(_mm_mul_ps(two, band), ic1), ic1);
    ic2 = select(mask, _mm_sub_ps(_mm_mul_ps(two, low), ic2), ic2);
    return band;
}

inline __m128 highpass4(__m128 x, __m128& state, __m128 coef, __m128 mask) {
    const __m128 next = _mm_add_ps(state, _mm_mul_ps(_mm_sub_ps(x, state), coef));
    state = select(mask, next, state);
    return _mm_sub_ps(x, next);
}

}  // namespace lumbra::sse

#endif
