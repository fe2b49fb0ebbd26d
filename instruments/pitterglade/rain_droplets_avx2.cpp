// The droplet lanes compiled for AVX2: eight lanes, and four for groups of
// up to four (the three-operand forms and blends take fewer instructions
// than the baseline's). processDroplets calls this only when the processor
// has AVX2; rain_droplet_lanes.h says why it gives the baseline's samples.
// Every other header is included before the target switch so that no shared
// inline code is compiled for AVX2 here.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp.h"
#include "framework/filters.h"
#include "framework/noise.h"
#include "pitterglade/rain_engine.h"

#if defined(__x86_64__) || defined(__i386__)

#pragma GCC push_options
#pragma GCC target("avx2")

#define PITTERGLADE_DROPLET_PAIRS 1
#include "pitterglade/rain_droplet_lanes.h"
#undef PITTERGLADE_DROPLET_PAIRS

namespace pitterglade::droplanes {

void renderAvx2(Droplet* const* members, const uint32_t* start, uint32_t count, float* left, float* right,
                uint32_t frames, const float* table, float sr) {
    if (count > 4) render<8>(members, start, count, left, right, frames, table, sr);
    else render<4>(members, start, count, left, right, frames, table, sr);
}

}  // namespace pitterglade::droplanes

#pragma GCC pop_options

#else

#include "pitterglade/rain_droplet_lanes.h"

namespace pitterglade::droplanes {

// Never called without AVX2; four lanes at a time keep it defined.
void renderAvx2(Droplet* const* members, const uint32_t* start, uint32_t count, float* left, float* right,
                uint32_t frames, const float* /*pairs*/, float sr) {
    for (uint32_t k = 0; k < count; k += 4)
        render<4>(members + k, start + k, std::min(4u, count - k), left, right, frames, lumbra::sinTable(), sr);
}

}  // namespace pitterglade::droplanes

#endif
