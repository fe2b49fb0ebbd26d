// The rain instrument's tables: parameter rows, the engine record, the
// surface table, the built-in presets and the generator that writes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pitterglade/engine_params.h"
#include "pitterglade/generator/preset_source.h"
#include "pitterglade/instrument.h"
#include "pitterglade/presets.h"
#include "support/engine_test_support.h"
#include "support/table_checks.h"

namespace pg = pitterglade;
using lumbra::ParamKind;
using lumbra::test::ExpectedRow;

namespace {

using namespace lumbra::test::kinds;

const ExpectedRow kExpected[pg::kParamCount] = {
    {"gain", "Output Gain", "Output", L, -60, 12, 0, "dB", 0, 0, 0},
    {"density", "Density", "Rain", G, 0, 1, 0.62, "drops/s", 0.2, 5000, 106.6},
    {"clumping", "Clumping", "Rain", P, 0, 1, 0.25, "%", 0, 0, 0},
    {"drop_pitch", "Drop Pitch", "Rain", G, 0, 1, 0.5, "Hz", 40, 9000, 600},
    {"pitch_spread", "Pitch Spread", "Rain", L, 0, 5, 1.6, "oct", 0, 0, 0},
    {"drop_decay", "Drop Decay", "Rain", G, 0, 1, 0.54, "ms", 1, 1200, 46},
    {"decay_spread", "Decay Spread", "Rain", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"tonality", "Tonality", "Rain", P, 0, 1, 0.35, "%", 0, 0, 0},
    {"impact", "Impact", "Rain", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"splash", "Splash", "Rain", P, 0, 1, 0.35, "%", 0, 0, 0},
    {"slosh", "Slosh", "Rain", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"level_spread", "Level Spread", "Rain", P, 0, 1, 0.6, "%", 0, 0, 0},
    {"chirp", "Chirp", "Rain", P, -1, 1, 0.35, "%", 0, 0, 0},
    {"surface", "Surface", "Rain", C, 0, 7, 0, "", 0, 0, 0},
    {"note_tracking", "Note Tracking", "Rain", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"bed_level", "Bed Level", "Distant", L, -60, 6, -12, "dB", 0, 0, 0},
    {"bed_tone", "Bed Tone", "Distant", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"bed_body", "Bed Body", "Distant", P, 0, 1, 0.2, "%", 0, 0, 0},
    {"bed_drift", "Bed Drift", "Distant", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"width", "Drop Width", "Close", P, 0, 1, 0.85, "%", 0, 0, 0},
    {"distance", "Distance", "Space", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"air", "Air Absorption", "Space", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"space_amount", "Space Amount", "Space", P, 0, 1, 0.2, "%", 0, 0, 0},
    {"space_size", "Space Size", "Space", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"space_damping", "Space Damping", "Space", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"filter_type", "Filter Type", "Filter", C, 0, 3, 0, "", 0, 0, 0},
    {"filter_cutoff", "Filter Cutoff", "Filter", G, 0, 1, 1, "Hz", 20, 20000, 20000},
    {"filter_reso", "Filter Resonance", "Filter", P, 0, 1, 0.1, "%", 0, 0, 0},
    {"filter_key_track", "Filter Key Track", "Filter", P, 0, 1, 0, "%", 0, 0, 0},
    {"attack", "Attack", "Envelope", G, 0, 1, 0.551, "ms", 1, 15000, 200},
    {"decay", "Decay", "Envelope", G, 0, 1, 0.665, "ms", 1, 15000, 598.6},
    {"sustain", "Sustain", "Envelope", P, 0, 1, 1, "%", 0, 0, 0},
    {"release", "Release", "Envelope", G, 0, 1, 0.716, "ms", 1, 20000, 1201},
    {"vel_to_level", "Velocity to Level", "Envelope", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"vel_to_density", "Velocity to Density", "Envelope", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"max_droplets", "Max Droplets", "System", I, 32, 2048, 512, "", 0, 0, 0},
    {"seed", "Random Seed", "System", I, 0, 999, 0, "", 0, 0, 0},
    {"bubble", "Bubble Chance", "Rain", P, 0, 1, 1, "%", 0, 0, 0},
    {"drop_pan", "Drop Pan", "Close", P, -1, 1, 0, "%", 0, 0, 0},
    {"bed_width", "Bed Width", "Distant", P, 0, 1, 0.85, "%", 0, 0, 0},
    {"bed_pan", "Bed Pan", "Distant", P, -1, 1, 0, "%", 0, 0, 0},
    {"highpass", "Highpass", "Filter", G, 0, 1, 0, "Hz", 20, 2000, 20},
    {"trickle_level", "Trickle Level", "Trickle", L, -60, 6, -30, "dB", 0, 0, 0},
    {"trickle_rate", "Trickle Rate", "Trickle", G, 0, 1, 0.578, "/s", 0.5, 200, 15.96},
    {"trickle_size", "Trickle Size", "Trickle", G, 0, 1, 0.705, "mm", 0.15, 3, 1.24},
    {"trickle_spread", "Trickle Spread", "Trickle", L, 0, 3, 1.2, "oct", 0, 0, 0},
    {"trickle_decay", "Trickle Decay", "Trickle", G, 0, 1, 0.407, "ms", 2, 200, 13.03},
    {"trickle_impact", "Trickle Impact", "Trickle", P, 0, 1, 0.45, "%", 0, 0, 0},
    {"stone_tone", "Stone", "Trickle", G, 0, 1, 0.545, "Hz", 800, 12000, 3500},
    {"trickle_splash", "Trickle Splash", "Trickle", P, 0, 1, 0.25, "%", 0, 0, 0},
};

// The help texts that state behaviour, word for word.
const std::pair<uint32_t, const char*> kQuotedHelp[] = {
    {pg::kParamDensity, "Average droplet arrival rate. Loudness is compensated, so this is texture, not volume."},
    {pg::kParamBubble, "Fraction of droplets that ring at all. The rest are only splash and click."},
    {pg::kParamHighpass, "Rolls off the bottom at 12 dB/oct. Off at the far left."},
    {pg::kParamFilterCutoff, "Corner frequency of the output filter. Fully open at 20 kHz."},
    {pg::kParamFilterKeyTrack, "How far the played note moves the cutoff. Follows the most recent note."},
    {pg::kParamSpaceSize, "Dimension of that room, 3 m to 90 m. Reflections and decay time follow from it."},
    {pg::kParamTrickleLevel,
     "Level of the drops-on-a-surface layer. At minimum it is off and the plugin is droplets and bed alone."},
    {pg::kParamMaxDroplets, "Ceiling on simultaneously sounding droplets. Trade CPU against detail."},
    {pg::kParamSeed, "Starting point of the random sequence, for a repeatable rain."},
};

// Linear search by exact stem. The result points into the built-in table itself, so nobody frees
// it, and it is null for an unknown stem, which the caller has to check before reading the row.
const lumbra::BuiltinPreset* builtin(const char* stem) {
    // The reference matters: a copy here would leave the returned address pointing at a dead loop
    // variable.
    for (const auto& p : pg::kBuiltinPresets)
        if (std::strcmp(p.stem, stem) == 0) return &p;
    return nullptr;
}

// Parses, then puts the values into id order, so that two parses of differently ordered texts can
// be compared index by index. The sort also runs when parsing fails, and the parser's own verdict
// is what comes back.
bool parseSorted(const char* text, size_t length, lumbra::PresetData& out, std::string& error) {
    const bool ok = pg::parsePreset(text, length, out, error);
    // Each value is a pair of parameter id and stored value, and pairs compare by their first
    // member first, so ids decide the order.
    std::sort(out.values.begin(), out.values.end());
    return ok;
}

// The real values of a parsed built-in, by id.
std::vector<double> realsOf(const lumbra::PresetData& data) {
    // Sized for the full table rather than for the preset, because callers index it with parameter
    // ids, not with positions in the preset's list.
    std::vector<double> real(pg::kParamCount);
    lumbra::test::presetReals(pg::kParams, pg::kParamCount, data, real.data());
    return real;
}

}  // namespace

