// A seeded render is a promise of the same sound however the host splits it
// into blocks: every engine, each of its three table stems, at 1, 37, 512
// and 4096 frames against 256; and every engine with its voice pool at its
// smallest, full for most of 30 s, at 1, 37, 512, 4096 and 8192 frames;
// and every engine writing its whole block over what the buffers held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine_list/test_facts.h"
#include "engines/engine_table.h"

namespace {

using lumbra::test::kEngineRows;
using lumbra::test::RenderSpec;
using lumbra::test::Stereo;

// The largest difference each engine allows between block sizes
// (kBlockTolerance in its tests/<namespace>/engine_facts.h, with the
// engine's reason); a negative limit marks an engine whose seeded render
// still moves with the block (its events start on block boundaries), held
// apart until its own change mends it.
struct Tolerance {
    const char* name;
    float limit;
};
#define LUMBRA_TOLERANCE_ROW(ns, Engine, header, Record, kind) {#kind, ns::test_facts::kBlockTolerance},
constexpr Tolerance kTolerances[] = {LUMBRA_ENGINES(LUMBRA_TOLERANCE_ROW)};
#undef LUMBRA_TOLERANCE_ROW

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

// The one rule for process: an engine writes its block, whatever the buffers
// held (no caller clears them for it), down to the sign of a zero.
TEST(EngineFamily, ProcessWritesEverySampleOfItsBlock) {
    for (const auto& row : kEngineRows) {
        SCOPED_TRACE(row.name);
        RenderSpec spec;
        spec.seconds = 0.5;
        const Stereo cleared = row.render(nullptr, spec);
        spec.before = 0.5f;
        const Stereo held = row.render(nullptr, spec);
        ASSERT_EQ(held.left.size(), cleared.left.size());
        EXPECT_EQ(std::memcmp(held.left.data(), cleared.left.data(), sizeof(float) * cleared.left.size()), 0);
        EXPECT_EQ(std::memcmp(held.right.data(), cleared.right.data(), sizeof(float) * cleared.right.size()), 0);
    }
}

// A full pool: each engine's voice pool at the smallest its row allows,
// under a built-in dense enough to fill it (kPool in its
// tests/<namespace>/engine_facts.h). The pool's choices (a free slot, the
// voice it gives up, an arrival it drops) must fall alike at every block
// size, and no block may allocate or lock while it is full.
struct PoolCase : lumbra::test::PoolFacts {
    const char* engine;
};

#define LUMBRA_POOL_ROW(ns, Engine, header, Record, kind) PoolCase{ns::test_facts::kPool, #kind},
const PoolCase kPoolCases[] = {LUMBRA_ENGINES(LUMBRA_POOL_ROW)};
#undef LUMBRA_POOL_ROW

class FullPools : public testing::TestWithParam<size_t> {};

TEST_P(FullPools, AFullPoolPicksAlikeAtEveryBlockSize) {
    const PoolCase& c = kPoolCases[GetParam()];
    size_t e = 0;
    while (e < std::size(kEngineRows) && std::strcmp(kEngineRows[e].name, c.engine) != 0) ++e;
    ASSERT_LT(e, std::size(kEngineRows)) << c.engine;
    if (c.heldApart != nullptr) GTEST_SKIP() << c.heldApart;
    RenderSpec spec;
    spec.seconds = 30.0;
    spec.noteEnd = 29.0;
    spec.set = c.busier;
    spec.set.emplace_back(c.poolRow, c.largest);
    // Spawns that find the pool full wait in room made by prepare.
    spec.realTime = true;
    const Stereo roomy = kEngineRows[e].render(c.stem, spec);
    spec.set.back().second = c.smallest;
    const Stereo reference = kEngineRows[e].render(c.stem, spec);
    ASSERT_EQ(roomy.left.size(), reference.left.size());
    EXPECT_GT(largestDifference(roomy, reference), 1e-3f) << "the small pool never filled";
    for (uint32_t block : {1u, 37u, 512u, 4096u, 8192u}) {
        spec.block = block;
        const Stereo other = kEngineRows[e].render(c.stem, spec);
        ASSERT_EQ(other.left.size(), reference.left.size());
        EXPECT_LE(largestDifference(reference, other), c.limit) << "blocks of " << block;
    }
}

INSTANTIATE_TEST_SUITE_P(EngineFamily, FullPools, testing::Range<size_t>(0, std::size(kPoolCases)),
                         [](const testing::TestParamInfo<size_t>& info) {
                             return std::string(kPoolCases[info.param].engine);
                         });

// Where a full pool leaves out the renders up to spawns that can find no
// slot (PoolEnds), every sample is as it is when it renders up to each: the
// smallest pools under spawns as dense as they go, so that slots free and
// spawns wait in the same blocks all the time (kWaiting in each engine's
// tests/<namespace>/engine_facts.h).
struct WaitingCase : lumbra::test::WaitingFacts {
    int engine;  // its row in kEngineRows
};

#define LUMBRA_WAITING_ROW(ns, Engine, header, Record, kind) \
    WaitingCase{ns::test_facts::kWaiting, lumbra::engineIndex(#kind)},
const WaitingCase kEveryEngineWaiting[] = {LUMBRA_ENGINES(LUMBRA_WAITING_ROW)};
#undef LUMBRA_WAITING_ROW

// The engines whose spawns wait.
std::vector<WaitingCase> waitingCases() {
    std::vector<WaitingCase> cases;
    for (const WaitingCase& c : kEveryEngineWaiting)
        if (c.waits) cases.push_back(c);
    return cases;
}
const std::vector<WaitingCase> kWaitingCases = waitingCases();

TEST(EngineFamily, WaitingFactsSayWhetherSpawnsWait) {
    for (const WaitingCase& c : kEveryEngineWaiting)
        EXPECT_EQ(c.waits, kEngineRows[c.engine].waitsForSlots) << kEngineRows[c.engine].name;
}

class WaitingSpawns : public testing::TestWithParam<size_t> {};

TEST_P(WaitingSpawns, LeavingOutPartsThatFreeNothingKeepsEverySample) {
    const WaitingCase& c = kWaitingCases[GetParam()];
    const auto& row = kEngineRows[c.engine];
    ASSERT_TRUE(row.waitsForSlots);
    RenderSpec spec;
    spec.seconds = 20.0;
    spec.noteEnd = 19.0;
    spec.set = c.set;
    // Long blocks too, where most spawns wait for a slot.
    for (uint32_t block : {256u, 4096u}) {
        spec.block = block;
        spec.everyPart = true;
        const Stereo reference = row.render(c.stem, spec);
        spec.everyPart = false;
        const Stereo shortcut = row.render(c.stem, spec);
        ASSERT_EQ(shortcut.left.size(), reference.left.size());
        EXPECT_EQ(0, std::memcmp(shortcut.left.data(), reference.left.data(), reference.left.size() * sizeof(float)))
            << "blocks of " << block;
        EXPECT_EQ(0, std::memcmp(shortcut.right.data(), reference.right.data(), reference.right.size() * sizeof(float)))
            << "blocks of " << block;
    }
}

INSTANTIATE_TEST_SUITE_P(EngineFamily, WaitingSpawns, testing::Range<size_t>(0, kWaitingCases.size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             return std::string(kEngineRows[kWaitingCases[info.param].engine].name);
                         });

}  // namespace
