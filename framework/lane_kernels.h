// What the lane kernels share beyond framework/lanes.h: the order in which
// a group's members enter their lanes, the table sine per lane, and whether
// the processor runs the eight-lane (AVX2) forms.
//
// Holds:
//   wideLanesAvailable  true where the processor has AVX2 (read once, before
//                       main, so the audio thread never waits on it)
//   laneEntryOrder      member indices sorted by start sample, ties in member
//                       order
//   sineLanes           lumbra::sineLookupInCycle per lane
//
// Everything but wideLanesAvailable has internal linkage (see lanes.h):
// include this where the kernel is compiled, after the standard headers.
#pragma once

#include <cstdint>

#include "framework/dsp.h"
#include "framework/lanes.h"

namespace lumbra {

bool wideLanesAvailable();

namespace {

// order[0 .. count) = 0 .. count - 1 sorted by start[], stably.
inline void laneEntryOrder(const uint32_t* start, uint32_t count, uint32_t* order) {
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t at = k;
        while (at > 0 && start[order[at - 1]] > start[k]) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = k;
    }
}

// The sine of phases in 0..1 from the shared table, per lane.
template <int W>
inline typename Lanes<W>::F sineLanes(const float* table, typename Lanes<W>::F phase) {
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    const F x = phase * static_cast<float>(kSinTableSize);
    const I whole = __builtin_convertvector(x, I);
    const F frac = x - __builtin_convertvector(whole, F);
    const I j = whole & (kSinTableSize - 1);
    const F a = gatherLanes<W>(table, j);
    const F b = gatherLanes<W>(table + 1, j);
    return a + (b - a) * frac;
}

}  // namespace
}  // namespace lumbra