TEST(RainParamTable, RowsMatchTheInstrumentLayout) {
    // Compares addresses, not contents: the accessor has to hand out the very array the other
    // checks read, so a copy with equal rows would fail.
    ASSERT_EQ(pg::paramTable(), &pg::kParams[0]);
    // Bracketed real defaults are given to four figures.
    lumbra::test::expectParamRows(pg::kParams, pg::kParamCount, kExpected, 2e-3);
    for (const auto& [id, text] : kQuotedHelp) EXPECT_STREQ(pg::kParams[id].description, text) << id;
    // The position of a label is the choice's stored value, so the order is as binding as the
    // words: Glass is surface 5 and Notch is filter type 3, which match the row bounds 0 to 7 and
    // 0 to 3.
    lumbra::test::expectChoiceLabels(
        pg::kParams,
        {
            {pg::kParamSurface, pg::kSurfaceNames, {"Water", "Puddle", "Leaves", "Wood", "Metal", "Glass", "Concrete", "Fabric"}},
            {pg::kParamFilterType, pg::kFilterNames, {"Lowpass", "Bandpass", "Highpass", "Notch"}},
        });
    lumbra::test::expectInstrumentGlue<pg::Instrument>({"PitterGlade", "pitterglade", 50});
    // Looks up by key and expects the row at a fixed place: stone_tone is the 49th of the fifty
    // rows, so index 48. Inserting a parameter before it shifts this number.
    EXPECT_EQ(pg::paramByKey("stone_tone"), &pg::kParams[48]);
}

