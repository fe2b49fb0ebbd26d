// The eight-lane wings and callers and the layers around them, for processors with AVX2 (see
// framework/avx2_begin.h for how such a unit is built and called).
#include <cstdint>

#include <cmath>

#include "framework/dsp.h"
#include "whirrcoppice/swarm_engine.h"
#include "whirrcoppice/swarm_engine_internal.h"

#include "framework/avx2_begin.h"
#include "whirrcoppice/caller_kernel.h"
#include "whirrcoppice/layer_kernel.h"
#include "whirrcoppice/swarm_kernel.h"

namespace whirrcoppice {

int32_t renderWingsAvx2(Flyer* flyers, int32_t count, const float* sine, float invSr, float* laneSumL,
                        float* laneSumR, uint32_t frames) {
    return wing::renderGroups<lumbra::kAvx2Lanes>(flyers, count, sine, invSr, laneSumL, laneSumR, frames);
}

int32_t renderCallersAvx2(Stridulator* const* members, int32_t count, float callerGain, float scrape,
                          float stridNorm, const float* sine, float* sumL, float* sumR, uint32_t frames) {
    return caller::renderGroups<lumbra::kAvx2Lanes>(members, count, callerGain, scrape, stridNorm, sine, sumL,
                                                   sumR, frames);
}

void restCallersAvx2(Stridulator* const* members, int32_t count, float scrape, float stridNorm, uint32_t frames) {
    caller::restGroups<lumbra::kAvx2Lanes>(members, count, scrape, stridNorm, frames);
}

void renderLayersAvx2(Voice& v, const LayerRun& run, float* sumL, float* sumR, uint32_t n) {
    layer::renderLayers(v, run, sumL, sumR, n);
}

}  // namespace whirrcoppice

#include "framework/avx2_end.h"
