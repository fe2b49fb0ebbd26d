// The tiled lane sums of framework/simd/lanes.h against the sample-by-sample sums
// they stand for, bit for bit, in four lanes (the baseline build) and in
// eight (lane_sums_avx2.cpp, where the processor has AVX2). The lane values
// span magnitudes from 1e-3 to 1e7 with both signs, so that adding in any
// other order gives other floats; each case checks that its fixture shows it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/dsp/lane_kernels.h"
#include "framework/simd/lanes.h"
#include "lane_tiles.h"

namespace lanesums {
void addPannedFoursAvx2(const float* rows, const float* panL, const float* panR, float* left, float* right);
void addPannedTileAvx2(const float* rows, uint32_t filled, const float* panL, const float* panR, float* left,
                       float* right);
void addRowsInPairedFoursAvx2(const float* rows, float* sum, uint32_t frames);
}  // namespace lanesums

namespace {

using F4 = lumbra::Lanes<4>::F;

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// n lane values of all magnitudes, new ones on every call.
void mixedLanes(uint32_t& seed, float* v, int n) {
    for (int k = 0; k < n; ++k) {
        seed = seed * 1664525u + 1013904223u;
        const float scale = (seed >> 28) < 6 ? 1e7f : ((seed >> 28) < 11 ? 1.0f : 1e-3f);
        v[k] = ((seed >> 8 & 0xFFFF) / 65536.0f - 0.5f) * scale;
    }
}

// acc plus row[k] * pan[k] for k < w: each four as the fire's four-lane
// passes add it, or every lane one after the other.
float pairedFours(float acc, const float* row, const float* pan, int w) {
    for (int q = 0; q < w; q += 4)
        acc = acc + ((row[q] * pan[q] + row[q + 2] * pan[q + 2]) + (row[q + 1] * pan[q + 1] + row[q + 3] * pan[q + 3]));
    return acc;
}
float laneOrder(float acc, const float* row, const float* pan, int w) {
    for (int k = 0; k < w; ++k) acc = acc + row[k] * pan[k];
    return acc;
}

// Four lanes at baseline, or eight lanes from the AVX2 unit.
void addPannedFours(int w, const float* rows, const float* panL, const float* panR, float* left, float* right) {
    if (w == 8) return lanesums::addPannedFoursAvx2(rows, panL, panR, left, right);
    const F4 r[4] = {lumbra::loadLanes<4>(rows), lumbra::loadLanes<4>(rows + 4), lumbra::loadLanes<4>(rows + 8),
                     lumbra::loadLanes<4>(rows + 12)};
    lumbra::addPannedFours<4>(r, lumbra::loadLanes<4>(panL), lumbra::loadLanes<4>(panR), left, right);
}
void addPannedTile(int w, const float* rows, uint32_t filled, const float* panL, const float* panR, float* left,
                   float* right) {
    if (w == 8) return lanesums::addPannedTileAvx2(rows, filled, panL, panR, left, right);
    F4 r[4];
    for (int n = 0; n < 4; ++n) r[n] = lumbra::loadLanes<4>(rows + 4 * n);
    lumbra::addPannedTile<4>(r, filled, lumbra::loadLanes<4>(panL), lumbra::loadLanes<4>(panR), left, right);
}

void addRowsInPairedFours(int w, const float* rows, float* sum, uint32_t frames) {
    if (w == 8) return lanesums::addRowsInPairedFoursAvx2(rows, sum, frames);
    F4 r[16];
    for (uint32_t n = 0; n < frames; ++n) r[n] = lumbra::loadLanes<4>(rows + 4 * n);
    lumbra::addRowsInPairedFours<4>(r, sum, frames);
}

std::vector<int> widths() {
    if (lumbra::wideLanesAvailable()) return {4, 8};
    return {4};
}

TEST(LaneSums, PannedFoursAddEachFourOfLanesAsFourLanePassesDo) {
    for (int w : widths()) {
        SCOPED_TRACE(testing::Message() << w << " lanes");
        uint32_t seed = 12345u + w;
        int orderShows = 0;
        for (int round = 0; round < 200; ++round) {
            float rows[4 * 8], panL[8], panR[8];
            mixedLanes(seed, rows, 4 * w);
            mixedLanes(seed, panL, w);
            mixedLanes(seed, panR, w);
            float left[4], right[4], wantL[4], wantR[4];
            for (int n = 0; n < 4; ++n) {
                const float startL = (n - 1.5f) * 1e6f, startR = (1.5f - n) * 0.25f;
                left[n] = startL;
                right[n] = startR;
                wantL[n] = pairedFours(startL, rows + w * n, panL, w);
                wantR[n] = pairedFours(startR, rows + w * n, panR, w);
                if (!sameBits(wantL[n], laneOrder(startL, rows + w * n, panL, w))) ++orderShows;
                // The one-sample form, which adds the samples after the last four.
                float product8[8], product4[4];
                for (int k = 0; k < w; ++k) product8[k] = product4[k & 3] = rows[w * n + k] * panL[k];
                const float one = w == 8 ? lumbra::addInPairedFours(startL, product8)
                                         : lumbra::addInPairedFours(startL, product4);
                EXPECT_TRUE(sameBits(one, wantL[n])) << "round " << round << " sample " << n;
            }
            addPannedFours(w, rows, panL, panR, left, right);
            for (int n = 0; n < 4; ++n) {
                EXPECT_TRUE(sameBits(left[n], wantL[n])) << "round " << round << " sample " << n;
                EXPECT_TRUE(sameBits(right[n], wantR[n])) << "round " << round << " sample " << n;
            }
        }
        EXPECT_GT(orderShows, 100) << "the fixture cannot tell the orders apart";
    }
}

// Runs of every length up to 16: whole fours at once, the rest one by one.
TEST(LaneSums, RowsInPairedFoursAddEverySampleAsOneAtATime) {
    const float ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    for (int w : widths()) {
        SCOPED_TRACE(testing::Message() << w << " lanes");
        uint32_t seed = 4242u + w;
        for (uint32_t frames = 0; frames <= 16; ++frames) {
            float rows[16 * 8], sum[16], want[16];
            mixedLanes(seed, rows, 16 * w);
            for (uint32_t n = 0; n < 16; ++n) {
                sum[n] = want[n] = (n - 7.5f) * 1e6f;
                if (n < frames) want[n] = pairedFours(sum[n], rows + w * n, ones, w);
            }
            addRowsInPairedFours(w, rows, sum, frames);
            for (uint32_t n = 0; n < 16; ++n) EXPECT_TRUE(sameBits(sum[n], want[n])) << frames << " frames, sample " << n;
        }
    }
}

// The two-vector form gives each vector's own sum, with no start added.
TEST(LaneSums, PairedFourSharesOfTwoVectors) {
    uint32_t seed = 99u;
    for (int round = 0; round < 200; ++round) {
        float a[4], b[4];
        mixedLanes(seed, a, 4);
        mixedLanes(seed, b, 4);
        if (round == 0) a[0] = a[1] = a[2] = a[3] = -0.0f;  // a sum of -0 stays -0
        const F4 q = lumbra::pairedFourShares(lumbra::loadLanes<4>(a), lumbra::loadLanes<4>(b));
        const float wantA = (a[0] + a[2]) + (a[1] + a[3]);
        const float wantB = (b[0] + b[2]) + (b[1] + b[3]);
        EXPECT_TRUE(sameBits(q[0], wantA) && sameBits(q[2], wantA)) << "round " << round;
        EXPECT_TRUE(sameBits(q[1], wantB) && sameBits(q[3], wantB)) << "round " << round;
    }
}

// Every fill of a tile: the full one turned, the others lane by lane.
TEST(LaneSums, PannedTileAddsEverySampleInLaneOrder) {
    for (int w : widths()) {
        SCOPED_TRACE(testing::Message() << w << " lanes");
        uint32_t seed = 777u + w;
        int orderShows = 0;
        for (int round = 0; round < 100; ++round) {
            for (int filled = 0; filled <= w; ++filled) {
                float rows[8 * 8], panL[8], panR[8];
                mixedLanes(seed, rows, w * w);
                mixedLanes(seed, panL, w);
                mixedLanes(seed, panR, w);
                float left[8], right[8], wantL[8], wantR[8];
                for (int n = 0; n < w; ++n) {
                    left[n] = wantL[n] = (n - 3.5f) * 1e6f;
                    right[n] = wantR[n] = (3.5f - n) * 0.25f;
                    if (n >= filled) continue;
                    wantL[n] = laneOrder(left[n], rows + w * n, panL, w);
                    wantR[n] = laneOrder(right[n], rows + w * n, panR, w);
                    if (!sameBits(wantL[n], pairedFours(left[n], rows + w * n, panL, w))) ++orderShows;
                }
                addPannedTile(w, rows, static_cast<uint32_t>(filled), panL, panR, left, right);
                for (int n = 0; n < w; ++n) {
                    EXPECT_TRUE(sameBits(left[n], wantL[n])) << "filled " << filled << " sample " << n;
                    EXPECT_TRUE(sameBits(right[n], wantR[n])) << "filled " << filled << " sample " << n;
                }
            }
        }
        EXPECT_GT(orderShows, 100) << "the fixture cannot tell the orders apart";
    }
}

// Runs of up to 31 samples held one by one, with gaps where the samples
// skip ahead and pans that change from sample to sample: full tiles turned,
// the rest (a run's start and end about a gap) lane by lane, each sample as
// adding its lanes one after the other gives.
TEST(LaneSums, LaneTileAddsEveryHeldSampleInLaneOrder) {
    for (int w : widths()) {
        SCOPED_TRACE(testing::Message() << w << " lanes");
        uint32_t seed = 31337u + w;
        int orderShows = 0, gaps = 0;
        for (int round = 0; round < 100; ++round) {
            constexpr uint32_t kMost = 32, kSpan = 8 + kMost * 5;  // gaps of up to 4
            float rows[kMost * 8], panL[kMost * 8], panR[kMost * 8];
            mixedLanes(seed, rows, kMost * w);
            mixedLanes(seed, panL, kMost * w);
            mixedLanes(seed, panR, kMost * w);
            seed = seed * 1664525u + 1013904223u;
            const uint32_t count = seed >> 8 & 31u;  // 0 .. 31 samples
            uint32_t at[kMost];
            uint32_t t = seed >> 16 & 7u;
            for (uint32_t n = 0; n < count; ++n) {
                seed = seed * 1664525u + 1013904223u;
                if (n > 0 && (seed >> 24) < 40) {
                    t += 1 + (seed >> 8 & 3u);
                    ++gaps;
                }
                at[n] = t++;
            }
            float left[kSpan], right[kSpan], wantL[kSpan], wantR[kSpan];
            for (uint32_t j = 0; j < kSpan; ++j) {
                left[j] = wantL[j] = (j - 80.5f) * 1e5f;
                right[j] = wantR[j] = (80.5f - j) * 0.25f;
            }
            for (uint32_t n = 0; n < count; ++n) {
                const float startL = wantL[at[n]];
                wantL[at[n]] = laneOrder(startL, rows + w * n, panL + w * n, w);
                wantR[at[n]] = laneOrder(wantR[at[n]], rows + w * n, panR + w * n, w);
                if (!sameBits(wantL[at[n]], pairedFours(startL, rows + w * n, panL + w * n, w))) ++orderShows;
            }
            if (w == 8) lanesums::holdInLaneOrderAvx2(rows, panL, panR, at, count, left, right);
            else lanesums::holdInLaneOrder<4>(rows, panL, panR, at, count, left, right);
            for (uint32_t j = 0; j < kSpan; ++j) {
                EXPECT_TRUE(sameBits(left[j], wantL[j])) << "round " << round << " sample " << j;
                EXPECT_TRUE(sameBits(right[j], wantR[j])) << "round " << round << " sample " << j;
            }
        }
        EXPECT_GT(orderShows, 100) << "the fixture cannot tell the orders apart";
        EXPECT_GT(gaps, 100) << "the fixture skips too seldom";
    }
}

}  // namespace
