// The room's runs compiled for AVX2 (three-operand forms: the same
// arithmetic in fewer instructions). Space::processRun calls this only where
// the processor has AVX2. Every other header comes before the target switch
// so that no shared inline code is compiled for AVX2 here.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp.h"
#include "framework/space.h"

#if defined(__x86_64__) || defined(__i386__)

#pragma GCC push_options
#pragma GCC target("avx2")

#include "framework/space_run.h"

namespace lumbra::spacerun {

void runAvx2(Space& r, const float* inL, const float* inR, float* outL, float* outR, uint32_t n) {
    runStages<true>(r, inL, inR, outL, outR, n);
}

}  // namespace lumbra::spacerun

#pragma GCC pop_options

#else

#include "framework/space_run.h"

namespace lumbra::spacerun {

// Never called without AVX2.
void runAvx2(Space& r, const float* inL, const float* inR, float* outL, float* outR, uint32_t n) {
    runStages<false>(r, inL, inR, outL, outR, n);
}

}  // namespace lumbra::spacerun

#endif
