// The reverb's lane form compiled for AVX2, eight lines to a vector (the
// same arithmetic per lane in fewer instructions). Reverb::process calls this only where
// the processor has AVX2. Every other header comes before the target switch
// so that no shared inline code is compiled for AVX2 here.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp.h"
#include "scene/fx_primitives.h"
#include "scene/fx_reverb.h"

#if defined(__x86_64__) || defined(__i386__)

#pragma GCC push_options
#pragma GCC target("avx2")

#include "scene/fx_reverb_run.h"

namespace lumbrascene::fx {

void runReverbAvx2(Reverb& r, float* left, float* right, uint32_t frames) {
    runReverb<8>(r, left, right, frames);
}

}  // namespace lumbrascene::fx

#pragma GCC pop_options

#else

#include "scene/fx_reverb_run.h"

namespace lumbrascene::fx {

// Never called without AVX2.
void runReverbAvx2(Reverb& r, float* left, float* right, uint32_t frames) {
    runReverb<4>(r, left, right, frames);
}

}  // namespace lumbrascene::fx

#endif
