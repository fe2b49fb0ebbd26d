// The river instrument's tables: parameter rows, the engine record, the
// measured tables, the built-in presets and the generator that writes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "eddywend/engine_params.h"
#include "eddywend/generator/preset_source.h"
#include "eddywend/instrument.h"
#include "eddywend/presets.h"
#include "support/engine_test_support.h"
#include "support/table_checks.h"

namespace ew = eddywend;
using lumbra::ParamKind;
using lumbra::test::ExpectedRow;

namespace {

using namespace lumbra::test::kinds;

// Row position is the parameter id, so the order here has to follow the table's ids. Each row
// gives key, label, group, kind, lowest, highest and default value, and unit. The last three
// numbers are the real range and default for rows stored as a 0 to 1 position, and zero elsewhere.
// The position maps by ratio: surge_rate at 0.557 between 0.1 and 10 gives 0.1 * 100^0.557, about
// 1.3 Hz.
const ExpectedRow kExpected[ew::kParamCount] = {
    {"water_type", "Water", "Flow", C, 0, 5, 3, "", 0, 0, 0},
    {"water_blend", "Blend", "Flow", P, 0, 1, 0, "%", 0, 0, 0},
    {"flow_level", "Flow Level", "Flow", L, -60, 6, -24, "dB", 0, 0, 0},
    {"flow_tilt", "Tilt", "Flow", P, -1, 1, 0, "%", 0, 0, 0},
    {"flow_body", "Body", "Flow", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"turbulence", "Turbulence", "Flow", P, 0, 1, 0.22, "%", 0, 0, 0},
    {"surge_rate", "Surge Rate", "Flow", G, 0, 1, 0.557, "Hz", 0.1, 10, 1.3},
    {"flow_grain", "Grain", "Flow", P, 0, 1, 0, "%", 0, 0, 0},
    {"dabble_rate", "Dabble Rate", "Stones", G, 0, 1, 0.626, "/s", 0.2, 40, 5.514},
    {"dabble_level", "Dabble Level", "Stones", L, -60, 6, -28, "dB", 0, 0, 0},
    {"dabble_size", "Dabble Size", "Stones", G, 0, 1, 0.48, "mm", 1, 12, 3.296},
    {"dabble_spread", "Dabble Spread", "Stones", L, 0, 3, 0.9, "oct", 0, 0, 0},
    {"dabble_cluster", "Cluster", "Stones", I, 1, 12, 4, "", 0, 0, 0},
    {"dabble_spill", "Spill", "Stones", G, 0, 1, 0.617, "ms", 2, 120, 25.01},
    {"dabble_damping", "Damping", "Stones", L, 0.25, 4, 1, "x", 0, 0, 0},
    {"dabble_glug", "Glug", "Stones", P, 0, 1, 0.35, "%", 0, 0, 0},
    {"trickle_rate", "Trickle Rate", "Trickle", G, 0, 1, 0.578, "/s", 0.5, 200, 15.96},
    {"trickle_level", "Trickle Level", "Trickle", L, -60, 6, -24, "dB", 0, 0, 0},
    {"trickle_size", "Trickle Size", "Trickle", G, 0, 1, 0.705, "mm", 0.15, 3, 1.24},
    {"trickle_spread", "Trickle Spread", "Trickle", L, 0, 3, 1.2, "oct", 0, 0, 0},
    {"trickle_decay", "Trickle Decay", "Trickle", G, 0, 1, 0.407, "ms", 2, 200, 13.03},
    {"trickle_impact", "Impact", "Trickle", P, 0, 1, 0.45, "%", 0, 0, 0},
    {"stone_tone", "Stone", "Trickle", G, 0, 1, 0.545, "Hz", 800, 12000, 3500},
    {"splash", "Splash", "Trickle", P, 0, 1, 0.25, "%", 0, 0, 0},
    {"plunge_level", "Plunge Level", "Plunge", L, -80, 6, -42, "dB", 0, 0, 0},
    {"plunge_tone", "Plunge Tone", "Plunge", G, 0, 1, 0.555, "Hz", 40, 600, 179.8},
    {"plunge_depth", "Plunge Depth", "Plunge", P, 0, 1, 0.4, "%", 0, 0, 0},
    {"plunge_q", "Plunge Q", "Plunge", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"bank_type", "Banks", "Reach", C, 0, 5, 1, "", 0, 0, 0},
    {"distance", "Distance", "Reach", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"air", "Air", "Reach", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"width", "Width", "Reach", P, 0, 1, 0.55, "%", 0, 0, 0},
    {"flow_width", "Flow Width", "Reach", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"space_amount", "Space Amount", "Reach", P, 0, 1, 0.22, "%", 0, 0, 0},
    {"space_size", "Space Size", "Reach", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"space_damping", "Space Damping", "Reach", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"filter_type", "Filter Type", "Filter", C, 0, 3, 0, "", 0, 0, 0},
    {"highpass", "Highpass", "Filter", G, 0, 1, 0.2385, "Hz", 20, 2000, 59.98},
    {"filter_cutoff", "Filter Cutoff", "Filter", G, 0, 1, 1, "Hz", 30, 20000, 20000},
    {"filter_reso", "Filter Resonance", "Filter", P, 0, 1, 0.1, "%", 0, 0, 0},
    {"filter_keytrack", "Filter Key Track", "Filter", P, 0, 1, 0, "%", 0, 0, 0},
    {"attack", "Attack", "Envelope", G, 0, 1, 0.675, "ms", 1, 20000, 800.2},
    {"decay", "Decay", "Envelope", G, 0, 1, 0.555, "ms", 5, 20000, 499},
    {"sustain", "Sustain", "Envelope", P, 0, 1, 1, "%", 0, 0, 0},
    {"release", "Release", "Envelope", G, 0, 1, 0.656, "ms", 5, 30000, 1505},
    {"vel_to_level", "Velocity To Level", "Envelope", P, 0, 1, 0.4, "%", 0, 0, 0},
    {"vel_to_flow", "Velocity To Flow", "Envelope", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"gain", "Output Gain", "Output", L, -60, 12, 0, "dB", 0, 0, 0},
    {"max_events", "Max Events", "Output", I, 16, 2048, 512, "", 0, 0, 0},
    {"seed", "Random Seed", "Output", I, 0, 999, 0, "", 0, 0, 0},
};

// Help texts that must match the table character for character. Adjacent literals join with
// nothing between them, so the trailing space inside each piece is part of the expected text.
const std::pair<uint32_t, const char*> kQuotedHelp[] = {
    {ew::kParamFlowTilt,
     "Tilts the whole measured shape brighter or darker, +/-6 dB/octave about 1 kHz. Moves a colour off its "
     "measured centre without discarding its shape."},
    {ew::kParamFlowBody,
     "Weight of the bed's lowest two bands, 125 and 250 Hz. A large river has body here; a creek measures "
     "nothing at all below 500 Hz."},
    {ew::kParamWaterBlend,
     "Crossfades from the chosen colour towards the next one, so the six measured shapes are a continuum rather "
     "than six settings. At 0 the bed is exactly the measured centroid."},
    {ew::kParamMaxEvents, "Ceiling on pockets and drops alive at once, so the cost is bounded."},
    {ew::kParamSeed, "Non-zero gives the same river every time. Zero is always different."},
};

// Wraps the parser so that its values come back in id order, whatever order the text had them in.
// With every key present once, values[id] is then the entry for parameter id, which the tests
// below index on. The sort also runs after a failed parse, so the result still has to be checked
// through the returned flag.
bool parseSorted(const char* text, size_t length, lumbra::PresetData& out, std::string& error) {
    const bool ok = ew::parsePreset(text, length, out, error);
    std::sort(out.values.begin(), out.values.end());
    return ok;
}

// Returns a pointer into the built-in array itself, so it stays valid after the call. An unknown
// stem gives nullptr, which the caller has to test before reading the text.
const lumbra::BuiltinPreset* builtin(const char* stem) {
    for (const auto& p : ew::kBuiltinPresets)
        if (std::strcmp(p.stem, stem) == 0) return &p;
    return nullptr;
}

// "key = value" lines after the header, in order.
std::vector<std::pair<std::string, std::string>> valueLines(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(text);
    std::string line;
    bool values = false;
    while (std::getline(in, line)) {
        // Header entries such as "name = ..." have the same shape as values, so nothing counts
        // until this exact heading is met. The flag is never cleared, so later groups are
        // collected too. A text without the heading gives an empty list.
        if (line == "# Flow") values = true;
        // The spaces are part of the separator. For "flow_tilt = 0.07" it is found at 9, so the
        // key is the first nine characters and the value starts at 12.
        const size_t eq = line.find(" = ");
        if (!values || line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        lines.push_back({line.substr(0, eq), line.substr(eq + 3)});
    }
    return lines;
}

}  // namespace

TEST(RiverParamTable, RowsLabelsAndGlue) {
    // Compares addresses, not contents: the accessor has to hand out the shared table and not a
    // copy of it.
    ASSERT_EQ(ew::paramTable(), &ew::kParams[0]);
    // The tolerance leaves room for the rounded real defaults in the expected rows, such as 25.01
    // or 1505.
    lumbra::test::expectParamRows(ew::kParams, ew::kParamCount, kExpected, 2e-3);
    for (const auto& [id, text] : kQuotedHelp) EXPECT_STREQ(ew::kParams[id].description, text) << id;
    // The key-track row reaches nothing and its help says so.
    EXPECT_NE(std::string(ew::kParams[ew::kParamFilterKeyTrack].description).find("changes nothing"),
              std::string::npos);
    // Labels are matched by position, because a choice parameter stores the index. Reordering
    // names would make a stored 4 mean something other than Creek, even with every name still
    // present.
    lumbra::test::expectChoiceLabels(
        ew::kParams,
        {
            {ew::kParamWaterType, ew::kWaterNames, {"Deep Rush", "Rapids", "Mountain River", "Stream", "Creek", "Trickle"}},
            {ew::kParamBankType, ew::kBankNames, {"Open", "Forest", "Gorge", "Rock Pool", "Culvert", "Cavern"}},
            {ew::kParamFilterType, ew::kFilterNames, {"Lowpass", "Bandpass", "Highpass", "Notch"}},
        });
    lumbra::test::expectInstrumentGlue<ew::Instrument>({"EddyWend", "eddywend", 50});
    // 32 is the zero-based position of flow_width, so adding or removing a row above it shifts
    // this number. The lookup must return the table's own row.
    EXPECT_EQ(ew::paramByKey("flow_width"), &ew::kParams[32]);
}

TEST(RiverEngineParams, ConversionsAndConstructionRecord) {
    using lumbra::test::kExact;
    lumbra::test::expectDefaultRecord(ew::kParams, ew::kParamCount, ew::engineParams, ew::defaultEngineParams);
    // These are the table's five dB rows. Four of them bottom out at -60, while the plunge level
    // goes down to -80.
    lumbra::test::expectLevelFloor(ew::kParams, ew::kParamCount, ew::engineParams,
                                   {{ew::kParamGain, &ew::EngineParams::gain},
                                    {ew::kParamFlowLevel, &ew::EngineParams::flow_level},
                                    {ew::kParamDabbleLevel, &ew::EngineParams::dabble_level},
                                    {ew::kParamTrickleLevel, &ew::EngineParams::trickle_level},
                                    {ew::kParamPlungeLevel, &ew::EngineParams::plunge_level}});
    // Inputs are real units, not 0 to 1 positions. Times are given in milliseconds and land in the
    // record as seconds, so 25 becomes 0.025 and 30000 becomes 30, while the stone tone stays in
    // Hz. The integer cases use the top of each range: 5, 12, 2048 and 999.
    lumbra::test::expectFields(
        ew::kParams, ew::kParamCount, ew::engineParams,
        {
            {ew::kParamDabbleSpill, 25, &ew::EngineParams::dabble_spill, 0.025f, 1e-9},
            {ew::kParamTrickleDecay, 13, &ew::EngineParams::trickle_decay, 0.013f, 1e-9},
            {ew::kParamAttack, 800, &ew::EngineParams::envelope, &lumbra::EnvelopeFields::attack, 0.8f, 1e-7},
            {ew::kParamRelease, 30000, &ew::EngineParams::envelope, &lumbra::EnvelopeFields::release, 30.0f, 1e-5},
            {ew::kParamStoneTone, 3500, &ew::EngineParams::stone_tone, 3500.0f, kExact},
            {ew::kParamFilterKeyTrack, 0.5, &ew::EngineParams::roomFilter, &lumbra::RoomFilterFields::filter_keytrack,
             0.5f, kExact},
            {ew::kParamWaterType, 5, &ew::EngineParams::water_type, 5},
            {ew::kParamDabbleCluster, 12, &ew::EngineParams::dabble_cluster, 12},
            {ew::kParamMaxEvents, 2048, &ew::EngineParams::max_events, 2048},
            {ew::kParamSeed, 999, &ew::EngineParams::seed, 999},
        });
    // 53 four-byte fields in table order.
    static_assert(sizeof(ew::EngineParams) == 53 * 4);
    // A plainly constructed record is not the same as the one built from the table's defaults. Its
    // width is 0.7 where the table has 0.55, and its flow width is 0.4 where the table has 0.3.
    // Bringing the initialisers into line with the table would therefore fail here.
    const ew::EngineParams init;
    EXPECT_EQ(init.water_type, 3);
    // Exact comparison works because both sides are the same float literal. Dropping the f suffix
    // would compare against a double that differs slightly.
    EXPECT_EQ(init.flow_level, 0.501f);
    EXPECT_EQ(init.width, 0.7f);
    EXPECT_EQ(init.flow_width, 0.4f);
    EXPECT_EQ(init.max_events, 512);
}

TEST(RiverTables, MeasuredValuesAsGiven) {
    // The bands lie an octave apart, each centre twice the one before it. Whole numbers of this
    // size are exact in a float.
    const float centres[8] = {125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    for (int b = 0; b < 8; ++b) EXPECT_EQ(ew::kBedCentres[b], centres[b]);
    // Single cells stand for the whole shape table here, and the bank traits below are sampled the
    // same way. The band centres and surge depths are compared in full.
    EXPECT_EQ(ew::kBedShapes[0][0], -6.2f);
    EXPECT_EQ(ew::kBedShapes[2][7], -19.0f);
    EXPECT_EQ(ew::kBedShapes[4][1], -21.0f);
    EXPECT_EQ(ew::kBedShapes[5][7], -0.5f);
    const float surge[8] = {2.4f, 2.1f, 1.5f, 1.2f, 1.0f, 0.9f, 0.87f, 0.9f};
    for (int b = 0; b < 8; ++b) EXPECT_EQ(ew::kSurgeDepth[b], surge[b]);
    EXPECT_EQ(ew::kBankTraits[0].early, 0.03f);
    EXPECT_EQ(ew::kBankTraits[3].stone, 1.25f);
    EXPECT_EQ(ew::kBankTraits[4].low, 1.35f);
    EXPECT_EQ(ew::kBankTraits[5].high, 0.95f);
    // Row 0 is water_type, so this ties its labels to the name array. A rename has to reach both.
    for (uint32_t i = 0; i < ew::kWaterCount; ++i) EXPECT_STREQ(ew::kWaterNames[i], ew::kParams[0].labels[i]);
}

TEST(RiverBuiltins, TwentyParseWithEveryKeyOnceAndRoundTrip) {
    // The list is alphabetical and compared by index, so a new preset has to go in at its sorted
    // place, with the count of 20 and the loop bound below raised to match.
    const char* const stems[] = {
        "big_falls",      "bubbling_creek", "bubbly_falls",   "culvert_drain",        "distant_river",
        "forest_creek",   "forest_stream",  "glacier_falls",  "gorge_cascade",        "hanging_trickle",
        "mountain_river", "mountain_river_large", "rapids_close", "river_rush",       "small_falls",
        "stony_creek",    "upper_rapids",   "wild_river",     "winter_river",         "wispy_creek"};
    // Stops the test on a wrong count, since the loop below reads twenty entries regardless.
    ASSERT_EQ(ew::kBuiltinPresetCount, 20u);
    for (uint32_t i = 0; i < 20; ++i) EXPECT_STREQ(ew::kBuiltinPresets[i].stem, stems[i]);
    // Parsing goes through parseSorted, which hides the order in the file. The callback therefore
    // reads the raw text again to check that order.
    lumbra::test::expectBuiltinsParse(
        ew::kBuiltinPresets, ew::kBuiltinPresetCount, ew::kParamCount, parseSorted,
        [](const lumbra::BuiltinPreset& row, const lumbra::PresetData& data) {
            EXPECT_EQ(data.author, "EddyWend");
            EXPECT_FALSE(data.description.empty());
            EXPECT_FALSE(data.features.empty());
            const auto lines = valueLines(row.text);
            // A failed ASSERT returns from this callback only, not from the whole test. It is
            // needed before the loop, which indexes lines by id.
            ASSERT_EQ(lines.size(), ew::kParamCount);
            for (uint32_t id = 0; id < ew::kParamCount; ++id) EXPECT_EQ(lines[id].first, ew::kParams[id].key);
            const std::string text = row.text;
            size_t at = 0;
            // Each search starts where the last heading was found, so the headings must appear in
            // this order. The surrounding newlines make it match a whole line only.
            for (const char* block : {"\n# Flow\n", "\n# Stones\n", "\n# Trickle\n", "\n# Plunge\n", "\n# Reach\n",
                                      "\n# Filter\n", "\n# Envelope\n", "\n# Output\n"}) {
                const size_t next = text.find(block, at);
                EXPECT_NE(next, std::string::npos) << block;
                // A missing heading leaves the position alone, so the ones after it are still
                // looked for and each failure is reported on its own.
                at = next == std::string::npos ? at : next;
            }
            // Every built-in must leave these three at zero. The value is compared as a number, so
            // "0" and "0.0" both pass. For the seed, zero means a different river each time, so no
            // preset ships a fixed one.
            for (const char* zero : {"flow_grain", "filter_keytrack", "seed"}) {
                const auto it = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == zero; });
                ASSERT_NE(it, lines.end());
                EXPECT_EQ(std::stod(it->second), 0.0) << zero;
            }
            lumbra::PresetData again;
            std::string error;
            const std::string formatted = ew::formatPreset(data);
            ASSERT_TRUE(parseSorted(formatted.c_str(), formatted.size(), again, error)) << error;
            // Both lists are sorted by id, so equal lengths let the loop pair them by position.
            ASSERT_EQ(again.values.size(), data.values.size());
            for (size_t k = 0; k < data.values.size(); ++k) {
                const lumbra::ParamDesc& p = ew::kParams[data.values[k].first];
                // Compares printed numbers, because formatting rounds. A trickle rate of 14.42 is
                // written as 14.4 and reads back as 14.4, so the stored values differ slightly
                // while both print alike.
                EXPECT_EQ(lumbra::formatNumber(lumbra::paramToReal(p, data.values[k].second)),
                          lumbra::formatNumber(lumbra::paramToReal(p, again.values[k].second)))
                    << p.key;
            }
        });
}

