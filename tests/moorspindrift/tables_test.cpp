/*
 * Pins an instrument's parameter table, its conversion to the engine record and its built-in
 * preset texts to literal copies written out here. The table tests compare each row, help string,
 * label and trait with those copies. The engine tests feed real values through engineParams and
 * check the units, order and byte offsets of the resulting fields. The preset tests parse, format
 * and regenerate the built-in texts and compare the generator's output with the source file on
 * disk. Parameter ids double as positions in every per-parameter array, so adding, removing or
 * moving a row means changing the expected rows, the help strings, the record offsets and the
 * preset lines together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "moorspindrift/engine_params.h"
#include "moorspindrift/generator/preset_source.h"
#include "moorspindrift/instrument.h"
#include "moorspindrift/presets.h"
#include "moorspindrift/traits.h"
#include "support/engine_test_support.h"
#include "support/table_checks.h"

namespace ms = moorspindrift;
using lumbra::ParamKind;
using lumbra::test::ExpectedRow;

namespace {

using namespace lumbra::test::kinds;

// Position is the parameter id, so row 0 must stay wave_period and row 51 seed. After key, name
// and group come kind, stored minimum, maximum and default, then the unit. The last three numbers
// are the real minimum, maximum and default of rows whose stored value is a 0 to 1 position on a
// log scale, and stay 0 elsewhere. For wave_period the stored 0.33 gives 1000 * 12^0.33, about
// 2270.54 ms. A row left out still compiles: later rows move up and the last one is zero-filled.
const ExpectedRow kExpected[ms::kParamCount] = {
    {"wave_period", "Wave Period", "Surf", G, 0, 1, 0.33, "ms", 1000, 12000, 2270.54},
    {"set_variation", "Set Variation", "Surf", P, 0, 1, 0.35, "%", 0, 0, 0},
    {"wave_size", "Wave Size", "Surf", P, 0, 1, 0.55, "%", 0, 0, 0},
    {"size_variation", "Size Variation", "Surf", P, 0, 1, 0.45, "%", 0, 0, 0},
    {"break_attack", "Break Attack", "Surf", G, 0, 1, 0.35, "ms", 30, 2500, 141.06},
    {"break_decay", "Break Decay", "Surf", G, 0, 1, 0.4, "ms", 100, 4000, 437.35},
    {"break_tone", "Break Tone", "Surf", G, 0, 1, 0.5, "Hz", 150, 2500, 612.37},
    {"break_body", "Break Body", "Surf", P, 0, 1, 0.4, "%", 0, 0, 0},
    {"crest_sweep", "Crest Open", "Surf", P, 0, 1, 0.2, "%", 0, 0, 0},
    {"breaker_type", "Breaker", "Surf", C, 0, 3, 1, "", 0, 0, 0},
    {"precursor", "Precursor", "Surf", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"bubble_mix", "Bubble Mix", "Surf", P, 0, 1, 0.15, "%", 0, 0, 0},
    {"foam_level", "Foam Level", "Foam", L, -60, 6, -8, "dB", 0, 0, 0},
    {"foam_decay", "Foam Decay", "Foam", G, 0, 1, 0.49, "ms", 200, 12000, 1487.04},
    {"foam_tone", "Foam Tone", "Foam", G, 0, 1, 0.5, "Hz", 400, 8000, 1788.85},
    {"foam_delay", "Foam Delay", "Foam", G, 0, 1, 0.79, "ms", 1, 2500, 483.47},
    {"fizz", "Fizz", "Foam", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"foam_bubbles", "Foam Bubbles", "Foam", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"swell_level", "Swell Level", "Swell", L, -80, 6, -18, "dB", 0, 0, 0},
    {"swell_tone", "Swell Tone", "Swell", G, 0, 1, 0.45, "Hz", 80, 3000, 408.70},
    {"swell_depth", "Swell Depth", "Swell", P, 0, 1, 0.45, "%", 0, 0, 0},
    {"swell_rate", "Swell Rate", "Swell", G, 0, 1, 0.4, "/min", 1, 30, 3.898},
    {"swell_width", "Swell Width", "Swell", P, 0, 1, 0.9, "%", 0, 0, 0},
    {"bubble_rate", "Bubble Rate", "Bubbles", G, 0, 1, 0.5, "/s", 2, 600, 34.64},
    {"bubble_radius", "Bubble Size", "Bubbles", G, 0, 1, 0.55, "mm", 0.25, 12, 2.102},
    {"bubble_spread", "Bubble Spread", "Bubbles", L, 0, 4, 1.1, "oct", 0, 0, 0},
    {"bubble_damping", "Bubble Damping", "Bubbles", L, 0.25, 4, 1, "x", 0, 0, 0},
    {"wash_level", "Wash Level", "Wash", L, -80, 6, -14, "dB", 0, 0, 0},
    {"wash_decay", "Wash Decay", "Wash", G, 0, 1, 0.45, "ms", 200, 8000, 1051.86},
    {"wash_tone", "Wash Tone", "Wash", G, 0, 1, 0.5, "Hz", 200, 6000, 1095.45},
    {"sand", "Sand", "Wash", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"shore_type", "Shore", "Shore", C, 0, 5, 0, "", 0, 0, 0},
    {"distance", "Distance", "Shore", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"air", "Air", "Shore", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"width", "Width", "Shore", P, 0, 1, 0.85, "%", 0, 0, 0},
    {"space_amount", "Space Amount", "Shore", P, 0, 1, 0.34, "%", 0, 0, 0},
    {"space_size", "Space Size", "Shore", P, 0, 1, 0.72, "%", 0, 0, 0},
    {"space_damping", "Space Damping", "Shore", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"filter_type", "Filter Type", "Filter", C, 0, 3, 0, "", 0, 0, 0},
    {"highpass", "Highpass", "Filter", G, 0, 1, 0, "Hz", 20, 2000, 20},
    {"filter_cutoff", "Filter Cutoff", "Filter", G, 0, 1, 1, "Hz", 30, 20000, 20000},
    {"filter_reso", "Filter Resonance", "Filter", P, 0, 1, 0.1, "%", 0, 0, 0},
    {"filter_keytrack", "Filter Key Track", "Filter", P, 0, 1, 0, "%", 0, 0, 0},
    {"attack", "Attack", "Envelope", G, 0, 1, 0.738, "ms", 1, 20000, 1493.34},
    {"decay", "Decay", "Envelope", G, 0, 1, 0.4, "ms", 5, 20000, 137.97},
    {"sustain", "Sustain", "Envelope", P, 0, 1, 1, "%", 0, 0, 0},
    {"release", "Release", "Envelope", G, 0, 1, 0.775, "ms", 5, 30000, 4236.79},
    {"vel_to_level", "Velocity To Level", "Envelope", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"vel_to_size", "Velocity To Size", "Envelope", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"gain", "Output Gain", "Output", L, -60, 12, 0, "dB", 0, 0, 0},
    {"max_waves", "Max Waves", "Output", I, 8, 512, 128, "", 0, 0, 0},
    {"seed", "Random Seed", "Output", I, 0, 999, 0, "", 0, 0, 0},
};

// Indexed by parameter id like kExpected and compared character by character, so the line breaks
// and the run of spaces inside some strings are part of the expected text. A string dropped from
// the middle shifts all later ones onto the wrong row, and the array size does not catch it
// because the tail is filled with null.
const char* const kHelp[ms::kParamCount] = {
    "Seconds between breaking waves. Measured 2.6-4.2 s on open coast.",
    "How unevenly the waves arrive. At 0 they are metronomic; high values group them into sets.",
    "How big each break is: its level, its body and how far its tone reaches down.",
    "Spread of size from wave to wave. Real sets are never even.",
    "How long the crest takes to build. A wave rises, it does not strike.",
    "How long the break itself lasts once the crest has collapsed.",
    "Centre of the bubble cloud a breaking wave makes. Measured 400-1600 Hz.",
    "Low weight under the break: the surf rumble you feel more than hear.",
    "How much darker a wave is coming in than it is breaking. An approaching wave is the deep sound of moving water; the top of the spectrum arrives with the collapse, like a filter opening -- though never all the way.",
    "How the crest collapses. Sets the slope above 1.5 kHz: -10 dB/oct for a plunger, -8.3 for a spiller.",
    "The crest of an incipient breaker already bubbles before it collapses. This is how much of that you hear.",
    "How much of the break is separately audible bubbles rather than moving water. Bubbles are a detail: a break is mostly water, with them heard under it and just after it. Zero is legitimate -- distant surf has none.",
    "Level of the foam a break leaves. It outlives the crest by up to three times.",
    "How long the foam hisses on. This is what fills the gap between waves.",
    "Where the foam starts. Foam has no low end at all: measured -82 dB at 50 Hz.",
    "How long after the break the foam arrives. Zero on waves breaking right on the shore, later off a bar.",
    "Fineness of the foam. Foam bubbles are smaller than the ones a break makes, so they ring higher: this is how much higher.",
    "How much of the foam is separately audible bubbles rather than a bed of hiss. This is where they belong: the fizzle after a break measures 29 onsets a second at 2.2 kHz against the break's own 9.",
    "The continuous bed under everything: water moving without breaking.",
    "Centre of the swell bed. Low and dark for distant surf, higher up close.",
    "How much the bed breathes with the swell. Measured 0.10 (steady roar) to 1.86.",
    "How often the bed rises and falls, independently of the breaking waves.",
    "Stereo spread of the bed. The open sea is wide and barely correlated.",
    "Bubbles formed per second at the peak of a break. Keep it near the\n"
    "       references' 15-30: any faster and they overlap into noise instead of\n"
    "       being separately audible, which is the difference between a cascade and\n"
    "       a whoosh.",
    "Radius of a typical bubble, which is what its pitch actually is: Minnaert gives f0 = 3.26/r, so 3 mm rings at about a kilohertz. The references' audible bubbles measure 1.7-5 mm.",
    "Spread of sizes either side of that. The references' onset pitches span about an octave each way.",
    "Multiplies the damping a bubble actually has. At 1 it is physical: radiative\n"
    "       plus thermal loss, which gives Q 20-46 and ring times of\n"
    "       2-124 ms across the size range. Below 1 rings longer, above 1 is deader.",
    "The sheet of water running up the shore and back down it.",
    "How long the wash takes to run out. Long on a flat beach, short against rock.",
    "Brightness of the wash, which is really how coarse the shore is.",
    "Grain of the shore under the wash: a smooth sheet, or water draining through shingle.",
    "What the water runs over. Biases the foam, the wash and the whole brightness.",
    "How far away the surf is. Distance takes the top off it, as air absorption does.",
    "How much of the high end survives the distance. Damp sea air eats it faster.",
    "Stereo spread of the breaks. Measured L/R correlation on open coast is 0.26-0.50.",
    "How much of the bay, the cove or the harbour wall you hear.",
    "Size of that space, in metres of it.",
    "How absorbent its surfaces are: bare rock rings, a sandy cove does not.",
    "Shape of the output filter.",
    "Permanent highpass, for keeping the surf rumble out of a small speaker.",
    "Corner of the output filter.",
    "Resonance of the output filter.",
    "How far the filter follows the played note.",
    "Fade-in of the whole scene when a note starts.",
    "Fall from the initial level to the sustain.",
    "Level held while the note is down.",
    "Fade-out after the note is let go. The sea does not stop at once.",
    "How much velocity sets the level.",
    "How much velocity sets the size of the waves.",
    "Output level.",
    "Ceiling on breaks, foam patches and bubbles alive at once, so the cost is bounded.",
    "Non-zero gives the same sea every time. Zero is always different.",
};

// Finds a built-in preset by exact, case-sensitive stem. The result points into the table itself
// and is null when no stem matches.
const lumbra::BuiltinPreset* builtin(const char* stem) {
    // Iterating by reference matters: the address of a by-value loop copy would dangle once the
    // function returned.
    for (const auto& p : ms::kBuiltinPresets)
        if (std::strcmp(p.stem, stem) == 0) return &p;
    return nullptr;
}

// The "key = value" lines of a preset text after its metadata, in order.
std::vector<std::pair<std::string, std::string>> valueLines(const std::string& text) {
    // Splits each line at its first " = ", so a value may itself contain that sequence. For
    // "wave_period = 2600" the separator is at 11, the key is the first 11 characters and the
    // value starts at 14. Blank lines, headings starting with # and the five metadata keys are
    // dropped. Nothing is trimmed and duplicates are kept, which lets callers check exact order
    // and count.
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find(" = ");
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        if (key == "format" || key == "name" || key == "author" || key == "description" || key == "features")
            continue;
        out.push_back({key, line.substr(eq + 3)});
    }
    return out;
}

// The real value a text value stands for: a label's index or the number.
double textReal(const lumbra::ParamDesc& row, const std::string& value) {
    // Labels are tried first, so "Plunging" on the breaker row gives 1. A row without labels goes
    // straight to the number. Text that is neither a label nor a number gives 0, because strtod
    // converts nothing.
    for (uint32_t i = 0; i < row.labelCount; ++i)
        if (value == row.labels[i]) return i;
    return std::strtod(value.c_str(), nullptr);
}

// Parses, then orders the id and value pairs by id. When a preset sets each parameter exactly
// once, the position in values equals the id, which is what lets tests read
// data.values[param->id]. The sort also runs after a failed parse, and the result reported is
// still the parser's own.
bool parseSorted(const char* text, size_t length, lumbra::PresetData& out, std::string& error) {
    const bool ok = ms::parsePreset(text, length, out, error);
    std::sort(out.values.begin(), out.values.end());
    return ok;
}

}  // namespace

TEST(SurfParamTable, RowsMatchTheInstrumentLayout) {
    // Compares addresses, not contents: the accessor has to hand out kParams itself. A failure
    // ends the test here, before any row is compared.
    ASSERT_EQ(ms::paramTable(), &ms::kParams[0]);
    // The real defaults of log rows are given to four or five figures.
    lumbra::test::expectParamRows(ms::kParams, ms::kParamCount, kExpected, 1.5e-4);
    // Streaming the index into the message shows which id has the wrong help text, since the
    // strings alone do not name their parameter.
    for (uint32_t i = 0; i < ms::kParamCount; ++i) EXPECT_STREQ(ms::kParams[i].description, kHelp[i]) << i;
}

TEST(SurfParamTable, ChoiceLabelsAndTraits) {
    // Each entry ties a row id to its label array and to the expected labels in index order. The
    // order is significant because presets store the label while the engine receives its index:
    // "Plunging" must stay at 1 and "Harbour" at 5.
    lumbra::test::expectChoiceLabels(ms::kParams,
                                     {
                                         {ms::kParamBreakerType, ms::kBreakerNames, {"Spilling", "Plunging", "Collapsing", "Surging"}},
                                         {ms::kParamShoreType, ms::kShoreNames, {"Sand", "Shingle", "Pebbles", "Rock", "Reef", "Harbour"}},
                                         {ms::kParamFilterType, ms::kFilterNames, {"Lowpass", "Bandpass", "Highpass", "Notch"}},
                                     });
    // Out-of-range indices clamp to the nearest end: -1 gives entry 0, 9 gives breaker entry 3 and
    // 6 gives shore entry 5. Comparing addresses proves that the lookup returns a table entry and
    // not a copy.
    EXPECT_EQ(&ms::breakerTraits(-1), &ms::kBreakerTraits[0]);
    EXPECT_EQ(&ms::breakerTraits(9), &ms::kBreakerTraits[3]);
    EXPECT_EQ(&ms::shoreTraits(6), &ms::kShoreTraits[5]);
    // Samples a few traits from different entries, so a reordered trait table shows up even though
    // the clamping checks still pass. Exact comparison works because both sides are the same float
    // literal with no arithmetic in between.
    EXPECT_EQ(ms::kBreakerTraits[1].sweep, 1.3f);     // Plunging
    EXPECT_EQ(ms::kBreakerTraits[3].attack, 1.8f);    // Surging
    EXPECT_EQ(ms::kShoreTraits[0].bubblePitch, 0.9f); // Sand
    EXPECT_EQ(ms::kShoreTraits[5].roomEarly, 0.95f);  // Harbour
    EXPECT_EQ(ms::kShoreTraits[3].foamTone, 1.25f);   // Rock
}

TEST(SurfParamTable, GlueOverTheInstrumentRow) {
    // 52 is the number of parameters, so it has to change together with the table. The last valid
    // id is therefore 51, which the next check expects to be the seed row.
    lumbra::test::expectInstrumentGlue<ms::Instrument>({"MoorSpindrift", "moorspindrift", 52});
    EXPECT_EQ(ms::paramById(51), &ms::kParams[ms::kParamSeed]);
    EXPECT_EQ(ms::paramByKey("max_waves"), &ms::kParams[ms::kParamMaxWaves]);
    // A key that is not in the table gives null instead of a fallback row.
    EXPECT_EQ(ms::paramByKey("bubble_decay"), nullptr);
    // The instrument's voice limit is read from a row id, so moving max_waves in the table has to
    // move this link as well.
    EXPECT_EQ(ms::Instrument::kRow.voiceLimitRow, ms::kParamMaxWaves);
}

TEST(SurfEngineParams, DefaultsGiveTheEngineRecord) {
    // Builds the record from the table defaults and keeps it for the spot checks below, which show
    // the unit rules in plain numbers.
    const ms::EngineParams p =
        lumbra::test::expectDefaultRecord(ms::kParams, ms::kParamCount, ms::engineParams, ms::defaultEngineParams);
    // Rows in ms reach the engine in seconds: the default of 2270.54 ms arrives as 2.27054.
    EXPECT_NEAR(p.wave_period, 2.27054f, 1e-5f);
    EXPECT_NEAR(p.break_attack, 0.14106f, 1e-5f);
    EXPECT_NEAR(p.foam_delay, 0.48347f, 1e-5f);
    EXPECT_NEAR(p.envelope.attack, 1.49334f, 1e-5f);
    EXPECT_NEAR(p.envelope.release, 4.23679f, 1e-5f);
    // Units other than ms and dB pass through unchanged, so the radius stays in millimetres and
    // the swell rate in cycles per minute. The tolerance is wider here because the expected values
    // are written with only four figures.
    EXPECT_NEAR(p.bubble_radius, 2.102f, 1e-3f);
    EXPECT_NEAR(p.swell_rate, 3.898f, 1e-3f);
    EXPECT_EQ(p.gain, 1.0f);
    // Decibels become linear gain as 10^(0.05 * dB). The default of -8 dB gives 10^-0.4, -18 dB
    // gives 10^-0.9 and -14 dB gives 10^-0.7, while the output gain at 0 dB is exactly 1.
    EXPECT_FLOAT_EQ(p.foam_level, std::pow(10.0f, -0.4f));
    EXPECT_FLOAT_EQ(p.swell_level, std::pow(10.0f, -0.9f));
    EXPECT_FLOAT_EQ(p.wash_level, std::pow(10.0f, -0.7f));
    // Choice rows arrive as the label's index, so the default breaker 1 is Plunging and shore 0 is
    // Sand.
    EXPECT_EQ(p.breaker_type, 1);
    EXPECT_EQ(p.shore_type, 0);
    EXPECT_EQ(p.roomFilter.filter_type, 0);
    EXPECT_EQ(p.max_waves, 128);
    EXPECT_EQ(p.seed, 0);
    EXPECT_EQ(p.bubble_damping, 1.0f);
}

TEST(SurfEngineParams, LevelsStopAtTheFloor) {
    // The swell and wash rows reach down to -80 dB; the floor is the same.
    lumbra::test::expectLevelFloor(ms::kParams, ms::kParamCount, ms::engineParams,
                                   {{ms::kParamGain, &ms::EngineParams::gain},
                                    {ms::kParamFoamLevel, &ms::EngineParams::foam_level},
                                    {ms::kParamSwellLevel, &ms::EngineParams::swell_level},
                                    {ms::kParamWashLevel, &ms::EngineParams::wash_level}});
}

TEST(SurfEngineParams, EachFieldInOrderFromItsRow) {
    // The record: gain, rows 0..46 with three curves after release, then
    // rows 47, 48, 50 and 51. Each field is four bytes.
    enum Conv { Plain, Ms, Db, Int };
    // One expected link between record and table: the byte offset of a field, the row that feeds
    // it and the conversion applied on the way.
    struct Field {
        size_t offset;
        uint32_t id;
        Conv conv;
    };
    // Gain is row 49 in the table but comes first in the record, so it is added by hand ahead of
    // the loop. The vector is kept in record order, because the slot check further down derives
    // each offset from the position in it.
    std::vector<Field> fields = {{offsetof(ms::EngineParams, gain), ms::kParamGain, Db}};
    // The index into this array is the row id, so the entries follow the table and not the nesting
    // of the record. Members of roomFilter and envelope appear here simply where their rows come.
    const size_t rowOffsets[] = {
        offsetof(ms::EngineParams, wave_period),
        offsetof(ms::EngineParams, set_variation),
        offsetof(ms::EngineParams, wave_size),
        offsetof(ms::EngineParams, size_variation),
        offsetof(ms::EngineParams, break_attack),
        offsetof(ms::EngineParams, break_decay),
        offsetof(ms::EngineParams, break_tone),
        offsetof(ms::EngineParams, break_body),
        offsetof(ms::EngineParams, crest_sweep),
        offsetof(ms::EngineParams, breaker_type),
        offsetof(ms::EngineParams, precursor),
        offsetof(ms::EngineParams, bubble_mix),
        offsetof(ms::EngineParams, foam_level),
        offsetof(ms::EngineParams, foam_decay),
        offsetof(ms::EngineParams, foam_tone),
        offsetof(ms::EngineParams, foam_delay),
        offsetof(ms::EngineParams, fizz),
        offsetof(ms::EngineParams, foam_bubbles),
        offsetof(ms::EngineParams, swell_level),
        offsetof(ms::EngineParams, swell_tone),
        offsetof(ms::EngineParams, swell_depth),
        offsetof(ms::EngineParams, swell_rate),
        offsetof(ms::EngineParams, swell_width),
        offsetof(ms::EngineParams, bubble_rate),
        offsetof(ms::EngineParams, bubble_radius),
        offsetof(ms::EngineParams, bubble_spread),
        offsetof(ms::EngineParams, bubble_damping),
        offsetof(ms::EngineParams, wash_level),
        offsetof(ms::EngineParams, wash_decay),
        offsetof(ms::EngineParams, wash_tone),
        offsetof(ms::EngineParams, sand),
        offsetof(ms::EngineParams, shore_type),
        offsetof(ms::EngineParams, distance),
        offsetof(ms::EngineParams, air),
        offsetof(ms::EngineParams, width),
        offsetof(ms::EngineParams, roomFilter.space_amount),
        offsetof(ms::EngineParams, roomFilter.space_size),
        offsetof(ms::EngineParams, roomFilter.space_damping),
        offsetof(ms::EngineParams, roomFilter.filter_type),
        offsetof(ms::EngineParams, roomFilter.highpass),
        offsetof(ms::EngineParams, roomFilter.filter_cutoff),
        offsetof(ms::EngineParams, roomFilter.filter_reso),
        offsetof(ms::EngineParams, roomFilter.filter_keytrack),
        offsetof(ms::EngineParams, envelope.attack),
        offsetof(ms::EngineParams, envelope.decay),
        offsetof(ms::EngineParams, envelope.sustain),
        offsetof(ms::EngineParams, envelope.release),
    };
    // Rows 0 to 46 end at release. The count matches the loop bound below, so an entry added or
    // lost here stops the build before ids and offsets can drift apart.
    static_assert(std::size(rowOffsets) == 47);
    for (uint32_t id = 0; id < 47; ++id) {
        const lumbra::ParamDesc& row = ms::kParams[id];
        // The trailing underscore keeps the flag from hiding the namespace alias ms, which this
        // loop still needs.
        const bool ms_ = std::strcmp(row.unit, "ms") == 0;
        const bool db = std::strcmp(row.unit, "dB") == 0;
        const bool whole = row.kind == C || row.kind == I;
        // The conversion follows from the row itself: the unit decides first, then choice and
        // integer kinds are read as int32, and the rest are plain floats. "Hz", "mm" and "/min"
        // all fall into the plain case.
        fields.push_back({rowOffsets[id], id, ms_ ? Ms : db ? Db : whole ? Int : Plain});
    }
    // The last four rows do not continue the run. The three envelope curves lie between release
    // and vel_to_level, and row 49 was already placed at the front, so these are listed one by
    // one.
    fields.push_back({offsetof(ms::EngineParams, vel_to_level), ms::kParamVelToLevel, Plain});
    fields.push_back({offsetof(ms::EngineParams, vel_to_size), ms::kParamVelToSize, Plain});
    fields.push_back({offsetof(ms::EngineParams, max_waves), ms::kParamMaxWaves, Int});
    fields.push_back({offsetof(ms::EngineParams, seed), ms::kParamSeed, Int});
    // 52 fields come from rows and three are curves, which makes 55 slots of four bytes. Together
    // with the per-field offsets this rules out padding and unlisted fields.
    EXPECT_EQ(sizeof(ms::EngineParams), 55u * 4u);
    // Gain takes slot 0 and rows 0 to 46 take slots 1 to 47, so the curves start at slot 48 and
    // the release curve, the third of them, is at slot 50.
    EXPECT_EQ(offsetof(ms::EngineParams, envelope.attackCurve), 48u * 4u);
    EXPECT_EQ(offsetof(ms::EngineParams, envelope.releaseCurve), 50u * 4u);

    // Every row at its own value inside its range, so a field wired to the
    // wrong row shows.
    double real[ms::kParamCount];
    for (uint32_t id = 0; id < ms::kParamCount; ++id) {
        const lumbra::ParamDesc& row = ms::kParams[id];
        // The fraction runs from 0.2 for id 0 to 0.863 for id 51, so the stored value stays off
        // both ends of the range. The step of 0.013 reaches 1 at about id 61, so a much longer
        // table would need a smaller one. For wave_period the stored 0.2 becomes 1000 * 12^0.2,
        // about 1644 ms, and the engine should hold about 1.644 s.
        const double stored = row.min + (row.max - row.min) * (0.2 + 0.013 * id);
        real[id] = lumbra::paramToReal(row, stored);
    }
    const ms::EngineParams p = ms::engineParams(real);
    // Fields are read through their byte offset because the offset and type are known only at run
    // time. Copying four bytes out with memcpy avoids reading the record through a pointer of the
    // wrong type.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&p);
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        SCOPED_TRACE(ms::kParams[f.id].key);
        // Positions 0 to 47 map straight to slots. From position 48 on, three curve slots have
        // been passed, so vel_to_level at position 48 is in slot 51 and seed at position 51 is in
        // slot 54, the last one.
        const size_t slot = i < 48 ? i : i + 3;  // the three curves sit after release
        EXPECT_EQ(f.offset, slot * 4u);
        const double r = real[f.id];
        if (f.conv == Int) {
            int32_t v;
            std::memcpy(&v, bytes + f.offset, 4);
            EXPECT_EQ(v, static_cast<int32_t>(r));
        } else {
            float v;
            std::memcpy(&v, bytes + f.offset, 4);
            // Levels at or below -59.9 dB are expected as exact silence, not as a tiny gain. The
            // values chosen here stay above that point: swell_level, the lowest, sits at about
            // -42.7 dB. The dB formula is evaluated in float, while milliseconds are scaled in
            // double and narrowed afterwards.
            const float expected = f.conv == Ms   ? static_cast<float>(r * 0.001)
                                   : f.conv == Db ? (r <= -59.9 ? 0.0f : std::pow(10.0f, 0.05f * static_cast<float>(r)))
                                                  : static_cast<float>(r);
            EXPECT_FLOAT_EQ(v, expected);
        }
    }
}

// ---------------------------------------------------------------------------

TEST(SurfBuiltins, EveryPresetParsesToAFullSetInRange) {
    struct Expected {
        const char* stem;
        const char* name;
        const char* features;
    };
    // Must follow the order of kBuiltinPresets, which is alphabetical by stem, because entries are
    // matched by position. A new preset goes in at its sorted place.
    const Expected expected[ms::kBuiltinPresetCount] = {
        {"big_waves_crashing", "Big Waves Crashing", "surf, powerful, plunging"},
        {"crashing_tides", "Crashing Tides", "surf, powerful"},
        {"crystal_bubbles", "Crystal Bubbles", "bubbles, close, detail"},
        {"distant_roar", "Distant Roar", "ambient, texture, dark"},
        {"fast_swells", "Fast Swells", "swell, busy, energetic"},
        {"gentle_waves", "Gentle Waves", "gentle, calm, close"},
        {"harbour_lapping", "Harbour Lapping", "harbour, close, low"},
        {"hollow_shore", "Hollow Shore", "cave, resonant, space"},
        {"open_sea_murmur", "Open Sea Murmur", "ambient, texture, steady"},
        {"receding_sand", "Receding Sand", "wash, texture, drain"},
        {"rhythmic_tide", "Rhythmic Tide", "surf, regular, rhythmic"},
        {"rolling_tide", "Rolling Tide", "surf, rolling"},
        {"sand_and_foam", "Sand and Foam", "foam, bright, texture"},
        {"shallow_clear_water", "Shallow Clear Water", "sparse, quiet, clear"},
        {"tidal_swells", "Tidal Swells", "swell, slow, deep"},
        {"turmoil_fjord", "Turmoil Fjord", "fjord, dense, dark"},
        {"uproar_waves", "Uproar Waves", "storm, powerful, dense"},
    };
    // Rolling Tide serves as the pattern for the others: each preset must list the same keys in
    // the same order as its text.
    const auto order = valueLines(builtin("rolling_tide")->text);
    uint32_t index = 0;
    lumbra::test::expectBuiltinsParse(
        ms::kBuiltinPresets, ms::kBuiltinPresetCount, ms::kParamCount, parseSorted,
        [&](const lumbra::BuiltinPreset& row, const lumbra::PresetData& data) {
            // The callback receives no position, so it counts its own calls. Advancing the index
            // before any check that can leave the callback keeps later presets aligned with their
            // expected entries after one fails.
            const Expected& e = expected[index++];
            EXPECT_STREQ(row.stem, e.stem);
            EXPECT_EQ(data.name, e.name);
            EXPECT_EQ(data.author, "MoorSpindrift");
            EXPECT_GT(data.description.size(), 80u);
            std::string features;
            // Joins the list with ", " so that one comparison covers the content, order and number
            // of features.
            for (const std::string& f : data.features) features += (features.empty() ? "" : ", ") + f;
            EXPECT_EQ(features, e.features);
            // Every written value survives the reader: nothing out of range
            // is clamped, no label is misspelt. Keys in Rolling Tide's order.
            const auto lines = valueLines(row.text);
            // A failed ASSERT leaves only this callback, not the whole test. It also protects the
            // loop, which indexes both line lists by the same counter.
            ASSERT_EQ(lines.size(), order.size());
            for (size_t i = 0; i < lines.size(); ++i) {
                EXPECT_EQ(lines[i].first, order[i].first);
                const lumbra::ParamDesc* param = ms::paramByKey(lines[i].first.c_str());
                ASSERT_NE(param, nullptr) << lines[i].first;
                const double want = textReal(*param, lines[i].second);
                // Indexing by id relies on parseSorted having ordered the values and on the preset
                // setting every parameter once. The stored value is turned back into real units
                // before comparing, since the text holds 2600 ms where the parsed data holds a
                // position between 0 and 1.
                const double got = lumbra::paramToReal(*param, data.values[param->id].second);
                // The tolerance is relative, with a small constant for values of 0: a wave period
                // of 2600 may differ by about 2.6e-6, a gain of 0 by 1e-12.
                EXPECT_NEAR(got, want, std::abs(want) * 1e-9 + 1e-12) << lines[i].first;
                EXPECT_GE(data.values[param->id].second, param->min);
                EXPECT_LE(data.values[param->id].second, param->max);
            }
            EXPECT_EQ(std::string(row.text).find("bubble_decay"), std::string::npos);
            // Every built-in rings its bubbles at the physical damping.
            EXPECT_EQ(data.values[ms::kParamBubbleDamping].second, 1.0);
        });
    // Confirms that the callback ran once for each built-in. Without it, a run that skipped
    // presets would pass unnoticed.
    EXPECT_EQ(index, ms::kBuiltinPresetCount);
}

TEST(SurfBuiltins, TellingValuesAsAuthored) {
    // One column per preset in stem order.
    const char* kKeys[] = {"wave_period", "set_variation", "wave_size", "breaker_type", "shore_type", "distance",
                           "swell_level", "foam_level",    "wash_level", "bubble_mix",  "space_amount", "attack",
                           "release",     "filter_type",   "highpass",   "filter_cutoff", "gain",       "max_waves",
                           "seed",        "sustain",       "filter_keytrack"};
    // Each row is one preset in table order and each column is one entry of kKeys. A row with too
    // few strings still compiles and leaves null pointers at its end, so a new key needs a value
    // in all the rows.
    const char* kValues[ms::kBuiltinPresetCount][std::size(kKeys)] = {
        {"3800", "0.8", "0.9", "Plunging", "Sand", "0.2", "-16", "-12", "-13", "0.1", "0.38", "1500", "3000", "Lowpass", "20", "20000", "0", "160", "0", "1", "0"},
        {"3900", "0.45", "0.8", "Plunging", "Shingle", "0.25", "-15", "-13", "-14", "0.1", "0.36", "1500", "3000", "Lowpass", "20", "18000", "0", "144", "0", "1", "0"},
        {"4000", "0.45", "0.55", "Spilling", "Rock", "0.05", "-48", "-15", "-18", "0.45", "0.3", "800", "2000", "Highpass", "250", "200", "0", "192", "0", "1", "0"},
        {"1500", "0.3", "0.3", "Spilling", "Sand", "0.6", "-2", "-27", "-30", "0", "0.52", "4000", "6000", "Lowpass", "20", "9000", "0", "128", "0", "1", "0"},
        {"2100", "0.3", "0.7", "Collapsing", "Shingle", "0.2", "-22", "-12", "-13", "0.1", "0.34", "1200", "2600", "Lowpass", "20", "18000", "0", "176", "0", "1", "0"},
        {"3000", "0.35", "0.28", "Spilling", "Sand", "0.12", "-35", "-15", "-14", "0.14", "0.32", "1200", "2400", "Highpass", "120", "110", "0", "112", "0", "1", "0"},
        {"1600", "0.2", "0.4", "Collapsing", "Harbour", "0.05", "-13", "-22", "-26", "0.1", "0.44", "800", "1800", "Lowpass", "20", "7500", "0", "112", "0", "1", "0"},
        {"4600", "0.45", "0.5", "Plunging", "Rock", "0.15", "-24", "-16", "-15", "0.1", "0.62", "1400", "3500", "Lowpass", "20", "18000", "0", "128", "0", "1", "0"},
        {"3600", "0.7", "0.45", "Spilling", "Sand", "0.6", "-10", "-17", "-20", "0", "0.44", "3000", "5000", "Lowpass", "22", "12000", "0", "128", "0", "1", "0"},
        {"4200", "0.4", "0.35", "Spilling", "Shingle", "0.12", "-24", "-15", "-5", "0.26", "0.32", "1000", "2600", "Lowpass", "90", "20000", "0", "144", "0", "1", "0"},
        {"3900", "0.08", "0.6", "Collapsing", "Sand", "0.22", "-25", "-13", "-12", "0.14", "0.34", "1200", "2500", "Lowpass", "20", "20000", "0", "144", "0", "1", "0"},
        {"2600", "0.35", "0.6", "Collapsing", "Sand", "0.2", "-19", "-14", "-11", "0.15", "0.34", "1200", "2500", "Lowpass", "20", "20000", "0", "160", "0", "1", "0"},
        {"3800", "0.4", "0.3", "Spilling", "Sand", "0.1", "-46", "-12", "-9", "0.3", "0.3", "900", "2200", "Highpass", "180", "140", "0", "160", "0", "1", "0"},
        {"6500", "0.6", "0.22", "Surging", "Pebbles", "0.08", "-30", "-17", "-16", "0.24", "0.34", "1200", "2200", "Lowpass", "100", "20000", "0", "96", "0", "1", "0"},
        {"5200", "0.35", "0.65", "Surging", "Sand", "0.35", "-13", "-19", "-15", "0.04", "0.42", "2500", "4500", "Lowpass", "20", "16000", "0", "112", "0", "1", "0"},
        {"2800", "0.6", "0.7", "Collapsing", "Rock", "0.28", "-9", "-14", "-13", "0.06", "0.56", "2000", "4000", "Lowpass", "20", "17000", "-1", "160", "0", "1", "0"},
        {"2400", "0.9", "1", "Plunging", "Shingle", "0.18", "-16", "-12", "-10", "0.12", "0.4", "1500", "3500", "Lowpass", "20", "20000", "-1", "224", "0", "1", "0"},
    };
    for (uint32_t p = 0; p < ms::kBuiltinPresetCount; ++p) {
        SCOPED_TRACE(ms::kBuiltinPresets[p].stem);
        const std::string text = ms::kBuiltinPresets[p].text;
        // The search is for literal text with a line break on both sides. The leading break keeps
        // "attack" from matching inside "break_attack", and the trailing one keeps "0.3" from
        // matching "0.35". Spelling counts too: "0.80" would fail where "0.8" is expected.
        for (size_t k = 0; k < std::size(kKeys); ++k)
            EXPECT_NE(text.find(std::string("\n") + kKeys[k] + " = " + kValues[p][k] + "\n"), std::string::npos)
                << kKeys[k];
    }
}

TEST(SurfBuiltins, RollingTideIsTheReferenceText) {
    // Compared as a whole, so spacing, headings and key order all count. The order differs from
    // the table in two places: bubble_mix comes before precursor, and foam_bubbles before fizz.
    const std::string expected =
        "# MoorSpindrift preset\n"
        "format = 1\n"
        "name = Rolling Tide\n"
        "author = MoorSpindrift\n"
        "description = Waves that roll rather than slam, each leaving a long bright wash. The reference's quiet "
        "stretches measure brighter than its breaks, which is the foam.\n"
        "features = surf, rolling\n"
        "\n# Surf\nwave_period = 2600\nset_variation = 0.35\nwave_size = 0.6\nsize_variation = 0.45\n"
        "break_attack = 380\nbreak_decay = 560\nbreak_tone = 780\nbreak_body = 0.26\ncrest_sweep = 0.2\n"
        "breaker_type = Collapsing\nbubble_mix = 0.15\nprecursor = 0.3\n"
        "\n# Foam\nfoam_level = -14\nfoam_decay = 2600\nfoam_tone = 2000\nfoam_delay = 520\nfoam_bubbles = 0.3\n"
        "fizz = 0.3\n"
        "\n# Swell\nswell_level = -19\nswell_tone = 520\nswell_depth = 0.5\nswell_rate = 9\nswell_width = 0.9\n"
        "\n# Bubbles\nbubble_rate = 28\nbubble_radius = 3.47\nbubble_spread = 1.1\nbubble_damping = 1\n"
        "\n# Wash\nwash_level = -11\nwash_decay = 2200\nwash_tone = 950\nsand = 0.5\n"
        "\n# Shore\nshore_type = Sand\ndistance = 0.2\nair = 0.6\nwidth = 0.88\nspace_amount = 0.34\n"
        "space_size = 0.72\nspace_damping = 0.5\n"
        "\n# Filter\nfilter_type = Lowpass\nhighpass = 20\nfilter_cutoff = 20000\nfilter_reso = 0.05\n"
        "filter_keytrack = 0\n"
        "\n# Envelope\nattack = 1200\ndecay = 600\nsustain = 1\nrelease = 2500\nvel_to_level = 0.5\n"
        "vel_to_size = 0.35\n"
        "\n# Output\ngain = 0\nmax_waves = 160\nseed = 0\n";
    const lumbra::BuiltinPreset* row = builtin("rolling_tide");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::string(row->text), expected);

    // The Bubbles line names the damping row, so loading the preset sets it.
    lumbra::PresetData data;
    std::string error;
    ASSERT_TRUE(ms::parsePreset(row->text, std::strlen(row->text), data, error)) << error;
    // Stays false when no entry carries the damping id, so a missing line fails as well as a wrong
    // value. The values are searched by id because this parse does not sort them.
    bool damping = false;
    for (const auto& [id, stored] : data.values)
        if (id == ms::kParamBubbleDamping) damping = stored == 1.0;
    EXPECT_TRUE(damping);
}

TEST(SurfBuiltins, FormattingWritesTheTableOrder) {
    const lumbra::BuiltinPreset* row = builtin("rolling_tide");
    ASSERT_NE(row, nullptr);
    lumbra::PresetData data;
    std::string error;
    ASSERT_TRUE(ms::parsePreset(row->text, std::strlen(row->text), data, error)) << error;
    // The parsed data goes in without being sorted by the test, yet the output has to come out in
    // table order.
    const std::string text = ms::formatPreset(data);
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with check.
    EXPECT_EQ(text.rfind("# MoorSpindrift preset\n", 0), 0u);
    EXPECT_EQ(text.find("bubble_decay"), std::string::npos);
    const auto lines = valueLines(text);
    // Requires a line for every parameter, and guards the indexing by id in the next loop.
    ASSERT_EQ(lines.size(), ms::kParamCount);
    for (uint32_t id = 0; id < ms::kParamCount; ++id) EXPECT_EQ(lines[id].first, ms::kParams[id].key);
    // These two pairs are the ones the built-in text writes the other way round, so finding them
    // in this order shows that the formatter follows the table and does not echo its source.
    EXPECT_NE(text.find("\nprecursor = 0.3\nbubble_mix = 0.15\n"), std::string::npos);
    EXPECT_NE(text.find("\nfizz = 0.3\nfoam_bubbles = 0.3\n"), std::string::npos);
    EXPECT_NE(text.find("\nbubble_damping = 1\n"), std::string::npos);

    // What it wrote reads back to the same values.
    lumbra::PresetData again;
    ASSERT_TRUE(parseSorted(text.data(), text.size(), again, error)) << error;
    // The first parse was not sorted, so it is put into id order here to line up with the second.
    std::sort(data.values.begin(), data.values.end());
    ASSERT_EQ(again.values.size(), data.values.size());
    for (size_t i = 0; i < data.values.size(); ++i) {
        EXPECT_EQ(again.values[i].first, data.values[i].first);
        // The values went from stored form to real-unit text and back, so they are compared with a
        // small tolerance instead of exactly.
        EXPECT_NEAR(again.values[i].second, data.values[i].second, 1e-6);
    }
}

TEST(SurfBuiltins, CommittedSourceIsTheGeneratorOutput) {
    std::vector<ms::generator::PresetText> texts;
    std::string error;
    // Builds the texts afresh and compares them with the compiled-in table first, so a mismatch is
    // reported under the stem of the preset concerned before the whole file is compared.
    ASSERT_TRUE(ms::generator::buildPresetTexts(texts, error)) << error;
    ASSERT_EQ(texts.size(), ms::kBuiltinPresetCount);
    for (uint32_t i = 0; i < ms::kBuiltinPresetCount; ++i) {
        SCOPED_TRACE(texts[i].stem);
        EXPECT_EQ(texts[i].stem, ms::kBuiltinPresets[i].stem);
        EXPECT_EQ(texts[i].text, ms::kBuiltinPresets[i].text);
    }
    // Binary mode keeps the platform from translating line endings, since the comparison below is
    // byte for byte.
    std::ifstream file(MOORSPINDRIFT_PRESETS_SOURCE, std::ios::binary);
    // Without this stop, a path that cannot be opened would read as empty text and be reported as
    // a stale file.
    ASSERT_TRUE(file) << MOORSPINDRIFT_PRESETS_SOURCE;
    std::stringstream committed;
    committed << file.rdbuf();
    // Covers what the table comparison cannot see, namely the surrounding code and layout of the
    // source file. A hand edit to that file fails here even when the preset texts are unchanged,
    // so changes belong in the generator's input, followed by a new run.
    EXPECT_EQ(committed.str(), ms::generator::presetSource(error))
        << "presets.cpp is stale: run moorspindrift_make_presets instruments/moorspindrift/presets.cpp";
}
