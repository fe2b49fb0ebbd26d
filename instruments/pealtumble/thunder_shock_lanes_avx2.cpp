// The eight-lane shock rendering, compiled for AVX2. The engine calls it only
// after checking that the processor has AVX2; see thunder_shock_lanes.h for
// why it gives the same samples as the four-lane form. Every header is
// included before the target switch so that no shared inline code is
// compiled for AVX2 here.
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "framework/dsp.h"
#include "pealtumble/thunder_engine.h"

#if defined(__x86_64__) || defined(__i386__)

#pragma GCC push_options
#pragma GCC target("avx2")

#include "pealtumble/thunder_shock_lanes.h"

namespace pealtumble::lanes {

void renderShocks8(Shock* const* group, int count, float* noiseColumns, float* left, float* right,
                   uint32_t n) {
    renderShocks<8>(group, count, noiseColumns, left, right, n);
}

}  // namespace pealtumble::lanes

#pragma GCC pop_options

#endif
