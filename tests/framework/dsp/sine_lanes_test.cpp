// Every lane sine read of framework/dsp/lane_kernels.h gives, in every lane, the
// bits sineLookupInCycle gives for that lane's phase: the forms load the
// table in different orders and shuffle the entries back into lanes, so a
// lane dealt to the wrong place, or the last entry's neighbour missed, shows
// here whichever engine uses the form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/dsp/dsp.h"
#include "sine_lanes.h"

namespace {

using lumbra::SineLoad;

// Every table entry at the start of its span, inside it and at its very end
// (next to the entry after), neighbouring lanes on neighbouring entries so
// that a lane given another's entries reads a different value; then the
// cycle's ends.
std::vector<float> phases() {
    std::vector<float> p;
    const float n = static_cast<float>(lumbra::kSinTableSize);
    for (float f : {0.0f, 0.3f, 0.5f, 1.0f}) {
        for (int j = 0; j < lumbra::kSinTableSize; ++j) {
            const float at = static_cast<float>(j);
            p.push_back(f < 1.0f ? (at + f) / n : std::nextafter((at + 1.0f) / n, 0.0f));
        }
    }
    for (float x : {0.0f, 1e-30f, 0.5f, std::nextafter(1.0f, 0.0f)}) p.push_back(x);
    while (p.size() % 16 != 0) p.push_back(0.25f);
    return p;
}

void expectLookups(const std::vector<float>& in, const std::vector<float>& got) {
    const float* table = lumbra::sinTable();
    for (size_t i = 0; i < in.size(); ++i) {
        const float want = lumbra::sineLookupInCycle(table, in[i]);
        uint32_t a, b;
        std::memcpy(&a, &got[i], sizeof a);
        std::memcpy(&b, &want, sizeof b);
        ASSERT_EQ(a, b) << "phase " << in[i] << " (value " << i << "): " << got[i] << " vs " << want;
    }
}

TEST(SineLanes, FourLaneReadsGiveTheLookupInEveryLane) {
    const std::vector<float> in = phases();
    std::vector<float> got(in.size());
    {
        SCOPED_TRACE("single");
        lumbra::test::readSineLanes<4, SineLoad::Single>(in.data(), in.size(), got.data());
        expectLookups(in, got);
    }
    {
        SCOPED_TRACE("pair table");
        lumbra::test::readSineLanes<4, SineLoad::PairTable>(in.data(), in.size(), got.data());
        expectLookups(in, got);
    }
    {
        SCOPED_TRACE("adjacent");
        lumbra::test::readSineLanes<4, SineLoad::Adjacent>(in.data(), in.size(), got.data());
        expectLookups(in, got);
    }
}

bool widestLanesAvailable() {
#if defined(__x86_64__) || defined(__i386__)
    return lumbra::wideLanesAvailable() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
#else
    return false;
#endif
}

TEST(SineLanes, WideReadsGiveTheLookupInEveryLane) {
    if (!lumbra::wideLanesAvailable()) GTEST_SKIP() << "no AVX2 here";
    const std::vector<float> in = phases();
    const bool widest = widestLanesAvailable();
    struct Form {
        SineLoad load;
        const char* name;
    };
    const Form forms[] = {{SineLoad::Single, "single"},
                          {SineLoad::PairTable, "pair table"},
                          {SineLoad::PairGather, "pair gather"},
                          {SineLoad::Adjacent, "adjacent"}};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        std::vector<float> got(in.size());
        {
            SCOPED_TRACE("eight lanes");
            ASSERT_TRUE(lumbra::test::sineLanesAvx2(f.load, in.data(), in.size(), got.data()));
            expectLookups(in, got);
        }
        if (widest && lumbra::test::sineLanesAvx512(f.load, in.data(), in.size(), got.data())) {
            SCOPED_TRACE("sixteen lanes");
            expectLookups(in, got);
        }
    }
}

}  // namespace
