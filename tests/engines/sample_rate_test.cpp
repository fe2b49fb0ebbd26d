// A preset tuned at 48 kHz keeps its level and balance at the host's rate:
// seeded renders whose sound is carried by noise through filters set in Hz,
// the whole RMS and the octave bands 125 Hz .. 8 kHz at 44.1, 96 and
// 192 kHz within 1 dB of the 48 kHz render.
//
// Held here: the river's table defaults and two built-ins, the thunder's
// defaults and a rolling built-in, the surf's distant roar and the night's
// two beds. Not yet held, and so not listed: the fire, birds, rain, wind and
// insects, and the surf's and thunder's event-heavy built-ins, whose seeded
// events fall differently at another rate, so that a short render's level
// moves by more than the noise scale can mend.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engines/engine_table.h"
#include "support/band_levels.h"

namespace {

using lumbra::test::kEngineRows;
using lumbra::test::kOctaveCentres;
using lumbra::test::kOctaveCount;
using lumbra::test::RenderSpec;
using lumbra::test::Stereo;

constexpr double kSeconds = 3.0;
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
};
constexpr Case kCases[] = {
    {"river", nullptr},          {"river", "river_rush"},   {"river", "wild_river"},
    {"thunder", nullptr},        {"thunder", "rolling_thunder"},
    {"surf", "distant_roar"},    {"night", "summer_night"}, {"night", "deep_forest_bed"},
};

TEST(EngineFamily, NoiseLevelsHoldAtEverySampleRate) {
    for (const Case& c : kCases) {
        const lumbra::test::EngineRow* row = nullptr;
        for (const auto& r : kEngineRows)
            if (std::strcmp(r.name, c.engine) == 0) row = &r;
        ASSERT_NE(row, nullptr) << c.engine;
        SCOPED_TRACE(testing::Message() << c.engine << " " << (c.stem ? c.stem : "(defaults)"));
        RenderSpec spec;
        spec.seconds = kSeconds;
        const Levels reference = measure(row->render(c.stem, spec), spec.rate);
        ASSERT_GT(reference.total, -90.0) << "a silent render shows nothing";
        for (double rate : {44100.0, 96000.0, 192000.0}) {
            spec.rate = rate;
            const Levels at = measure(row->render(c.stem, spec), rate);
            EXPECT_NEAR(at.total, reference.total, 1.0) << rate;
            for (int b = 0; b < kOctaveCount; ++b) {
                if (reference.band[b] < reference.total - 40.0) continue;  // too far down to matter
                EXPECT_NEAR(at.band[b], reference.band[b], 1.0) << rate << " Hz, band " << kOctaveCentres[b];
            }
        }
    }
}

}  // namespace
