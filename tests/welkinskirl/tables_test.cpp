/*
 * Pins the wind instrument's public tables to hand-written copies, so an accidental edit to a
 * default, range, label, help text or preset makes a test fail. Control runs from the parameter
 * rows, through the conversion of those rows into the engine's own units, to the built-in presets
 * and the source file they are generated from. Parameter ids are row positions, so the expected
 * lists must keep the same order as the instrument's tables. The tests share constant data only
 * and can run in any order; the bulk comparisons are handed to helpers in lumbra::test, which take
 * the tables and conversion functions as arguments.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "support/engine_test_support.h"
#include "support/table_checks.h"
#include "welkinskirl/engine_params.h"
#include "welkinskirl/instrument.h"
#include "welkinskirl/generator/preset_source.h"
#include "welkinskirl/presets.h"
#include "welkinskirl/traits.h"

namespace wk = welkinskirl;
using lumbra::ParamKind;
using lumbra::test::ExpectedRow;

namespace {

using namespace lumbra::test::kinds;

// Each row holds key, name, group, kind, minimum, maximum, default and unit, then three numbers
// that are zero unless the row is stored as a 0 to 1 position on a log scale. Those three are the
// real low end, the real high end and the real value of the default, found as low * (high / low) ^
// default. For wind_speed that is 0.5 * 80 ^ 0.6327 = 7.999 m/s; for highpass, position 0 gives
// the low end, 20 Hz. A new parameter needs its row at the position of its id.
const ExpectedRow kExpected[wk::kParamCount] = {
    {"wind_speed", "Wind Speed", "Wind", G, 0, 1, 0.6327, "m/s", 0.5, 40, 7.999},
    {"turbulence", "Turbulence", "Wind", L, 0, 50, 10, "%", 0, 0, 0},
    {"gust_rate", "Gust Rate", "Wind", G, 0, 1, 0.5018, "/min", 0.2, 60, 3.5},
    {"gust_depth", "Gust Depth", "Wind", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"gust_length", "Gust Length", "Wind", G, 0, 1, 0.5625, "ms", 300, 30000, 4001},
    {"gust_shape", "Gust Shape", "Wind", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"squall", "Squall", "Wind", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"squall_rate", "Squall Rate", "Wind", G, 0, 1, 0.4376, "/min", 0.2, 12, 1.2},
    {"flow_level", "Flow Level", "Airflow", L, -60, 6, -18, "dB", 0, 0, 0},
    {"flow_tone", "Flow Tone", "Airflow", G, 0, 1, 0.5049, "Hz", 60, 4000, 500.1},
    {"flow_tilt", "Flow Tilt", "Airflow", L, -24, 0, -8.7, "dB/oct", 0, 0, 0},
    {"buffet", "Buffet", "Airflow", L, -80, 6, -16, "dB", 0, 0, 0},
    {"buffet_tone", "Buffet Tone", "Airflow", G, 0, 1, 0.4626, "Hz", 20, 300, 70},
    {"hiss", "Hiss", "Airflow", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"speed_law", "Speed Law", "Airflow", P, 0, 1, 1, "%", 0, 0, 0},
    {"howl_amount", "Howl Amount", "Howl", P, 0, 1, 0.4, "%", 0, 0, 0},
    {"obstacle", "Obstacle", "Howl", C, 0, 8, 3, "", 0, 0, 0},
    {"howl_size", "Howl Size", "Howl", G, 0, 1, 0.4002, "mm", 0.3, 60, 2.5},
    {"howl_spread", "Howl Spread", "Howl", L, 0, 4, 0.4, "oct", 0, 0, 0},
    {"howl_voices", "Howl Voices", "Howl", I, 1, 12, 3, "", 0, 0, 0},
    {"howl_reso", "Howl Resonance", "Howl", P, 0, 1, 0.68, "%", 0, 0, 0},
    {"howl_track", "Howl Track", "Howl", P, 0, 1, 0.8, "%", 0, 0, 0},
    {"howl_threshold", "Howl Onset", "Howl", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"warble", "Warble", "Howl", P, 0, 1, 0.25, "%", 0, 0, 0},
    {"rustle_amount", "Rustle Amount", "Rustle", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"foliage", "Foliage", "Rustle", C, 0, 7, 1, "", 0, 0, 0},
    {"rustle_size", "Leaf Size", "Rustle", G, 0, 1, 0.5139, "mm", 5, 300, 41},
    {"rustle_density", "Rustle Density", "Rustle", G, 0, 1, 0.4216, "/s", 2, 800, 25.01},
    {"rustle_spread", "Rustle Spread", "Rustle", L, 0, 3, 1, "oct", 0, 0, 0},
    {"rustle_decay", "Rustle Decay", "Rustle", G, 0, 1, 0.4147, "ms", 2, 400, 18},
    {"rustle_threshold", "Rustle Onset", "Rustle", P, 0, 1, 0.25, "%", 0, 0, 0},
    {"clatter", "Clatter", "Rustle", P, 0, 1, 0.4, "%", 0, 0, 0},
    {"terrain", "Terrain", "Place", C, 0, 7, 0, "", 0, 0, 0},
    {"distance", "Distance", "Place", P, 0, 1, 0.2, "%", 0, 0, 0},
    {"air", "Air", "Place", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"width", "Width", "Place", P, 0, 1, 0.75, "%", 0, 0, 0},
    {"space_amount", "Space Amount", "Place", P, 0, 1, 0.2, "%", 0, 0, 0},
    {"space_size", "Space Size", "Place", P, 0, 1, 0.6, "%", 0, 0, 0},
    {"space_damping", "Space Damping", "Place", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"filter_type", "Filter Type", "Filter", C, 0, 3, 0, "", 0, 0, 0},
    {"highpass", "Highpass", "Filter", G, 0, 1, 0, "Hz", 20, 2000, 20},
    {"filter_cutoff", "Filter Cutoff", "Filter", G, 0, 1, 1, "Hz", 30, 20000, 2e+04},
    {"filter_reso", "Filter Resonance", "Filter", P, 0, 1, 0.1, "%", 0, 0, 0},
    {"filter_keytrack", "Filter Key Track", "Filter", P, 0, 1, 0, "%", 0, 0, 0},
    {"attack", "Attack", "Envelope", G, 0, 1, 0.79, "ms", 1, 20000, 2499},
    {"decay", "Decay", "Envelope", G, 0, 1, 0.6119, "ms", 5, 20000, 800},
    {"sustain", "Sustain", "Envelope", P, 0, 1, 1, "%", 0, 0, 0},
    {"release", "Release", "Envelope", G, 0, 1, 0.7684, "ms", 5, 30000, 4000},
    {"vel_to_level", "Velocity To Level", "Envelope", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"vel_to_speed", "Velocity To Speed", "Envelope", P, 0, 1, 0.4, "%", 0, 0, 0},
    {"gain", "Output Gain", "Output", L, -60, 12, 0, "dB", 0, 0, 0},
    {"max_gusts", "Max Gusts", "Output", I, 4, 256, 64, "", 0, 0, 0},
    {"seed", "Random Seed", "Output", I, 0, 999, 0, "", 0, 0, 0},
};

// One text per parameter, in the same order as the rows above. Long texts are split into adjacent
// literals that the language joins, so a comma missing between two entries merges them, shifts all
// later texts up by one and leaves a null at the end. Several texts quote defaults: 3.5 gusts a
// minute, a tilt of -8.7, and the 2 m/s leaf onset, which is 0.25 of an 8 m/s wind. Changing such
// a default means rewording its text here and in the instrument.
const char* const kHelp[wk::kParamCount] = {
    "The mean wind speed, and the master control of the whole plugin: it sets the level, the "
    "brightness, the pitch of the howl and how fast the foliage rustles. 5 m/s is a breeze, 12 "
    "a strong wind, 25 a storm.",
    "Turbulence intensity: the standard deviation of the wind speed over its mean, which is "
    "what a met station reports. Measured 4-27 % across the library, median 10 %.",
    "How often a coherent gust arrives. This is the turbulence length scale seen from the other "
    "end -- a gust every L/U seconds. Measured 0.6-33 a minute, median 3.5.",
    "How much faster a gust is than the mean. Sets the gust factor U_max/U_mean, measured "
    "1.04-1.54 across the library.",
    "How long a gust takes to pass. Short ones slap, long ones swell.",
    "Whether a gust arrives faster than it leaves. At 50 % it is symmetric, which is what the "
    "references measure: the median rise/fall ratio is 1.01, so unlike a wave a gust is not a "
    "transient.",
    "A much slower drift on top of the gusting: sets of gusts rather than gusts. Not a detail "
    "-- a median 43 % of the envelope variance in the library sits below 0.1 Hz.",
    "How often those sets come round. Minutes rather than seconds.",
    "Level of the broadband bed: the sound of turbulent air going past whatever is there. Most "
    "of what wind is.",
    "Where the bed's slope begins. Below this it is flat, above it falls at Flow Tilt.",
    "The slope above Flow Tone. Kolmogorov's inertial subrange gives a velocity spectrum going "
    "as f^-5/3, which is -5 dB/octave; the library measures -22 to -2 with a median of -8.7, "
    "because radiation from a rigid surface steepens it further.",
    "The low-frequency pressure buffeting under everything: the thump of moving air rather than "
    "its hiss. Measured -58 to 0 dB relative to the whole, median -15.5.",
    "Where the buffeting sits. Low enough to be felt more than heard.",
    "The top end: fine-scale turbulence, above where the tilt has taken everything else away. "
    "Part of the bed rather than a layer of its own, so it follows Flow Level and disappears "
    "with it.",
    "How hard the level follows the wind speed. At 100 % it is the physical law: aerodynamic "
    "sound power from flow over a rigid surface goes as U^6 (Curle), so amplitude goes as U^3 "
    "and doubling the wind is +18 dB. Lower it to keep a gusty wind inside a mix.",
    "How much of the sound is aeolian tone rather than broadband flow. Zero is legitimate: only "
    "17 of the library's 63 recordings hold a tone steadily enough to count as one.",
    "What the wind is shedding off. Bluff bodies -- grass, twigs, wires -- track the wind "
    "speed; a gap or a cave is a cavity whose pitch its own geometry fixes, so it barely moves.",
    "The obstacle's diameter, which is what its pitch actually is: Strouhal gives f = 0.2 U / "
    "d, so a 2.5 mm twig in an 8 m/s wind sheds at 640 Hz -- which is the median tone frequency "
    "across the library's tonal recordings. They imply diameters of 1.5 to 11.8 mm.",
    "Spread of obstacle sizes either side of that. A single wire is one diameter; a hedge is "
    "every diameter at once.",
    "How many obstacles are shedding. One is a whistle, a dozen is a chorus.",
    "How narrow each tone is, as a Q from 0.8 to 12. Measured 1.1-16.5 with a median of 5.1: a "
    "howl is a narrow band of noise rather than a whistle, and taking this to the top of its "
    "range stops sounding like wind at all.",
    "How much the pitch follows the wind speed. This is the one prediction of the model the "
    "references can falsify, and they confirm it: the tone's pitch rises with the level in 12 "
    "of the 17 tonal recordings, reaching 0.87 in the ones actually named howling. It swoops a "
    "median 0.72 of an octave as it does so.",
    "The share of the mean wind speed below which nothing sheds. Above it the tone comes up "
    "steeply, which is why a howl arrives with the gust rather than fading in.",
    "How much each tone wanders around its own pitch. Vortex shedding is not a metronome: the "
    "local velocity drifts and the tone drifts with it. This is most of what makes a howl eerie "
    "rather than electronic.",
    "How much foliage there is to hear. The bonus layer: wind in the open is one sound, wind in "
    "a tree is another.",
    "What is rustling. Sets the pitch, the decay and how separately audible the individual "
    "leaves are.",
    "The size of one leaf, which sets what it radiates: roughly c/2L, so a 40 mm leaf clicks "
    "around 4.2 kHz. The library's rustle onsets measure a median centroid of 4.2 kHz over a "
    "2.8-6.6 kHz range.",
    "Leaves heard per second at full wind. Keep it near the references' 15-40: any faster and "
    "the clicks overlap into a wash instead of being separately audible, which is the "
    "difference between a rustle and a hiss.",
    "Spread of leaf sizes. No tree has one leaf size, and a mix of sizes is what stops a rustle "
    "sounding tuned.",
    "How long one leaf rings. Short and dead for a soft summer leaf, longer and harder for a "
    "dry one.",
    "The share of the mean wind speed at which leaves start moving at all. At the default and "
    "an 8 m/s wind that is 2 m/s, which is about where real foliage starts.",
    "How impulsive each leaf is: a soft brush at zero, a dry clatter at one. Measured as the "
    "variation of the onset flux, 0.20 for a merged hiss against 0.80 for dry leaves.",
    "What the wind is crossing. Roughness is what makes turbulence in the first place, so this "
    "biases the gusting as well as the spectrum and the space.",
    "How far away the wind is. Distance takes the top off it: the library's most distant "
    "recording is 117 dB down at 16 kHz and peaks at 63 Hz.",
    "How much of the high end survives that distance. Cold dry air keeps more of it.",
    "Stereo spread. Measured L/R correlation across the library is 0.49 in the median, so wind "
    "is wide but not decorrelated.",
    "How much of the surroundings you hear: a street, a valley, a cave mouth.",
    "Size of that space, in metres of it.",
    "How absorbent its surfaces are: bare rock rings, a forest does not.",
    "Shape of the output filter.",
    "Permanent highpass, for keeping the buffeting out of a small speaker.",
    "Corner of the output filter.",
    "Resonance of the output filter.",
    "How far the filter follows the played note.",
    "How long the wind takes to get up when a note starts.",
    "Fall from the initial level to the sustain.",
    "Level held while the note is down.",
    "How long it takes to drop after the note is let go. Wind does not stop at once.",
    "How much velocity sets the level.",
    "How much velocity sets the wind speed itself, which is not the same thing: a faster wind "
    "is brighter and higher as well as louder.",
    "Output level.",
    "Ceiling on gusts and rustling leaves alive at once, so the cost is bounded.",
    "Non-zero gives the same wind every time. Zero is always different.",
};

}  // namespace

// Checks the accessor, then the rows, then the help texts, so that a failure points at one layer.
TEST(WindParamTable, RowsMatchTheInstrumentLayout) {
    // An address comparison: the accessor has to hand out the table itself, and a copy with equal
    // contents would fail. The assertion ends the test at once if it does not hold.
    ASSERT_EQ(wk::paramTable(), &wk::kParams[0]);
    // Log defaults are written with four decimals: their real values land
    // within 0.1 % of the round figures.
    lumbra::test::expectParamRows(wk::kParams, wk::kParamCount, kExpected, 1e-3);
    // EXPECT_STREQ compares characters rather than pointers, and a null on one side only counts as
    // a mismatch. The row index is printed on failure because the texts are long and a shifted
    // list fails at many rows.
    for (uint32_t i = 0; i < wk::kParamCount; ++i) EXPECT_STREQ(wk::kParams[i].description, kHelp[i]) << i;
}

// A label's position is the value stored for that choice, so the order matters as much as the
// spelling. Obstacle 3, the default, is Twigs, and 7 is Gap. Each list has one label more than the
// maximum in its row: nine obstacles for a range of 0 to 8, four filters for 0 to 3. Inserting a
// label in the middle would change the meaning of stored numbers.
TEST(WindParamTable, ChoiceLabels) {
    lumbra::test::expectChoiceLabels(
        wk::kParams,
        {
            {wk::kParamObstacle, wk::kObstacleNames, {"Open", "Grass", "Reeds", "Twigs", "Branches", "Wires", "Rocks", "Gap", "Cave"}},
            {wk::kParamFoliage, wk::kFoliageNames,
             {"None", "Broadleaf", "Dry Leaves", "Conifer", "Grass", "Reeds", "Bare Branches", "Bushes"}},
            {wk::kParamTerrain, wk::kTerrainNames, {"Plain", "Meadow", "Forest", "Mountain", "Desert", "Coast", "Street", "Tundra"}},
            {wk::kParamFilterType, wk::kFilterNames, {"Lowpass", "Bandpass", "Highpass", "Notch"}},
        });
}

// The lookups return references, so comparing addresses proves which row was picked, even if two
// rows hold equal numbers. Indexes below zero land on row 0 and those past the end on the last
// row. That last row is 7 for terrain and foliage but 8 for obstacles, which is why 8 is out of
// range for one and 9 for the other.
TEST(WindParamTable, TraitRowsClampTheChoice) {
    EXPECT_EQ(&wk::terrainTraits(-1), &wk::kTerrainTraits[0]);
    EXPECT_EQ(&wk::terrainTraits(99), &wk::kTerrainTraits[7]);
    EXPECT_EQ(&wk::foliageTraits(8), &wk::kFoliageTraits[7]);
    EXPECT_EQ(&wk::obstacleTraits(9), &wk::kObstacleTraits[8]);
    EXPECT_EQ(&wk::obstacleTraits(-5), &wk::kObstacleTraits[0]);
    // A few rows the sound depends on most.
    EXPECT_EQ(wk::kTerrainTraits[6].roughness, 3.06f);   // Street
    // These comparisons are exact. The f suffix matters: a double literal such as 0.85 would not
    // equal the float nearest to it.
    EXPECT_EQ(wk::kTerrainTraits[6].early, 0.85f);
    EXPECT_EQ(wk::kFoliageTraits[0].level, 0.0f);        // None is silent
    EXPECT_EQ(wk::kFoliageTraits[3].density, 3.0f);      // Conifer
    EXPECT_EQ(wk::kFoliageTraits[6].clatter, 0.45f);     // Bare Branches
    EXPECT_EQ(wk::kObstacleTraits[8].track, 0.08f);      // Cave
    EXPECT_EQ(wk::kObstacleTraits[0].gain, 0.15f);       // Open
    EXPECT_EQ(wk::kObstacleTraits[7].q, 2.8f);           // Gap
}

// The key lookup is checked by address at the first row and at a row near the end, so it must
// return an entry of the table rather than a copy.
TEST(WindParamTable, Lookups) {
    lumbra::test::expectInstrumentGlue<wk::Instrument>({"WelkinSkirl", "welkinskirl", 53});
    EXPECT_EQ(wk::paramByKey("wind_speed"), &wk::kParams[0]);
    EXPECT_EQ(wk::paramByKey("max_gusts"), &wk::kParams[wk::kParamMaxGusts]);
}

// Takes the record built from the default of each row and checks it in engine units. The expected
// numbers are worked out by hand here instead of by the conversion code, so an error in a unit
// cannot cancel itself out.
TEST(WindEngineParams, DefaultsGiveTheEngineRecord) {
    const wk::EngineParams p =
        lumbra::test::expectDefaultRecord(wk::kParams, wk::kParamCount, wk::engineParams, wk::defaultEngineParams);
    // Log defaults miss the round figure slightly, so these need a tolerance: wind_speed comes out
    // as 7.999 against 8, and gust_length as 4001 ms, which is 4.001 s against 4.
    EXPECT_NEAR(p.wind_speed, 8.0f, 0.01f);
    EXPECT_NEAR(p.gust_length, 4.0f, 0.005f);
    // Levels leave the table in dB and reach the engine as amplitude, 10 ^ (dB / 20). The default
    // of -18 dB becomes 10 ^ -0.9, about 0.126, and -16 dB for the buffet becomes 10 ^ -0.8, about
    // 0.158.
    EXPECT_FLOAT_EQ(p.flow_level, std::pow(10.0f, -0.9f));
    EXPECT_FLOAT_EQ(p.buffet, std::pow(10.0f, -0.8f));
    // 0 dB is an amplitude of exactly one, so no tolerance is given.
    EXPECT_EQ(p.gain, 1.0f);
    EXPECT_FLOAT_EQ(p.turbulence, 0.1f);
    // Times go from milliseconds to seconds, so the 18 ms default is 0.018 here. The tolerance
    // shrinks with the value to stay near 0.1 %.
    EXPECT_NEAR(p.rustle_decay, 0.018f, 2e-5f);
    EXPECT_NEAR(p.envelope.attack, 2.5f, 0.002f);
    EXPECT_NEAR(p.envelope.release, 4.0f, 0.002f);
    // The default sits at position 1, the very top of the log range, so rounding to four decimals
    // costs nothing and the result can be held to float precision.
    EXPECT_FLOAT_EQ(p.roomFilter.filter_cutoff, 20000.0f);
    EXPECT_EQ(p.obstacle, 3);
    EXPECT_EQ(p.foliage, 1);
    EXPECT_EQ(p.howl_voices, 3);
    EXPECT_EQ(p.max_gusts, 64);
    EXPECT_EQ(p.seed, 0);
}

// Two sources of initial values are compared: the initialisers in the record itself and the
// defaults of the parameter table. They are meant to differ in the listed fields and nowhere else,
// so editing either source without the other shows up here.
TEST(WindEngineParams, StartRecordDiffersFromTheDefaultsInSevenFields) {
    // A new engine plays this record until its first setParams.
    const wk::EngineParams start;
    const wk::EngineParams def = wk::defaultEngineParams();
    // Holds both values as float so that one loop can serve all seven fields. The integer
    // howl_voices is cast, which is exact for numbers this small.
    struct Field {
        const char* name;
        float start, def;
    };
    const Field fields[] = {
        {"squall", start.squall, def.squall},
        {"flow_level", start.flow_level, def.flow_level},
        {"howl_amount", start.howl_amount, def.howl_amount},
        {"howl_size", start.howl_size, def.howl_size},
        {"howl_spread", start.howl_spread, def.howl_spread},
        {"howl_voices", static_cast<float>(start.howl_voices), static_cast<float>(def.howl_voices)},
        {"howl_reso", start.howl_reso, def.howl_reso},
    };
    // Runs parallel to the fields array and is read with the same index, so the two must keep the
    // same order and length. The loop takes its bound from fields alone.
    const float expectedStart[] = {0.43f, 0.5f, 0.35f, 2.1f, 1.2f, 5.0f, 0.36f};
    for (size_t i = 0; i < std::size(fields); ++i) {
        SCOPED_TRACE(fields[i].name);
        EXPECT_EQ(fields[i].start, expectedStart[i]);
        // A field counts as different only when the gap exceeds 4 % of the start value, ten times
        // the relative tolerance allowed for equal fields further down. The tightest case is
        // howl_amount: 0.35 against 0.4 is a gap of 0.05, with 0.014 required.
        EXPECT_GT(std::fabs(fields[i].start - fields[i].def), 0.04f * std::fabs(fields[i].start));
    }
    // Every other field agrees with the defaults to the precision they are written in.
    wk::EngineParams a = start, b = def;
    // Blanks the seven known differences in copies of both records, so the sweep below can cover
    // all slots without a list of exceptions. A field added to the list above has to be cleared
    // here as well.
    for (wk::EngineParams* r : {&a, &b}) {
        r->squall = r->flow_level = r->howl_amount = r->howl_size = r->howl_spread = r->howl_reso = 0.0f;
        r->howl_voices = 0;
    }
    // The sweep below treats the record as 56 consecutive four-byte slots. Adding or removing a
    // field changes the size and stops the build here, a reminder to update the count and the slot
    // list that follow.
    static_assert(sizeof(wk::EngineParams) == 56 * 4, "56 fields of four bytes");
    const float* fa = reinterpret_cast<const float*>(&a);
    const float* fb = reinterpret_cast<const float*>(&b);
    const int32_t* ia = reinterpret_cast<const int32_t*>(&a);
    const int32_t* ib = reinterpret_cast<const int32_t*>(&b);
    // These are positions in the record, not parameter ids: obstacle is row 16 of the table but
    // slot 17, and seed is row 52 but slot 55. The size check does not notice two fields swapping
    // places, so reordering the record means revisiting this list by hand.
    const size_t ints[] = {17, 20, 26, 33, 40, 54, 55};  // obstacle, howl_voices, foliage, terrain, filter_type, max_gusts, seed
    for (size_t i = 0; i < 56; ++i) {
        SCOPED_TRACE(i);
        // Integer slots must be compared as integers. Read as floats, small integers have tiny
        // values, around 4e-45 for a 3, so two different ones would pass within the 1e-6 margin.
        // Float slots may differ by 0.4 % of the start value, 0.032 for a value of 8; the added
        // 1e-6 keeps a small margin where the start value is zero.
        if (std::find(std::begin(ints), std::end(ints), i) != std::end(ints)) EXPECT_EQ(ia[i], ib[i]);
        else EXPECT_NEAR(fa[i], fb[i], 0.004f * std::fabs(fa[i]) + 1e-6f);
    }
}

// By the plain dB formula -60 dB is still an amplitude of 0.001, so silence at the bottom of a
// level needs a cut-off. The three levels that reach the engine as amplitude are listed, each with
// the record field that receives it.
TEST(WindEngineParams, LevelsAtTheBottomAreSilence) {
    // The buffet row goes down to -80 dB, but the floor is the same -59.9.
    lumbra::test::expectLevelFloor(wk::kParams, wk::kParamCount, wk::engineParams,
                                   {{wk::kParamFlowLevel, &wk::EngineParams::flow_level},
                                    {wk::kParamBuffet, &wk::EngineParams::buffet},
                                    {wk::kParamGain, &wk::EngineParams::gain}});
}

// Inputs are in the unit shown to the user, even for rows stored as 0 to 1: gust_length 30000 is
// in milliseconds and has to arrive as 30.0 s, and turbulence 50 % as 0.5. Each input is an end of
// its row's range, where a wrong scale or an off-by-one on a choice shows most clearly. Entries
// with two member pointers reach into a nested record, such as the envelope or the room filter.
TEST(WindEngineParams, ConvertsUnitsAndTruncatesIntegers) {
    lumbra::test::expectFields(
        wk::kParams, wk::kParamCount, wk::engineParams,
        {
            {wk::kParamTurbulence, 50, &wk::EngineParams::turbulence, 0.5},
            {wk::kParamGustLength, 30000, &wk::EngineParams::gust_length, 30.0},
            {wk::kParamRustleDecay, 400, &wk::EngineParams::rustle_decay, 0.4},
            {wk::kParamAttack, 1, &wk::EngineParams::envelope, &lumbra::EnvelopeFields::attack, 0.001},
            {wk::kParamDecay, 20000, &wk::EngineParams::envelope, &lumbra::EnvelopeFields::decay, 20.0},
            {wk::kParamRelease, 30000, &wk::EngineParams::envelope, &lumbra::EnvelopeFields::release, 30.0},
            {wk::kParamFlowTilt, -24, &wk::EngineParams::flow_tilt, -24.0},
            {wk::kParamObstacle, 8, &wk::EngineParams::obstacle, 8},
            {wk::kParamFoliage, 7, &wk::EngineParams::foliage, 7},
            {wk::kParamTerrain, 7, &wk::EngineParams::terrain, 7},
            {wk::kParamFilterType, 3, &wk::EngineParams::roomFilter, &lumbra::RoomFilterFields::filter_type, 3},
            {wk::kParamHowlVoices, 12, &wk::EngineParams::howl_voices, 12},
            {wk::kParamMaxGusts, 256, &wk::EngineParams::max_gusts, 256},
            {wk::kParamSeed, 999, &wk::EngineParams::seed, 999},
        });
}

// Only one value is set, which also shows how a partial preset is written: its group heading comes
// directly before it, although howl_amount precedes obstacle in that group. The choice appears as
// its label, so the stored 7 reads Gap.
TEST(WindPresetGlue, ContextNamesTheInstrument) {
    lumbra::PresetData data;
    data.name = "Test";
    data.values.push_back({wk::kParamObstacle, 7});
    const std::string text = wk::formatPreset(data);
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test.
    EXPECT_EQ(text.rfind("# WelkinSkirl preset\n", 0), 0u);
    EXPECT_NE(text.find("\n# Howl\nobstacle = Gap\n"), std::string::npos);
}

// ---------------------------------------------------------------------------

TEST(WindBuiltins, EveryPresetParsesToAFullSet) {
    struct Expected {
        const char* stem;
        const char* name;
        const char* features;
    };
    // Listed in alphabetical order of stem, which has to be the order of the built-in table, since
    // rows are paired by position. A new preset goes in at its sorted place.
    const Expected expected[wk::kBuiltinPresetCount] = {
        {"arctic_cold", "Arctic Cold", "arctic, cold, dark, wide"},
        {"autumn_leaves", "Autumn Leaves", "leaves, autumn, light, mono"},
        {"bare_trees", "Bare Trees", "trees, winter, bare, clatter"},
        {"beach_grass", "Beach Grass", "grass, coast, steady, merged"},
        {"between_houses", "Between Houses", "street, urban, fast, funnelled"},
        {"cave_mouth", "Cave Mouth", "cave, cavity, drone, tonal"},
        {"conifer_sough", "Conifer Sough", "forest, conifer, sough, hiss"},
        {"desert_dune", "Desert Dune", "desert, dry, bright, sand"},
        {"far_away", "Far Away", "distant, low, dark, gale"},
        {"gentle_gusts", "Gentle Gusts", "gentle, gusty, broadband"},
        {"howling_storm", "Howling Storm", "storm, strong, broadband, fast"},
        {"howling_wind", "Howling Wind", "howling, tonal, storm, eerie"},
        {"meadow_breeze", "Meadow Breeze", "gentle, grass, summer"},
        {"mountain_ridge", "Mountain Ridge", "mountain, slow, heavy, open"},
        {"open_plain", "Open Plain", "open, plain, tonal, steady"},
        {"river_reeds", "River Reeds", "reeds, water, hollow, low"},
        {"rustling_leaves", "Rustling Leaves", "leaves, rustle, dry, close"},
        {"snow_storm", "Snow Storm", "snow, storm, blizzard, slow"},
        {"soft_breath", "Soft Breath", "soft, quiet, close, hiss"},
        {"spooky_wind", "Spooky Wind", "spooky, eerie, tonal, warble"},
        {"underground", "Underground", "tunnel, underground, drone, enclosed"},
        {"wind_in_birches", "Wind In Birches", "trees, leaves, forest, summer"},
        {"winter_gale", "Winter Gale", "winter, gale, cold, buffet"},
    };
    // Advances once for each preset handed to the callback, which captures it by reference. The
    // callback trusts it as an index into the expected list.
    uint32_t index = 0;
    lumbra::test::expectBuiltinsParse(
        wk::kBuiltinPresets, wk::kBuiltinPresetCount, wk::kParamCount, wk::parsePreset,
        [&](const lumbra::BuiltinPreset& row, const lumbra::PresetData& data) {
            const Expected& e = expected[index++];
            EXPECT_STREQ(row.stem, e.stem);
            EXPECT_EQ(data.name, e.name);
            EXPECT_EQ(data.author, "WelkinSkirl");
            EXPECT_GT(data.description.size(), 80u);
            std::string features;
            // Joins the parsed features back into one string, so that a single comparison covers
            // their number, spelling and order.
            for (const std::string& f : data.features) features += (features.empty() ? "" : ", ") + f;
            EXPECT_EQ(features, e.features);
            // Header, four metadata lines, then eight headed groups of the rows.
            const std::string text = row.text;
            // The name is taken from the parsed data, so the text and the parser have to agree on
            // it, and the first four lines must stand in exactly this order.
            EXPECT_EQ(text.rfind("# WelkinSkirl preset\nformat = 1\nname = " + data.name + "\nauthor = WelkinSkirl\n", 0), 0u);
            EXPECT_NE(text.find("\n\n# Wind\nwind_speed = "), std::string::npos);
            EXPECT_NE(text.find("\n\n# Output\ngain = "), std::string::npos);
            size_t lines = 0;
            for (char c : text) lines += c == '\n';
            // Six opening lines, then a blank line and a heading for each of eight groups, then
            // one line per parameter: 6 + 16 + 53 = 75. Newlines are what is counted, so the last
            // line must end with one too. Adding a parameter or a group changes this sum.
            EXPECT_EQ(lines, 6u + 8u * 2u + 53u);
        });
    // Without this check the test would pass even if the callback had never been called.
    EXPECT_EQ(index, wk::kBuiltinPresetCount);
}

// Values are held as text, not numbers, so the way they are written is tested too: 0.25 would not
// match 0.250, and choices must appear as labels. The expected body is rebuilt in the layout of a
// preset and compared with the end of the real one, which leaves the name, description and other
// opening lines out of the comparison.
TEST(WindBuiltins, MeadowBreezeHoldsItsValues) {
    // The scene's default wind: the values as the preset table gives them.
    const char* kValues[][2] = {
        {"wind_speed", "6"},        {"turbulence", "8"},        {"gust_rate", "1.2"},       {"gust_depth", "0.25"},
        {"gust_length", "9000"},    {"gust_shape", "0.5"},      {"squall", "0.55"},         {"squall_rate", "1"},
        {"flow_level", "-18"},      {"flow_tone", "250"},       {"flow_tilt", "-6"},        {"buffet", "-60"},
        {"buffet_tone", "60"},      {"hiss", "0"},              {"speed_law", "1"},         {"howl_amount", "0.1"},
        {"obstacle", "Grass"},      {"howl_size", "1.6"},       {"howl_spread", "1.6"},     {"howl_voices", "8"},
        {"howl_reso", "0.3"},       {"howl_track", "0.9"},      {"howl_threshold", "0.3"},  {"warble", "0.25"},
        {"rustle_amount", "0.06"},  {"foliage", "Grass"},       {"rustle_size", "73"},      {"rustle_density", "40"},
        {"rustle_spread", "1.2"},   {"rustle_decay", "6"},      {"rustle_threshold", "0.2"}, {"clatter", "0.15"},
        {"terrain", "Meadow"},      {"distance", "0.15"},       {"air", "0.5"},             {"width", "0.95"},
        {"space_amount", "0.1"},    {"space_size", "0.6"},      {"space_damping", "0.5"},   {"filter_type", "Lowpass"},
        {"highpass", "190"},        {"filter_cutoff", "20000"}, {"filter_reso", "0.1"},     {"filter_keytrack", "0"},
        {"attack", "2500"},         {"decay", "800"},           {"sustain", "1"},           {"release", "4000"},
        {"vel_to_level", "0.5"},    {"vel_to_speed", "0.4"},    {"gain", "0"},              {"max_gusts", "64"},
        {"seed", "0"},
    };
    // The array takes its length from its contents, so a forgotten or extra pair is caught at
    // compile time, before the loop below indexes it by parameter id.
    static_assert(std::size(kValues) == wk::kParamCount);
    const lumbra::BuiltinPreset* row = nullptr;
    for (const auto& p : wk::kBuiltinPresets)
        if (std::strcmp(p.stem, "meadow_breeze") == 0) row = &p;
    // The pointer stays null when no stem matches, so the test has to stop here before it is
    // dereferenced.
    ASSERT_NE(row, nullptr);
    std::string body;
    const char* group = "";
    for (uint32_t id = 0; id < wk::kParamCount; ++id) {
        // A heading is added where the group changes from one row to the next. This relies on the
        // rows of a group standing together in the table; a stray row would produce a repeated
        // heading.
        if (std::strcmp(group, wk::kParams[id].group) != 0) {
            group = wk::kParams[id].group;
            body += std::string("\n# ") + group + "\n";
        }
        // Keeps the hand-written pairs in step with the table. It stops at the first key out of
        // place, since the text built after that would only give one large, unhelpful mismatch.
        ASSERT_STREQ(kValues[id][0], wk::kParams[id].key);
        body += std::string(kValues[id][0]) + " = " + kValues[id][1] + "\n";
    }
    const std::string text = row->text;
    // The subtraction below is unsigned: with a text shorter than the body it would wrap to a huge
    // position and substr would throw.
    ASSERT_GE(text.size(), body.size());
    EXPECT_EQ(text.substr(text.size() - body.size()), body);
}

// Works in two stages. The preset texts built by the generator are first compared with the table
// compiled into the program, which names the preset at fault; then the whole source file is
// compared, which also catches changes outside the texts.
TEST(WindBuiltins, CommittedSourceIsTheGeneratorOutput) {
    std::vector<wk::generator::PresetText> texts;
    std::string error;
    ASSERT_TRUE(wk::generator::buildPresetTexts(texts, error)) << error;
    // The loop uses one index for both lists, so their sizes must agree before it starts.
    ASSERT_EQ(texts.size(), wk::kBuiltinPresetCount);
    for (uint32_t i = 0; i < wk::kBuiltinPresetCount; ++i) {
        SCOPED_TRACE(texts[i].stem);
        EXPECT_EQ(texts[i].stem, wk::kBuiltinPresets[i].stem);
        EXPECT_EQ(texts[i].text, wk::kBuiltinPresets[i].text);
    }
    // Binary mode keeps the bytes as they are on disk. In text mode some platforms translate line
    // endings, which could hide a difference from the generated text.
    std::ifstream file(WELKINSKIRL_PRESETS_SOURCE, std::ios::binary);
    ASSERT_TRUE(file) << WELKINSKIRL_PRESETS_SOURCE;
    std::stringstream committed;
    committed << file.rdbuf();
    // The comparison is character for character, so even a hand edit to spacing in the file fails.
    // Change the generator's input and run the command in the message instead of editing the file.
    EXPECT_EQ(committed.str(), wk::generator::presetSource(error))
        << "presets.cpp is stale: run welkinskirl_make_presets instruments/welkinskirl/presets.cpp";
}
