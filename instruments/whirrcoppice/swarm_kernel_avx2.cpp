// The eight-lane wings and callers and the layers around them, for processors with AVX2 (see
// framework/dsp/avx2_begin.h for how such a unit is built and called).
#include <cstdint>

#include <cmath>

#include "framework/dsp/dsp.h"
#include "whirrcoppice/swarm_engine.h"
#include "whirrcoppice/swarm_engine_internal.h"

#include "framework/dsp/avx2_begin.h"
#include "whirrcoppice/caller_kernel.h"
#include "whirrcoppice/layer_kernel.h"
#include "whirrcoppice/swarm_kernel.h"

namespace whirrcoppice {

int32_t renderWingsAvx2(Flyer* flyers, int32_t count, const float* sine, float invSr, float* laneSumL,
                        float* laneSumR, uint32_t frames) {
    return winglanes::renderGroups<lumbra::kAvx2Lanes>(flyers, count, sine, invSr, laneSumL, laneSumR, frames);
}

void renderLayersAvx2(Voice& v, const LayerRun& run, float* sumL, float* sumR, uint32_t n) {
    layerlanes::renderLayers<lumbra::kAvx2Lanes>(v, run, sumL, sumR, n);
}

}  // namespace whirrcoppice

#include "framework/dsp/avx2_end.h"
