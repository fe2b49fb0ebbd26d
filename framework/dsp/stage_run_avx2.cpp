// The output chain's distance and output stages for processors with AVX2
// (see framework/dsp/avx2_begin.h for how such a unit is built and called).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/dsp/filters.h"

#include "framework/dsp/avx2_begin.h"
#include "framework/dsp/stage_run.h"

namespace lumbra::sidelanes {

void distanceAvx2(DistanceStage& d, float* left, float* right, uint32_t frames) {
    runDistance(d, left, right, frames);
}

void outputAvx2(OutputStage& o, int32_t mode, float* left, float* right, uint32_t frames) {
    runOutputStage(o, mode, left, right, frames);
}

}  // namespace lumbra::sidelanes

#include "framework/dsp/avx2_end.h"
