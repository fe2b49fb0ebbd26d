/*
 * Checks the contour records and what is derived from them, from raw data up to lookup. The 48
 * records, eight for each of six callers, hold cosine coefficients that are expanded once per
 * process into shared tables: 1024 pitch and level points and 128 points for each of six partials.
 * The tests compare the records with literal values, the tables with a double-precision reference,
 * and the small functions that choose, time, warp, read and smooth a contour with hand-worked
 * numbers. The last test ties the committed data file to its generator. The threading test comes
 * first because the later ones ask for the shared tables and so leave them built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "vesperhymn/contours.h"
#include "vesperhymn/engine_params.h"
#include "vesperhymn/generator/contour_source.h"
#include "support/process_locale.h"

namespace vh = vesperhymn;

namespace {

float dbOf(float amplitude) { return 20.0f * std::log10(amplitude); }

// Averages the two middle values, which is the median only for an even count; the callers pass
// eight, so it takes the fourth and fifth after sorting. Fewer than two values would index outside
// the vector. The copy is sorted, so the caller's order stays.
float median(std::vector<float> v) {
    std::sort(v.begin(), v.end());
    return 0.5f * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

}  // namespace

// Runs first in this file: nothing before it has asked for the tables.
TEST(NightContours, BuiltOnceForEveryThreadAndPublishedOnlyWhenDone) {
    // The null check holds only while nothing has been expanded. If another test in the same
    // process has built the tables it is skipped, and the checks after the joins hold either way.
    if (vh::contourExpansions() == 0) {
        EXPECT_EQ(vh::builtContourTables(), nullptr);
    }
    const vh::ContourTables* seen[2] = {nullptr, nullptr};
    // Both threads may be the first to ask, which is the race under test. Each writes its own slot
    // and both are joined before the slots are read, so the test itself needs no lock.
    std::thread a([&] { seen[0] = &vh::contourTables(); });
    std::thread b([&] { seen[1] = &vh::contourTables(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(vh::builtContourTables(), seen[0]);
    EXPECT_EQ(vh::contourExpansions(), 1u);
}

TEST(NightContours, RecordFacts) {
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(vh::kContourRange[c].first, 8 * c);
        EXPECT_EQ(vh::kContourRange[c].count, 8);
        std::vector<float> durations, centres;
        for (int r = 8 * c; r < 8 * c + 8; ++r) {
            durations.push_back(vh::kContours[r].duration);
            centres.push_back(vh::kContours[r].centreHz);
            // Centres must rise strictly within a caller's block, so a higher index means a higher
            // call. The first record is skipped because the one before it belongs to another
            // caller.
            if (r > 8 * c) {
                EXPECT_LT(vh::kContours[r - 1].centreHz, vh::kContours[r].centreHz) << r;
            }
        }
        SCOPED_TRACE(vh::kCallerNames[c]);
        // The caller table must agree with the records within 3 %: a table pitch of 497 Hz allows
        // the median centre to be about 14.9 Hz off.
        EXPECT_NEAR(median(centres), vh::kCallerTable[c].pitch, 0.03f * vh::kCallerTable[c].pitch);
        EXPECT_NEAR(median(durations), vh::kCallerTable[c].length, 0.03f * vh::kCallerTable[c].length);
    }
    for (int r = 0; r < 48; ++r) {
        const vh::Contour& k = vh::kContours[r];
        SCOPED_TRACE(r);
        EXPECT_GE(k.duration, 0.0746670f);
        EXPECT_LE(k.duration, 3.1253331f);
        EXPECT_GE(k.pitchCount, 12);
        EXPECT_LE(k.pitchCount, 128);
        for (int i = k.pitchCount; i < 128; ++i) EXPECT_EQ(k.pitch[i], 0.0f) << "unused term " << i;
        // Record 23 has nothing measured: its explained share is exactly 0 and would fail the
        // lower bound, so it is checked by itself after the loop.
        if (r == 23) continue;
        EXPECT_GT(k.explained, 0.0f);
        EXPECT_LE(k.explained, 1.0f);
    }
    // Records 23 and 17 sit exactly on the duration limits used in the loop, so those limits are
    // the real extremes of the data and must move with it.
    EXPECT_EQ(vh::kContours[23].duration, 0.0746670f);
    EXPECT_EQ(vh::kContours[17].duration, 3.1253331f);
    EXPECT_EQ(vh::kContours[23].explained, 0.0f);
    for (const auto& partial : vh::kContours[23].partials)
        for (float e : partial) EXPECT_EQ(e, 0.0f);
}

TEST(NightContours, TellingRowsAsGiven) {
    // One spot-checked record: the first three pitch and first two level coefficients, and in
    // partial the constant cosine term of each of the six partials, in dB.
    struct Row {
        int record;
        float duration, centre;
        int count;
        float explained, pitch[3], level[2], partial[6];
    };
    // The sample has at least one record of each caller and includes the shortest, the longest and
    // the unmeasured one.
    const Row rows[] = {
        {0, 1.2277550f, 288.0f, 68, 0.854f, {-0.1822f, 0.2050f, -0.0557f}, {-10.407f, 6.877f},
         {-0.02f, -29.46f, -35.20f, -44.77f, -54.32f, -59.55f}},
        {7, 2.7631750f, 804.0f, 128, 0.934f, {0.4198f, -0.3959f, 0.4065f}, {-14.923f, 12.097f},
         {-0.32f, -16.07f, -33.06f, -45.45f, -52.14f, -56.86f}},
        {8, 0.1131970f, 297.0f, 12, 0.793f, {-0.1685f, 0.0960f, -0.1647f}, {-6.420f, 6.599f},
         {-0.42f, -11.05f, -26.85f, -27.57f, -29.26f, -37.16f}},
        {17, 3.1253331f, 873.6f, 128, 0.925f, {0.0148f, 0.0093f, -0.0295f}, {-8.018f, 1.458f},
         {0.00f, -44.75f, -48.11f, -48.01f, -48.15f, -48.93f}},
        {23, 0.0746670f, 5601.4f, 12, 0.0f, {0.1793f, -0.1058f, -0.0186f}, {-4.073f, 0.537f}, {0, 0, 0, 0, 0, 0}},
        {24, 0.9066670f, 1176.2f, 50, 0.702f, {-0.2208f, -0.1352f, 0.0727f}, {-8.150f, -1.319f},
         {0.00f, -38.73f, -39.61f, -52.87f, -50.34f, -48.93f}},
        {32, 0.1386670f, 725.2f, 12, 0.514f, {-0.0271f, 0.0250f, 0.0030f}, {-5.507f, 1.844f},
         {-0.02f, -23.56f, -36.26f, -37.65f, -39.05f, -41.94f}},
        {40, 0.5804990f, 737.5f, 32, 0.969f, {-0.3977f, -0.3942f, 0.0361f}, {-10.882f, -10.180f},
         {0.00f, -39.33f, -42.15f, -58.66f, -60.00f, -60.00f}},
    };
    for (const Row& row : rows) {
        const vh::Contour& k = vh::kContours[row.record];
        SCOPED_TRACE(row.record);
        // Exact comparison is intended: both sides are stored float constants with no arithmetic
        // between them, so a changed digit in the data shows up here.
        EXPECT_EQ(k.duration, row.duration);
        EXPECT_EQ(k.centreHz, row.centre);
        EXPECT_EQ(k.pitchCount, row.count);
        EXPECT_EQ(k.explained, row.explained);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(k.pitch[i], row.pitch[i]);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(k.level[i], row.level[i]);
        for (int p = 0; p < 6; ++p) EXPECT_EQ(k.partials[p][0], row.partial[p]);
    }
}

TEST(NightContours, ExpandedTablesKeepTheirBounds) {
    const vh::ContourTables& t = vh::contourTables();
    for (int r = 0; r < 48; ++r) {
        SCOPED_TRACE(r);
        const float* p = t.pitch[r];
        EXPECT_GE(*std::min_element(p, p + 1024), -2.0f);
        EXPECT_LE(*std::max_element(p, p + 1024), 2.0f);
        // The level table holds linear amplitudes, so the peak is turned back into dB before it is
        // compared.
        const float peak = dbOf(*std::max_element(t.level[r], t.level[r] + 1024));
        EXPECT_GE(peak, -20.0f);
        EXPECT_LE(peak, 6.0f);
        if (vh::kContours[r].explained <= 0.0f) continue;
        // These are sums, not divided by 128; all six cover the same number of points, so
        // comparing them orders the partials as their means would.
        double mean[6] = {};
        for (int q = 0; q < 6; ++q)
            for (int j = 0; j < 128; ++j) mean[q] += t.partials[r][q][j];
        for (int q = 1; q < 6; ++q) EXPECT_GT(mean[0], mean[q]) << "partial " << q + 1;
    }
    // The flat 0 dB balance of the record with nothing measured.
    for (int q = 0; q < 6; ++q)
        for (int j = 0; j < 128; ++j) EXPECT_EQ(t.partials[23][q][j], 1.0f);
}

// A caller's eight records are eight different calls: no two of them are
// one shape at two depths (Pearson correlation of the expanded pitch rows).
TEST(NightContours, EachCallerCallsDifferently) {
    const vh::ContourTables& t = vh::contourTables();
    // Means are removed and the result is divided by both spreads, so a row and a shallower or
    // shifted copy of it correlate at 1. A mirrored shape gives a negative value and passes. A
    // perfectly flat row would give 0/0, and the NaN fails the comparison.
    auto correlation = [&](int a, int b) {
        double ma = 0, mb = 0;
        for (int j = 0; j < 1024; ++j) ma += t.pitch[a][j], mb += t.pitch[b][j];
        ma /= 1024, mb /= 1024;
        double ab = 0, aa = 0, bb = 0;
        for (int j = 0; j < 1024; ++j) {
            ab += (t.pitch[a][j] - ma) * (t.pitch[b][j] - mb);
            aa += (t.pitch[a][j] - ma) * (t.pitch[a][j] - ma);
            bb += (t.pitch[b][j] - mb) * (t.pitch[b][j] - mb);
        }
        return ab / std::sqrt(aa * bb);
    };
    for (int caller = 0; caller < 6; ++caller)
        for (int a = 8 * caller; a < 8 * caller + 8; ++a)
            for (int b = 8 * caller; b < a; ++b) EXPECT_LE(correlation(a, b), 0.98) << "records " << b << " and " << a;
}

TEST(NightContours, ExpansionRules) {
    // Against a double-precision reference of the cosine sums, every record.
    const vh::ContourTables& t = vh::contourTables();
    double worst = 0;
    for (int r = 0; r < 48; ++r) {
        const vh::Contour& c = vh::kContours[r];
        // A stride of 7 samples 147 of the 1024 points per record, which keeps the
        // double-precision sums cheap while still reaching both ends of the row.
        for (int j = 0; j < 1024; j += 7) {
            // Points lie at cell centres, so x runs from 0.5/1024 to 1023.5/1024 and never reaches
            // 0 or 1; a reference taken at j/1024 would be shifted by half a cell.
            const double x = (j + 0.5) / 1024;
            double p = 0, l = 0;
            for (int k = 0; k < c.pitchCount; ++k) p += c.pitch[k] * std::cos(k * M_PI * x);
            for (int k = 0; k < 24; ++k) l += c.level[k] * std::cos(k * M_PI * x);
            // The sum is in dB. Below -80 it becomes the fixed floor 1e-4, above 6 the fixed
            // ceiling 1.9952624; the partials further down use the same ceiling but a floor of -60
            // dB, 1e-3.
            const double level = l < -80 ? 1e-4 : l > 6 ? 1.9952624 : std::pow(10.0, l / 20);
            worst = std::max({worst, std::fabs(p - t.pitch[r][j]), std::fabs(level - t.level[r][j])});
        }
        for (int q = 0; q < 6; ++q)
            for (int j = 0; j < 128; ++j) {
                double s = 0;
                for (int k = 0; k < 12; ++k) s += c.partials[q][k] * std::cos(k * M_PI * (j + 0.5) / 128);
                const double v = s < -60 ? 1e-3 : s > 6 ? 1.9952624 : std::pow(10.0, s / 20);
                worst = std::max(worst, std::fabs(v - t.partials[r][q][j]));
            }
    }
    EXPECT_LT(worst, 2e-5);

    // One term is a flat c0 at full weight; sums past the clamps read as the
    // clamp values; a pitch count beyond 128 reads as 128.
    auto c = std::make_unique<vh::Contour>();
    c->pitchCount = 1;
    c->pitch[0] = 0.25f;
    c->pitch[1] = 0.5f;  // not used with one term
    c->level[0] = -90.0f;
    c->partials[0][0] = -61.0f;
    c->partials[1][0] = 7.0f;
    c->partials[2][0] = -20.0f;
    auto rows = std::make_unique<vh::ContourTables>();
    vh::expandContour(*c, rows->pitch[0], rows->level[0], rows->partials[0]);
    for (int j = 0; j < 1024; ++j) {
        ASSERT_EQ(rows->pitch[0][j], 0.25f) << j;
        ASSERT_EQ(rows->level[0][j], 1e-4f) << j;
    }
    for (int j = 0; j < 128; ++j) {
        EXPECT_EQ(rows->partials[0][0][j], 0.001f);
        EXPECT_EQ(rows->partials[0][1][j], 1.9952624f);
        // -20 dB lies between the clamps and goes through the power function, 10^(-20/20) = 0.1,
        // hence the tolerance where the clamped values are compared exactly.
        EXPECT_FLOAT_EQ(rows->partials[0][2][j], 0.1f);
        // This partial was never given a coefficient; its sum is 0 dB, which is a gain of 1, not
        // silence.
        EXPECT_EQ(rows->partials[0][3][j], 1.0f);
    }
    // A count of 0 reads as 1: the row still comes out as the constant term 0.25, without the 0.5
    // of the second term.
    c->pitchCount = 0;
    c->level[0] = 9.0f;
    vh::expandContour(*c, rows->pitch[0], rows->level[0], rows->partials[0]);
    EXPECT_EQ(rows->pitch[0][100], 0.25f);
    EXPECT_EQ(rows->level[0][100], 1.9952624f);
    c->pitchCount = 500;
    // Term 127 is the last one a count clamped to 128 can reach. At the first point the sum is
    // about 0.25 + 0.5 + 0.1226 = 0.8726; dropping the term would leave 0.75.
    c->pitch[127] = 0.125f;
    vh::expandContour(*c, rows->pitch[0], rows->level[0], rows->partials[0]);
    EXPECT_NEAR(rows->pitch[0][0], 0.25f + 0.5f * std::cos(M_PI * 0.5 / 1024) + 0.125f * std::cos(127 * M_PI * 0.5 / 1024),
                1e-6);
    // The clamps apply strictly beyond the limit: -80 itself is still computed, while -80.01 takes
    // the constant.
    EXPECT_EQ(vh::contourLevelFromDb(-80.0f), std::pow(10.0f, -4.0f));
    EXPECT_EQ(vh::contourLevelFromDb(-80.01f), 1e-4f);
    EXPECT_EQ(vh::contourPartialFromDb(-60.01f), 0.001f);
    EXPECT_EQ(vh::contourPartialFromDb(6.01f), 1.9952624f);
}

TEST(NightContours, ArchetypeChoice) {
    struct Case {
        int caller;
        float contour, offset, variation, r;
        int record;
    };
    // The expected records follow from o = contour + offset + 0.45 * variation * r, clamped to
    // 0..0.99999, and record = 8 * caller + floor(8 * o). For caller 4, o = 0.5 + 0.2 = 0.7 gives
    // 5.6, so 32 + 5 = 37. The pair 0.124 and 0.125 straddles the first step, 0.992 against 1.
    const Case cases[] = {
        {1, 1.0f, 0.0f, 0.0f, 0.0f, 15},    // o clamped to 0.99999: the caller's last record
        {1, 0.0f, -0.2f, 0.0f, 0.0f, 8},    // a negative offset: the first
        {0, 0.5f, 0.0f, 0.0f, 0.0f, 4},     {5, 0.124f, 0.0f, 0.0f, 0.0f, 40},
        {5, 0.125f, 0.0f, 0.0f, 0.0f, 41},  {4, 0.5f, 0.2f, 0.0f, 0.0f, 37},
        {2, 0.5f, 0.0f, 1.0f, -1.0f, 16},   // 0.5 - 0.45 = 0.05
        {2, 0.5f, 0.0f, 1.0f, 1.0f, 23},    // 0.95
        {3, 0.5f, 0.0f, 0.5f, 0.5f, 28},    // 0.6125
        {-4, 0.99f, 0.0f, 0.0f, 0.0f, 7},   // caller clamped to Wolf
        {9, 0.0f, 0.0f, 0.0f, 0.0f, 40},    // and to Loon
    };
    for (const Case& c : cases)
        EXPECT_EQ(vh::chooseContour(c.caller, c.contour, c.offset, c.variation, c.r), c.record)
            << c.caller << " " << c.contour << " " << c.offset << " " << c.r;

    // Duration: the record's own at 0.49 s, scaled, varied, clamped.
    EXPECT_FLOAT_EQ(vh::callDuration(17, 0.49f, 1.0f, 0.0f, 0.0f), 3.1253331f);
    // 0.98 s is twice the 0.49 s reference, 1.5 is the scale, and full variation with r = 1 adds
    // half an octave, a factor of sqrt(2): about 0.48 s in all.
    EXPECT_FLOAT_EQ(vh::callDuration(8, 0.98f, 1.5f, 1.0f, 1.0f), 0.1131970f * 2.0f * 1.5f * std::sqrt(2.0f));
    // Unclamped this would be about 76.5 s, and the next one about 0.0006 s; they land on the
    // limits of 12 s and 0.01 s.
    EXPECT_EQ(vh::callDuration(17, 6.0f, 2.0f, 0.0f, 0.0f), 12.0f);
    EXPECT_EQ(vh::callDuration(23, 0.04f, 0.1f, 0.0f, 0.0f), 0.01f);
}

TEST(NightContours, SkewLookupAndDetail) {
    struct Skew {
        float skew, e;
    };
    // The values fit e = 2^(6 * skew - 3) with skew clamped to 0..1: 0.5 gives 1, which is no
    // skew, and 0.75 gives 2^1.5.
    const Skew skews[] = {{0.5f, 1.0f}, {-0.01f, 0.125f}, {0.0f, 0.125f}, {1.0f, 8.0f}, {1.5f, 8.0f}, {0.75f, std::exp2(1.5f)}};
    for (const Skew& s : skews) EXPECT_FLOAT_EQ(vh::skewExponent(s.skew), s.e) << s.skew;
    for (float t : {0.0f, 0.1f, 0.37f, 0.9f, 1.0f}) EXPECT_EQ(vh::skewWarp(t, 1.0f), t / (1.0f + 1e-9f)) << t;
    // The results fit t / (t + (1 - t) * e): with t = 1/9 and e = 1/8 both parts of the divisor
    // are 1/9, so the warp gives one half.
    EXPECT_NEAR(vh::skewWarp(1.0f / 9.0f, 0.125f), 0.5f, 1e-6f);  // e < 1 crowds towards the start
    EXPECT_NEAR(vh::skewWarp(8.0f / 9.0f, 8.0f), 0.5f, 1e-6f);
    EXPECT_EQ(vh::skewWarp(3.0f, 8.0f), vh::skewWarp(1.0f, 8.0f));

    const vh::ContourTables& t = vh::contourTables();
    const float* row = t.pitch[5];
    EXPECT_EQ(vh::readContour(row, 1024, 0.0f), row[0]);
    EXPECT_FLOAT_EQ(vh::readContour(row, 1024, 1.0f), row[1023]);
    // Positions 0..1 span the indices 0..count - 1, not 0..count, so 10.25/1023 falls a quarter of
    // the way from point 10 to point 11, and position 1 reads the last point.
    EXPECT_FLOAT_EQ(vh::readContour(row, 1024, 10.25f / 1023.0f), row[10] + (row[11] - row[10]) * 0.25f);
    const float* partial = t.partials[5][1];
    EXPECT_FLOAT_EQ(vh::readContour(partial, 128, 3.5f / 127.0f), 0.5f * (partial[3] + partial[4]));
    EXPECT_FLOAT_EQ(vh::readContour(partial, 128, 1.0f), partial[127]);

    EXPECT_EQ(vh::detailCoefficient(1.0f, 48000.0), 1.0f);
    EXPECT_EQ(vh::detailCoefficient(0.999f, 48000.0), 1.0f);
    // The coefficient is 1 - exp(-rate / sampleRate), with a rate of 3 per second at detail 0 and
    // 60 at 0.5. A negative detail reads as 0, and from 0.999 up the result is exactly 1.
    EXPECT_FLOAT_EQ(vh::detailCoefficient(-0.5f, 48000.0), static_cast<float>(1.0 - std::exp(-3.0 / 48000.0)));
    EXPECT_FLOAT_EQ(vh::detailCoefficient(0.5f, 48000.0), static_cast<float>(1.0 - std::exp(-60.0 / 48000.0)));
    EXPECT_FLOAT_EQ(vh::detailCoefficient(0.0f, 44100.0), static_cast<float>(1.0 - std::exp(-3.0 / 44100.0)));

    // Detail 1 passes the curve through from the first sample; a smoother
    // starts at the first looked-up value and then follows it.
    vh::DetailSmoother exact{vh::detailCoefficient(1.0f, 48000.0)};
    // Equality must be exact even for 1e-8 right after -1.234567, where adding the float
    // difference to the old state would round the small value away.
    for (float v : {0.3f, -1.234567f, 1e-8f, 1.9f}) EXPECT_EQ(exact.step(v), v);
    vh::DetailSmoother slow{vh::detailCoefficient(0.0f, 48000.0)};
    EXPECT_EQ(slow.step(0.7f), 0.7f);
    // At detail 0 a step covers only about 0.00006 of the distance, so two zeros bring 0.7 down to
    // roughly 0.6999.
    EXPECT_LT(slow.step(0.0f), 0.7f);
    EXPECT_GT(slow.step(0.0f), 0.69f);
}

TEST(NightContours, GeneratorOutputIsTheCommittedFile) {
    // Binary mode keeps line endings as stored, since the comparison below is byte for byte.
    std::ifstream in(VESPERHYMN_SOURCE_DIR "/contour_data.cpp", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::ostringstream committed;
    committed << in.rdbuf();
    // The same in a shell whose locale writes decimal commas.
    for (const char* name : lumbra::test::kHostLocales) {
        SCOPED_TRACE(name);
        lumbra::test::ProcessLocale locale(name);
        ASSERT_TRUE(locale.ok());
        // A hand edit of the data file fails here even if its numbers are sound; change the
        // generator's input or code and write the file again with the command in the message.
        EXPECT_EQ(vh::contourgen::contourSource(), committed.str())
            << "run vesperhymn_make_contours " VESPERHYMN_SOURCE_DIR "/contour_data.cpp";
    }
}
