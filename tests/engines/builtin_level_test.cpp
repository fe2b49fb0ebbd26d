// Every built-in whose values we chose stays under the output clipper's
// knee: a held note of 30 s on three seeds never reaches 0.8 (softClip in
// framework/dsp/filters.h is the identity up to there), so the clipper never
// bends a factory sound.
//
// One case per built-in of every engine. Rows whose levels are not ours to
// choose are skipped with the reason each engine gives (kLevels in its
// tests/<namespace>/engine_facts.h): built-ins fixed value for value, or
// held over a longer render by the engine's own level test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine_list/test_facts.h"
#include "engines/engine_table.h"

namespace {

using lumbra::test::kEngineRows;
using lumbra::test::RenderSpec;

// 30 s where the levels are judged (the optimised build); under the
// sanitizers, which check the memory and arithmetic of the same renders, a
// third of it: the peak of a prefix is never above the whole render's.
constexpr double kSeconds = lumbra::test::kSanitized ? 10.0 : 30.0;
constexpr int kSeeds[] = {7, 1234, 90210};
constexpr float kKnee = 0.8f;

// Each engine's built-ins and which of them are ours.
struct EngineBuiltins {
    const char* kind;
    lumbra::test::LevelFacts levels;
};
#define LUMBRA_LEVEL_ROW(ns, Engine, header, Record, kind) {#kind, ns::test_facts::kLevels},
constexpr EngineBuiltins kEngines[] = {LUMBRA_ENGINES(LUMBRA_LEVEL_ROW)};
#undef LUMBRA_LEVEL_ROW

struct Case {
    const char* engine;
    const char* stem;
    const char* skip;  // null: the case runs
};

std::vector<Case> cases() {
    std::vector<Case> out;
    using lumbra::test::kValuesFixed;
    for (const auto& [kind, e] : kEngines)
        for (uint32_t i = 0; i < e.count; ++i) {
            const char* stem = e.builtins[i].stem;
            const char* skip = e.skipAll;
            if (skip == nullptr && e.fixedStem != nullptr && std::strcmp(stem, e.fixedStem) == 0) skip = kValuesFixed;
            out.push_back({kind, stem, skip});
        }
    return out;
}

const std::vector<Case> kCases = cases();

float peak(const lumbra::test::Stereo& s) {
    float p = 0.0f;
    for (float v : s.left) p = std::max(p, std::fabs(v));
    for (float v : s.right) p = std::max(p, std::fabs(v));
    return p;
}

class BuiltinLevels : public testing::TestWithParam<size_t> {};

TEST_P(BuiltinLevels, PeakStaysUnderTheClipperKnee) {
    const Case& c = kCases[GetParam()];
    if (c.skip != nullptr) GTEST_SKIP() << c.skip;
    const lumbra::test::EngineRow* row = nullptr;
    for (const auto& r : kEngineRows)
        if (std::strcmp(r.name, c.engine) == 0) row = &r;
    ASSERT_NE(row, nullptr) << c.engine;
    RenderSpec spec;
    spec.seconds = kSeconds;
    float loudest = 0.0f;
    for (int seed : kSeeds) {
        spec.seed = seed;
        const float p = peak(row->render(c.stem, spec));
        EXPECT_TRUE(std::isfinite(p)) << "seed " << seed;
        EXPECT_LT(p, kKnee) << "seed " << seed;
        loudest = std::max(loudest, p);
    }
    EXPECT_GT(loudest, 1e-3f) << "a silent render shows nothing";
    RecordProperty("peak", std::to_string(loudest));
}

INSTANTIATE_TEST_SUITE_P(EngineFamily, BuiltinLevels, testing::Range<size_t>(0, kCases.size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             return std::string(kCases[info.param].engine) + "_" + kCases[info.param].stem;
                         });

}  // namespace
