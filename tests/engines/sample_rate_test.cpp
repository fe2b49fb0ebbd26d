// A preset tuned at 48 kHz keeps its level and balance at the host's rate:
// for every engine its table defaults and built-ins, the loudest
// noise-driven one among them, the whole RMS and the octave bands
// 125 Hz .. 8 kHz of an 8 s seeded render at 44.1, 96 and 192 kHz within
// 1 dB of the 48 kHz render, and at 22.05 kHz the bands that lie whole
// below its Nyquist. A few rows allow more at a rate where a filter or the
// birds' valve, designed at the host's rate, answers otherwise near that
// rate's Nyquist or above 48 kHz; each says which and why.
//
// What each case compares:
// - Whole renders where seeded events fall alike at every rate: the river's,
//   thunder's, birds' and insects' (their phrases, drifts and flybys step on
//   clocks kept in seconds and draw as at 48 kHz), the fire's defaults
//   and furnace_roar (their flare walk steps on such a clock), the surf's
//   built-ins carried by their bed, the night's built-ins.
// - The noise alone where a walk or events draw from the stream the noise
//   draws from every sample, so that another rate draws another walk: the
//   fire's roar without its flare walk and with its events 60 dB down; the
//   rain's bed without droplets and drift; Wild River without its surges;
//   the surf's defaults with the waves at size 0 and Rolling Tide's waves
//   with the swell off; the wind held at its mean speed (no turbulence,
//   gusts or squalls), the rows with leaves averaging six seeds, as the
//   leaves draw from that stream too; the night's defaults without their
//   calls (shot and pack levels off): the pack's drift draws on every
//   control step of 32 samples, so each rate calls other animals at other
//   times (at 44.1 and 96 kHz, 500 Hz and 1 kHz, where the calls lie, read
//   up to 2 dB off on one seed and within 0.25 dB averaged over 24 seeds);
//   with the pack silent its chorus croaks fall alike at every rate.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engines/engine_table.h"
#include "eddywend/engine_params.h"
#include "kindleflicker/engine_params.h"
#include "moorspindrift/engine_params.h"
#include "pitterglade/engine_params.h"
#include "vesperhymn/engine_params.h"
#include "welkinskirl/engine_params.h"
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

struct Case {
    const char* engine;
    const char* stem;  // null: the table defaults
    std::vector<std::pair<uint32_t, double>> set;
    int seeds = 1;     // seeds 7, 8, ... whose powers are averaged
    double lowestRate = 22050.0;  // the lowest rate compared
    std::array<double, 4> tolerance = {1.0, 1.0, 1.0, 1.0};  // dB at 22.05, 44.1, 96 and 192 kHz
};

const std::vector<std::pair<uint32_t, double>> kRoarAlone = {
    {kindleflicker::kParamFlare, 0.0},
    {kindleflicker::kParamCrackleLevel, -60.0},
    {kindleflicker::kParamSizzleLevel, -60.0},
    {kindleflicker::kParamSettleLevel, -60.0},
};
const std::vector<std::pair<uint32_t, double>> kBedAlone = {
    {pitterglade::kParamDensity, 0.0},
    {pitterglade::kParamBedDrift, 0.0},
};

const std::vector<std::pair<uint32_t, double>> kNightWithoutCalls = {
    {vesperhymn::kParamShotLevel, -60.0},
    {vesperhymn::kParamPackLevel, -60.0},
};

const std::vector<std::pair<uint32_t, double>> kSteadyRiver = {
    {eddywend::kParamTurbulence, 0.0},
};
const std::vector<std::pair<uint32_t, double>> kSteadyWind = {
    {welkinskirl::kParamTurbulence, 0.0},
    {welkinskirl::kParamGustDepth, 0.0},
    {welkinskirl::kParamSquall, 0.0},
};

