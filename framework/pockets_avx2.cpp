// The pocket lanes compiled for AVX2: eight lanes, and four for groups of up
// to four (the three-operand forms and blends take fewer instructions than
// the baseline's). processPockets calls this only when the processor has
// AVX2; pocket_lanes.h says why it gives the baseline's samples. Every other
// header is included before the target switch so that no shared inline code
// is compiled for AVX2 here.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp.h"
#include "framework/pockets.h"

#if defined(__x86_64__) || defined(__i386__)

#pragma GCC push_options
#pragma GCC target("avx2")

#include "framework/pocket_lanes.h"

namespace lumbra::pocketlanes {

void renderAvx2(Pocket* const* members, const uint32_t* start, uint32_t count, float* left, float* right,
                uint32_t frames, const float* sine) {
    if (count > 4) render<8>(members, start, count, left, right, frames, sine);
    else render<4>(members, start, count, left, right, frames, sine);
}

}  // namespace lumbra::pocketlanes

#pragma GCC pop_options

#else

#include "framework/pocket_lanes.h"

namespace lumbra::pocketlanes {

// Never called without AVX2; four lanes at a time keep it defined.
void renderAvx2(Pocket* const* members, const uint32_t* start, uint32_t count, float* left, float* right,
                uint32_t frames, const float* sine) {
    for (uint32_t k = 0; k < count; k += 4)
        render<4>(members + k, start + k, std::min(4u, count - k), left, right, frames, sine);
}

}  // namespace lumbra::pocketlanes

#endif
