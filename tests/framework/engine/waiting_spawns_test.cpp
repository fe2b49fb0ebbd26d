// The decay count a full pool's PoolEnds bounds its sounds' ends with, and
// the order in which the waiting spawns are visited.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "framework/engine/waiting_spawns.h"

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

// Spawns come in the order of their samples, the ones of one sample in the
// order they were added, whether the block fits the room (counted) or not
// (sorted), and placeInOrder places them in that order too.
TEST(WaitingSpawnsOrder, BySampleThenAsAdded) {
    for (const uint32_t frames : {64u, 300u}) {
        SCOPED_TRACE(testing::Message() << "blocks of " << frames);
        lumbra::WaitingSpawns<uint32_t> waiting;
        waiting.prepare(200);
        uint32_t x = 12345u;
        std::vector<uint32_t> samples;
        for (uint32_t k = 0; k < 200; ++k) {
            x = x * 1664525u + 1013904223u;
            const uint32_t at = (x >> 8) % (frames + 5);  // a few past the block: taken as its end
            samples.push_back(std::min(at, frames));
            *waiting.add(at) = k;
        }
        EXPECT_EQ(waiting.add(0), nullptr) << "past the room";
        std::vector<uint32_t> visited;
        const auto expectOrder = [&] {
            ASSERT_EQ(visited.size(), samples.size());
            for (size_t k = 1; k < visited.size(); ++k) {
                const uint32_t a = visited[k - 1], b = visited[k];
                EXPECT_TRUE(samples[a] < samples[b] || (samples[a] == samples[b] && a < b)) << k;
            }
        };
        waiting.inOrder(frames, [&](uint32_t item, uint32_t at) {
            EXPECT_EQ(at, samples[item]);
            visited.push_back(item);
        });
        expectOrder();
        EXPECT_TRUE(waiting.empty());
        for (uint32_t k = 0; k < 200; ++k) *waiting.add(samples[k]) = k;
        visited.clear();
        waiting.placeInOrder(frames, [](uint32_t, uint32_t) {}, [&](uint32_t item, uint32_t) { visited.push_back(item); });
        expectOrder();
    }
}

}  // namespace