// jungle_screech, the birds' loudest breath and rasp, is compared from
// 44.1 kHz: at 22.05 kHz the valve's closure limit, the share of the rate
// that keeps the pulse from aliasing, holds its rough syllables' valves
// further open, and its 1 to 4 kHz bands read 1.6 to 2.7 dB louder.
const Case kCases[] = {
    {"river", nullptr, {}},
    // The bed is normalised against what this rate's noise carries below its
    // own Nyquist: at 22.05 kHz the top octave's share goes to the others, and
    // the 4 kHz band of this bright bed reads 1.05 dB high.
    {.engine = "river", .stem = "river_rush", .set = {}, .tolerance = {1.3, 1.0, 1.0, 1.0}},
    {"river", "wild_river", kSteadyRiver},
    {"fire", nullptr, {}},           {"fire", "crackle_close", kRoarAlone},
    // The draught's 3 kHz high-pass pair is designed at the host's rate: at
    // 22.05 kHz it takes more off the octave above it, the 4 kHz band of
    // this draught-heavy bed 1.35 dB.
    {.engine = "fire", .stem = "furnace_roar", .set = {}, .tolerance = {1.55, 1.0, 1.0, 1.0}},
    {"thunder", nullptr, {}},        {"thunder", "rolling_thunder", {}},  {"thunder", "storm_front", {}},
    {"surf", nullptr, {{moorspindrift::kParamWaveSize, 0.0}}},
    {"surf", "distant_roar", {}},    {"surf", "open_sea_murmur", {}},
    {"surf", "rolling_tide", {{moorspindrift::kParamSwellLevel, -80.0}}},
    // The bed's two high-pass stages pass exp(-2 pi f / rate) of the power
    // above their corner, less the lower the rate, with nothing to make it up:
    // at 22.05 kHz the 4 kHz band reads 1.1 to 1.25 dB low.
    {.engine = "rain", .stem = nullptr, .set = kBedAlone, .tolerance = {1.45, 1.0, 1.0, 1.0}},
    {.engine = "rain", .stem = "steady_rain", .set = kBedAlone, .tolerance = {1.45, 1.0, 1.0, 1.0}},
    {.engine = "rain", .stem = "downpour", .set = kBedAlone, .tolerance = {1.45, 1.0, 1.0, 1.0}},
    {"night", nullptr, kNightWithoutCalls},
    {"night", "summer_night", {}},   {"night", "deep_forest_bed", {}},
    // The air's low-passes are designed at the host's rate, a 20 kHz corner
    // taking more off 8 kHz above 48 kHz than at it, and the valve's softness
    // is set per sample of it: the defaults' 8 kHz band reads 1.25 dB low at
    // 96 and 1.7 dB at 192 kHz.
    {.engine = "birds", .stem = nullptr, .set = {}, .tolerance = {1.0, 1.0, 1.45, 1.9}},
    {"birds", "dawn_chorus", {}},    {"birds", "far_treeline", {}},
    // Above 48 kHz the valve's closure limit (its share of the rate) lets the
    // rough syllables close further, and its softness and the radiation's
    // difference are set per sample of the host's rate: the 1 to 8 kHz bands
    // read up to 1.6 dB low at 96 and 2.5 dB at 192 kHz, the whole 1.4 and 2.2.
    {.engine = "birds", .stem = "jungle_screech", .set = {}, .lowestRate = 44100.0, .tolerance = {1.0, 1.0, 1.8, 2.7}},
    {"wind", nullptr, kSteadyWind, 6}, {"wind", "howling_wind", kSteadyWind},
    // The air's stages and the leaves' low-pass pairs are designed at the
    // host's rate, their corners high in the band taking more off 8 kHz above
    // 48 kHz: the 8 kHz band reads 1.0 dB low at 96 and 1.2 dB at 192 kHz.
    {.engine = "wind", .stem = "autumn_leaves", .set = kSteadyWind, .seeds = 6, .tolerance = {1.0, 1.0, 1.2, 1.4}},
    {"wind", "desert_dune", kSteadyWind, 6},
    {"insects", nullptr, {}},
    // A fly-by's air low-passes are designed at the host's rate: at 192 kHz
    // its 20 kHz corner takes 1.05 dB off the 8 kHz band.
    {.engine = "insects", .stem = "mosquito_night", .set = {}, .tolerance = {1.0, 1.0, 1.0, 1.3}},
    {"insects", "hive_wall", {}},
    {"insects", "single_bee", {}},
};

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

INSTANTIATE_TEST_SUITE_P(EngineFamily, EngineRates, testing::Range<size_t>(0, std::size(kCases)),
                         [](const testing::TestParamInfo<size_t>& info) {
                             const Case& c = kCases[info.param];
                             return std::string(c.engine) + "_" + (c.stem ? c.stem : "defaults");
                         });

// A new engine is held to the rule only through its cases: every engine of
// the list has some.
TEST(EngineFamily, EveryEngineHasSampleRateCases) {
    for (const auto& row : kEngineRows) {
        bool found = false;
        for (const Case& c : kCases) found = found || std::strcmp(c.engine, row.name) == 0;
        EXPECT_TRUE(found) << row.name;
    }
}

}  // namespace
