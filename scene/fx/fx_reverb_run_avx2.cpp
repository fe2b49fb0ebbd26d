// The reverb's lane form for processors with AVX2, eight lines to a vector
// (see framework/dsp/avx2_begin.h for how such a unit is built and called).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "scene/fx/fx_primitives.h"
#include "scene/fx/fx_reverb.h"

#include "framework/dsp/avx2_begin.h"
#include "scene/fx/fx_reverb_run.h"

namespace lumbrascene::fx::linelanes {

void runReverbAvx2(Reverb& r, float* left, float* right, uint32_t frames) {
    runReverb<lumbra::kAvx2Lanes>(r, left, right, frames);
}

}  // namespace lumbrascene::fx::linelanes

#include "framework/dsp/avx2_end.h"
