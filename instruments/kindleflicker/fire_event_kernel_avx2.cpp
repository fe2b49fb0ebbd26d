// The eight-lane event rendering, for processors with AVX2 (see
// framework/dsp/avx2_begin.h for how such a unit is built and called, and
// fire_event_kernel.h for why it gives the four-lane samples).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/dsp/filters.h"
#include "kindleflicker/fire_engine.h"

#include "framework/dsp/avx2_begin.h"
#include "kindleflicker/fire_event_kernel.h"

namespace kindleflicker::eventlanes {

void renderEventsAvx2(Event* events, const int16_t* index, int count, float* left, float* right,
                      uint32_t frames, uint8_t* ended) {
    render<lumbra::kAvx2Lanes>(events, index, count, left, right, frames, ended);
}

void renderSharedAvx2(Event* events, const int16_t* index, const PassShares& shares, float* left, float* right,
                      uint32_t frames, uint8_t* ended) {
    renderShared<lumbra::kAvx2Lanes>(events, index, shares, left, right, frames, ended);
}

}  // namespace kindleflicker::eventlanes

#include "framework/dsp/avx2_end.h"
