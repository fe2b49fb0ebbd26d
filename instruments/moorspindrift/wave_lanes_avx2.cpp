// The wave and bubble rendering for processors with AVX2 (see
// framework/dsp/avx2_begin.h for how such a unit is built and called): eight
// lanes, and four for groups of up to four, which the three-operand forms
// and blends run in fewer instructions than the baseline.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/dsp/filters.h"
#include "moorspindrift/wave_engine.h"

#include "framework/dsp/avx2_begin.h"
#include "moorspindrift/wave_lanes.h"

namespace moorspindrift::wavelanes {

void renderWavesAvx2(const WaveLaneSettings& s, Wave* const* group, int count, float* left, float* right,
                     uint32_t from, uint32_t to, WaveBubbleRequests& requests) {
    if (count > 4) renderWaves<lumbra::kAvx2Lanes>(s, group, count, left, right, from, to, requests);
    else renderWaves<4>(s, group, count, left, right, from, to, requests);
}

void ringBubblesAvx2(Bubble* const* group, int count, const float* sine, float* left, float* right, uint32_t from,
                     uint32_t to) {
    if (count > 4) ringBubbles<lumbra::kAvx2Lanes>(group, count, sine, left, right, from, to);
    else ringBubbles<4>(group, count, sine, left, right, from, to);
}

}  // namespace moorspindrift::wavelanes

#include "framework/dsp/avx2_end.h"
