// The leaf lanes eight to a group, for processors with AVX2 (see
// framework/dsp/avx2_begin.h for how such a unit is built and called; leaf_lanes.h
// says why it gives the baseline's samples).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "welkinskirl/wind_engine.h"

#include "framework/dsp/avx2_begin.h"
#include "welkinskirl/leaf_lanes.h"

namespace welkinskirl::leaflanes {

void renderFromAvx2(Leaf* const* leaf, int count, float* left, float* right, uint32_t frames) {
    if (count > 4) renderFrom<lumbra::kAvx2Lanes>(leaf, count, left, right, frames);
    else renderFrom<4>(leaf, count, left, right, frames);
}

}  // namespace welkinskirl::leaflanes

#include "framework/dsp/avx2_end.h"
