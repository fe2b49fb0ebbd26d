// The decay count a full pool's PoolEnds bounds its sounds' ends with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "framework/waiting_spawns.h"

namespace {

// Times `level` is multiplied by `factor`, each product rounded to a float,
// before it is below `floor`.
uint32_t countedDecay(float level, float factor, float floor) {
    uint32_t n = 0;
    while (!(level < floor) && n < 100'000'000u) {
        level *= factor;
        ++n;
    }
    return n;
}

// Within what the roundings can move it: half a unit in the last place a
// product, against the factor's own fall.
TEST(DecaySamplesAtLeast, NeverAboveTheRoundedCountAndCloseToIt) {
    const float levels[] = {4.0f, 0.5f, 1e-3f, 2.1e-5f};
    const float factors[] = {0.3f, 0.9f, 0.999f, 0.99984f, 0.9999931f};
    for (const float level : levels)
        for (const float factor : factors)
            for (const float floor : {1e-5f, 1e-6f, 1e-7f}) {
                const uint32_t counted = countedDecay(level, factor, floor);
                const uint32_t bound = lumbra::decaySamplesAtLeast(level, factor, floor);
                EXPECT_LE(bound, counted) << level << " " << factor << " " << floor;
                const double drift = counted * 0x1p-23 / -std::log(static_cast<double>(factor));
                EXPECT_LE(counted - bound, 3.0 + drift) << level << " " << factor << " " << floor;
            }
}

TEST(DecaySamplesAtLeast, EdgesPromiseNothingOrForever) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(lumbra::decaySamplesAtLeast(1e-6f, 0.5f, 1e-5f), 0u);  // already below
    EXPECT_EQ(lumbra::decaySamplesAtLeast(nan, 0.5f, 1e-5f), 0u);
    EXPECT_EQ(lumbra::decaySamplesAtLeast(1.0f, 0.0f, 1e-5f), 0u);
    EXPECT_EQ(lumbra::decaySamplesAtLeast(1.0f, -0.5f, 1e-5f), 0u);
    EXPECT_EQ(lumbra::decaySamplesAtLeast(1.0f, 1.0f, 1e-5f), lumbra::kForever);
    EXPECT_EQ(lumbra::decaySamplesAtLeast(1.0f, nan, 1e-5f), lumbra::kForever);
    EXPECT_EQ(lumbra::decaySamplesAtLeast(std::numeric_limits<float>::infinity(), 0.5f, 1e-5f), lumbra::kForever);
}

}  // namespace
