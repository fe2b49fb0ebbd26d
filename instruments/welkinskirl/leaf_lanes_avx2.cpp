// The leaf lanes compiled for AVX2: eight to a group, four for a group of
// up to four. The engine calls this only when the processor has AVX2;
// leaf_lanes.h says why it gives the baseline's samples. Every other header
// is included before the target switch so that no shared inline code is
// compiled for AVX2 here.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp.h"
#include "framework/pockets.h"
#include "welkinskirl/wind_engine.h"

#if defined(__x86_64__) || defined(__i386__)

#pragma GCC push_options
#pragma GCC target("avx2")

#include "welkinskirl/leaf_lanes.h"

namespace welkinskirl::leaflanes {

void renderAvx2(Leaf* const* leaf, int count, float* left, float* right, uint32_t frames) {
    if (count > 4) render<8>(leaf, count, left, right, frames);
    else render<4>(leaf, count, left, right, frames);
}

}  // namespace welkinskirl::leaflanes

#pragma GCC pop_options

#else

#include "welkinskirl/leaf_lanes.h"

namespace welkinskirl::leaflanes {

// Never called without AVX2; four lanes at a time keep it defined.
void renderAvx2(Leaf* const* leaf, int count, float* left, float* right, uint32_t frames) {
    for (int k = 0; k < count; k += 4) render<4>(leaf + k, std::min(4, count - k), left, right, frames);
}

}  // namespace welkinskirl::leaflanes

#endif
