// The eight-lane chirp runs, compiled for AVX2 (four lanes elsewhere, never
// called there). The engine calls them only where the processor has AVX2;
// chirp_lanes.h says why they give the one-at-a-time samples. Every other
// header is included before the target switch so that no shared inline code
// is compiled for AVX2 here.
#include <cstdint>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "liltmarch/chirp_engine.h"

#if defined(__x86_64__) || defined(__i386__)
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "liltmarch/chirp_lanes.h"

namespace liltmarch {

namespace {
#if defined(__x86_64__) || defined(__i386__)
constexpr int kWide = 8;
#else
constexpr int kWide = 4;
#endif
}  // namespace

void chirpContourAvx2(ChirpRun& run, uint32_t n, const float* pitchRow, const float* levelRow, float skewExponent) {
    chirpContour<kWide>(run, n, pitchRow, levelRow, skewExponent);
}

void chirpRunAvx2(ChirpRun& run, uint32_t n, const float* sine, const float* rows, bool partials, float softness,
                  float top) {
    chirpRun<kWide>(run, n, sine, rows, partials, softness, top);
}

}  // namespace liltmarch

#if defined(__x86_64__) || defined(__i386__)
#pragma GCC pop_options
#endif
