// The four-lane shock rendering, for the baseline instruction set.
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "framework/dsp.h"
#include "pealtumble/thunder_engine.h"
#include "pealtumble/thunder_shock_lanes.h"

namespace pealtumble::lanes {

void renderShocks4(Shock* const* group, int count, float* noiseColumns, float* left, float* right,
                   uint32_t n) {
    renderShocks<4>(group, count, noiseColumns, left, right, n);
}

}  // namespace pealtumble::lanes