TEST(RainEngineParams, ConversionTable) {
    lumbra::test::expectDefaultRecord(pg::kParams, pg::kParamCount, pg::engineParams, pg::defaultEngineParams);
    // These are the three rows measured in dB, and each has -60 as its minimum.
    lumbra::test::expectLevelFloor(pg::kParams, pg::kParamCount, pg::engineParams,
                                   {{pg::kParamGain, &pg::EngineParams::gain},
                                    {pg::kParamBedLevel, &pg::EngineParams::bedLevel},
                                    {pg::kParamTrickleLevel, &pg::EngineParams::trickleLevel}});
    // Each row sets one parameter to a real value and names the engine field that must receive it;
    // two member pointers reach into a nested record. Units change on the way: -20 dB becomes
    // 10^(-20/20) = 0.1 and 46 ms becomes 0.046 s. Converted values get a small tolerance, while
    // those passed on unchanged, such as 3500 Hz or a pan of -1, must match exactly.
    lumbra::test::expectFields(
        pg::kParams, pg::kParamCount, pg::engineParams,
        {
            {pg::kParamTrickleLevel, -20, &pg::EngineParams::trickleLevel, 0.1f, 1e-7},
            {pg::kParamDropDecay, 46, &pg::EngineParams::dropDecay, 0.046f, 1e-8},
            {pg::kParamTrickleDecay, 13, &pg::EngineParams::trickleDecay, 0.013f, 1e-8},
            {pg::kParamAttack, 200, &pg::EngineParams::envelope, &lumbra::EnvelopeFields::attack, 0.2f, 1e-8},
            {pg::kParamDecay, 600, &pg::EngineParams::envelope, &lumbra::EnvelopeFields::decay, 0.6f, 1e-8},
            {pg::kParamRelease, 20000, &pg::EngineParams::envelope, &lumbra::EnvelopeFields::release, 20.0f, 1e-6},
            {pg::kParamChirp, -0.5, &pg::EngineParams::chirp, -0.5f, lumbra::test::kExact},
            {pg::kParamBubble, 0.25, &pg::EngineParams::bubble, 0.25f, lumbra::test::kExact},
            {pg::kParamStoneTone, 3500, &pg::EngineParams::stoneTone, 3500.0f, lumbra::test::kExact},
            {pg::kParamHighpass, 20, &pg::EngineParams::roomFilter, &lumbra::RoomFilterFields::highpass, 20.0f,
             lumbra::test::kExact},
            {pg::kParamBedPan, -1, &pg::EngineParams::bedPan, -1.0f, lumbra::test::kExact},
            {pg::kParamSurface, 5, &pg::EngineParams::surface, 5},
            {pg::kParamFilterType, 3, &pg::EngineParams::roomFilter, &lumbra::RoomFilterFields::filter_type, 3},
            {pg::kParamMaxDroplets, 2048, &pg::EngineParams::maxDroplets, 2048},
            {pg::kParamSeed, 999, &pg::EngineParams::seed, 999},
        });
}

