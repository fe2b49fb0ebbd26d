// The eight-lane bed and insect rendering, for processors with AVX2 (see
// framework/dsp/avx2_begin.h for how such a unit is built and called).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <immintrin.h>

#include "framework/dsp/noise.h"
#include "vesperhymn/night_engine.h"

#include "framework/dsp/avx2_begin.h"
#include "vesperhymn/bed_kernel.h"

namespace vesperhymn {

void renderBedsAvx2(BedLanes& s, const float* sine, BedRun& run) {
    bedlanes::render<lumbra::kAvx2Lanes>(s, sine, run);
}

}  // namespace vesperhymn

#include "framework/dsp/avx2_end.h"
