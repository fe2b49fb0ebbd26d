/*
 * Checks the synth's parameter table, the engine record computed from it, the preset text format
 * and the built-in presets against values written out by hand. Table positions are the shared
 * thread: a parameter's id is its row number, preset values are stored as id and value pairs, and
 * the species number picks a row of physical constants. A value passes from its stored form
 * through paramToReal to real units, and engineParams turns those into what the engine uses, such
 * as linear gain and seconds. The tests share only constant tables and keep no state between them,
 * so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/engine_test_support.h"
#include "support/table_checks.h"
#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/instrument.h"
#include "whirrcoppice/presets.h"
#include "whirrcoppice/species.h"

namespace wc = whirrcoppice;
using lumbra::ParamKind;

namespace {

using lumbra::test::ExpectedRow;

using namespace lumbra::test::kinds;

// Expected rows in id order, so a row's place matters as much as its content: "scrape" is last and
// must be id 53. After key, label, group and kind come minimum, maximum, default and unit. The
// last three numbers are filled only in G rows, whose stored range is 0 to 1: they give the real
// value at 0, the real value at 1 and the rounded real default. The mapping is geometric:
// wander_rate has 0.1 * (20 / 0.1)^0.6419, about 2.9994, listed as 3.0.
const ExpectedRow kExpected[54] = {
    {"species", "Species", "Swarm", C, 0, 6, 4, "", 0, 0, 0},
    {"rate_shift", "Rate", "Swarm", L, -24, 24, 0, "st", 0, 0, 0},
    {"count", "Count", "Swarm", I, 1, 64, 12, "", 0, 0, 0},
    {"swarm_level", "Swarm Level", "Swarm", L, -60, 6, -14, "dB", 0, 0, 0},
    {"spread", "Spread", "Swarm", L, 0, 400, 150, "ct", 0, 0, 0},
    {"wander", "Wander", "Swarm", L, 0, 200, 18, "ct", 0, 0, 0},
    {"wander_rate", "Wander Rate", "Swarm", G, 0, 1, 0.6419, "Hz", 0.1, 20, 3.0},
    {"rasp", "Rasp", "Swarm", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"tilt", "Tilt", "Wing", P, -1, 1, 0, "%", 0, 0, 0},
    {"formant", "Formant", "Wing", L, -24, 24, 0, "st", 0, 0, 0},
    {"resonance", "Resonance", "Wing", P, -1, 1, 0, "%", 0, 0, 0},
    {"stroke", "Stroke", "Wing", P, 0, 1, 0, "%", 0, 0, 0},
    {"bite", "Bite", "Wing", P, 0, 1, 0.45, "%", 0, 0, 0},
    {"flutter", "Flutter", "Wing", P, 0, 1, 0.25, "%", 0, 0, 0},
    {"flyby_rate", "Flyby Rate", "Flyby", G, 0, 1, 0.417, "/s", 0.02, 5, 0.2},
    {"flyby_level", "Flyby Level", "Flyby", L, -60, 6, -18, "dB", 0, 0, 0},
    {"flyby_rise", "Rise", "Flyby", L, 0, 36, 13.3, "dB", 0, 0, 0},
    {"flyby_pass", "Pass Time", "Flyby", G, 0, 1, 0.5973, "s", 0.1, 8, 1.37},
    {"flyby_speed", "Speed", "Flyby", L, 0.2, 20, 3.2, "m/s", 0, 0, 0},
    {"flyby_sweep", "Sweep", "Flyby", P, 0, 1, 0.8, "%", 0, 0, 0},
    {"strid_level", "Stridulate Level", "Stridulate", L, -60, 6, -60, "dB", 0, 0, 0},
    {"carrier", "Carrier", "Stridulate", G, 0, 1, 0.6465, "Hz", 800, 16000, 5549},
    {"carrier_q", "Carrier Q", "Stridulate", G, 0, 1, 0.4098, "", 2, 200, 13.2},
    {"pulse_rate", "Pulse Rate", "Stridulate", G, 0, 1, 0.832, "Hz", 5, 600, 268.4},
    {"echeme_rate", "Echeme Rate", "Stridulate", G, 0, 1, 0.7811, "Hz", 0.2, 40, 12.54},
    {"duty", "Duty", "Stridulate", P, 0, 1, 0.48, "%", 0, 0, 0},
    {"chorus", "Chorus", "Stridulate", I, 1, 32, 6, "", 0, 0, 0},
    {"strid_spread", "Scatter", "Stridulate", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"distance", "Distance", "Air", P, 0, 1, 0.2, "%", 0, 0, 0},
    {"air", "Air", "Air", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"width", "Width", "Air", P, 0, 1, 0.75, "%", 0, 0, 0},
    {"space_amount", "Space", "Air", P, 0, 1, 0.12, "%", 0, 0, 0},
    {"space_size", "Size", "Air", P, 0, 1, 0.55, "%", 0, 0, 0},
    {"space_damping", "Damping", "Air", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"bed_level", "Bed Level", "Bed", L, -60, 6, -60, "dB", 0, 0, 0},
    {"bed_tone", "Bed Tone", "Bed", G, 0, 1, 0.519, "Hz", 100, 12000, 1200},
    {"bed_tilt", "Bed Tilt", "Bed", P, -1, 1, -0.2, "%", 0, 0, 0},
    {"filter_type", "Filter Type", "Filter", C, 0, 3, 0, "", 0, 0, 0},
    {"highpass", "Highpass", "Filter", G, 0, 1, 0.301, "Hz", 20, 2000, 80},
    {"filter_cutoff", "Filter Cutoff", "Filter", G, 0, 1, 1, "Hz", 30, 20000, 20000},
    {"filter_reso", "Filter Resonance", "Filter", P, 0, 1, 0.1, "%", 0, 0, 0},
    {"filter_keytrack", "Filter Key Track", "Filter", P, 0, 1, 0, "%", 0, 0, 0},
    {"attack", "Attack", "Envelope", G, 0, 1, 0.5759, "ms", 1, 20000, 299.9},
    {"decay", "Decay", "Envelope", G, 0, 1, 0.5283, "ms", 5, 20000, 399.9},
    {"sustain", "Sustain", "Envelope", P, 0, 1, 1, "%", 0, 0, 0},
    {"release", "Release", "Envelope", G, 0, 1, 0.5969, "ms", 5, 30000, 899.8},
    {"vel_to_level", "Velocity To Level", "Envelope", P, 0, 1, 0.4, "%", 0, 0, 0},
    {"vel_to_swarm", "Velocity To Swarm", "Envelope", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"gain", "Output Gain", "Output", L, -60, 12, -3, "dB", 0, 0, 0},
    {"max_voices", "Max Individuals", "Output", I, 8, 256, 128, "", 0, 0, 0},
    {"seed", "Random Seed", "Output", I, 0, 999, 0, "", 0, 0, 0},
    {"roam", "Roam", "Swarm", L, 0, 12, 4, "dB", 0, 0, 0},
    {"roam_rate", "Roam Rate", "Swarm", G, 0, 1, 0.5654, "Hz", 0.02, 4, 0.4},
    {"scrape", "Scrape", "Stridulate", P, 0, 1, 0.45, "%", 0, 0, 0},
};

}  // namespace

TEST(WhirrParamTable, RowsMatchTheInstrumentLayout) {
    // Compares addresses, so paramTable() has to hand out the table itself; a copy with equal rows
    // would fail.
    ASSERT_EQ(wc::paramTable(), &wc::kParams[0]);
    lumbra::test::expectParamRows(wc::kParams, wc::kParamCount, kExpected, 5e-4);
}

// A choice parameter's value is an index into its labels, so the order of these lists is part of
// what is checked: species 4, the default, must read "Honeybee". The species names exist twice, as
// labels and inside kSpecies, and both are held against the same list.
TEST(WhirrParamTable, ChoiceLabelsAndSpecies) {
    const char* species[] = {"Hornet", "Bumblebee", "Wasp", "Housefly", "Honeybee", "Mosquito", "Dragonfly"};
    lumbra::test::expectChoiceLabels(wc::kParams,
                                     {
                                         {wc::kParamSpecies, wc::kSpeciesNames, {std::begin(species), std::end(species)}},
                                         {wc::kParamFilterType, wc::kFilterNames, {"Lowpass", "Bandpass", "Highpass", "Notch"}},
                                     });
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(wc::kSpecies[i].name, species[i]);

    // The rows below are filled by position, so reordering these fields means reordering the six
    // numbers of every row too.
    struct Row {
        float beat, tilt, formant, reso, mix, hnr;
    };
    // Same order as species[] above, since one index runs through both. The comparisons below are
    // exact, which works because the expected numbers are float literals; 0.94 as a double would
    // not equal 0.94f.
    const Row rows[7] = {{85.7f, 6.0f, 151.5f, 0.94f, 0.975f, 1.96f},   {143.4f, -15.0f, 322.7f, 0.8617f, 0.675f, 6.34f},
                         {150.6f, 3.5f, 215.6f, 0.94f, 0.95f, 6.56f},   {193.1f, 4.5f, 375.3f, 0.94f, 0.575f, 5.9f},
                         {221.2f, 36.0f, 2189.9f, 0.94f, 0.75f, 6.63f}, {463.7f, 9.0f, 1137.4f, 0.94f, 0.675f, 16.04f},
                         {118.8f, 16.0f, 1196.2f, 0.9008f, 0.825f, 1.07f}};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(species[i]);
        EXPECT_EQ(wc::kSpecies[i].wingBeatHz, rows[i].beat);
        EXPECT_EQ(wc::kSpecies[i].tiltDb, rows[i].tilt);
        EXPECT_EQ(wc::kSpecies[i].formantHz, rows[i].formant);
        EXPECT_EQ(wc::kSpecies[i].resonance, rows[i].reso);
        EXPECT_EQ(wc::kSpecies[i].formantMix, rows[i].mix);
        EXPECT_EQ(wc::kSpecies[i].hnrDb, rows[i].hnr);
    }
    // speciesRow clamps its index to the table: -3 gives the first row, while 7, the first index
    // past the end, and 99 both give row 6. Comparing addresses shows that it returns a reference
    // into kSpecies.
    EXPECT_EQ(&wc::speciesRow(-3), &wc::kSpecies[0]);
    EXPECT_EQ(&wc::speciesRow(7), &wc::kSpecies[6]);
    EXPECT_EQ(&wc::speciesRow(99), &wc::kSpecies[6]);
}

TEST(WhirrParamTable, Lookups) {
    lumbra::test::expectInstrumentGlue<wc::Instrument>({"WhirrCoppice", "whirrcoppice", 54});
    // The last two of the 54 rows, at 53 and 52; a search by key that stopped short of the table's
    // end would miss them.
    EXPECT_EQ(wc::paramByKey("scrape"), &wc::kParams[53]);
    EXPECT_EQ(wc::paramByKey("roam_rate"), &wc::kParams[52]);
}

// Follows the default values through to the engine record. Levels become linear gain as 10^(dB /
// 20), times go from milliseconds to seconds, and choices and counts become integers.
TEST(WhirrEngineParams, DefaultsGiveTheEngineRecord) {
    const wc::EngineParams p =
        lumbra::test::expectDefaultRecord(wc::kParams, wc::kParamCount, wc::engineParams, wc::defaultEngineParams);
    // The default is -3 dB, and -3 / 20 = -0.15, a factor of about 0.708. Likewise -14 dB gives
    // the exponent -0.7 and -18 dB gives -0.9 below.
    EXPECT_FLOAT_EQ(p.gain, std::pow(10.0f, -0.15f));
    EXPECT_EQ(p.species, 4);
    EXPECT_EQ(p.count, 12);
    EXPECT_FLOAT_EQ(p.swarmLevel, std::pow(10.0f, -0.7f));
    EXPECT_FLOAT_EQ(p.flybyLevel, std::pow(10.0f, -0.9f));
    // The default of -60 dB is the bottom of the range and must give exactly 0; the plain formula
    // would leave 0.001.
    EXPECT_EQ(p.stridLevel, 0.0f);
    EXPECT_EQ(p.bedLevel, 0.0f);
    // The stored defaults have four decimals, so they miss the round figure slightly: 0.5759 gives
    // 299.89 ms, or 0.29989 s. The tolerances here and below leave room for that.
    EXPECT_NEAR(p.envelope.attack, 0.2999f, 2e-4f);
    EXPECT_NEAR(p.envelope.decay, 0.3999f, 2e-4f);
    EXPECT_NEAR(p.envelope.release, 0.8998f, 2e-4f);
    EXPECT_NEAR(p.wanderRate, 3.0f, 2e-3f);
    EXPECT_NEAR(p.highpass, 80.0f, 0.05f);
    EXPECT_FLOAT_EQ(p.filterCutoff, 20000.0f);
    EXPECT_EQ(p.filterType, 0);
    EXPECT_EQ(p.chorus, 6);
    EXPECT_EQ(p.maxVoices, 128);
    EXPECT_EQ(p.seed, 0);
    EXPECT_FLOAT_EQ(p.flybyRise, 13.3f);  // stays in dB
    EXPECT_FLOAT_EQ(p.roam, 4.0f);        // stays in dB
    EXPECT_NEAR(p.flybyPass, 1.37f, 1e-4f);  // seconds, not converted
    EXPECT_FLOAT_EQ(p.scrape, 0.45f);
    EXPECT_FLOAT_EQ(p.bedTilt, -0.2f);
}

// Pairs each decibel parameter whose range starts at -60 with the record field it feeds. The other
// two decibel rows, flyby_rise and roam, start at 0 and stay in dB, so they have no such floor.
TEST(WhirrEngineParams, LevelsAtTheBottomAreSilence) {
    lumbra::test::expectLevelFloor(wc::kParams, wc::kParamCount, wc::engineParams,
                                   {{wc::kParamSwarmLevel, &wc::EngineParams::swarmLevel},
                                    {wc::kParamFlybyLevel, &wc::EngineParams::flybyLevel},
                                    {wc::kParamStridLevel, &wc::EngineParams::stridLevel},
                                    {wc::kParamBedLevel, &wc::EngineParams::bedLevel},
                                    {wc::kParamGain, &wc::EngineParams::gain}});
}

// Each row names a parameter, a real value, the field that receives it and the expected result.
// The envelope rows need two member pointers because the times sit in a struct nested in the
// record: 1500 ms must arrive as 1.5 s in envelope.attack.
TEST(WhirrEngineParams, TruncatesIntegersAndConvertsMilliseconds) {
    lumbra::test::expectFields(
        wc::kParams, wc::kParamCount, wc::engineParams,
        {
            {wc::kParamSpecies, 6, &wc::EngineParams::species, 6},
            {wc::kParamSwarmCount, 64, &wc::EngineParams::count, 64},
            {wc::kParamChorus, 32, &wc::EngineParams::chorus, 32},
            {wc::kParamFilterType, 3, &wc::EngineParams::filterType, 3},
            {wc::kParamMaxVoices, 256, &wc::EngineParams::maxVoices, 256},
            {wc::kParamSeed, 999, &wc::EngineParams::seed, 999},
            {wc::kParamAttack, 1500, &wc::EngineParams::envelope, &lumbra::EnvelopeFields::attack, 1.5},
            {wc::kParamDecay, 5, &wc::EngineParams::envelope, &lumbra::EnvelopeFields::decay, 0.005},
            {wc::kParamRelease, 30000, &wc::EngineParams::envelope, &lumbra::EnvelopeFields::release, 30.0},
        });
}

// ---------------------------------------------------------------------------

TEST(WhirrPresetGlue, ContextNamesTheInstrument) {
    lumbra::PresetData data;
    data.name = "Test";
    // The highest id is 53, "scrape", which is why the text is searched for that key below.
    data.values.push_back({wc::kParamCount - 1, 0.3});
    const std::string text = wc::formatPreset(data);
    // With a start position of 0, rfind can match only at the very beginning, so this is a test
    // for a prefix.
    EXPECT_EQ(text.rfind("# WhirrCoppice preset\n", 0), 0u);
    EXPECT_NE(text.find("scrape = 0.3\n"), std::string::npos);
}

// The text has no name line, so the name has to come from the file name without its folder and
// extension.
TEST(WhirrPresetGlue, ParsePresetFileNamesFromThePath) {
    const std::string path = ::testing::TempDir() + "Soft Hum.whirrcoppice";
    std::string error;
    ASSERT_TRUE(lumbra::writePresetFile(path, "# WhirrCoppice preset\ncount = 7\nspecies = wasp\n", error)) << error;
    lumbra::PresetData data;
    ASSERT_TRUE(wc::parsePresetFile(path, data, error)) << error;
    EXPECT_EQ(data.name, "Soft Hum");
    ASSERT_EQ(data.values.size(), 2u);
    // Values keep the order of the lines in the file, not the order of ids: count, id 2, comes
    // before species, id 0.
    EXPECT_EQ(data.values[0], (std::pair<uint32_t, double>{wc::kParamSwarmCount, 7.0}));
    // A choice may be written as its label, here in lower case; "wasp" becomes index 2 after
    // Hornet and Bumblebee.
    EXPECT_EQ(data.values[1], (std::pair<uint32_t, double>{wc::kParamSpecies, 2.0}));
    std::remove(path.c_str());
}

// ---------------------------------------------------------------------------

namespace {

// The text is compared character for character, so spacing, order and written decimals all count.
// Adjacent literals join without a break, which is how the description spans two source lines yet
// stays one line of text. Seven lines up to the blank one and 54 parameters in table order make
// 61. Values are in real units: highpass shows 79.9889, which is what the stored 0.301 gives.
const char* kSummerMeadow =
    "# WhirrCoppice preset\n"
    "format = 1\n"
    "name = Summer Meadow\n"
    "author = Fennick\n"
    "description = Everything at once and nothing in front: bees working the flowers, cicadas in the trees "
    "behind them, and a little of the field itself. The only factory preset that uses the bed.\n"
    "features = mixed, ambience, wide\n"
    "\n"
    "species = Honeybee\nrate_shift = 0\ncount = 20\nswarm_level = -21\nspread = 180\nwander = 18\n"
    "wander_rate = 2.9994\nrasp = 0.5\ntilt = 0\nformant = 0\nresonance = 0\nstroke = 0\nbite = 0.45\n"
    "flutter = 0.25\n"
    "flyby_rate = 0.18\nflyby_level = -22\nflyby_rise = 13.3\nflyby_pass = 1.37\nflyby_speed = 3.2\n"
    "flyby_sweep = 0.8\n"
    "strid_level = -10\ncarrier = 5200\ncarrier_q = 16\npulse_rate = 200\necheme_rate = 9\nduty = 0.42\n"
    "chorus = 10\nstrid_spread = 0.5\n"
    "distance = 0.3\nair = 0.5\nwidth = 0.95\nspace_amount = 0.2\nspace_size = 0.55\nspace_damping = 0.5\n"
    "bed_level = -34\nbed_tone = 900\nbed_tilt = -0.35\n"
    "filter_type = Lowpass\nhighpass = 79.9889\nfilter_cutoff = 20000\nfilter_reso = 0.1\nfilter_keytrack = 0\n"
    "attack = 299.8908\ndecay = 399.8879\nsustain = 1\nrelease = 899.8052\nvel_to_level = 0.4\n"
    "vel_to_swarm = 0.3\n"
    "gain = -3\nmax_voices = 128\nseed = 0\nroam = 4\nroam_rate = 0.4\nscrape = 0.3\n";

}  // namespace

TEST(WhirrBuiltins, SummerMeadowIsWrittenOutWhole) {
    const lumbra::BuiltinPreset* row = nullptr;
    for (const auto& p : wc::kBuiltinPresets)
        if (std::strcmp(p.stem, "summer_meadow") == 0) row = &p;
    // The pointer stays null if no stem matches; the assertion ends the test before row is read.
    ASSERT_NE(row, nullptr);
    // Wrapping both sides in std::string compares the characters rather than the two pointers.
    EXPECT_EQ(std::string(row->text), std::string(kSummerMeadow));
}

TEST(WhirrBuiltins, EveryPresetParsesToAFullSet) {
    struct Expected {
        const char* stem;
        const char* name;
        const char* features[3];
    };
    // Must stand in the same order as kBuiltinPresets, here alphabetical by stem, because the
    // callback below pairs the two by a running count and not by name.
    const Expected expected[16] = {
        {"beehive_interior", "Beehive Interior", {"bees", "hive", "indoor"}},
        {"bumblebee_garden", "Bumblebee Garden", {"bumblebee", "garden", "low"}},
        {"cicada_noon", "Cicada Noon", {"cicada", "chorus", "heat"}},
        {"cricket_field", "Cricket Field", {"cricket", "chorus", "night"}},
        {"distant_swarm", "Distant Swarm", {"bees", "distant", "soft"}},
        {"dragonfly_pond", "Dragonfly Pond", {"dragonfly", "water", "clatter"}},
        {"hive_wall", "Hive Wall", {"bees", "hive", "dense"}},
        {"honeybee_field", "Honeybee Field", {"bees", "swarm", "warm"}},
        {"hornet_close", "Hornet Close", {"hornet", "close", "threat"}},
        {"housefly_window", "Housefly Window", {"fly", "indoor", "busy"}},
        {"mosquito_in_the_ear", "Mosquito In The Ear", {"mosquito", "solo", "close"}},
        {"mosquito_night", "Mosquito Night", {"mosquito", "flyby", "night"}},
        {"single_bee", "Single Bee", {"bees", "solo", "close"}},
        {"summer_meadow", "Summer Meadow", {"mixed", "ambience", "wide"}},
        {"swarm_rising", "Swarm Rising", {"bees", "dynamic", "playable"}},
        {"wasp_picnic", "Wasp Picnic", {"wasp", "flyby", "summer"}},
    };
    // Has to come before the callback runs: expected[i++] has no bounds check of its own, and a
    // seventeenth preset would read past the array.
    ASSERT_EQ(wc::kBuiltinPresetCount, 16u);
    uint32_t i = 0;
    lumbra::test::expectBuiltinsParse(
        wc::kBuiltinPresets, wc::kBuiltinPresetCount, wc::kParamCount, wc::parsePreset,
        [&](const lumbra::BuiltinPreset& row, const lumbra::PresetData& data) {
            const Expected& e = expected[i++];
            EXPECT_STREQ(row.stem, e.stem);
            const std::string text = row.text;

            // 61 lines, each ending with a line feed, no group headings after the header.
            size_t lines = 0;
            // The comparison adds 1 for a line feed and 0 for anything else.
            for (char c : text) lines += c == '\n';
            EXPECT_EQ(lines, 61u);
            EXPECT_EQ(text.rfind("# WhirrCoppice preset\nformat = 1\nname = ", 0), 0u);
            // Starting at 1 skips the "#" that opens the header.
            EXPECT_EQ(text.find("#", 1), std::string::npos);

            EXPECT_EQ(data.name, e.name);
            EXPECT_EQ(data.author, "Fennick");
            EXPECT_GT(data.description.size(), 20u);
            // Leaves the callback on a mismatch, so the loop below never indexes a missing
            // feature.
            ASSERT_EQ(data.features.size(), 3u);
            for (int f = 0; f < 3; ++f) EXPECT_EQ(data.features[f], e.features[f]);
        });
    // Shows that the callback ran once per preset; had it never run, the checks inside it would
    // have passed unnoticed.
    EXPECT_EQ(i, 16u);
}

// Compares in real units, turning both the parsed value and the default through paramToReal, since
// the preset text holds rounded real numbers and not the stored ones.
TEST(WhirrBuiltins, HoneybeeFieldIsTheDefaultsWithoutFlybys) {
    const lumbra::BuiltinPreset* row = nullptr;
    for (const auto& p : wc::kBuiltinPresets)
        if (std::strcmp(p.stem, "honeybee_field") == 0) row = &p;
    ASSERT_NE(row, nullptr);
    lumbra::PresetData data;
    std::string error;
    ASSERT_TRUE(wc::parsePreset(row->text, std::strlen(row->text), data, error)) << error;
    ASSERT_EQ(data.values.size(), 54u);
    for (const auto& [id, stored] : data.values) {
        const lumbra::ParamDesc& desc = wc::kParams[id];
        SCOPED_TRACE(desc.key);
        const double real = lumbra::paramToReal(desc, stored);
        const double def = lumbra::paramToReal(desc, desc.defaultValue);
        // The one intended difference: the preset puts flybys at the silent floor, while the table
        // default is -18 dB.
        if (id == wc::kParamFlybyLevel) {
            EXPECT_EQ(real, -60.0);
            EXPECT_EQ(def, -18.0);
        } else {
            // The allowance grows with the value: about 0.016 at 80 Hz. fabs keeps it positive for
            // negative defaults such as the gain of -3, and 1e-9 leaves a little room where the
            // default is 0.
            EXPECT_NEAR(real, def, std::fabs(def) * 2e-4 + 1e-9);  // four written decimals
        }
    }
}
