// The eight-lane croak rendering, for processors with AVX2 (see
// framework/dsp/avx2_begin.h for how such a unit is built and called).
#include <algorithm>
#include <cstdint>

#include "vesperhymn/night_engine.h"

#include "framework/dsp/avx2_begin.h"
#include "vesperhymn/croak_kernel.h"

namespace vesperhymn {

void renderCroaksAvx2(CroakBank& bank, const int* first, int count, float* sumLeft, float* sumRight,
                      uint32_t frames) {
    croaklanes::renderAll<lumbra::kAvx2Lanes, 4>(bank, first, count, sumLeft, sumRight, frames);
}

}  // namespace vesperhymn

#include "framework/dsp/avx2_end.h"