// Spot values catch a shifted row or column, and the loop then checks for every surface which
// optional parts it has. Retuning a spot-checked number means editing it here as well.
TEST(RainSurfaces, TableValuesAndWhichPartsEachSurfaceHas) {
    EXPECT_EQ(pg::kSurfaces[pg::kWater][pg::kChirpScale], 1.3f);
    EXPECT_EQ(pg::kSurfaces[pg::kMetal][pg::kRingTime], 3.0f);
    EXPECT_EQ(pg::kSurfaces[pg::kGlass][pg::kSloshHz], 6500.0f);
    EXPECT_EQ(pg::kSurfaces[pg::kConcrete][pg::kSloshChance], 0.095f);
    EXPECT_EQ(pg::kSurfaces[pg::kFabric][pg::kBodyLevel], 0.6f);
    EXPECT_EQ(pg::kSurfaces[pg::kLeaves][pg::kBodyHz], 280.0f);
    for (uint32_t s = 0; s < pg::kSurfaceCount; ++s) {
        SCOPED_TRACE(pg::kSurfaceNames[s]);
        const float* row = pg::kSurfaces[s];
        // A part counts as present when both its time and its level are above zero, so clearing
        // either one is enough to remove it from a surface.
        const bool body = row[pg::kBodyDecay] > 0 && row[pg::kBodyLevel] > 0;
        const bool slosh = row[pg::kSloshTime] > 0 && row[pg::kSloshLevel] > 0;
        // Body and raised chirp are complementary: the two liquid surfaces have a chirp scale
        // above 1 and no body, and the other six have a body and a scale of 1 or less.
        EXPECT_EQ(body, s != pg::kWater && s != pg::kPuddle);
        EXPECT_EQ(slosh, s == pg::kWood || s == pg::kGlass || s == pg::kConcrete);
        EXPECT_EQ(row[pg::kChirpScale] > 1.0f, s == pg::kWater || s == pg::kPuddle);
        // Ties the name list to the labels of the surface parameter. Both are indexed by the same
        // number as the table rows, so reordering one alone would show the user a name that
        // belongs to another row.
        EXPECT_STREQ(pg::kSurfaceNames[s], pg::kParams[pg::kParamSurface].labels[s]);
    }
}

