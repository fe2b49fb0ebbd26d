// The eight-lane chirp runs, for processors with AVX2 (see
// framework/dsp/avx2_begin.h for how such a unit is built and called, and
// chirp_lanes.h for why they give the one-at-a-time samples).
#include <cstdint>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "liltmarch/chirp_engine.h"

#include "framework/dsp/avx2_begin.h"
#include "liltmarch/chirp_lanes.h"

namespace liltmarch::chirplanes {

void chirpContourAvx2(ChirpRun& run, uint32_t n, const float* pitchRow, const float* levelRow, float skewExponent) {
    chirpContour<lumbra::kAvx2Lanes>(run, n, pitchRow, levelRow, skewExponent);
}

void chirpRunAvx2(ChirpRun& run, uint32_t n, const float* sine, const float* rows, bool partials, float invSr,
                  float top) {
    chirpRun<lumbra::kAvx2Lanes>(run, n, sine, rows, partials, invSr, top);
}

}  // namespace liltmarch::chirplanes

#include "framework/dsp/avx2_end.h"
