/*
 * Checks 80 bird-song contour records at three stages: the stored coefficients, the tables
 * expanded from them, and the functions that choose, warp and read a row. The record number ties
 * the stages together: species s owns records 8s to 8s + 7, in the coefficients and in the tables
 * alike. The tests share one read-only table set, so they need no order among themselves. The
 * small helpers reduce a row to one figure, such as its path, span or likeness to another row, and
 * the tests set limits on those figures. The preset test takes the longest route, from preset text
 * through parsed values and the record choice to the rows that can sound.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "framework/presets/params.h"
#include "liltmarch/contours.h"
#include "liltmarch/engine_params.h"
#include "liltmarch/instrument.h"
#include "liltmarch/generator/contour_source.h"
#include "liltmarch/presets.h"
#include "support/process_locale.h"

namespace lm = liltmarch;

namespace {

const lm::ContourTables& tables() { return lm::contourTables(); }

// Adds up the size of every step, so movement up and down both count: 0, 1, 0 has a path of 2 but
// a span of 1. Rows of fewer than two values give 0.
double pathOf(const float* row, uint32_t n) {
    double p = 0;
    for (uint32_t j = 1; j < n; ++j) p += std::fabs(row[j] - row[j - 1]);
    return p;
}

// An amplitude of 0.1 gives -20 dB. Zero would give minus infinity, which the level tables avoid
// by having a floor of 1e-4, or -80 dB.
float dbOf(float amplitude) { return 20.0f * std::log10(amplitude); }

// Needs n of at least 1: for an empty row both iterators are the end of the range and must not be
// read.
float spanOf(const float* row, uint32_t n) {
    const auto [lo, hi] = std::minmax_element(row, row + n);
    return *hi - *lo;
}

// Pearson correlation of two expanded pitch rows: 1 for one shape at two depths.
double shapeCorrelation(const float* a, const float* b, uint32_t n) {
    // Removing the means drops any constant offset between the rows, and the division at the end
    // drops their depth. A perfectly flat row makes that 0 / 0, a NaN, which fails the upper-limit
    // check that uses this result.
    double ma = 0, mb = 0;
    for (uint32_t j = 0; j < n; ++j) ma += a[j], mb += b[j];
    ma /= n, mb /= n;
    double ab = 0, aa = 0, bb = 0;
    for (uint32_t j = 0; j < n; ++j) {
        ab += (a[j] - ma) * (b[j] - mb);
        aa += (a[j] - ma) * (a[j] - ma);
        bb += (b[j] - mb) * (b[j] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

}  // namespace

TEST(LiltContours, TablesAreBuiltOnceForEveryThread) {
    // Each thread writes only its own slot and both are joined before the slots are read, so the
    // test itself has no data race.
    const lm::ContourTables* seen[2] = {nullptr, nullptr};
    std::thread a([&] { seen[0] = &lm::contourTables(); });
    std::thread b([&] { seen[1] = &lm::contourTables(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &lm::contourTables());
    // The count must be 1 even when other tests in this process used the tables first, so a second
    // build anywhere earlier shows up here too.
    EXPECT_EQ(lm::contourExpansions(), 1u);
}

TEST(LiltContours, HeadersRangesAndOrder) {
    for (int r = 0; r < 80; ++r) {
        SCOPED_TRACE(r);
        // The first three values of a record are its header and must equal the generator's own
        // table exactly, with no rounding between them.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(lm::kContours[r].v[i], lm::contourgen::kHeaders[r][i]);
    }
    // Three literal values pin the headers independently, since the loop above would still pass if
    // the generator and the data changed together.
    EXPECT_EQ(lm::kContours[17].v[0], 0.6128f);
    EXPECT_EQ(lm::kContours[79].v[1], 549.3f);
    EXPECT_EQ(lm::kContours[53].v[2], 0.035f);
    for (int s = 0; s < 10; ++s) {
        const lm::ContourRange& range = lm::kContourRange[s];
        EXPECT_EQ(range.first, 8 * s);
        EXPECT_EQ(range.count, 8);
        EXPECT_EQ(range.groups, s == 9 ? 2 : 1);
        // Species 0 to 8 form one group of 8. Species 9 splits into two groups of 4, records 72 to
        // 75 and 76 to 79.
        const int per = range.count / range.groups;
        for (int g = 0; g < range.groups; ++g)
            for (int k = 1; k < per; ++k) {
                // Neighbours are compared only inside a group, and ties are allowed. Records 75
                // and 76 are never compared: the second group of species 9 lies below the first,
                // so one order across all eight would fail.
                const int r = range.first + g * per + k;
                EXPECT_LE(lm::kContours[r - 1].v[1], lm::kContours[r].v[1]) << r;
            }
    }
    for (int r = 72; r < 76; ++r) EXPECT_TRUE(lm::kContours[r].v[1] >= 644 && lm::kContours[r].v[1] <= 666) << r;
    for (int r = 76; r < 80; ++r) EXPECT_TRUE(lm::kContours[r].v[1] >= 517 && lm::kContours[r].v[1] <= 550) << r;
}

TEST(LiltContours, CoefficientsKeepTheirBoundsAndAreEachTheirOwn) {
    // Records 60 and 62 repeat 51 and 54 in all 195 values, headers included. The uniqueness check
    // below has to let exactly these two pairs through.
    for (int i = 0; i < 195; ++i) {
        EXPECT_EQ(lm::kContours[60].v[i], lm::kContours[51].v[i]);
        EXPECT_EQ(lm::kContours[62].v[i], lm::kContours[54].v[i]);
    }
    struct Block {
        int from, to;
        float lo, hi;
    };
    // Half-open index ranges that follow the record layout: 96 pitch terms from 3, 24 level terms
    // from 99, then 6 partials of 12 terms each from 123, ending at 195.
    const Block blocks[] = {{3, 99, -1.98f, 1.14f}, {99, 123, -25.3f, 11.6f}, {123, 195, -60.0f, 18.3f}};
    for (int r = 0; r < 80; ++r) {
        SCOPED_TRACE(r);
        for (const Block& b : blocks) {
            // A block left at zero would pass both bounds, so at least one term has to differ from
            // zero.
            bool nonzero = false;
            for (int i = b.from; i < b.to; ++i) {
                EXPECT_GE(lm::kContours[r].v[i], b.lo) << i;
                EXPECT_LE(lm::kContours[r].v[i], b.hi) << i;
                nonzero = nonzero || lm::kContours[r].v[i] != 0.0f;
            }
            EXPECT_TRUE(nonzero) << "block at " << b.from;
        }
        // Looking only at earlier records visits each pair once. Blocks are compared separately,
        // so a record that borrows just its level terms from another is caught as well.
        for (int o = 0; o < r; ++o) {
            if ((r == 60 && o == 51) || (r == 62 && o == 54)) continue;
            for (const Block& b : blocks)
                EXPECT_FALSE(std::equal(lm::kContours[r].v + b.from, lm::kContours[r].v + b.to, lm::kContours[o].v + b.from))
                    << "copies record " << o << " at " << b.from;
        }
    }
}

TEST(LiltContours, TellingRowsOnTheExpandedTables) {
    const lm::ContourTables& t = tables();
    struct Case {
        int record;
        float pitchLo, pitchHi, levelLo, levelHi;
    };
    const Case cases[] = {{2, -0.004f, 0.002f, -14.7f, 0.0f},
                          {17, -2.70f, 0.14f, -23.5f, -13.3f},
                          {72, -0.14f, 0.05f, -30.0f, 0.0f},
                          {76, -0.07f, 0.03f, -30.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        const float* p = t.pitch[c.record];
        const float* l = t.level[c.record];
        EXPECT_GE(*std::min_element(p, p + 512), c.pitchLo);
        EXPECT_LE(*std::max_element(p, p + 512), c.pitchHi);
        // The dB limits get 0.001 of slack because the levels pass through a float amplitude and a
        // logarithm on the way back.
        EXPECT_GE(dbOf(*std::min_element(l, l + 512)), c.levelLo - 1e-3f);
        EXPECT_LE(dbOf(*std::max_element(l, l + 512)), c.levelHi + 1e-3f);
    }
    // The long fall runs from its top to its bottom; the Cuckoo's notes peak near 0 dB.
    EXPECT_NEAR(t.pitch[17][0], 0.14f, 0.01f);
    // The range check above would accept the same values in any order. Pinning the first and last
    // entries fixes the direction, from 0.14 down to -2.70.
    EXPECT_NEAR(t.pitch[17][511], -2.70f, 0.01f);
    EXPECT_NEAR(dbOf(*std::max_element(t.level[17], t.level[17] + 512)), -13.4f, 0.1f);
    EXPECT_NEAR(dbOf(*std::min_element(t.level[17], t.level[17] + 512)), -23.4f, 0.1f);
    EXPECT_GT(dbOf(*std::max_element(t.level[72], t.level[72] + 512)), -0.5f);
    EXPECT_GT(dbOf(*std::max_element(t.level[76], t.level[76] + 512)), -0.5f);
    // Screech (with the two Goose records it shares) travels furthest.
    for (int r = 0; r < 80; ++r) {
        const double path = pathOf(t.pitch[r], 512);
        // r / 8 == 7 selects records 56 to 63. Records 51 and 54 lie outside that range but hold
        // the same coefficients as 62's and 60's group, so their paths must fall in the same band.
        if (r / 8 == 7 || r == 51 || r == 54) {
            EXPECT_GE(path, 7.5) << r;
            EXPECT_LE(path, 10.3) << r;
        } else {
            EXPECT_LT(path, 7.5) << r;
        }
    }
}

// Contour picks which syllable is heard, not how far one syllable moves.
TEST(LiltContours, EachSpeciesSingsDifferentSyllables) {
    const lm::ContourTables& t = tables();
    for (int s = 0; s < 10; ++s) {
        const lm::ContourRange& range = lm::kContourRange[s];
        // Each pair within a species is compared once. Correlation ignores depth, so a contour
        // that is merely a scaled copy of another scores 1 and fails. The shared records 51 and
        // 60, and 54 and 62, belong to different species and never meet here.
        for (int a = range.first; a < range.first + range.count; ++a)
            for (int b = range.first; b < a; ++b)
                EXPECT_LE(shapeCorrelation(t.pitch[a], t.pitch[b], 512), 0.98) << "records " << b << " and " << a;
    }
}

// What the built-ins that name their contours say of them. Each preset's
// reach is every record its Contour and Variation can choose.
TEST(LiltContours, PresetsNamingAContourReadOneThatFitsTheirText) {
    const lm::ContourTables& t = tables();
    // True when the peak stands above the higher end by more than a quarter of the span. Start 0,
    // peak 0.3, end -0.5: the rise is 0.3 against 0.25 * 0.8 = 0.2, so it arches. A plain fall
    // peaks at its start, giving 0, and does not.
    auto arches = [&](int r) {
        const float* p = t.pitch[r];
        const float top = *std::max_element(p, p + 512);
        return top - std::max(p[0], p[511]) > 0.25f * spanOf(p, 512);
    };
    struct Case {
        const char* stem;
        // Checks the reach; `species` is the preset's range, `sweep` its factor.
        std::function<void(const std::vector<int>& reach, const lm::ContourRange& species, double sweep)> check;
    };
    const Case cases[] = {
        // "on the flattest of the whistler contours ... the pitch that comes out is the pitch of the key"
        {"melody_bird",
         [&](const std::vector<int>& reach, const lm::ContourRange& species, double sweep) {
             // Every reached record must be strictly flatter than all others of the species,
             // including other reached ones. Two reached records could not both satisfy that, so
             // the preset has to stay on a single contour.
             for (int r : reach) {
                 for (int o = species.first; o < species.first + species.count; ++o) {
                     if (o == r) continue;
                     EXPECT_LT(spanOf(t.pitch[r], 512), spanOf(t.pitch[o], 512)) << r << " against " << o;
                 }
                 EXPECT_LT(spanOf(t.pitch[r], 512) * sweep, 0.002) << r;  // a tenth of a semitone
             }
         }},
        // "Both woodpecker recordings arch rather than fall ... this sits at the top of their set, where the
        // widest of them are"
        {"green_woodpecker",
         [&](const std::vector<int>& reach, const lm::ContourRange& species, double) {
             for (int o = species.first; o < species.first + species.count; ++o) EXPECT_TRUE(arches(o)) << o;
             for (int r : reach)
                 for (int o = species.first; o < species.first + species.count; ++o) {
                     // Reached records are not compared with each other, so several may be in
                     // reach as long as each is wider than every record left out.
                     if (std::find(reach.begin(), reach.end(), o) != reach.end()) continue;
                     EXPECT_GT(spanOf(t.pitch[r], 512), spanOf(t.pitch[o], 512)) << r << " against " << o;
                 }
         }},
        // "runs Variation wide enough to cross the whole archetype set"
        {"nightingale_song",
         [&](const std::vector<int>& reach, const lm::ContourRange& species, double) {
             // The reach holds no duplicates, so its size equals the species count only when that
             // many different records turn up.
             EXPECT_EQ(reach.size(), static_cast<size_t>(species.count));
         }},
        // "the eight most extreme contours ... 7.5 to 10.3 octaves of path"
        {"jungle_screech",
         [&](const std::vector<int>& reach, const lm::ContourRange&, double) {
             for (int r : reach) {
                 EXPECT_GE(pathOf(t.pitch[r], 512), 7.5) << r;
                 EXPECT_LE(pathOf(t.pitch[r], 512), 10.3) << r;
             }
         }},
        // "The contour is one measured sparrow chirp"
        {"single_chirp",
         [&](const std::vector<int>& reach, const lm::ContourRange&, double) {
             for (int r : reach) EXPECT_LT(lm::kContours[r].v[0], 0.1f) << r;
         }},
        // "a short "cu" ... and a longer "coo" 4.2 semitones below it": two held notes
        {"cuckoo_call",
         [&](const std::vector<int>& reach, const lm::ContourRange&, double) {
             for (int r : reach) EXPECT_LT(spanOf(t.pitch[r], 512), 0.2f) << r;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        const lumbra::BuiltinPreset* row = nullptr;
        for (uint32_t i = 0; i < lm::kBuiltinPresetCount; ++i)
            if (std::string(lm::kBuiltinPresets[i].stem) == c.stem) row = &lm::kBuiltinPresets[i];
        // Stops the test before the null row is read when no built-in has this stem.
        ASSERT_NE(row, nullptr);
        lumbra::PresetData data;
        std::string error;
        ASSERT_TRUE(lm::parsePreset(row->text, std::strlen(row->text), data, error)) << error;
        double real[lm::kParamCount] = {};
        // Converts stored parameter values to real units, indexed by parameter id. Ids that do not
        // occur in the preset data stay at 0.
        for (const auto& [id, stored] : data.values) real[id] = lumbra::paramToReal(lm::kParams[id], stored);
        const int species = static_cast<int>(real[lm::kParamSpecies]);
        std::vector<int> reach;
        // Steps the random draw from -1 upwards by 0.001 to find every record it can select. The
        // last step would give 1.0 and is held at 0.9999. Two syllables are enough because a
        // species with two groups alternates between them.
        for (int i = 0; i <= 2000; ++i)
            for (uint32_t syllable = 0; syllable < 2; ++syllable) {
                const int r = lm::chooseContour(species, static_cast<float>(real[lm::kParamContour]),
                                                static_cast<float>(real[lm::kParamVariation]),
                                                std::min(-1.0f + i * 0.001f, 0.9999f), syllable);
                if (std::find(reach.begin(), reach.end(), r) == reach.end()) reach.push_back(r);
            }
        // Sweep is a percentage, so 100 becomes a factor of 1.
        c.check(reach, lm::kContourRange[species], real[lm::kParamSweep] * 0.01);
    }
}

TEST(LiltContours, ExpansionMatchesADoubleReference) {
    const lm::ContourTables& t = tables();
    double worst = 0;
    for (int r = 0; r < 80; ++r) {
        const float* c = lm::kContours[r].v;
        for (int j = 0; j < 512; ++j) {
            // Samples sit at the centres of 512 equal cells, from 0.5 / 512 to 511.5 / 512.
            // Sampling at j / 512 would shift every row by half a cell and miss the tolerance.
            const double x = (j + 0.5) / 512;
            double p = 0, l = 0;
            // A cosine series: term 0 is the constant offset, and term k adds k half-cycles across
            // the syllable.
            for (int k = 0; k < 96; ++k) p += c[3 + k] * std::cos(k * M_PI * x);
            for (int k = 0; k < 24; ++k) l += c[99 + k] * std::cos(k * M_PI * x);
            // The level sum is in dB and is limited before use: below -80 it becomes 1e-4, above 6
            // it becomes 10^0.3, about 1.995.
            const double level = l < -80 ? 1e-4 : l > 6 ? std::pow(10.0, 0.3) : std::pow(10.0, l / 20);
            worst = std::max(worst, std::fabs(p - t.pitch[r][j]));
            worst = std::max(worst, std::fabs(level - t.level[r][j]));
        }
        for (int q = 0; q < 6; ++q)
            for (int j = 0; j < 128; ++j) {
                const double x = (j + 0.5) / 128;
                double s = 0;
                // Partial q starts at 123 + 12q, so the last one, q = 5, uses values 183 to 194
                // and ends the record.
                for (int k = 0; k < 12; ++k) s += c[123 + 12 * q + k] * std::cos(k * M_PI * x);
                // Partials share the 6 dB ceiling but have a higher floor than the level, -60 dB
                // or 1e-3.
                const double v = s < -60 ? 1e-3 : s > 6 ? std::pow(10.0, 0.3) : std::pow(10.0, s / 20);
                worst = std::max(worst, std::fabs(v - t.partials[r][q][j]));
            }
    }
    EXPECT_LT(worst, 1e-5);
}

TEST(LiltContours, StoredAmplitudeClamps) {
    EXPECT_FLOAT_EQ(lm::levelFromDb(-80.0f), 0.0001f);
    // Half a dB below the floor gives the same amplitude as the floor itself, so quieter input
    // never goes lower.
    EXPECT_FLOAT_EQ(lm::levelFromDb(-80.5f), 0.0001f);
    EXPECT_FLOAT_EQ(lm::levelFromDb(7.0f), 1.9952624f);
    EXPECT_FLOAT_EQ(lm::levelFromDb(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(lm::partialFromDb(-70.0f), 0.001f);
    EXPECT_FLOAT_EQ(lm::partialFromDb(7.0f), 1.9952624f);
    EXPECT_FLOAT_EQ(lm::partialFromDb(-20.0f), 0.1f);
}

TEST(LiltContours, RecordChoice) {
    struct Case {
        int species;
        float contour, variation, r;
        uint32_t syllable;
        int record;
    };
    // Contour 0 and 1 reach the ends of a species, records 8 and 15 for species 1. Species outside
    // 0 to 9 are clamped, so -4 acts as 0 and 14 as 9. For species 9 an odd syllable selects the
    // second group: contour 1 gives 75 on syllable 4 and 79 on syllable 5. The last case draws
    // below the first record and is held at 0.
    const Case cases[] = {
        {1, 0.0f, 0.0f, 0.0f, 0, 8},    {1, 1.0f, 0.0f, 0.0f, 0, 15},  {6, 0.5f, 0.0f, 0.0f, 0, 52},
        {-4, 0.0f, 0.0f, 0.0f, 3, 0},   {14, 1.0f, 0.0f, 0.0f, 1, 79}, {9, 0.0f, 0.0f, 0.0f, 0, 72},
        {9, 0.0f, 0.0f, 0.0f, 1, 76},   {9, 1.0f, 0.0f, 0.0f, 4, 75},  {9, 1.0f, 0.0f, 0.0f, 5, 79},
        {1, 0.5f, 1.0f, -0.5f, 0, 10},  {1, 0.5f, 1.0f, 0.5f, 0, 13}, {0, 0.2f, 1.0f, -1.0f, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lm::chooseContour(c.species, c.contour, c.variation, c.r, c.syllable), c.record)
            << c.species << " " << c.contour << " " << c.syllable;
    // Variation may move the choice within a group but not out of it: even syllables stay below 76
    // and odd ones at 76 or above.
    for (uint32_t i = 0; i < 12; ++i) {
        const int rec = lm::chooseContour(9, 0.6f, 0.5f, 0.3f, i);
        EXPECT_EQ(rec >= 76, i % 2 == 1) << i;
    }
}

TEST(LiltContours, SkewWarpAndReading) {
    // Skew 0.5 leaves the position unchanged. Skew 0 brings position 0.1111 to the middle and skew
    // 1 does the same for 0.8889, its mirror image. A skew of -2 acts like 0, and positions
    // outside 0 to 1 are held at the ends.
    EXPECT_NEAR(lm::skewWarp(0.3f, 0.5f), 0.3f, 1e-6f);
    EXPECT_NEAR(lm::skewWarp(0.1111f, 0.0f), 0.5f, 1e-3f);
    EXPECT_NEAR(lm::skewWarp(0.1111f, -2.0f), 0.5f, 1e-3f);
    EXPECT_NEAR(lm::skewWarp(0.8889f, 1.0f), 0.5f, 1e-3f);
    EXPECT_EQ(lm::skewWarp(-1.0f, 0.5f), 0.0f);
    EXPECT_NEAR(lm::skewWarp(2.0f, 0.5f), 1.0f, 1e-6f);
    const lm::ContourTables& t = tables();
    EXPECT_EQ(lm::readContour(t.pitch[9], 512, lm::skewWarp(0.0f, 0.5f)), t.pitch[9][0]);
    EXPECT_NEAR(lm::readContour(t.pitch[9], 512, lm::skewWarp(0.99999f, 0.5f)), t.pitch[9][511], 1e-3f);
    // Position 1 must return the last entry exactly, without reading a neighbour past the end of
    // the row.
    EXPECT_EQ(lm::readContour(t.partials[9][2], 128, 1.0f), t.partials[9][2][127]);
    // Positions span the 511 gaps between 512 entries, so 0.5 / 511 lies midway between the first
    // two and must read as their average.
    EXPECT_NEAR(lm::readContour(t.level[9], 512, 0.5f / 511.0f), 0.5f * (t.level[9][0] + t.level[9][1]), 1e-6f);
}

TEST(LiltContours, DetailSmoothing) {
    for (float detail : {1.0f, 0.999f, 1.5f}) {
        lm::DetailSmoother s;
        s.setDetail(detail, 48000.0f);
        s.start(0.1f);
        // Exact equality is intended: with detail this high the smoother must hand values through
        // bit for bit. Starting at 0.1, away from most inputs, exposes any trace of the old state.
        for (float v : {0.37f, -1.234567f, 1e-8f, 0.1f}) EXPECT_EQ(s.step(v), v) << detail;
    }
    lm::DetailSmoother half;
    half.setDetail(0.5f, 48000.0f);
    // A time constant of 6.25 ms is 300 samples at 48 kHz, which makes the coefficient about
    // 0.0033.
    EXPECT_NEAR(half.a, 1.0f - std::exp(-1.0f / (0.00625f * 48000.0f)), 1e-6f);
    lm::DetailSmoother none;
    none.setDetail(-1.0f, 48000.0f);
    EXPECT_NEAR(none.a, 1.0f - std::exp(-1.0f / (0.125f * 48000.0f)), 1e-7f);
    none.start(0.0f);
    // With a time constant of 125 ms, or 6000 samples, a single step towards 1 must barely move.
    EXPECT_LT(none.step(1.0f), 0.001f);
}

// The level flutter shakes a syllable without making it quieter or louder:
// every record's energy over its expanded table is within 0.5 dB of the same
// record's smooth level (the rise and fall before the flutter), while the
// flutter still moves the level by a dB or more somewhere in the syllable.
// The four records whose level range the data fix are mapped to it, which
// leaves no room to set their energy: they are held within 1.1 dB.
TEST(LiltContours, FlutterKeepsEachRecordsEnergy) {
    const lm::ContourTables& t = tables();
    for (int r = 0; r < 80; ++r) {
        SCOPED_TRACE(r);
        // Records 60 and 62 are copies, so their smooth level has to come from the record they
        // were copied from.
        const int source = r == 60 ? 51 : r == 62 ? 54 : r;
        const bool rangeFixed = r == 2 || r == 17 || r == 72 || r == 76;
        const lm::contourgen::Record rec = lm::contourgen::makeRecord(source);
        double sum = 0.0;
        // Levels are amplitudes, so the mean of their squares is the energy and takes 10 * log10
        // rather than 20.
        for (uint32_t j = 0; j < 512; ++j) sum += static_cast<double>(t.level[r][j]) * t.level[r][j];
        EXPECT_NEAR(10.0 * std::log10(sum / 512.0), lm::contourgen::levelEnergyDb(rec.smoothLevel),
                    rangeFixed ? 1.1 : 0.5);
        const std::vector<double> smooth = lm::contourgen::expandSeries(rec.smoothLevel, 512);
        double moved = 0.0;
        // Both sides are in dB at the same 512 positions. Without this check a table with no
        // flutter at all would pass, since its energy matches perfectly.
        for (uint32_t j = 0; j < 512; ++j) moved = std::max(moved, std::fabs(dbOf(t.level[r][j]) - smooth[j]));
        EXPECT_GT(moved, 1.0);
    }
}

TEST(LiltContours, GeneratorOutputIsTheCommittedFile) {
    // Binary mode keeps line endings as they are on disk, since the text is compared byte for
    // byte.
    std::ifstream in(LILTMARCH_SOURCE_DIR "/contour_data.cpp", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::ostringstream committed;
    committed << in.rdbuf();
    // The same in a shell whose locale writes decimal commas.
    for (const char* name : lumbra::test::kHostLocales) {
        SCOPED_TRACE(name);
        lumbra::test::ProcessLocale locale(name);
        // Without this check, a locale that could not be set would let the comparison pass without
        // testing decimal commas.
        ASSERT_TRUE(locale.ok());
        // Any change to the generator's output, even in number formatting, fails here until the
        // data file is generated again with the command in the message.
        EXPECT_EQ(lm::contourgen::contourSource(), committed.str())
            << "run liltmarch_make_contours " LILTMARCH_SOURCE_DIR "/contour_data.cpp";
    }
}