TEST(RainBuiltins, AllSeventeenParseToFiftyValuesAndRoundTrip) {
    const char* const stems[] = {"cave_drips",    "concrete_alley", "distant_rain_wall", "downpour",
                                 "dripping_faucet", "first_drops",  "gutter_trickle",    "inside_the_car",
                                 "light_drizzle", "puddle_plinks",  "rain_on_leaves",    "steady_rain",
                                 "storm_front",   "tin_roof",       "tropical_monsoon",  "under_an_umbrella",
                                 "window_pane"};
    // Has to stop the test on a mismatch, since the loop below reads seventeen entries whatever
    // the table holds. The expected order is alphabetical by stem.
    ASSERT_EQ(pg::kBuiltinPresetCount, 17u);
    for (uint32_t i = 0; i < 17; ++i) EXPECT_STREQ(pg::kBuiltinPresets[i].stem, stems[i]);
    lumbra::test::expectBuiltinsParse(
        pg::kBuiltinPresets, pg::kBuiltinPresetCount, pg::kParamCount, parseSorted,
        [](const lumbra::BuiltinPreset& row, const lumbra::PresetData& data) {
            EXPECT_EQ(data.author, "PitterGlade");
            EXPECT_FALSE(data.description.empty());
            EXPECT_FALSE(data.features.empty());
            const std::string text = row.text;
            size_t at = 0;
            // Each search starts where the previous heading was found, so this checks the order of
            // the blocks as well as their presence. The leading newline pins a heading to the
            // start of a line. Trickle has no closing newline because its heading may run on into
            // a sentence, as it does in steady_rain.
            for (const char* block : {"\n# Rain\n", "\n# Bed\n", "\n# Space\n", "\n# Filter\n", "\n# Envelope\n",
                                      "\n# Trickle", "\n# Output\n"}) {
                const size_t next = text.find(block, at);
                EXPECT_NE(next, std::string::npos) << block;
                // After a miss the position stays at the last heading found. Carrying npos forward
                // would make every later search fail too and hide which block is really absent.
                at = next == std::string::npos ? at : next;
            }
            // Formatting and reading back gives the same stored values to
            // the precision the format writes numbers with.
            lumbra::PresetData again;
            std::string error;
            const std::string formatted = pg::formatPreset(data);
            // An ASSERT inside the lambda leaves only this call of it, so a preset that fails here
            // ends its own checks and not directly the whole test.
            ASSERT_TRUE(parseSorted(formatted.c_str(), formatted.size(), again, error)) << error;
            // Guards the indexing below, which reads both lists with the same k.
            ASSERT_EQ(again.values.size(), data.values.size());
            for (size_t k = 0; k < data.values.size(); ++k) {
                // Both lists are in id order, so one descriptor serves for the two values at k.
                const lumbra::ParamDesc& p = pg::kParams[data.values[k].first];
                const double a = lumbra::paramToReal(p, data.values[k].second);
                const double b = lumbra::paramToReal(p, again.values[k].second);
                // Compares the written forms, not the doubles. The text holds a limited number of
                // digits, so a stored value may come back slightly changed, and only a difference
                // that shows in the written number counts.
                EXPECT_EQ(lumbra::formatNumber(a), lumbra::formatNumber(b)) << p.key;
            }
        });
}

