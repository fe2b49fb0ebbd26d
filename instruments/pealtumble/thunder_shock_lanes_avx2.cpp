// The eight-lane shock rendering, for processors with AVX2 (see
// framework/dsp/avx2_begin.h for how such a unit is built and called, and
// thunder_shock_lanes.h for why it gives the four-lane samples).
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/engine/pockets.h"
#include "pealtumble/thunder_engine.h"

#include "framework/dsp/avx2_begin.h"
#include "pealtumble/thunder_shock_lanes.h"

namespace pealtumble::shocklanes {

void renderShocksAvx2(Shock* const* group, int count, float* noiseColumns, float* left, float* right,
                      uint32_t n) {
    renderShocks<lumbra::kAvx2Lanes>(group, count, noiseColumns, left, right, n);
}

}  // namespace pealtumble::shocklanes

#include "framework/dsp/avx2_end.h"
