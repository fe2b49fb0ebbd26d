// The howl lanes eight to a group, for processors with AVX2 (see
// framework/dsp/avx2_begin.h for how such a unit is built and called; howl_lanes.h
// says why it gives the baseline's samples).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "welkinskirl/wind_engine.h"

#include "framework/dsp/avx2_begin.h"
#include "welkinskirl/howl_lanes.h"

namespace welkinskirl::howllanes {

void renderAvx2(HowlResonator* h, int count, float* left, float* right, uint32_t n) {
    render<lumbra::kAvx2Lanes>(h, count, left, right, n);
}

}  // namespace welkinskirl::howllanes

#include "framework/dsp/avx2_end.h"
