// The pocket lanes for processors with AVX2: eight lanes, and four for
// groups of up to four (the three-operand forms and blends take fewer
// instructions than the baseline's); see framework/dsp/avx2_begin.h for how such
// a unit is built and called, pocket_lanes.h for why it gives the baseline's
// samples.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/engine/pockets.h"

#include "framework/dsp/avx2_begin.h"
#include "framework/engine/pocket_lanes.h"

namespace lumbra::pocketlanes {

void renderAvx2(Pocket* const* members, const uint32_t* start, uint32_t count, float* left, float* right,
                uint32_t frames, const float* sine) {
    if (count > 4) render<kAvx2Lanes>(members, start, count, left, right, frames, sine);
    else render<4>(members, start, count, left, right, frames, sine);
}

void renderPlacingAvx2(Pocket* pool, const uint32_t* slots, const uint8_t* started, uint32_t count,
                       const uint32_t* firstChange, const PocketChange* changes, float* left, float* right,
                       uint32_t frames, const float* sine) {
    if (count > 4)
        renderPlacing<kAvx2Lanes>(pool, slots, started, count, firstChange, changes, left, right, frames, sine);
    else renderPlacing<4>(pool, slots, started, count, firstChange, changes, left, right, frames, sine);
}

}  // namespace lumbra::pocketlanes

#include "framework/dsp/avx2_end.h"
