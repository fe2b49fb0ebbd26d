// A preset tuned at 48 kHz keeps its level and balance at the host's rate:
// for every engine its table defaults and built-ins, the loudest
// noise-driven one among them, the whole RMS and the octave bands
// 125 Hz .. 8 kHz of an 8 s seeded render at 44.1, 96 and 192 kHz within
// 1 dB of the 48 kHz render, and at 22.05 kHz the bands that lie whole
// below its Nyquist. A few rows allow more at a rate where a filter or the
// birds' valve, designed at the host's rate, answers otherwise near that
// rate's Nyquist or above 48 kHz; each says which and why.
//
// Each engine's cases are kRateCases in its tests/<namespace>/engine_facts.h,
// each saying what it compares: whole renders where seeded events fall alike
// at every rate (their clocks are kept in seconds and draw as at 48 kHz), or
// the noise alone where a walk or events draw from the stream the noise
// draws from every sample, so that another rate draws another walk.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine_list/test_facts.h"
#include "engines/engine_table.h"
#include "support/band_levels.h"

namespace {

using lumbra::test::kEngineRows;
using lumbra::test::kOctaveCentres;
using lumbra::test::kOctaveCount;
using lumbra::test::RenderSpec;
using lumbra::test::Stereo;

constexpr double kSeconds = 8.0;
constexpr double kSettle = 1.0;  // the attack and the first events left out

struct Levels {
    double total;
    double band[kOctaveCount];
};

Levels measure(const Stereo& s, double rate) {
    Levels out{};
    const auto from = static_cast<size_t>(kSettle * rate);
    out.total = lumbra::test::levelDb(s.left, s.right, from);
    lumbra::test::octaveBandsDb(s.left, s.right, rate, from, out.band);
    return out;
}

struct Case : lumbra::test::RateCase {
    const char* engine;
};

// Every engine's cases, in the list's order. A new engine is held to the
// rule only through its cases: an engine without any does not build.
#define LUMBRA_HAS_RATE_CASES(ns, Engine, header, Record, kind) \
    static_assert(std::size(ns::test_facts::kRateCases) > 0, "every engine has sample-rate cases");
LUMBRA_ENGINES(LUMBRA_HAS_RATE_CASES)
#undef LUMBRA_HAS_RATE_CASES

std::vector<Case> rateCases() {
    std::vector<Case> out;
#define LUMBRA_RATE_CASES(ns, Engine, header, Record, kind) \
    for (const lumbra::test::RateCase& c : ns::test_facts::kRateCases) out.push_back(Case{c, #kind});
    LUMBRA_ENGINES(LUMBRA_RATE_CASES)
#undef LUMBRA_RATE_CASES
    return out;
}

const std::vector<Case> kCases = rateCases();

// The mean levels of `seeds` renders (powers averaged), seeds 7 on.
Levels measureSeeds(const lumbra::test::EngineRow& row, const Case& c, RenderSpec spec) {
    double total = 0.0, band[kOctaveCount] = {};
    for (int i = 0; i < c.seeds; ++i) {
        spec.seed = 7 + i;
        const Levels one = measure(row.render(c.stem, spec), spec.rate);
        total += std::pow(10.0, one.total / 10.0);
        for (int b = 0; b < kOctaveCount; ++b) band[b] += std::pow(10.0, one.band[b] / 10.0);
    }
    Levels out{};
    out.total = 10.0 * std::log10(total / c.seeds);
    for (int b = 0; b < kOctaveCount; ++b) out.band[b] = 10.0 * std::log10(band[b] / c.seeds);
    return out;
}

class EngineRates : public testing::TestWithParam<size_t> {};

TEST_P(EngineRates, NoiseLevelsHoldAtEverySampleRate) {
    {
        const Case& c = kCases[GetParam()];
        const lumbra::test::EngineRow* row = nullptr;
        for (const auto& r : kEngineRows)
            if (std::strcmp(r.name, c.engine) == 0) row = &r;
        ASSERT_NE(row, nullptr) << c.engine;
        SCOPED_TRACE(testing::Message() << c.engine << " " << (c.stem ? c.stem : "(defaults)"));
        RenderSpec spec;
        spec.seconds = kSeconds;
        spec.set = c.set;
        const Levels reference = measureSeeds(*row, c, spec);
        ASSERT_GT(reference.total, -90.0) << "a silent render shows nothing";
        const double rates[] = {22050.0, 44100.0, 96000.0, 192000.0};
        for (size_t r = 0; r < std::size(rates); ++r) {
            const double rate = rates[r], tolerance = c.tolerance[r];
            if (rate < c.lowestRate) continue;
            spec.rate = rate;
            const Levels at = measureSeeds(*row, c, spec);
            // Below 44.1 kHz the render cannot hold what lies above its
            // Nyquist: only the bands it covers whole are compared.
            const bool covered = rate >= 44100.0;
            if (covered) {
                EXPECT_NEAR(at.total, reference.total, tolerance) << rate;
            }
            for (int b = 0; b < kOctaveCount; ++b) {
                if (reference.band[b] < reference.total - 40.0) continue;  // too far down to matter
                if (!covered && kOctaveCentres[b] * std::sqrt(2.0) > rate / 2.0) continue;
                EXPECT_NEAR(at.band[b], reference.band[b], tolerance) << rate << " Hz, band " << kOctaveCentres[b];
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EngineFamily, EngineRates, testing::Range<size_t>(0, kCases.size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             const Case& c = kCases[info.param];
                             return std::string(c.engine) + "_" + (c.stem ? c.stem : "defaults");
                         });

}  // namespace
