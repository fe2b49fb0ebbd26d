// The eight-lane chirp runs, compiled for AVX2. The engine calls them only
// where the processor has AVX2; the arithmetic is the four-lane form's,
// without fused multiply-adds, so both give the same samples. Every header is
// included before the target switch so that no shared inline code is
// compiled for AVX2 here.
#include <cstdint>
#include <immintrin.h>

#include "liltmarch/chirp_engine.h"

#if defined(__x86_64__) || defined(__i386__)

#pragma GCC push_options
#pragma GCC target("avx2")

#include "liltmarch/chirp_lanes.h"

namespace liltmarch {

void chirpContourAvx2(ChirpRun& run, uint32_t n, const float* pitchRow, const float* levelRow, float skewExponent) {
    chirpContour<8>(run, n, pitchRow, levelRow, skewExponent);
}

void chirpRunAvx2(ChirpRun& run, uint32_t n, const float* sine, const float* rows, bool partials, float softness,
                  float top) {
    chirpRun<8>(run, n, sine, rows, partials, softness, top);
}

}  // namespace liltmarch

#pragma GCC pop_options

#endif
