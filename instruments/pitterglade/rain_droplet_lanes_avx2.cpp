// The droplet lanes for processors with AVX2 (see framework/dsp/avx2_begin.h for
// how such a unit is built and called): eight lanes, and four for groups of
// up to four (the three-operand forms and blends take fewer instructions
// than the baseline's).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/dsp/filters.h"
#include "framework/dsp/noise.h"
#include "pitterglade/rain_engine.h"

#include "framework/dsp/avx2_begin.h"
#include "pitterglade/rain_droplet_lanes.h"

namespace pitterglade::droplanes {

void renderAvx2(Droplet* const* members, const uint32_t* start, uint32_t count, float* left, float* right,
                uint32_t frames, const float* pairs, float sr) {
    constexpr lumbra::SineLoad kPairs = lumbra::SineLoad::PairTable;
    if (count > 4) render<lumbra::kAvx2Lanes, kPairs>(members, start, count, left, right, frames, pairs, sr);
    else render<4, kPairs>(members, start, count, left, right, frames, pairs, sr);
}

void renderPackedAvx2(RainEngine& engine, float* left, float* right, uint32_t frames) {
    renderPacked<lumbra::kAvx2Lanes, lumbra::SineLoad::PairTable>(engine, left, right, frames, engine.sinePairs);
}

void findQuietAvx2(RainEngine::DropTrack* tracks, const uint32_t* slots, const uint32_t* steps, uint32_t count) {
    findQuiet<lumbra::kAvx2Lanes>(tracks, slots, steps, count);
}

}  // namespace pitterglade::droplanes

#include "framework/dsp/avx2_end.h"
