// The room's runs for processors with AVX2, eight-lane steps where they fit
// (see framework/dsp/avx2_begin.h for how such a unit is built and called).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/engine/space.h"

#include "framework/dsp/avx2_begin.h"
#include "framework/engine/space_run.h"

namespace lumbra::linelanes {

void runAvx2(Space& r, const float* inL, const float* inR, float* outL, float* outR, uint32_t n,
             const Space::Blend* blend) {
    runStages<true>(r, inL, inR, outL, outR, n, blend);
}

}  // namespace lumbra::linelanes

#include "framework/dsp/avx2_end.h"
