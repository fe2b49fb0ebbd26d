// The wave and bubble rendering compiled for AVX2: eight lanes, and four for
// groups of up to four, which the three-operand forms and blends run in fewer
// instructions than the baseline. The engine calls it only in the eight-lane
// form, which it takes only where the processor has AVX2; see wave_lanes.h
// for why it gives the same samples as the baseline four-lane form. Every
// header but the kernel (and the lane helpers it takes in, which have
// internal linkage) is included before the target switch so that no shared
// inline code is compiled for AVX2 here.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp.h"
#include "framework/filters.h"
#include "moorspindrift/wave_engine.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

#include "moorspindrift/wave_lanes.h"

namespace moorspindrift::lanes {

void renderWavesAvx2(const WaveLaneSettings& s, Wave* const* group, int count, float* left, float* right,
                     uint32_t from, uint32_t to, WaveBubbleRequests& requests) {
    if (count > 4) renderWaves<8>(s, group, count, left, right, from, to, requests);
    else renderWaves<4>(s, group, count, left, right, from, to, requests);
}

void ringBubblesAvx2(Bubble* const* group, int count, const float* sine, float* left, float* right, uint32_t frames) {
    if (count > 4) ringBubbles<8>(group, count, sine, left, right, frames);
    else ringBubbles<4>(group, count, sine, left, right, frames);
}

void ringLateBubblesAvx2(Bubble* const* group, int count, const float* sine, float* left, float* right,
                         uint32_t frames, uint32_t from) {
    if (count > 4) ringBubbles<8, true>(group, count, sine, left, right, frames, from);
    else ringBubbles<4, true>(group, count, sine, left, right, frames, from);
}

}  // namespace moorspindrift::lanes

#pragma GCC pop_options

#else

#include "moorspindrift/wave_lanes.h"

namespace moorspindrift::lanes {

// Never called without AVX2; four lanes keep them defined.
void renderWavesAvx2(const WaveLaneSettings& s, Wave* const* group, int count, float* left, float* right,
                     uint32_t from, uint32_t to, WaveBubbleRequests& requests) {
    renderWaves<4>(s, group, count, left, right, from, to, requests);
}

void ringBubblesAvx2(Bubble* const* group, int count, const float* sine, float* left, float* right, uint32_t frames) {
    ringBubbles<4>(group, count, sine, left, right, frames);
}

void ringLateBubblesAvx2(Bubble* const* group, int count, const float* sine, float* left, float* right,
                         uint32_t frames, uint32_t from) {
    ringBubbles<4, true>(group, count, sine, left, right, frames, from);
}

}  // namespace moorspindrift::lanes

#endif
