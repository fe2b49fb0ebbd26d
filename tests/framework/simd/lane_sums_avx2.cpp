// The eight-lane sums of framework/simd/lanes.h compiled for AVX2, as the engines'
// eight-lane kernels compile them, behind plain-array entry points for
// lane_sums_test.cpp (call them only where the processor has AVX2).
#include <cstdint>

#include "framework/dsp/avx2_begin.h"
#include "framework/simd/lanes.h"
#include "lane_tiles.h"

namespace lanesums {

using F8 = lumbra::Lanes<8>::F;

// rows: four samples of eight lanes, sample after sample.
void addPannedFoursAvx2(const float* rows, const float* panL, const float* panR, float* left, float* right) {
    const F8 r[4] = {lumbra::loadLanes<8>(rows), lumbra::loadLanes<8>(rows + 8), lumbra::loadLanes<8>(rows + 16),
                     lumbra::loadLanes<8>(rows + 24)};
    lumbra::addPannedFours<8>(r, lumbra::loadLanes<8>(panL), lumbra::loadLanes<8>(panR), left, right);
}

// rows: eight samples of eight lanes, sample after sample.
void addPannedTileAvx2(const float* rows, uint32_t filled, const float* panL, const float* panR, float* left,
                       float* right) {
    F8 r[8];
    for (int n = 0; n < 8; ++n) r[n] = lumbra::loadLanes<8>(rows + 8 * n);
    lumbra::addPannedTile<8>(r, filled, lumbra::loadLanes<8>(panL), lumbra::loadLanes<8>(panR), left, right);
}

// rows: `frames` samples of eight lanes, sample after sample.
void addRowsInPairedFoursAvx2(const float* rows, float* sum, uint32_t frames) {
    F8 r[16];
    for (uint32_t n = 0; n < frames; ++n) r[n] = lumbra::loadLanes<8>(rows + 8 * n);
    lumbra::addRowsInPairedFours<8>(r, sum, frames);
}

void holdInLaneOrderAvx2(const float* rows, const float* panL, const float* panR, const uint32_t* at,
                         uint32_t count, float* left, float* right) {
    holdInLaneOrder<8>(rows, panL, panR, at, count, left, right);
}

}  // namespace lanesums

#include "framework/dsp/avx2_end.h"
