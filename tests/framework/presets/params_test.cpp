/*
 * Drives the parameter functions with a small hand-made table and compares the results with
 * literal expectations. A value has two forms here: the stored one, which for Log rows is a
 * position from 0 to 1, and the real one that a unit belongs to. The tests first look rows up by
 * id and key, then convert between both forms, then turn stored values into text and typed text
 * back into stored values. The last tests repeat the text work under other process locales and
 * count allocations. The rows are shared constants, so a test that needs a different row changes
 * its own copy.
 */
#include "framework/presets/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "support/alloc_counter.h"
#include "support/process_locale.h"

namespace {

using lumbra::ParamDesc;
using lumbra::ParamKind;

// The four labels match kSurface's range 0 to 3 and its label count of 4. A test that wants too
// few labels lowers the count in a copy of the row.
const char* const kSurfaces[] = {"Leaf", "Stone", "Metal", "Puddle"};

// Rows covering every kind and every unit with special text or input rules.
const ParamDesc kLevel = {0, "level", "Level", "Out", -60, 12, 0, ParamKind::Linear, 0, 0, "dB", nullptr, 0, ""};
const ParamDesc kPlain = {1, "shape", "Shape", "Out", 1, 4, 2, ParamKind::Linear, 0, 0, "", nullptr, 0, ""};
const ParamDesc kMix = {2, "mix", "Mix", "Out", 0, 1, 0.5, ParamKind::Percent, 0, 0, "%", nullptr, 0, ""};
const ParamDesc kTilt = {3, "tilt", "Tilt", "Out", -1, 1, 0, ParamKind::Percent, 0, 0, "%", nullptr, 0, ""};
// For a Log row the stored range is 0 to 1 and the two numbers after the kind are the real ends.
// The real value is 20 * 1000^stored, so 0.5 gives 20 * sqrt(1000), about 632.46 Hz.
const ParamDesc kCutoff = {4, "cutoff", "Cutoff", "Filter", 0, 1, 0.5, ParamKind::Log, 20, 20000, "Hz", nullptr, 0, ""};
const ParamDesc kDecay = {5, "decay", "Decay", "Env", 0, 1, 0.5, ParamKind::Log, 1, 15000, "ms", nullptr, 0, ""};
const ParamDesc kQ = {6, "q", "Q", "Filter", 0, 1, 0.5, ParamKind::Log, 2, 200, "", nullptr, 0, ""};
const ParamDesc kSeed = {7, "seed", "Seed", "Misc", 0, 999, 1, ParamKind::Integer, 0, 0, "", nullptr, 0, ""};
const ParamDesc kGrains = {8, "grains", "Grains", "Misc", 32, 2048, 64, ParamKind::Integer, 0, 0, "ms", nullptr, 0, ""};
const ParamDesc kSurface = {9, "surface", "Surface", "Rain", 0, 3, 0, ParamKind::Choice, 0, 0, "", kSurfaces, 4, ""};
const ParamDesc kHold = {10, "hold", "Hold", "Env", 0, 10, 1, ParamKind::Linear, 0, 0, "s", nullptr, 0, ""};
const ParamDesc kDist = {11, "dist", "Distance", "Air", 0, 20, 1, ParamKind::Linear, 0, 0, "km", nullptr, 0, ""};
// Kind 77 is none of the named kinds used in this table. The cases below expect such a row to act
// like a Linear one: 2.7 stays 2.7, -9 is clamped to -5, and the text has two decimals.
const ParamDesc kOdd = {12, "odd", "Odd", "Misc", -5, 5, 0, 77u, 0, 0, "x", nullptr, 0, ""};
// An Integer row that reaches below zero, needed to tell rounding halves upward from rounding them
// away from zero: -2.5 must become -2, not -3.
const ParamDesc kWide = {13, "wide", "Wide", "Misc", -10, 10, 0, ParamKind::Integer, 0, 0, "st", nullptr, 0, ""};

// Each row must stand at the index equal to its id, because the lookup by id relies on that. The
// entries are copies, so lookup results are compared with addresses inside kTable, not with
// &kSurface and the like.
const ParamDesc kTable[] = {kLevel, kPlain, kMix, kTilt, kCutoff, kDecay, kQ,
                            kSeed, kGrains, kSurface, kHold, kDist, kOdd, kWide};
constexpr uint32_t kCount = sizeof kTable / sizeof kTable[0];

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Gives the shown text as a string for easy comparison. It uses EXPECT_TRUE because the ASSERT
// macros return without a value and so can't be used in a function that returns one.
std::string text(const ParamDesc& row, double stored) {
    char buf[128];
    EXPECT_TRUE(lumbra::paramValueToText(row, stored, buf, sizeof buf));
    return buf;
}

TEST(ParamLookup, ById) {
    ParamDesc wrongId[2] = {kLevel, kPlain};
    // The row at index 1 now claims id 5. Asking for id 1 lands on it, finds a different id and
    // gives null, while id 0 still works.
    wrongId[1].id = 5;
    EXPECT_EQ(lumbra::paramByIdIn(kTable, kCount, 0), &kTable[0]);
    EXPECT_EQ(lumbra::paramByIdIn(kTable, kCount, kCount - 1), &kTable[kCount - 1]);
    EXPECT_EQ(lumbra::paramByIdIn(kTable, kCount, kCount), nullptr);
    EXPECT_EQ(lumbra::paramByIdIn(kTable, kCount, 0xffffffffu), nullptr);
    EXPECT_EQ(lumbra::paramByIdIn(nullptr, kCount, 0), nullptr);
    EXPECT_EQ(lumbra::paramByIdIn(wrongId, 2, 1), nullptr);  // never searches for id 1
    EXPECT_EQ(lumbra::paramByIdIn(wrongId, 2, 0), &wrongId[0]);
}

// A key must match whole and in the same case, so a prefix such as "surf" finds nothing. Null and
// empty keys, a null table and a zero count all give null.
TEST(ParamLookup, ByKey) {
    ParamDesc dup[2] = {kLevel, kPlain};
    dup[1].key = "level";
    EXPECT_EQ(lumbra::paramByKeyIn(kTable, kCount, "surface"), &kTable[9]);
    EXPECT_EQ(lumbra::paramByKeyIn(kTable, kCount, "Surface"), nullptr);  // case-sensitive
    EXPECT_EQ(lumbra::paramByKeyIn(kTable, kCount, "surf"), nullptr);
    EXPECT_EQ(lumbra::paramByKeyIn(kTable, kCount, ""), nullptr);
    EXPECT_EQ(lumbra::paramByKeyIn(kTable, kCount, nullptr), nullptr);
    EXPECT_EQ(lumbra::paramByKeyIn(nullptr, kCount, "level"), nullptr);
    EXPECT_EQ(lumbra::paramByKeyIn(kTable, 0, "level"), nullptr);
    EXPECT_EQ(lumbra::paramByKeyIn(kTable, 9, "surface"), nullptr);  // beyond count
    EXPECT_EQ(lumbra::paramByKeyIn(dup, 2, "level"), &dup[0]);      // first in table order
}

// Serves both directions: stored is the input and real the expectation in StoredToReal, and the
// roles swap in RealToStored.
struct RealCase {
    const ParamDesc* row;
    double stored;
    double real;
};

TEST(ParamConversion, StoredToReal) {
    // The stored value is clamped to the row's range before it is mapped, and NaN counts as the
    // lower end. Integer and Choice rows then round with halves going up: 2.5 gives 3, 2.49 gives
    // 2, -2.5 gives -2 and -2.6 gives -3.
    const RealCase cases[] = {
        {&kLevel, -6.5, -6.5},     {&kLevel, -100, -60},        {&kLevel, 40, 12},
        {&kMix, 0.35, 0.35},       {&kTilt, -2, -1},            {&kCutoff, 0, 20},
        {&kCutoff, 1, 20000},      {&kCutoff, 0.5, 20 * std::sqrt(1000.0)},
        {&kCutoff, 7, 20000},      {&kSeed, 2.5, 3},            {&kWide, -2.5, -2},
        {&kWide, -2.6, -3},        {&kSeed, 2.49, 2},           {&kSurface, 1.5, 2},
        {&kSurface, 9, 3},         {&kOdd, 2.7, 2.7},           {&kOdd, -9, -5},
        {&kLevel, kNaN, -60},      {&kCutoff, kNaN, 20},        {&kLevel, kInf, 12},
        {&kLevel, -kInf, -60},
    };
    for (const RealCase& c : cases) {
        SCOPED_TRACE(std::string(c.row->key) + " " + std::to_string(c.stored));
        // The tolerance grows with the expected value, about 2e-5 at 20000, because the Log
        // mapping goes through floating-point powers. The 1e-12 keeps it above zero for an
        // expected 0.
        EXPECT_NEAR(lumbra::paramToReal(*c.row, c.stored), c.real, 1e-9 * std::fabs(c.real) + 1e-12);
    }
}

TEST(ParamConversion, RealToStored) {
    // Integer and Choice values are clamped but not rounded in this direction: 2.7 stays 2.7. A
    // Percent row takes the fraction, so 35 is far above its range and gives 1. On a Log row, 0
    // and negative values have no logarithm and must come out as position 0, never as NaN.
    const RealCase cases[] = {
        // {row, expected stored, real given}
        {&kLevel, -6.5, -6.5},   {&kLevel, 12, 99},        {&kLevel, -60, -1e300},
        {&kMix, 1, 35},          {&kMix, 0.35, 0.35},      {&kSeed, 2.7, 2.7},
        {&kSurface, 2.7, 2.7},   {&kCutoff, 0, 20},        {&kCutoff, 1, 20000},
        {&kCutoff, 0.5, 20 * std::sqrt(1000.0)},            {&kCutoff, 0, 0},
        {&kCutoff, 0, -5},       {&kCutoff, 0, 1},         {&kCutoff, 1, 1e9},
        {&kCutoff, 0, kNaN},     {&kLevel, -60, kNaN},     {&kCutoff, 1, kInf},
        {&kCutoff, 0, -kInf},    {&kLevel, 12, kInf},
    };
    for (const RealCase& c : cases) {
        SCOPED_TRACE(std::string(c.row->key) + " " + std::to_string(c.real));
        const double stored = lumbra::realToParam(*c.row, c.real);
        EXPECT_FALSE(std::isnan(stored));
        EXPECT_NEAR(stored, c.stored, 1e-12);
    }
    // Real values survive the round trip through a stored position.
    for (double hz : {20.0, 55.0, 632.46, 1000.0, 19999.0}) {
        EXPECT_NEAR(lumbra::paramToReal(kCutoff, lumbra::realToParam(kCutoff, hz)), hz, hz * 1e-12);
    }
}

struct TextCase {
    const ParamDesc* row;
    double stored;
    const char* text;
};

TEST(ParamText, ValueToText) {
    // Lets a case name the real value it is about, such as 999.6 Hz, instead of the stored
    // position that leads to it.
    const auto logAt = [](const ParamDesc& row, double real) { return lumbra::realToParam(row, real); };
    // On Log rows the number of decimals must follow the rounded value: 99.996 shows as "100 Hz",
    // not "100.0 Hz", and 999.6 moves up to "1.00 kHz". On the dB row the bottom reads "-inf",
    // still so at -59.95 but no longer at -59.9. With an empty unit, Linear and Log texts keep the
    // space after the number, while Integer texts have none.
    const TextCase cases[] = {
        {&kCutoff, 1.0, "20.00 kHz"},
        {&kCutoff, 0.5, "632 Hz"},
        {&kCutoff, 0.0, "20.0 Hz"},
        {&kCutoff, logAt(kCutoff, 99.996), "100 Hz"},
        {&kCutoff, logAt(kCutoff, 999.6), "1.00 kHz"},
        {&kCutoff, logAt(kCutoff, 9.996 * 1000), "10.00 kHz"},
        {&kCutoff, logAt(kCutoff, 55.54), "55.5 Hz"},
        {&kCutoff, -3.0, "20.0 Hz"},
        {&kDecay, logAt(kDecay, 1500), "1.50 s"},
        {&kDecay, 0.0, "1.00 ms"},
        {&kQ, 0.0, "2.00 "},
        {&kQ, 1.0, "200 "},
        {&kLevel, -60, "-inf dB"},
        {&kLevel, -59.95, "-inf dB"},
        {&kLevel, -59.9, "-59.90 dB"},
        {&kLevel, -75, "-inf dB"},
        {&kLevel, 99, "12.00 dB"},
        {&kLevel, 0, "0.00 dB"},
        {&kLevel, kNaN, "-inf dB"},
        {&kPlain, 2.346, "2.35 "},
        {&kHold, 0, "0.00 s"},
        {&kOdd, -5, "-5.00 x"},
        {&kMix, 0.35, "35.0 %"},
        {&kMix, 1.7, "100.0 %"},
        {&kTilt, -0.5, "-50.0 %"},
        {&kSeed, 511.5, "512"},
        {&kSeed, 511.49, "511"},
        {&kGrains, 100, "100 ms"},
        {&kWide, -2.5, "-2 st"},
        {&kSurface, 2, "Metal"},
        {&kSurface, 1.5, "Metal"},
        {&kSurface, 2.49, "Metal"},
        {&kSurface, -1, "Leaf"},
        {&kSurface, 40, "Puddle"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string(c.row->key) + " " + std::to_string(c.stored));
        EXPECT_EQ(text(*c.row, c.stored), c.text);
    }
}

// The question mark counts as a successful text, since text() also expects the call to return
// true.
TEST(ParamText, ChoiceWithoutEnoughLabelsShowsQuestionMark) {
    ParamDesc row = kSurface;
    row.labelCount = 2;  // labels cover fewer indices than the range
    EXPECT_EQ(text(row, 3), "?");
    row.labels = nullptr;
    row.labelCount = 0;
    EXPECT_EQ(text(row, 0), "?");
}

TEST(ParamText, BufferContract) {
    char buf[16];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_FALSE(lumbra::paramValueToText(kMix, 0.35, nullptr, 16));
    EXPECT_FALSE(lumbra::paramValueToText(kMix, 0.35, buf, 0));
    EXPECT_EQ(buf[0], 'Z');  // nothing written for size 0

    // One byte has room for the terminator alone: the call reports failure, yet the buffer holds a
    // valid empty string. The six-byte case below likewise leaves a shortened but terminated text.
    EXPECT_FALSE(lumbra::paramValueToText(kMix, 0.35, buf, 1));
    EXPECT_EQ(buf[0], '\0');

    // "35.0 %" is six bytes: seven fit with the terminator, six cut it.
    EXPECT_TRUE(lumbra::paramValueToText(kMix, 0.35, buf, 7));
    EXPECT_STREQ(buf, "35.0 %");
    EXPECT_FALSE(lumbra::paramValueToText(kMix, 0.35, buf, 6));
    EXPECT_STREQ(buf, "35.0 ");

    // An empty label is a text of length 0, which does not count as fitting.
    const char* const empty[] = {""};
    const ParamDesc row = {0, "e", "E", "G", 0, 0, 0, ParamKind::Choice, 0, 0, "", empty, 1, ""};
    EXPECT_FALSE(lumbra::paramValueToText(row, 0, buf, sizeof buf));
}

struct EntryCase {
    const ParamDesc* row;
    const char* typed;
    double stored;
};

TEST(ParamText, TextToValue) {
    // A bare number is taken in the row's own unit, a known suffix scales it, and the result is
    // clamped and converted to the stored form. "2.5k" on kCutoff is 2500 Hz, so the position is
    // ln(2500/20) / ln(20000/20), about 0.699. "750 m" on kHold stays 750 and is clamped to 10.
    // Choice rows take a label in either case or a number, which keeps its fraction. Other
    // trailing text, as in "5dBx", is passed over.
    const EntryCase cases[] = {
        {&kMix, "35", 0.35},
        {&kMix, "35%", 0.35},
        {&kMix, "35 %", 0.35},
        {&kMix, "200", 1.0},
        {&kMix, "  -4", 0.0},
        {&kTilt, "-50", -0.5},
        {&kSurface, "metal", 2},
        {&kSurface, "PUDDLE", 3},
        {&kSurface, "2", 2},
        {&kSurface, "2.7", 2.7},
        {&kSurface, "9", 3},
        {&kCutoff, "20", 0.0},
        {&kCutoff, "20000", 1.0},
        {&kCutoff, "2.5k", std::log(125.0) / std::log(1000.0)},
        {&kCutoff, "2.5 kHz", std::log(125.0) / std::log(1000.0)},
        {&kCutoff, "-5", 0.0},
        {&kCutoff, "0", 0.0},
        {&kCutoff, "1e9", 1.0},
        {&kDecay, "1.5 s", std::log(1500.0) / std::log(15000.0)},
        {&kDecay, "1.5S", std::log(1500.0) / std::log(15000.0)},
        {&kDecay, "150", std::log(150.0) / std::log(15000.0)},
        {&kDecay, "150 ms", std::log(150.0) / std::log(15000.0)},
        {&kHold, "750 ms", 0.75},
        {&kHold, "750 MS", 0.75},
        {&kHold, "750 m", 10},  // a lone m is not milliseconds on a seconds row
        {&kHold, "2", 2},
        {&kDist, "500 m", 0.5},
        {&kDist, "3 mi", 3},
        {&kDist, "3 km", 3},
        {&kDist, "3 Mi", 3},
        {&kDist, "3 mI", 0.003},  // only a lower-case i means miles
        {&kLevel, "5 dB", 5},
        {&kLevel, "5dBx", 5},
        {&kLevel, "5", 5},
        {&kLevel, "1e1", 10},
        {&kLevel, "-inf dB", -60},
        {&kLevel, "-inf", -60},
        {&kLevel, "-1000", -60},
        {&kPlain, "1k", 4},
        {&kSeed, "12.5", 12.5},  // not rounded here
        {&kGrains, "0.1s", 100},
        {&kGrains, "0.1 k", 100},
        // One comma between digits is the decimal point, with any suffix.
        {&kHold, "1,5", 1.5},
        {&kDecay, "2,5 s", std::log(2500.0) / std::log(15000.0)},
        {&kCutoff, "5,55 kHz", std::log(5550.0 / 20) / std::log(1000.0)},
        {&kLevel, "-6,5 dB", -6.5},
        {&kMix, " 50,5 %", 0.505},
        {&kLevel, "-1,5e1", -15},
        // A comma with no digit on one side keeps the rule above.
        {&kLevel, "5,", 5},
        {&kLevel, "5, dB", 5},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(std::string(c.row->key) + " '" + c.typed + "'");
        // This start value lies outside the range of every row, so a call that returned true
        // without writing a result would fail the comparison.
        double out = -12345;
        ASSERT_TRUE(lumbra::paramTextToValue(*c.row, c.typed, &out));
        EXPECT_NEAR(out, c.stored, 1e-12);
    }
}

TEST(ParamText, TextToValueRefusals) {
    // A refusal must leave the output as it was; the third field plays no part here. "-inf" is
    // accepted on the dB row only, as its text for the bottom, and 1e400 is too large for a
    // double. Labels allow no leading space, though numbers do.
    const EntryCase cases[] = {
        {&kLevel, "", 0},        {&kLevel, "abc", 0},   {&kLevel, " dB", 0},
        {&kSurface, "Metals", 0}, {&kSurface, " metal", 0},
        {&kLevel, "nan", 0},     {&kCutoff, "NaN", 0},  {&kMix, "-nan", 0},
        {&kCutoff, "inf", 0},    {&kCutoff, "-inf", 0}, {&kLevel, "inf", 0},
        {&kLevel, "1e400", 0},   {&kPlain, "-inf", 0},  {&kMix, "infinity", 0},
        // A point and a comma, or two commas: some other number than meant.
        {&kLevel, "1.000,5", 0}, {&kLevel, "1,000,5", 0}, {&kHold, "1,5.2 s", 0},
        {&kMix, "-0,5,", 0},     {&kSurface, "1,000.5", 0},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(std::string(c.row->key) + " '" + c.typed + "'");
        double out = -12345;
        EXPECT_FALSE(lumbra::paramTextToValue(*c.row, c.typed, &out));
        EXPECT_EQ(out, -12345);
    }
    double out = 0;
    EXPECT_FALSE(lumbra::paramTextToValue(kLevel, nullptr, &out));
    EXPECT_FALSE(lumbra::paramTextToValue(kLevel, "5", nullptr));
}

TEST(ParamText, ShownTextReadsBackToTheSameText) {
    // What the window shows can be typed back in and shows the same again.
    const TextCase cases[] = {
        {&kCutoff, 0.73, nullptr}, {&kCutoff, 0.99, nullptr}, {&kDecay, 0.8, nullptr},
        {&kMix, 0.354, nullptr},   {&kSeed, 17, nullptr},     {&kSurface, 3, nullptr},
        {&kLevel, -12.25, nullptr}, {&kLevel, -60, nullptr},  {&kWide, -7, nullptr},
    };
    for (const TextCase& c : cases) {
        const std::string shown = text(*c.row, c.stored);
        SCOPED_TRACE(std::string(c.row->key) + " '" + shown + "'");
        double back = 0;
        ASSERT_TRUE(lumbra::paramTextToValue(*c.row, shown.c_str(), &back));
        EXPECT_EQ(text(*c.row, back), shown);
    }
}

TEST(ParamText, EveryHostLocaleShowsAndReadsTheCTexts) {
    // Every row at its ends, its default and between, as the C locale shows
    // them, and what each shown text and a typed "0.5 k" read back as.
    struct Seen {
        std::string shown;
        double back, typed;
    };
    auto look = [](const ParamDesc& row, double stored) {
        Seen s{text(row, stored), kNaN, kNaN};
        EXPECT_TRUE(lumbra::paramTextToValue(row, s.shown.c_str(), &s.back)) << s.shown;
        // The result is not checked because a row may refuse this entry. In that case typed keeps
        // its NaN, and the refusal is compared like a value.
        lumbra::paramTextToValue(row, "0.5 k", &s.typed);
        return s;
    };
    // The reference is collected before the first locale is set. The loops below must visit rows
    // and fractions in the same order, since i walks this list in step with them.
    std::vector<Seen> inC;
    for (const ParamDesc& row : kTable)
        for (double f : {0.0, 0.37, 1.0}) inC.push_back(look(row, row.min + f * (row.max - row.min)));

    for (const char* name : lumbra::test::kHostLocales) {
        SCOPED_TRACE(name);
        lumbra::test::ProcessLocale locale(name);
        ASSERT_TRUE(locale.ok());
        size_t i = 0;
        for (const ParamDesc& row : kTable)
            for (double f : {0.0, 0.37, 1.0}) {
                // The fraction picks a stored value within the row's range: 0.37 on kLevel gives
                // -60 + 0.37 * 72 = -33.36, which has a decimal point to get wrong.
                const Seen s = look(row, row.min + f * (row.max - row.min));
                SCOPED_TRACE(std::string(row.key) + " '" + inC[i].shown + "'");
                EXPECT_EQ(s.shown, inC[i].shown);
                EXPECT_EQ(s.back, inC[i].back);
                // NaN is unequal to itself, so two refusals need their own test to count as the
                // same result.
                EXPECT_TRUE(s.typed == inC[i].typed || (std::isnan(s.typed) && std::isnan(inC[i].typed)));
                ++i;
            }
    }
}

TEST(ParamText, ConversionsNeverAllocate) {
    char buf[64];
    double out = 0;
    // Between begin and end stand only the calls under test and plain arithmetic. Assertions and
    // std::string could allocate themselves, so the checks wait until counting has ended.
    lumbra::test::AllocCounter::begin();
    double sum = 0;
    for (const ParamDesc& row : kTable) {
        // The values lie below, inside and above the various ranges, so clamping is covered too.
        // Each shown text is fed straight back to the reader.
        for (double v : {-1.0, 0.0, 0.5, 1.0, 3.0, 2000.0}) {
            sum += lumbra::paramToReal(row, v) + lumbra::realToParam(row, v);
            lumbra::paramValueToText(row, v, buf, sizeof buf);
            lumbra::paramTextToValue(row, buf, &out);
        }
        sum += lumbra::paramByKeyIn(kTable, kCount, row.key)->id;
    }
    lumbra::test::AllocCounter::end();
    EXPECT_EQ(lumbra::test::AllocCounter::count(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
