// The howl lanes compiled for AVX2: eight to a group, and four for a last
// group of up to four. The voice calls this only when the processor has
// AVX2; howl_lanes.h says why it gives the baseline's samples. Every other
// header is included before the target switch so that no shared inline code
// is compiled for AVX2 here.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp.h"
#include "framework/pockets.h"
#include "welkinskirl/wind_engine.h"

#if defined(__x86_64__) || defined(__i386__)

#pragma GCC push_options
#pragma GCC target("avx2")

#include "welkinskirl/howl_lanes.h"

namespace welkinskirl::howllanes {

void renderAvx2(HowlResonator* h, int count, float* left, float* right, uint32_t n) {
    int first = 0;
    for (; count - first > 4; first += 8) renderGroup<8>(h + first, std::min(count - first, 8), left, right, n);
    if (first < count) renderGroup<4>(h + first, count - first, left, right, n);
}

}  // namespace welkinskirl::howllanes

#pragma GCC pop_options

#else

#include "welkinskirl/howl_lanes.h"

namespace welkinskirl::howllanes {

// Never called without AVX2; four lanes at a time keep it defined.
void renderAvx2(HowlResonator* h, int count, float* left, float* right, uint32_t n) {
    render<4>(h, count, left, right, n);
}

}  // namespace welkinskirl::howllanes

#endif
