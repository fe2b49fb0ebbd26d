// The river voice's block compiled for AVX2, the bed bands eight to a
// register. RiverEngine::processVoice calls it only when the processor has
// AVX2; river_voice_lanes.h says why it gives the four-lane samples. Every
// other header is included before the target switch so that no shared inline
// code is compiled for AVX2 here.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "eddywend/river_engine.h"
#include "framework/dsp.h"
#include "framework/engine_frame.h"
#include "framework/filters.h"
#include "framework/noise.h"

#if defined(__x86_64__) || defined(__i386__)

#pragma GCC push_options
#pragma GCC target("avx2")

#include "eddywend/river_voice_lanes.h"

namespace eddywend::voicelanes {

void renderAvx2(RiverEngine& e, Voice& v, float* left, float* right, uint32_t frames) {
    render<8>(e, v, left, right, frames);
}

}  // namespace eddywend::voicelanes

#pragma GCC pop_options

#else

#include "eddywend/river_voice_lanes.h"

namespace eddywend::voicelanes {

// Never called without AVX2.
void renderAvx2(RiverEngine& e, Voice& v, float* left, float* right, uint32_t frames) {
    render<4>(e, v, left, right, frames);
}

}  // namespace eddywend::voicelanes

#endif
