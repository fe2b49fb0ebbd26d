/*
 * Pins a thunder instrument's parameter table, engine record and built-in presets to figures
 * written out by hand, so a changed default, range, label, field order or preset text fails a
 * test. Parameter checks run from table rows through paramToReal or engineParams, which turn
 * stored values into real units and then into seconds and plain gain factors. Preset checks parse
 * each built-in text back to values by parameter id, then rebuild all the texts with the generator
 * and compare them with both the compiled rows and the committed source. The tests hand no state
 * to each other and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pealtumble/engine_params.h"
#include "pealtumble/generator/preset_source.h"
#include "pealtumble/instrument.h"
#include "pealtumble/presets.h"
#include "support/engine_test_support.h"
#include "support/table_checks.h"

namespace pt = pealtumble;
using lumbra::ParamKind;
using lumbra::test::ExpectedRow;

namespace {

using namespace lumbra::test::kinds;

// Row position is the parameter id, so the order matters as much as the contents. After key, name,
// group and kind come the stored minimum, maximum and default, then the unit, then the minimum,
// maximum and default in that unit for rows stored on a 0 to 1 log scale. Such a row maps v to low
// * (high / low)^v: distance stores 0.5, and 0.2 * 100^0.5 gives 2 km. Stroke gap stores 0.54, and
// 5 * 100^0.54 gives 60.11 ms. The other rows leave the last three at zero.
const ExpectedRow kExpected[pt::kParamCount] = {
    {"gain", "Output Gain", "Output", L, -60, 12, 0, "dB", 0, 0, 0},
    {"distance", "Distance", "Strike", G, 0, 1, 0.5, "km", 0.2, 20, 2},
    {"height", "Height", "Strike", G, 0, 1, 0.699, "km", 1, 10, 5},
    {"cloud_spread", "Cloud Spread", "Strike", L, 0, 20, 4, "km", 0, 0, 0},
    {"tortuosity", "Tortuosity", "Strike", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"branching", "Branching", "Strike", P, 0, 1, 0.4, "%", 0, 0, 0},
    {"strokes", "Strokes", "Strike", I, 1, 8, 3, "", 0, 0, 0},
    {"stroke_gap", "Stroke Gap", "Strike", G, 0, 1, 0.54, "ms", 5, 500, 60.11},
    {"variation", "Variation", "Strike", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"crack", "Crack", "Sound", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"weight", "Weight", "Sound", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"swell", "Swell", "Sound", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"rumble", "Rumble", "Sound", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"rumble_tone", "Rumble Tone", "Sound", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"air", "Air Absorption", "Sound", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"scatter", "Scatter", "Sound", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"focus", "Focus", "Sound", P, 0, 1, 0.7, "%", 0, 0, 0},
    {"width", "Width", "Stereo", P, 0, 1, 0.8, "%", 0, 0, 0},
    {"pan", "Pan", "Stereo", P, -1, 1, 0, "%", 0, 0, 0},
    {"rumble_width", "Rumble Width", "Stereo", P, 0, 1, 0.9, "%", 0, 0, 0},
    {"drift", "Drift", "Stereo", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"echo_level", "Echo Level", "Echoes", L, -60, 6, -12, "dB", 0, 0, 0},
    {"echo_count", "Echo Count", "Echoes", I, 0, 8, 3, "", 0, 0, 0},
    {"echo_spread", "Echo Spread", "Echoes", G, 0, 1, 0.661, "s", 0.1, 6, 1.497},
    {"echo_damping", "Echo Damping", "Echoes", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"space_amount", "Space Amount", "Space", P, 0, 1, 0.15, "%", 0, 0, 0},
    {"space_size", "Space Size", "Space", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"space_damping", "Space Damping", "Space", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"filter_type", "Filter Type", "Filter", C, 0, 3, 0, "", 0, 0, 0},
    {"highpass", "Highpass", "Filter", G, 0, 1, 0, "Hz", 20, 2000, 20},
    {"filter_cutoff", "Filter Cutoff", "Filter", G, 0, 1, 1, "Hz", 20, 20000, 2e+04},
    {"filter_reso", "Filter Resonance", "Filter", P, 0, 1, 0.1, "%", 0, 0, 0},
    {"filter_key_track", "Filter Key Track", "Filter", P, 0, 1, 0, "%", 0, 0, 0},
    {"mode", "Mode", "Envelope", C, 0, 2, 0, "", 0, 0, 0},
    {"attack", "Attack", "Envelope", G, 0, 1, 0, "ms", 1, 15000, 1},
    {"release", "Release", "Envelope", G, 0, 1, 0.72, "ms", 1, 20000, 1250},
    {"storm_rate", "Storm Rate", "Envelope", G, 0, 1, 0.438, "/min", 1, 60, 6.009},
    {"vel_to_level", "Velocity to Level", "Envelope", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"vel_to_distance", "Velocity to Distance", "Envelope", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"max_shocks", "Max Shocks", "System", I, 128, 4096, 2048, "", 0, 0, 0},
    {"seed", "Random Seed", "System", I, 0, 999, 0, "", 0, 0, 0},
    {"compress", "Compress", "Dynamics", P, 0, 1, 0, "%", 0, 0, 0},
    {"comp_attack", "Comp Attack", "Dynamics", G, 0, 1, 0.5, "ms", 0.1, 100, 3.162},
    {"comp_release", "Comp Release", "Dynamics", G, 0, 1, 0.565, "ms", 10, 3000, 250.9},
    {"impact", "Impact", "Impact", P, 0, 1, 0.45, "%", 0, 0, 0},
    {"bloom", "Bloom", "Impact", P, 0, 1, 0.45, "%", 0, 0, 0},
    {"ground", "Ground", "Space", P, 0, 1, 0.55, "%", 0, 0, 0},
};

}  // namespace

// Compares the whole table with kExpected, then spot-checks four descriptions. The first assertion
// compares addresses, so paramTable() has to hand out kParams itself and not a copy with equal
// contents.
TEST(ThunderParamTable, RowsMatchTheInstrumentLayout) {
    ASSERT_EQ(pt::paramTable(), &pt::kParams[0]);
    // Log defaults are written with three or four decimals: their real
    // values land within 0.2 % of the round figures.
    lumbra::test::expectParamRows(pt::kParams, pt::kParamCount, kExpected, 2e-3);
    // A few help texts as the instrument words them.
    struct Help {
        // Doubles as the index into kParams, which works because rows sit in id order.
        uint32_t id;
        // The full wording, since the comparison is for equality: a changed comma or space in the
        // table fails here too.
        const char* text;
    };
    const Help help[] = {
        {pt::kParamGain, "Final output level of the whole instrument."},
        {pt::kParamVelToDistance, "Soft notes strike further away. At full depth a gentle note is eight times as far."},
        {pt::kParamImpact,
         "How hard the near field lands. Adds the blast the channel throws off and bends the crests of the shocks "
         "the way a wave that loud really does: a slam instead of a spray."},
        {pt::kParamGround,
         "How hard the surface you are standing on is. Every shock arrives twice, direct and off the ground: that "
         "lifts the bottom and hollows the low mid. At zero you are in free air."},
    };
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare
    // addresses. The key is printed so a failure names its parameter.
    for (const Help& h : help) EXPECT_STREQ(pt::kParams[h.id].description, h.text) << pt::kParams[h.id].key;
}

// Label order is part of the contract, because a choice is stored as its index: mode 2 is "Storm"
// and filter type 3 is "Notch". The label counts, three and four, fit the stored ranges 0 to 2 and
// 0 to 3 in kExpected.
TEST(ThunderParamTable, ChoiceLabelsAndLookups) {
    lumbra::test::expectChoiceLabels(pt::kParams, {
                                                      {pt::kParamMode, pt::kModeNames, {"One Shot", "Gated", "Storm"}},
                                                      {pt::kParamFilterType, pt::kFilterNames, {"Lowpass", "Bandpass", "Highpass", "Notch"}},
                                                  });
    // The 47 is written as a number on purpose: kParamCount would follow any change in the table,
    // while a literal makes an added or removed parameter fail here.
    lumbra::test::expectInstrumentGlue<pt::Instrument>({"PealTumble", "pealtumble", 47});
    // Key lookup is tried on the last row, 46, and on the first, 0, so a search that stops one
    // short at either end is noticed. Appending a parameter leaves both indices valid; inserting
    // one earlier moves "ground".
    EXPECT_EQ(pt::paramByKey("ground"), &pt::kParams[46]);
    EXPECT_EQ(pt::paramByKey("gain"), &pt::kParams[0]);
}

TEST(ThunderEngineParams, DefaultsGiveTheEngineRecord) {
    // The helper gets both the converter and the ready-made default builder, and the record it
    // returns is then checked field by field below.
    const pt::EngineParams p =
        lumbra::test::expectDefaultRecord(pt::kParams, pt::kParamCount, pt::engineParams, pt::defaultEngineParams);
    // Each case has its own tolerance because the expected figures are rounded to different
    // degrees. The stroke gap default is really 60.11 ms, or 0.06011 s, which lies 0.00011 from
    // the 0.06 written here and inside its 0.0002.
    struct Case {
        const char* field;
        float value, expected, tolerance;
    };
    // Units change on the way into the record: milliseconds become seconds (release 1250 ms gives
    // 1.25) and decibels become a gain factor (echo level -12 dB gives 10^(-12/20) = 0.2511886).
    // Kilometres, hertz and storms per minute stay as they are. A tolerance of 0.0f demands the
    // exact float, used where the default passes through unscaled and for 0 dB, which must give
    // exactly 1.
    const Case cases[] = {
        {"distance", p.distance, 2.0f, 1e-5f},
        {"height", p.height, 5.0f, 0.002f},
        {"strokeGap", p.strokeGap, 0.06f, 2e-4f},
        {"echoSpread", p.echoSpread, 1.5f, 0.005f},
        {"highpass", p.roomFilter.highpass, 20.0f, 1e-4f},
        {"filterCutoff", p.roomFilter.filter_cutoff, 20000.0f, 0.01f},
        {"attack", p.attack, 0.001f, 1e-8f},
        {"release", p.release, 1.25f, 0.005f},
        {"stormRate", p.stormRate, 6.009f, 0.001f},
        {"compAttack", p.compAttack, 0.00316f, 1e-5f},
        {"compRelease", p.compRelease, 0.251f, 0.001f},
        {"echoLevel", p.echoLevel, 0.2511886f, 1e-6f},
        {"gain", p.gain, 1.0f, 0.0f},
        {"pan", p.pan, 0.0f, 0.0f},
        {"ground", p.ground, 0.55f, 0.0f},
        {"impact", p.impact, 0.45f, 0.0f},
    };
    // EXPECT_NEAR accepts a difference equal to the tolerance, which is why the zero tolerances
    // can pass at all.
    for (const Case& c : cases) EXPECT_NEAR(c.value, c.expected, c.tolerance) << c.field;
    // The integer fields are compared exactly, with no tolerance.
    EXPECT_EQ(p.strokes, 3);
    EXPECT_EQ(p.echoCount, 3);
    EXPECT_EQ(p.roomFilter.filter_type, 0);
    EXPECT_EQ(p.mode, pt::kModeOneShot);
    EXPECT_EQ(p.maxShocks, 2048);
    EXPECT_EQ(p.seed, 0);

    // The scene starts a thunder layer at a stored storm rate of 0.26833.
    EXPECT_NEAR(lumbra::paramToReal(pt::kParams[pt::kParamStormRate], 0.26833), 3.0, 1e-3);
}

TEST(ThunderEngineParams, LevelsTimesAndIntegers) {
    // These are the two decibel rows of the table, and both ranges start at -60.
    lumbra::test::expectLevelFloor(pt::kParams, pt::kParamCount, pt::engineParams,
                                   {{pt::kParamGain, &pt::EngineParams::gain},
                                    {pt::kParamEchoLevel, &pt::EngineParams::echoLevel}});
    // Inputs are in the parameter's own unit, not the stored 0 to 1, and most sit at an end of the
    // range, where a wrong scale shows best: 500 ms must arrive as 0.5 s and 0.1 ms as 0.0001 s.
    // Filter type passes two member pointers because C++ has no single pointer to a member of a
    // nested struct.
    lumbra::test::expectFields(
        pt::kParams, pt::kParamCount, pt::engineParams,
        {{pt::kParamStrokeGap, 500, &pt::EngineParams::strokeGap, 0.5},
         {pt::kParamAttack, 15000, &pt::EngineParams::attack, 15.0},
         {pt::kParamRelease, 20000, &pt::EngineParams::release, 20.0},
         {pt::kParamCompAttack, 0.1, &pt::EngineParams::compAttack, 0.0001},
         {pt::kParamCompRelease, 3000, &pt::EngineParams::compRelease, 3.0},
         {pt::kParamStrokes, 8, &pt::EngineParams::strokes, 8},
         {pt::kParamEchoCount, 0, &pt::EngineParams::echoCount, 0},
         {pt::kParamFilterType, 3, &pt::EngineParams::roomFilter, &lumbra::RoomFilterFields::filter_type, 3},
         {pt::kParamMode, 2, &pt::EngineParams::mode, pt::kModeStorm},
         {pt::kParamMaxShocks, 4096, &pt::EngineParams::maxShocks, 4096},
         {pt::kParamSeed, 999, &pt::EngineParams::seed, 999}});
}

// Field order here differs from parameter id order: impact, bloom and ground have ids 44 to 46 but
// are fields 17 to 19. Code that indexes the record by parameter id would therefore read the wrong
// field.
TEST(ThunderEngineParams, RecordKeepsItsOwnFieldOrder) {
    // Impact, bloom and ground follow focus; the curves sit between release
    // and storm rate. Fifty fields of four bytes, in this order.
    const size_t order[] = {
        offsetof(pt::EngineParams, gain),
        offsetof(pt::EngineParams, distance),
        offsetof(pt::EngineParams, height),
        offsetof(pt::EngineParams, cloudSpread),
        offsetof(pt::EngineParams, tortuosity),
        offsetof(pt::EngineParams, branching),
        offsetof(pt::EngineParams, strokes),
        offsetof(pt::EngineParams, strokeGap),
        offsetof(pt::EngineParams, variation),
        offsetof(pt::EngineParams, crack),
        offsetof(pt::EngineParams, weight),
        offsetof(pt::EngineParams, swell),
        offsetof(pt::EngineParams, rumble),
        offsetof(pt::EngineParams, rumbleTone),
        offsetof(pt::EngineParams, air),
        offsetof(pt::EngineParams, scatter),
        offsetof(pt::EngineParams, focus),
        offsetof(pt::EngineParams, impact),
        offsetof(pt::EngineParams, bloom),
        offsetof(pt::EngineParams, ground),
        offsetof(pt::EngineParams, width),
        offsetof(pt::EngineParams, pan),
        offsetof(pt::EngineParams, rumbleWidth),
        offsetof(pt::EngineParams, drift),
        offsetof(pt::EngineParams, echoLevel),
        offsetof(pt::EngineParams, echoCount),
        offsetof(pt::EngineParams, echoSpread),
        offsetof(pt::EngineParams, echoDamping),
        offsetof(pt::EngineParams, roomFilter.space_amount),
        offsetof(pt::EngineParams, roomFilter.space_size),
        offsetof(pt::EngineParams, roomFilter.space_damping),
        offsetof(pt::EngineParams, roomFilter.filter_type),
        offsetof(pt::EngineParams, roomFilter.highpass),
        offsetof(pt::EngineParams, roomFilter.filter_cutoff),
        offsetof(pt::EngineParams, roomFilter.filter_reso),
        offsetof(pt::EngineParams, roomFilter.filter_keytrack),
        offsetof(pt::EngineParams, mode),
        offsetof(pt::EngineParams, attack),
        offsetof(pt::EngineParams, release),
        offsetof(pt::EngineParams, attackCurve),
        offsetof(pt::EngineParams, decayCurve),
        offsetof(pt::EngineParams, releaseCurve),
        offsetof(pt::EngineParams, stormRate),
        offsetof(pt::EngineParams, velToLevel),
        offsetof(pt::EngineParams, velToDistance),
        offsetof(pt::EngineParams, maxShocks),
        offsetof(pt::EngineParams, seed),
        offsetof(pt::EngineParams, compress),
        offsetof(pt::EngineParams, compAttack),
        offsetof(pt::EngineParams, compRelease),
    };
    // The fifty are the 47 parameters plus the attack, decay and release curves, which have no row
    // in the table. The size check also catches a field added at the end, which the offsets alone
    // would miss.
    static_assert(std::size(order) == 50 && sizeof(pt::EngineParams) == 50 * 4);
    // With four-byte fields and no padding, entry i must start at byte 4 * i, so impact, entry 17,
    // starts at 68. The nested roomFilter fields take entries 28 to 35 and must be as tightly
    // packed.
    for (size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(order[i], 4 * i) << i;
}

// Shows that the instrument's own wrappers pass its name and table on to the preset code: the name
// appears in the header line and the user path, and the table turns the stored mode 2 into its
// label.
TEST(ThunderPresetGlue, ContextNamesTheInstrument) {
    lumbra::PresetData data;
    data.name = "Test";
    data.values.push_back({pt::kParamMode, 2});
    const std::string text = pt::formatPreset(data);
    // rfind with position 0 can match only at the very start, so this is a "starts with" test that
    // does not search the rest of the text.
    EXPECT_EQ(text.rfind("# PealTumble preset\n", 0), 0u);
    EXPECT_NE(text.find("mode = Storm\n"), std::string::npos);
    EXPECT_NE(pt::userPresetPath("Night Storm").find("/PealTumble/"), std::string::npos);
}

// ---------------------------------------------------------------------------

TEST(ThunderBuiltins, EveryPresetParsesToAFullSetInItsBlocks) {
    // Rows pair with kBuiltinPresets by index, and both run alphabetically by stem. A new preset
    // therefore needs its row at the same place; otherwise each later row is compared with the
    // wrong neighbour.
    struct Expected {
        const char* stem;
        const char* name;
        // The parsed feature list joined with a comma and a space, so the order of the features
        // counts as well.
        const char* features;
        // Index into the mode labels: 0 is One Shot, 1 Gated, 2 Storm.
        int mode;
    };
    const Expected expected[pt::kBuiltinPresetCount] = {
        {"city_thunder", "City Thunder", "sfx, impact", 0},
        {"close_strike", "Close Strike", "sfx, loud, impact", 0},
        {"cloud_crawler", "Cloud Crawler", "ambient, evolving, wide", 0},
        {"deep_sub", "Deep Sub", "sfx, dark, loud, impact", 0},
        {"distant_rumble", "Distant Rumble", "ambient, soft, evolving", 0},
        {"dry_crack", "Dry Crack", "sfx, impact, short, bright", 0},
        {"far_horizon", "Far Horizon", "ambient, soft, dark, evolving", 0},
        {"gated_rumble", "Gated Rumble", "sfx, rhythmic, evolving", 1},
        {"heat_lightning", "Heat Lightning", "ambient, soft, dark, storm", 2},
        {"heavy_impact", "Heavy Impact", "sfx, loud, impact", 0},
        {"hollow_strike", "Hollow Strike", "sfx, loud, impact, short", 0},
        {"mountain_echoes", "Mountain Echoes", "sfx, ambient, evolving", 0},
        {"overhead_crack", "Overhead Crack", "sfx, loud, impact, short", 0},
        {"rolling_thunder", "Rolling Thunder", "ambient, sfx, evolving", 0},
        {"single_bolt", "Single Bolt", "sfx, impact", 0},
        {"storm_front", "Storm Front", "ambient, loud, evolving, storm", 2},
        {"summer_storm", "Summer Storm", "ambient, evolving, storm", 2},
        {"under_the_rain", "Under The Rain", "ambient, soft, storm", 2},
    };
    // The blocks every text holds, in order, with the first key of each.
    const char* blocks[] = {"\n\n# Strike\ndistance = ", "\n\n# Sound\ncrack = ",          "\n\n# Stereo\nwidth = ",
                            "\n\n# Echoes\necho_level = ", "\n\n# Space\nspace_amount = ", "\n\n# Filter\nfilter_type = ",
                            "\n\n# Envelope\nmode = ",   "\n\n# Output\ngain = ",           "\n\n# Dynamics\ncompress = "};
    // The texts hold their keys in blocks, not in id order: every id once.
    for (uint32_t i = 0; i < pt::kBuiltinPresetCount; ++i) {
        // An ASSERT that fails in this loop ends the whole test, leaving later presets unchecked,
        // while a failed EXPECT lets it go on. The trace adds the stem to each message.
        const lumbra::BuiltinPreset& row = pt::kBuiltinPresets[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(row.stem);
        EXPECT_STREQ(row.stem, e.stem);
        lumbra::PresetData data;
        std::string error;
        // The parser returns stored values, not the figures in the text: a storm_rate of 7 a
        // minute comes back as about 0.475, since 60^0.475 is 7.
        ASSERT_TRUE(pt::parsePreset(row.text, std::strlen(row.text), data, error)) << error;
        double stored[pt::kParamCount];
        int seen[pt::kParamCount] = {};
        for (const auto& [id, value] : data.values) {
            // Must stay an ASSERT ahead of the next lines, because the id is used to index two
            // arrays of kParamCount entries.
            ASSERT_LT(id, pt::kParamCount);
            ++seen[id];
            stored[id] = value;
        }
        // A count of 0 means the text lacks a key and would lean on a default; 2 means a key
        // appears twice and one value hides the other.
        for (uint32_t id = 0; id < pt::kParamCount; ++id) EXPECT_EQ(seen[id], 1) << pt::kParams[id].key;
        EXPECT_EQ(data.name, e.name);
        EXPECT_EQ(data.author, "PealTumble");
        EXPECT_GT(data.description.size(), 60u);
        std::string features;
        for (const std::string& f : data.features) features += (features.empty() ? "" : ", ") + f;
        EXPECT_EQ(features, e.features);
        EXPECT_EQ(stored[pt::kParamMode], e.mode);
        const std::string text = row.text;
        EXPECT_EQ(text.back(), '\n');
        size_t at = 0;
        // Each block must start after the one before it. The first newline of a pattern ends the
        // previous line and the second makes the blank line, so a missing gap between blocks fails
        // as well.
        for (const char* b : blocks) {
            const size_t found = text.find(b);
            ASSERT_NE(found, std::string::npos) << b;
            EXPECT_GT(found, at) << b;
            at = found;
        }
        size_t lines = 0;
        for (char c : text) lines += c == '\n';
        // Six header lines, then nine blocks with a blank line and a title each, then one line per
        // parameter: 6 + 18 + 47 = 71. A stray comment or extra blank line breaks the sum even
        // when the text still parses.
        EXPECT_EQ(lines, 6u + 9u * 2u + 47u);
        // Every built-in must also work as a scene layer, where it storms:
        // twice a minute or more. Cloud Crawler storms once a minute, the
        // range's low end: its rolls last half a minute and need the room
        // between them to come and go.
        const double rate = lumbra::paramToReal(pt::kParams[pt::kParamStormRate], stored[pt::kParamStormRate]);
        // The limits sit a hair outside 1 and 20 because the rate comes back through the log scale
        // and may miss the round figure by a rounding error.
        EXPECT_GE(rate, std::strcmp(e.stem, "cloud_crawler") == 0 ? 0.999 : 2.0);
        EXPECT_LE(rate, 20.001);
    }
}

TEST(ThunderBuiltins, SummerStormHoldsItsValues) {
    // Everything from the first block to the end of the text, with values in their real units,
    // such as release in milliseconds. Blocks do not follow the table's groups throughout: impact
    // and bloom stand under Sound, and max_shocks and seed under Output.
    const char* kText =
        "\n# Strike\ndistance = 1.2\nheight = 6\ncloud_spread = 6\ntortuosity = 0.55\nbranching = 0.5\nstrokes = 3\n"
        "stroke_gap = 60\nvariation = 0.8\n"
        "\n# Sound\ncrack = 0.5\nweight = 0.55\nswell = 0.35\nrumble = 0.55\nrumble_tone = 0.5\nair = 0.5\n"
        "scatter = 0.5\nfocus = 0.2\nimpact = 0.3\nbloom = 0.25\n"
        "\n# Stereo\nwidth = 0.85\npan = 0\nrumble_width = 0.9\ndrift = 0.3\n"
        "\n# Echoes\necho_level = -12\necho_count = 4\necho_spread = 2.5\necho_damping = 0.6\n"
        "\n# Space\nspace_amount = 0.12\nspace_size = 0.5\nspace_damping = 0.5\nground = 0.55\n"
        "\n# Filter\nfilter_type = Lowpass\nhighpass = 20\nfilter_cutoff = 20000\nfilter_reso = 0.1\n"
        "filter_key_track = 0\n"
        "\n# Envelope\nmode = Storm\nattack = 1\nrelease = 3000\nstorm_rate = 7\nvel_to_level = 0.5\n"
        "vel_to_distance = 0.3\n"
        "\n# Output\ngain = -5.6\nmax_shocks = 4096\nseed = 0\n"
        "\n# Dynamics\ncompress = 0.25\ncomp_attack = 5\ncomp_release = 400\n";
    const lumbra::BuiltinPreset* row = nullptr;
    // Found by stem and not by index, so adding presets does not disturb this test.
    for (const auto& p : pt::kBuiltinPresets)
        if (std::strcmp(p.stem, "summer_storm") == 0) row = &p;
    ASSERT_NE(row, nullptr);
    const std::string text = row->text;
    const std::string body = kText;
    // Guards the subtraction below: sizes are unsigned, so a text shorter than the body would wrap
    // to a huge position and make substr throw.
    ASSERT_GE(text.size(), body.size());
    // Only the tail and the first four header lines are compared, which leaves the rest of the
    // header free to be reworded.
    EXPECT_EQ(text.substr(text.size() - body.size()), body);
    EXPECT_EQ(text.rfind("# PealTumble preset\nformat = 1\nname = Summer Storm\nauthor = PealTumble\n", 0), 0u);
}

// Checks the generator against its results twice: first row by row, where a mismatch names the
// preset, then as the complete source file. After editing a preset's source, the file has to be
// regenerated and the test rebuilt for both to agree.
TEST(ThunderBuiltins, CommittedSourceIsTheGeneratorOutput) {
    std::vector<lumbra::presetgen::GeneratedPreset> texts;
    std::string error;
    ASSERT_TRUE(pt::presetgen::buildPresetTexts(texts, error)) << error;
    // Has to hold before the loop, which indexes texts by the built-in count.
    ASSERT_EQ(texts.size(), pt::kBuiltinPresetCount);
    for (uint32_t i = 0; i < pt::kBuiltinPresetCount; ++i) {
        EXPECT_EQ(texts[i].stem, pt::kBuiltinPresets[i].stem);
        EXPECT_EQ(texts[i].text, pt::kBuiltinPresets[i].text) << texts[i].stem;
    }
    // Binary mode keeps the bytes as they are on disk; text mode on Windows would translate line
    // endings and hide a difference.
    std::ifstream file(PEALTUMBLE_PRESETS_SOURCE, std::ios::binary);
    ASSERT_TRUE(file) << PEALTUMBLE_PRESETS_SOURCE;
    std::stringstream committed;
    committed << file.rdbuf();
    // Compares the entire file, so a hand edit outside the preset texts, even in a comment or in
    // spacing, counts as stale too.
    EXPECT_EQ(committed.str(), pt::presetgen::presetsSource(error))
        << "presets.cpp is stale: run pealtumble_make_presets instruments/pealtumble/presets.cpp";
}