// Checks the preset twice: first as text, where order and spelling count, then as parsed numbers.
TEST(RainBuiltins, SteadyRainHoldsTheReferenceValuesInOrder) {
    const lumbra::BuiltinPreset* steady = builtin("steady_rain");
    ASSERT_NE(steady, nullptr);
    const std::string text = steady->text;
    EXPECT_NE(text.find("description = Well-behaved everyday rain. The reference point for the whole library.\n"),
              std::string::npos);
    EXPECT_NE(text.find("features = ambient, texture, noise\n"), std::string::npos);
    EXPECT_NE(text.find("# Trickle: drops landing on a hard surface. The same layer, and the\n"
                        "# same eight controls, as EddyWend's Trickle.\ntrickle_level"),
              std::string::npos);
    // This is the order of the file, not of the parameter ids: bubble follows tonality here but
    // has id 37, and gain comes near the end but has id 0. Values are compared as strings, so 0.40
    // and 0.4 are different.
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"density", "386"}, {"clumping", "0.368"}, {"drop_pitch", "3428"}, {"pitch_spread", "2.56"},
        {"drop_decay", "3.36"}, {"decay_spread", "0.953"}, {"tonality", "0.347"}, {"bubble", "1"},
        {"impact", "0.046"}, {"splash", "0.938"}, {"slosh", "0.5"}, {"level_spread", "0.977"}, {"chirp", "0.02"},
        {"surface", "Water"}, {"note_tracking", "0.5"}, {"bed_level", "-19.1"}, {"bed_tone", "0.66"},
        {"bed_body", "0"}, {"bed_drift", "0.355"}, {"bed_width", "0.9"}, {"bed_pan", "0"}, {"width", "0.9"},
        {"drop_pan", "0"}, {"distance", "0.212"}, {"air", "0.97"}, {"space_amount", "0.2"}, {"space_size", "0.5"},
        {"space_damping", "0.5"}, {"filter_type", "Lowpass"}, {"highpass", "20"}, {"filter_cutoff", "20000"},
        {"filter_reso", "0.1"}, {"filter_key_track", "0"}, {"attack", "600"}, {"decay", "600"}, {"sustain", "1"},
        {"release", "2000"}, {"vel_to_level", "0.5"}, {"vel_to_density", "0.3"}, {"trickle_level", "-40"},
        {"trickle_rate", "16"}, {"trickle_size", "1.24"}, {"trickle_spread", "1.2"}, {"trickle_decay", "13"},
        {"trickle_impact", "0.40"}, {"stone_tone", "3500"}, {"trickle_splash", "0.30"}, {"gain", "-2.2"},
        {"max_droplets", "512"}, {"seed", "0"}};
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(text);
    std::string line;
    // The header has lines of the same "key = value" shape, such as description and features.
    // Nothing is collected until the Rain heading has gone by, which keeps them out of the list.
    bool values = false;
    while (std::getline(in, line)) {
        if (line == "# Rain") values = true;
        const size_t eq = line.find(" = ");
        if (!values || line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        // Splits at the first separator and skips its three characters: in "density = 386" it is
        // found at 7, so the key is the first seven characters and the value starts at 10.
        lines.push_back({line.substr(0, eq), line.substr(eq + 3)});
    }
    // Stops before the loop can index past the shorter list. It also catches a parameter line
    // added to the preset or dropped from it.
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines[i].first, expected[i].first) << i;
        EXPECT_EQ(lines[i].second, expected[i].second) << expected[i].first;
    }
    lumbra::PresetData data;
    std::string error;
    ASSERT_TRUE(parseSorted(steady->text, std::strlen(steady->text), data, error)) << error;
    const std::vector<double> real = realsOf(data);
    // The parsed preset holds positions, not real values: 386 drops/s is stored as about 0.747 and
    // has to come back through the geometric mapping. One part in 10^9 is finer than single
    // precision can hold, so the trip has to stay in double.
    EXPECT_NEAR(real[pg::kParamDensity], 386, 386 * 1e-9);
    EXPECT_NEAR(real[pg::kParamDropPitch], 3428, 3428 * 1e-9);
}

// Runs the generator in memory and compares its text with the file in the source tree, byte for
// byte. A hand edit to that file fails here, as does a change to the generator's output without
// writing the file again.
TEST(RainBuiltins, CommittedFileIsTheGeneratorOutput) {
    std::string error;
    const std::string source = pg::generator::presetSource(error);
    // An empty result is the generator's sign of failure, with the reason in error. Stopping here
    // keeps that reason from being buried under a full-file mismatch.
    ASSERT_FALSE(source.empty()) << error;
    // Binary mode turns off newline translation, so the comparison sees the bytes as they are on
    // disk on every platform.
    std::ifstream file(PITTERGLADE_PRESETS_SOURCE, std::ios::binary);
    ASSERT_TRUE(file) << PITTERGLADE_PRESETS_SOURCE;
    std::stringstream committed;
    committed << file.rdbuf();
    EXPECT_EQ(committed.str(), source)
        << "presets.cpp is stale: run pitterglade_make_presets instruments/pitterglade/presets.cpp";
}