// The values checked here are the preset's own, not the row defaults in kExpected: water_type is 4
// here but 3 there, and width is 1 instead of 0.55.
TEST(RiverBuiltins, ForestStreamHoldsTheDefaultValues) {
    const lumbra::BuiltinPreset* fs = builtin("forest_stream");
    ASSERT_NE(fs, nullptr);
    const std::string text = fs->text;
    // Searching backwards from position 0 can only match at the very start, so this is a
    // starts-with test that also fixes the order of the header lines.
    EXPECT_EQ(text.rfind("# EddyWend preset\nformat = 1\nname = Forest Stream\nauthor = EddyWend\n", 0), 0u);
    EXPECT_NE(text.find("description = A stream under trees. The banks are close but soft, so there is a little "
                        "space and no ring.\nfeatures = creek, tickling, close\n"),
              std::string::npos);
    // Real units in table order, so cutoff is 20000 Hz and not position 1. The loop below matches
    // entries by index and checks each key, so a reordered table is reported as a key mismatch.
    const std::vector<std::pair<const char*, double>> expected = {
        {"water_type", 4}, {"water_blend", 0.5}, {"flow_level", -24}, {"flow_tilt", 0.07}, {"flow_body", 0.63},
        {"turbulence", 0.28}, {"surge_rate", 0.7}, {"flow_grain", 0}, {"dabble_rate", 11}, {"dabble_level", -26.2},
        {"dabble_size", 3.3}, {"dabble_spread", 0.3}, {"dabble_cluster", 4}, {"dabble_spill", 25},
        {"dabble_damping", 1}, {"dabble_glug", 0.35}, {"trickle_rate", 14.42}, {"trickle_level", -18.8},
        {"trickle_size", 1.64}, {"trickle_spread", 1.2}, {"trickle_decay", 13}, {"trickle_impact", 0.45},
        {"stone_tone", 3500}, {"splash", 0.25}, {"plunge_level", -48}, {"plunge_tone", 170}, {"plunge_depth", 0.3},
        {"plunge_q", 0.4}, {"bank_type", 1}, {"distance", 0.18}, {"air", 0.5}, {"width", 1}, {"flow_width", 1},
        {"space_amount", 0.22}, {"space_size", 0.45}, {"space_damping", 0.62}, {"filter_type", 0}, {"highpass", 60},
        {"filter_cutoff", 20000}, {"filter_reso", 0.1}, {"filter_keytrack", 0}, {"attack", 800}, {"decay", 500},
        {"sustain", 1}, {"release", 1500}, {"vel_to_level", 0.4}, {"vel_to_flow", 0.3}, {"gain", -2.7},
        {"max_events", 512}, {"seed", 0}};
    ASSERT_EQ(expected.size(), ew::kParamCount);
    lumbra::PresetData data;
    std::string error;
    ASSERT_TRUE(parseSorted(fs->text, std::strlen(fs->text), data, error)) << error;
    ASSERT_EQ(data.values.size(), ew::kParamCount);
    for (uint32_t id = 0; id < ew::kParamCount; ++id) {
        ASSERT_STREQ(ew::kParams[id].key, expected[id].first);
        // The parsed value is in the table's stored form and has to be converted before comparing.
        // Indexing by id relies on the sort in parseSorted and on every key being present once.
        const double real = lumbra::paramToReal(ew::kParams[id], data.values[id].second);
        // The tolerance is relative above 1 and absolute below it: 0.02 for a cutoff of 20000, but
        // 1e-6 for a tilt of 0.07. Taking the magnitude keeps negative levels such as -26.2 on the
        // relative scale.
        EXPECT_NEAR(real, expected[id].second, 1e-6 * std::max(1.0, std::fabs(expected[id].second)))
            << expected[id].first;
    }
    // Written back, 14.42 reads as the format's precision gives it.
    const std::string formatted = ew::formatPreset(data);
    // The newline is what makes this test the rounding, since "14.4" alone would also be found
    // inside "14.42".
    EXPECT_NE(formatted.find("trickle_rate = 14.4\n"), std::string::npos);
}

// Ties the checked-in source to the generator byte for byte, so a hand edit to that source fails
// here, as does a generator change without a fresh run.
TEST(RiverBuiltins, CommittedFileIsTheGeneratorOutput) {
    std::string error;
    const std::string source = ew::generator::presetSource(error);
    // An empty result is treated as the generator failing, and its error text is shown. Without
    // this stop, an empty source would match an empty file.
    ASSERT_FALSE(source.empty()) << error;
    // Binary mode keeps line endings as they are on disk, so the comparison sees the real bytes on
    // platforms that translate them in text mode.
    std::ifstream file(EDDYWEND_PRESETS_SOURCE, std::ios::binary);
    ASSERT_TRUE(file) << EDDYWEND_PRESETS_SOURCE;
    std::stringstream committed;
    committed << file.rdbuf();
    EXPECT_EQ(committed.str(), source)
        << "presets.cpp is stale: run eddywend_make_presets instruments/eddywend/presets.cpp";
}
