// The river voice's block, the bed bands eight to a register, for processors
// with AVX2 (see framework/dsp/avx2_begin.h for how such a unit is built and
// called; river_voice_lanes.h says why it gives the four-lane samples).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "eddywend/river_engine.h"
#include "framework/dsp/dsp.h"
#include "framework/engine/engine_frame.h"
#include "framework/dsp/filters.h"
#include "framework/dsp/noise.h"

#include "framework/dsp/avx2_begin.h"
#include "eddywend/river_voice_lanes.h"

namespace eddywend::voicelanes {

void renderAvx2(RiverEngine& e, Voice& v, float* left, float* right, uint32_t frames) {
    render<lumbra::kAvx2Lanes>(e, v, left, right, frames);
}

}  // namespace eddywend::voicelanes

#include "framework/dsp/avx2_end.h"
