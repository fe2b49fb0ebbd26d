/*
 * Pins LiltMarch's parameter table, species table, engine parameter record and built-in presets to
 * values written out by hand. The expected rows feed the table check, and the tests after it build
 * on the same row order, because a row's index in kParams is also the id under which parsed
 * presets carry its value. Preset texts go through parsePreset, which yields stored values;
 * paramToReal turns those into the units seen in the text. The last tests tie the compiled
 * presets, their change lists, the formatter and the generator together, so an edit to one has to
 * be matched in the others.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "liltmarch/engine_params.h"
#include "liltmarch/generator/preset_sources.h"
#include "liltmarch/instrument.h"
#include "liltmarch/presets.h"
#include "support/engine_test_support.h"
#include "support/table_checks.h"

namespace lm = liltmarch;
using lumbra::ParamKind;

namespace {

using lumbra::test::ExpectedRow;
using namespace lumbra::test::kinds;

// Log rows: the stored default, then the real default it stands for.
const ExpectedRow kExpected[lm::kParamCount] = {
    {"pitch", "Pitch", "Syllable", G, 0, 1, 0.6953, "Hz", 200, 8000, 2600},
    {"sweep", "Sweep", "Syllable", L, 0, 300, 100, "%", 0, 0, 0},
    {"contour", "Contour", "Syllable", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"detail", "Detail", "Syllable", P, 0, 1, 1, "%", 0, 0, 0},
    {"length", "Length", "Syllable", G, 0, 1, 0.4668, "ms", 15, 800, 96},
    {"skew", "Skew", "Syllable", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"jitter", "Jitter", "Syllable", P, 0, 1, 0.12, "%", 0, 0, 0},
    {"pulse_rate", "Pulse Rate", "Syllable", G, 0, 1, 0.3294, "Hz", 4, 150, 13.2},
    {"pulse_depth", "Pulse Depth", "Syllable", P, 0, 1, 0, "%", 0, 0, 0},
    {"species", "Species", "Timbre", C, 0, 9, 1, "", 0, 0, 0},
    {"voice", "Voice", "Timbre", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"breath", "Breath", "Timbre", P, 0, 1, 0.05, "%", 0, 0, 0},
    {"tract", "Tract Length", "Timbre", G, 0, 1, 0.5001, "cm", 1, 24, 4.901},
    {"beak", "Beak", "Timbre", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"formant", "Formant", "Timbre", P, 0, 1, 0.55, "%", 0, 0, 0},
    {"rasp", "Rasp", "Timbre", P, 0, 1, 0, "%", 0, 0, 0},
    {"radiate", "Radiate", "Timbre", P, 0, 1, 0.35, "%", 0, 0, 0},
    {"syllables", "Syllables", "Phrase", I, 1, 24, 3, "", 0, 0, 0},
    {"syllable_rate", "Syllable Rate", "Phrase", G, 0, 1, 0.618, "/s", 0.5, 40, 7.5},
    {"rate_drift", "Rate Drift", "Phrase", P, -1, 1, 0, "%", 0, 0, 0},
    {"legato", "Legato", "Phrase", P, 0, 1, 0.7, "%", 0, 0, 0},
    {"motif", "Motif", "Phrase", L, -12, 12, 0, "st", 0, 0, 0},
    {"variation", "Variation", "Phrase", P, 0, 1, 0.35, "%", 0, 0, 0},
    {"phrase_gap", "Phrase Gap", "Phrase", G, 0, 1, 0.3968, "s", 0.02, 20, 0.31},
    {"repeats", "Repeats", "Phrase", I, 1, 8, 1, "", 0, 0, 0},
    {"shot_level", "Shot Level", "Flock", L, -60, 6, 0, "dB", 0, 0, 0},
    {"flock_level", "Flock Level", "Flock", L, -60, 6, -12, "dB", 0, 0, 0},
    {"flock_rate", "Flock Rate", "Flock", G, 0, 1, 0.7685, "/min", 2, 1200, 272.9},
    {"birds", "Birds", "Flock", I, 1, 16, 5, "", 0, 0, 0},
    {"pitch_spread", "Pitch Spread", "Flock", L, 0, 3, 0.8, "oct", 0, 0, 0},
    {"voice_spread", "Voice Spread", "Flock", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"answer", "Answer", "Flock", P, 0, 1, 0.35, "%", 0, 0, 0},
    {"restless", "Restless", "Flock", P, 0, 1, 0.4, "%", 0, 0, 0},
    {"max_voices", "Max Voices", "Flock", I, 4, 64, 24, "", 0, 0, 0},
    {"drum_level", "Drum Level", "Drum", L, -60, 6, -60, "dB", 0, 0, 0},
    {"drum_rate", "Drum Rate", "Drum", L, 0, 120, 6, "/min", 0, 0, 0},
    {"strikes", "Strikes", "Drum", I, 2, 32, 10, "", 0, 0, 0},
    {"strike_rate", "Strike Rate", "Drum", G, 0, 1, 0.626, "/s", 2, 50, 15},
    {"drum_accel", "Accelerate", "Drum", P, -1, 1, 0.23, "%", 0, 0, 0},
    {"knock", "Knock", "Drum", G, 0, 1, 0.4771, "Hz", 150, 8000, 1000},
    {"ring", "Ring", "Drum", G, 0, 1, 0.5093, "ms", 0.5, 300, 13},
    {"distance", "Distance", "Place", P, 0, 1, 0.35, "%", 0, 0, 0},
    {"distance_spread", "Depth", "Place", P, 0, 1, 0.4, "%", 0, 0, 0},
    {"air", "Air", "Place", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"width", "Width", "Place", P, 0, 1, 0.6, "%", 0, 0, 0},
    {"space_amount", "Space Amount", "Place", P, 0, 1, 0.25, "%", 0, 0, 0},
    {"space_size", "Space Size", "Place", P, 0, 1, 0.55, "%", 0, 0, 0},
    {"space_damping", "Space Damping", "Place", P, 0, 1, 0.6, "%", 0, 0, 0},
    {"filter_type", "Filter Type", "Filter", C, 0, 3, 0, "", 0, 0, 0},
    {"highpass", "Highpass", "Filter", G, 0, 1, 0, "Hz", 20, 2000, 20},
    {"filter_cutoff", "Filter Cutoff", "Filter", G, 0, 1, 1, "Hz", 30, 20000, 20000},
    {"filter_reso", "Filter Resonance", "Filter", P, 0, 1, 0.1, "%", 0, 0, 0},
    {"filter_keytrack", "Filter Key Track", "Filter", P, 0, 1, 0, "%", 0, 0, 0},
    {"attack", "Attack", "Envelope", G, 0, 1, 0.14, "ms", 0.5, 10000, 2},
    {"decay", "Decay", "Envelope", G, 0, 1, 0.5283, "ms", 5, 20000, 399.9},
    {"sustain", "Sustain", "Envelope", P, 0, 1, 1, "%", 0, 0, 0},
    {"release", "Release", "Envelope", G, 0, 1, 0.5503, "ms", 5, 30000, 599.9},
    {"vel_to_level", "Velocity To Level", "Envelope", P, 0, 1, 0.6, "%", 0, 0, 0},
    {"vel_to_pitch", "Velocity To Pitch", "Envelope", P, 0, 1, 0.2, "%", 0, 0, 0},
    {"gain", "Output Gain", "Output", L, -60, 12, 0, "dB", 0, 0, 0},
    {"seed", "Random Seed", "Output", I, 0, 999, 0, "", 0, 0, 0},
    {"partials", "Partials", "Timbre", P, 0, 1, 0.6, "%", 0, 0, 0},
};

// Splits at newlines and keeps empty lines in the middle, but the newline that ends the text adds
// no extra entry: "a\n\nb\n" gives three strings. The line counts in the preset tests depend on
// both points.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Parsed values of a preset by parameter id, in stored terms.
std::map<uint32_t, double> parsedValues(const char* text) {
    lumbra::PresetData data;
    std::string error;
    // A failed parse is recorded but does not stop the helper, so the caller still gets a map of
    // whatever values were read.
    EXPECT_TRUE(lm::parsePreset(text, std::strlen(text), data, error)) << error;
    std::map<uint32_t, double> values;
    // emplace refuses an id that is already present, so a duplicate fails the test here and the
    // first value stays in the map.
    for (const auto& [id, stored] : data.values) EXPECT_TRUE(values.emplace(id, stored).second) << "id given twice";
    return values;
}

// Looks a preset up by exact stem and returns the text held in the built-in table, or nullptr if
// no stem matches. A null result must not reach std::strlen or std::string.
const char* builtinText(const char* stem) {
    for (const lumbra::BuiltinPreset& p : lm::kBuiltinPresets)
        if (std::strcmp(p.stem, stem) == 0) return p.text;
    return nullptr;
}

}  // namespace

TEST(LiltParamTable, RowsMatchTheInstrumentLayout) {
    // Compares addresses, so paramTable() has to hand out kParams itself and not a copy with equal
    // contents.
    ASSERT_EQ(lm::paramTable(), &lm::kParams[0]);
    lumbra::test::expectParamRows(lm::kParams, lm::kParamCount, kExpected, 2e-3);
    // The last row belongs to the Timbre group although it comes after the Output rows. Rows of
    // one group are therefore not always adjacent, and code that walks a group has to filter by
    // name instead of assuming a block of ids.
    EXPECT_STREQ(lm::kParams[61].key, "partials");
    EXPECT_STREQ(lm::kParams[61].group, "Timbre");
    // voiceLimitRow is a plain index into kParams. A row inserted above max_voices would move it
    // away from 33, so the key is checked along with the number.
    EXPECT_EQ(lm::kInstrument.voiceLimitRow, 33u);
    EXPECT_STREQ(lm::kParams[lm::kInstrument.voiceLimitRow].key, "max_voices");
}

// The order of the labels matters, because the stored value of a choice row is the index of its
// label. Ten species names match the range 0 to 9, and four filter names match 0 to 3.
TEST(LiltParamTable, ChoiceLabelsAreTheTwoNameTables) {
    lumbra::test::expectChoiceLabels(
        lm::kParams,
        {
            {lm::kParamSpecies, lm::kSpeciesNames,
             {"Whistler", "Sparrow", "Warbler", "Budgie", "Woodpecker", "Crane", "Goose", "Screech", "Piper", "Cuckoo"}},
            {lm::kParamFilterType, lm::kFilterNames, {"Lowpass", "Bandpass", "Highpass", "Notch"}},
        });
}

TEST(LiltParamTable, GlueOverTheInstrumentRow) {
    lumbra::test::expectInstrumentGlue<lm::Instrument>({"LiltMarch", "liltmarch", 62});
    // Lookup by id and lookup by key must both lead to the very same row objects in kParams, hence
    // the pointer comparison.
    EXPECT_EQ(lm::paramById(61), &lm::kParams[lm::kParamPartials]);
    EXPECT_EQ(lm::paramByKey("max_voices"), &lm::kParams[33]);
}

TEST(LiltParamTable, HelpTextsAreOneLineEachAsWritten) {
    for (const lumbra::ParamDesc& row : lm::kParams) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(std::strchr(row.description, '\n'), nullptr);
        // Looks at the last character to rule out a trailing space. The index is the length minus
        // one, so a row needs a description that isn't empty.
        EXPECT_NE(row.description[std::strlen(row.description) - 1], ' ');
    }
    EXPECT_STREQ(lm::kParams[lm::kParamLength].description, "How long one syllable lasts. Measured 27 to 481 ms, median 96.");
    EXPECT_STREQ(lm::kParams[lm::kParamSeed].description, "Non-zero gives the same birds every time. Zero is always different.");
    const std::string partials = lm::kParams[lm::kParamPartials].description;
    // rfind with position 0 can only match at the very start, which makes it a prefix test that
    // never scans the rest of the string. The same idiom is used for the preset lines further
    // down.
    EXPECT_EQ(partials.rfind("How much of the timbre is the archetype's own *measured* balance between its first six partials", 0), 0u);
    EXPECT_NE(partials.find("does not pretend to know."), std::string::npos);
    EXPECT_NE(std::string(lm::kParams[lm::kParamSpecies].description).find("its measured \"cu\" and \"coo\" in turn"),
              std::string::npos);
}

// An index outside the table goes to the nearest end: -3 gives row 0 and 12 gives row 9, while 6
// stays as it is. Comparing addresses shows that speciesTraits returns a reference into kSpecies.
// The trait values after that pin a few cells of the rows so reached.
TEST(LiltSpecies, TraitsByClampedIndex) {
    EXPECT_EQ(&lm::speciesTraits(-3), &lm::kSpecies[0]);
    EXPECT_EQ(&lm::speciesTraits(12), &lm::kSpecies[9]);
    EXPECT_EQ(&lm::speciesTraits(6), &lm::kSpecies[6]);
    EXPECT_FLOAT_EQ(lm::speciesTraits(-3).pitch, 3728.0f);
    EXPECT_FLOAT_EQ(lm::speciesTraits(12).pitch, 665.0f);
    EXPECT_FLOAT_EQ(lm::speciesTraits(12).roughness, -37.0f);
    EXPECT_FLOAT_EQ(lm::speciesTraits(12).rate, 100.0f);
    EXPECT_FLOAT_EQ(lm::speciesTraits(7).harmonics, 6.0f);
    EXPECT_FLOAT_EQ(lm::speciesTraits(5).length, 0.137f);
}

// Starts from the stored defaults and checks what the engine receives after conversion. Times
// arrive in seconds, so 96 ms becomes 0.096; percentages become fractions, so a sweep of 100
// becomes 1. Logarithmic rows get a tolerance because their stored defaults are rounded: 0.6953 on
// the 200 to 8000 Hz scale is 200 * 40^0.6953, which is close to 2600 but not exactly it.
TEST(LiltEngineParams, DefaultsInRealUnits) {
    const lm::EngineParams p =
        lumbra::test::expectDefaultRecord(lm::kParams, lm::kParamCount, lm::engineParams, lm::defaultEngineParams);
    EXPECT_NEAR(p.pitch, 2600.0f, 1.0f);
    EXPECT_NEAR(p.length, 0.096f, 1e-4f);
    EXPECT_NEAR(p.syllable_rate, 7.5f, 0.01f);
    EXPECT_NEAR(p.flock_level, 0.251f, 1e-3f);
    // Decibels become linear amplitude as 10^(dB/20), so the default of -12 dB is 10^-0.6, about
    // 0.251.
    EXPECT_FLOAT_EQ(p.flock_level, std::pow(10.0f, -0.6f));
    // The default of -60 dB is the bottom of the row's range and must come out as exactly zero.
    // The plain formula would give 0.001 and leave the drum faintly audible.
    EXPECT_EQ(p.drum_level, 0.0f);
    EXPECT_FLOAT_EQ(p.shot_level, 1.0f);
    EXPECT_FLOAT_EQ(p.gain, 1.0f);
    EXPECT_FLOAT_EQ(p.sweep, 1.0f);
    EXPECT_EQ(p.species, 1);
    EXPECT_EQ(p.syllables, 3);
    EXPECT_EQ(p.repeats, 1);
    EXPECT_EQ(p.birds, 5);
    EXPECT_EQ(p.max_voices, 24);
    EXPECT_EQ(p.strikes, 10);
    EXPECT_EQ(p.roomFilter.filter_type, 0);
    EXPECT_EQ(p.seed, 0);
    EXPECT_NEAR(p.ring, 0.013f, 1e-4f);
    EXPECT_NEAR(p.knock, 1000.0f, 0.5f);
    EXPECT_NEAR(p.envelope.attack, 0.002f, 1e-5f);
    EXPECT_NEAR(p.envelope.decay, 0.4f, 1e-3f);
    EXPECT_NEAR(p.envelope.release, 0.6f, 1e-3f);
    EXPECT_NEAR(p.tract, 4.901f, 5e-3f);
    EXPECT_NEAR(p.flock_rate, 272.9f, 0.3f);
    EXPECT_FLOAT_EQ(p.breath, 0.05f);
    EXPECT_FLOAT_EQ(p.partials, 0.6f);
    EXPECT_FLOAT_EQ(p.drum_accel, 0.23f);
}

TEST(LiltEngineParams, LevelFloorTruncationAndScaling) {
    using F = lumbra::test::LevelField<lm::EngineParams>;
    // Pairs the four decibel rows with their record fields, so that the level floor is checked on
    // each of them and not just on the drum's default.
    lumbra::test::expectLevelFloor(lm::kParams, lm::kParamCount, lm::engineParams,
                                   {F{lm::kParamGain, &lm::EngineParams::gain},
                                    F{lm::kParamShotLevel, &lm::EngineParams::shot_level},
                                    F{lm::kParamFlockLevel, &lm::EngineParams::flock_level},
                                    F{lm::kParamDrumLevel, &lm::EngineParams::drum_level}});
    // The second number of an entry is in the row's real units: 300 for ring is milliseconds, far
    // outside its stored range of 0 to 1. Whole-number fields are cut off, not rounded. A species
    // of 9.9 gives 9, where rounding would give 10 and leave the ten-entry name table.
    lumbra::test::expectFields(lm::kParams, lm::kParamCount, lm::engineParams,
                               {{lm::kParamSpecies, 9.9, &lm::EngineParams::species, 9},
                                {lm::kParamBirds, 15.7, &lm::EngineParams::birds, 15},
                                {lm::kParamSeed, 998.99, &lm::EngineParams::seed, 998},
                                {lm::kParamSweep, 250, &lm::EngineParams::sweep, 2.5},
                                {lm::kParamRing, 300, &lm::EngineParams::ring, 0.3},
                                {lm::kParamLength, 800, &lm::EngineParams::length, 0.8},
                                {lm::kParamRateDrift, -0.5, &lm::EngineParams::rate_drift, -0.5}});
}

TEST(LiltBuiltins, GardenSparrowsIsTheReferencePatch) {
    const char* text = builtinText("garden_sparrows");
    ASSERT_NE(text, nullptr);
    // The compiled preset has to equal the generator's reference text character for character.
    EXPECT_EQ(std::string(text), lm::presetgen::kGardenSparrows);
    const std::vector<std::string> lines = splitLines(text);
    // Six header lines, nine groups of an empty line, a heading and the rows.
    ASSERT_EQ(lines.size(), 6u + 9u * 2u + 62u);
    EXPECT_EQ(lines[0], "# LiltMarch preset");
    EXPECT_EQ(lines[1], "format = 1");
    EXPECT_EQ(lines[2], "name = Garden Sparrows");
    EXPECT_EQ(lines[3], "author = LiltMarch");
    EXPECT_EQ(lines[4].rfind("description = The library's middle, made audible.", 0), 0u);
    EXPECT_EQ(lines[5], "# fit pitch=3172 harmonics=1 rough=-29");
    const char* groups[] = {"Syllable", "Timbre", "Phrase", "Flock", "Drum", "Place", "Filter", "Envelope", "Output"};
    // Index of the next line to check, starting after the six header lines. Each group moves it
    // past an empty line, a heading and then one line for each of its rows.
    size_t at = 6;
    std::set<std::string> keys;
    for (const char* group : groups) {
        SCOPED_TRACE(group);
        ASSERT_LT(at + 1, lines.size());
        EXPECT_EQ(lines[at], "");
        EXPECT_EQ(lines[at + 1], std::string("# ") + group);
        at += 2;
        // Goes through the whole table for each group, which places partials, id 61, at the end of
        // the Timbre block while the remaining rows follow in id order.
        for (uint32_t id = 0; id < lm::kParamCount; ++id) {
            if (std::strcmp(lm::kParams[id].group, group) != 0) continue;
            ASSERT_LT(at, lines.size());
            // The " = " is part of the prefix so that a key can't match a longer one: "pitch"
            // would otherwise accept a "pitch_spread" line.
            EXPECT_EQ(lines[at].rfind(std::string(lm::kParams[id].key) + " = ", 0), 0u) << lines[at];
            keys.insert(lm::kParams[id].key);
            ++at;
        }
    }
    // A row whose group is not in the list above would never be visited. Reaching 62 distinct keys
    // shows that each row was found under one of the nine headings.
    EXPECT_EQ(keys.size(), 62u);
    // The index adds up to 27: six header lines, the two lines that open Syllable, its nine rows,
    // the two lines that open Timbre, and the eight Timbre rows that come before partials.
    EXPECT_EQ(lines[6 + 2 + 9 + 2 + 8], "partials = 0.6");  // closes the Timbre block
    EXPECT_EQ(lines.back(), "seed = 0");
    // The formatter writes the same layout for the same values.
    lumbra::PresetData data;
    std::string error;
    ASSERT_TRUE(lm::parsePreset(text, std::strlen(text), data, error)) << error;
    std::string formatted = lm::formatPreset(data);
    // Only the number of lines is compared. The text has 86 and the formatted one 85, since the "#
    // fit" line does not survive parsing.
    EXPECT_EQ(splitLines(formatted).size(), lines.size() - 1);  // all but the comment line
}

TEST(LiltBuiltins, AllTwentySortedParsedAndInRange) {
    const char* stems[] = {"alarm_flock",      "blackbird_song", "budgie_chatter", "crane_bugle",     "cuckoo_call",
                           "cuckoo_valley",    "dawn_chorus",    "far_treeline",   "forest_morning",  "garden_sparrows",
                           "goose_flight",     "green_woodpecker", "jungle_screech", "melody_bird",   "nightingale_song",
                           "parakeet_flock",   "robin_whistle",  "single_chirp",   "tui_bell",        "woodpecker_drum"};
    ASSERT_EQ(lm::kBuiltinPresetCount, 20u);
    uint32_t fits = 0;
    for (uint32_t i = 0; i < lm::kBuiltinPresetCount; ++i) {
        const lumbra::BuiltinPreset& row = lm::kBuiltinPresets[i];
        SCOPED_TRACE(row.stem);
        EXPECT_STREQ(row.stem, stems[i]);
        if (i > 0) {
            // Strictly ascending order by strcmp, which also rules out two presets with the same
            // stem.
            EXPECT_LT(std::strcmp(lm::kBuiltinPresets[i - 1].stem, row.stem), 0);
        }
        const std::string text = row.text;
        ASSERT_EQ(text.back(), '\n');
        lumbra::PresetData data;
        std::string error;
        ASSERT_TRUE(lm::parsePreset(row.text, text.size(), data, error)) << error;
        EXPECT_EQ(data.author, "LiltMarch");
        EXPECT_FALSE(data.description.empty());
        ASSERT_EQ(data.values.size(), 62u);
        std::set<uint32_t> ids;
        for (const auto& [id, stored] : data.values) {
            // Stops before an id outside the table is used to index kParams. Together with the
            // count of 62 values and the 62 distinct ids below, this shows that a preset sets each
            // parameter exactly once.
            ASSERT_LT(id, 62u);
            ids.insert(id);
            // The limits apply to stored values, so a logarithmic row is held to 0 to 1 here and
            // not to its range in hertz or milliseconds.
            EXPECT_GE(stored, lm::kParams[id].min) << lm::kParams[id].key;
            EXPECT_LE(stored, lm::kParams[id].max) << lm::kParams[id].key;
        }
        EXPECT_EQ(ids.size(), 62u);
        const std::vector<std::string> lines = splitLines(text);
        EXPECT_EQ(lines[4].rfind("description = ", 0), 0u);
        if (lines[5].rfind("# fit", 0) == 0) {
            ++fits;
            EXPECT_EQ(lines.size(), 6u + 18u + 62u);
        } else {
            EXPECT_EQ(lines.size(), 5u + 18u + 62u);
        }
    }
    EXPECT_EQ(fits, 9u);
}

// Treats a preset as the Garden Sparrows values with a list of changes on top. A parameter that is
// not listed must keep the garden value, and a listed one must carry the listed value and differ
// from the garden's. Changing a Garden Sparrows value can therefore make an entry in another
// preset redundant and fail this test.
TEST(LiltBuiltins, EachPresetIsGardenSparrowsPlusItsChanges) {
    const std::map<uint32_t, double> garden = parsedValues(builtinText("garden_sparrows"));
    for (const lm::presetgen::PresetSource& source : lm::presetgen::presetSources()) {
        SCOPED_TRACE(source.stem);
        const char* text = builtinText(source.stem);
        ASSERT_NE(text, nullptr);
        std::map<std::string, std::string> listed;
        for (const lm::presetgen::Change& c : source.changes) listed[c.key] = c.value;
        const std::map<uint32_t, double> values = parsedValues(text);
        ASSERT_EQ(values.size(), garden.size());
        for (const auto& [id, stored] : values) {
            const lumbra::ParamDesc& row = lm::kParams[id];
            const auto it = listed.find(row.key);
            if (it == listed.end()) {
                // Exact equality is fine here: both numbers come out of the same parser, and an
                // unchanged parameter is expected to be written the same way in both texts.
                EXPECT_EQ(stored, garden.at(id)) << row.key;
                continue;
            }
            // The file holds real units, choices by label.
            if (row.kind == ParamKind::Choice) {
                // Guards the label lookup below, which uses the stored value as an array index.
                ASSERT_LT(stored, row.labelCount);
                EXPECT_EQ(it->second, row.labels[static_cast<uint32_t>(stored)]) << row.key;
            } else {
                const double real = std::strtod(it->second.c_str(), nullptr);
                // The tolerance is relative for values above 1 and absolute below: 2600 may be off
                // by 2.6e-6, and 0.05 by 1e-9. That covers the trip through the logarithmic scale
                // and back.
                EXPECT_NEAR(lumbra::paramToReal(row, stored), real, 1e-9 * std::max(1.0, std::fabs(real))) << row.key;
            }
            EXPECT_NE(stored, garden.at(id)) << row.key << " is listed but keeps the Garden Sparrows value";
        }
        const std::vector<std::string> lines = splitLines(text);
        EXPECT_EQ(lines[2], std::string("name = ") + source.name);
        EXPECT_EQ(lines[4], std::string("description = ") + source.description);
        // A source without an extra line must have the empty line before the first group in this
        // place.
        EXPECT_EQ(lines[5], source.extra != nullptr ? source.extra : "");
    }
}

// Parses a built-in text, formats the result and parses that again. Name, author and description
// must match exactly, while numbers may move by the rounding the formatter applies.
TEST(LiltBuiltins, FormatThenParseKeepsEveryValue) {
    for (const lumbra::BuiltinPreset& row : lm::kBuiltinPresets) {
        SCOPED_TRACE(row.stem);
        lumbra::PresetData data;
        std::string error;
        ASSERT_TRUE(lm::parsePreset(row.text, std::strlen(row.text), data, error)) << error;
        const std::string again = lm::formatPreset(data);
        lumbra::PresetData back;
        ASSERT_TRUE(lm::parsePreset(again.data(), again.size(), back, error)) << error;
        EXPECT_EQ(back.name, data.name);
        EXPECT_EQ(back.author, data.author);
        EXPECT_EQ(back.description, data.description);
        std::map<uint32_t, double> first(data.values.begin(), data.values.end());
        std::map<uint32_t, double> second(back.values.begin(), back.values.end());
        ASSERT_EQ(second.size(), 62u);
        for (const auto& [id, stored] : first) {
            const lumbra::ParamDesc& p = lm::kParams[id];
            // The comparison is made in real units because that is where the digits are rounded.
            // On a logarithmic row, the same rounding step would be a different distance in stored
            // terms at each point of the scale.
            const double a = lumbra::paramToReal(p, stored), b = lumbra::paramToReal(p, second.at(id));
            // formatNumber keeps three decimals below 1, two below 10, one below 100, none above.
            const double m = std::fabs(a);
            // Half a unit of the last digit kept, which is the most that rounding can move a
            // value. For 4.901 that is 0.005, so reading back 4.9 passes; for 2600 it is 0.5. The
            // small factor and the 1e-9 on the next line leave room for floating-point error at
            // the exact halfway point.
            const double step = m >= 100 ? 0.5 : m >= 10 ? 0.05 : m >= 1 ? 0.005 : 0.0005;
            EXPECT_NEAR(b, a, step * 1.001 + 1e-9) << p.key;
        }
    }
}

TEST(LiltBuiltins, GeneratorOutputIsTheCommittedFile) {
    // Opened in binary mode so that line endings are not translated and the comparison is byte for
    // byte.
    std::ifstream in(LILTMARCH_SOURCE_DIR "/presets.cpp", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::ostringstream committed;
    committed << in.rdbuf();
    // Any change to the preset sources or to the generator's layout fails here until presets.cpp
    // is written again with the command in the message.
    EXPECT_EQ(lm::presetgen::presetsSource(), committed.str())
        << "run liltmarch_make_presets " LILTMARCH_SOURCE_DIR "/presets.cpp";
    const std::vector<lm::presetgen::GeneratedPreset> generated = lm::presetgen::generatedPresets();
    // The check above covers the file on disk; from here on the generator is compared with the
    // table linked into this test. The sizes have to agree first because the loop indexes both
    // with the same counter.
    ASSERT_EQ(generated.size(), lm::kBuiltinPresetCount);
    for (uint32_t i = 0; i < lm::kBuiltinPresetCount; ++i) {
        EXPECT_EQ(generated[i].stem, lm::kBuiltinPresets[i].stem);
        EXPECT_EQ(generated[i].text, lm::kBuiltinPresets[i].text) << generated[i].stem;
    }
}
