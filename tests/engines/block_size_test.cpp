// A seeded render is a promise of the same sound however the host splits it
// into blocks: every engine, each of its three table stems, at 1, 37, 512
// and 4096 frames against 256.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engines/engine_table.h"

namespace {

using lumbra::test::kEngineRows;
using lumbra::test::RenderSpec;
using lumbra::test::Stereo;

// The largest difference each engine allows between block sizes, with the
// engine's reason; a negative limit marks an engine whose seeded render still
// moves with the block (its events start on block boundaries), held apart
// until its own change mends it.
struct Tolerance {
    const char* name;
    float limit;
};
constexpr Tolerance kTolerances[] = {
    {"river", 1e-4f},  // a pocket is freed at the end of the block it falls silent in
    {"fire", 1e-6f},   // events free their slots at other points of a block: the order of the sums
    {"birds", 0.0f},
    {"surf", 1e-6f},   // a bubble shed inside a block adds in after the others: the order of the sums
    {"thunder", 0.0f},
    {"rain", 1e-5f},   // pools free their slots at other points of a block: the order of the sums
    {"night", 0.0f},
    {"wind", 1e-5f},   // a leaf that falls inside a block adds in after the others: the order of the sums
    {"insects", 0.0f},
};
static_assert(std::size(kTolerances) == lumbra::kEngineCount, "one tolerance per engine");

// The tolerance of the engine of `kind`, or null (and a failure) for none.
const Tolerance* toleranceOf(const char* kind) {
    for (const Tolerance& t : kTolerances)
        if (std::strcmp(t.name, kind) == 0) return &t;
    ADD_FAILURE() << "no tolerance for " << kind;
    return nullptr;
}

float largestDifference(const Stereo& a, const Stereo& b) {
    float d = 0.0f;
    for (size_t i = 0; i < a.left.size(); ++i)
        d = std::max({d, std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])});
    return d;
}

TEST(EngineFamily, SeededRenderDoesNotDependOnTheBlockSize) {
    for (const auto& row : kEngineRows) {
        const Tolerance* tolerance = toleranceOf(row.name);
        ASSERT_NE(tolerance, nullptr);
        if (tolerance->limit < 0.0f) continue;
        for (const char* stem : {row.stems[0], row.stems[1], row.stems[2]}) {
            SCOPED_TRACE(testing::Message() << row.name << " " << (stem ? stem : "(defaults)"));
            RenderSpec spec;
            spec.seconds = 2.0;
            spec.noteEnd = 1.5;
            const Stereo reference = row.render(stem, spec);
            double energy = 0.0;
            for (float x : reference.left) energy += double(x) * x;
            EXPECT_GT(energy, 0.0) << "a silent render shows nothing";
            for (uint32_t block : {1u, 37u, 512u, 4096u}) {
                spec.block = block;
                const Stereo other = row.render(stem, spec);
                ASSERT_EQ(other.left.size(), reference.left.size());
                const float d = largestDifference(reference, other);
                EXPECT_LE(d, tolerance->limit) << "blocks of " << block;
            }
        }
    }
}

}  // namespace
