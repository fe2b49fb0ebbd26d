// A run of samples held through lumbra::LaneTile, for lane_sums_test.cpp:
// four lanes compiled here, eight compiled for AVX2 (lane_sums_avx2.cpp, to
// be called only where lumbra::wideLanesAvailable()).
//
// rows[W * n + k] is lane k of the n-th sample held, at sample at[n] (rising,
// with gaps where a kernel's samples skip ahead); panL[W * n + k] and
// panR[W * n + k] are that lane's pans then. Each sample is weighed by its
// pans as it is held, two sets of rows, added into left[at[n]] and
// right[at[n]] in lane order (addTileInLaneOrder), flushed at each gap and
// at the end.
//
// holdInLaneOrder has internal linkage (see framework/simd/lanes.h), so each
// unit compiles its own; include this after the standard headers.
#pragma once

#include <cstdint>

#include "framework/simd/lanes.h"

namespace lanesums {

void holdInLaneOrderAvx2(const float* rows, const float* panL, const float* panR, const uint32_t* at,
                         uint32_t count, float* left, float* right);

namespace {

template <int W>
void holdInLaneOrder(const float* rows, const float* panL, const float* panR, const uint32_t* at, uint32_t count,
                     float* left, float* right) {
    using F = typename lumbra::Lanes<W>::F;
    F held[2][W];
    lumbra::LaneTile<W, 2> tile(held, count > 0 ? at[0] : 0);
    const auto take = [&](F (&r)[2][W], uint32_t filled, uint32_t from) {
        lumbra::addTileInLaneOrder<W>(r[0], filled, left + from);
        lumbra::addTileInLaneOrder<W>(r[1], filled, right + from);
    };
    for (uint32_t n = 0; n < count; ++n) {
        if (n > 0 && at[n] != at[n - 1] + 1) tile.flush(take, at[n]);
        const F o = lumbra::loadLanes<W>(rows + W * n);
        tile.hold(take, {lumbra::loadLanes<W>(panL + W * n) * o, lumbra::loadLanes<W>(panR + W * n) * o});
    }
    tile.flush(take, count > 0 ? at[count - 1] + 1 : 0);
}

}  // namespace
}  // namespace lanesums
