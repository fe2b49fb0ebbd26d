/*
 * Pins the fire instrument's fixed data to values written out by hand: its parameter table, the
 * engine record made from it and the built-in presets. A parameter's id is also its row index in
 * the table, and the tests lean on that to move between ids, keys and preset lines. Preset text is
 * parsed into stored values by id, which the table then turns into real units for comparison. The
 * preset tests also hold the generator, the source file on disk and the compiled-in presets to the
 * same text. The tests share only constant tables and small helpers, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kindleflicker/engine_params.h"
#include "kindleflicker/generator/preset_sources.h"
#include "kindleflicker/instrument.h"
#include "kindleflicker/presets.h"
#include "support/engine_test_support.h"
#include "support/table_checks.h"

namespace kf = kindleflicker;
using lumbra::ParamKind;

namespace {

using lumbra::test::ExpectedRow;
using namespace lumbra::test::kinds;

// Row order is part of the contract, since the position is the parameter id. The numbers after the
// group are minimum, maximum and default as stored. Where the last three are not zero, the stored
// 0..1 position runs geometrically from the first to the second, and the third is the default in
// real units: settle_rate at 0.5 is 0.005 * (2 / 0.005)^0.5 = 0.1 per second.
const ExpectedRow kExpected[kf::kParamCount] = {
    {"fire_type", "Fire", "Blaze", C, 0, 4, 1, "", 0, 0, 0},
    {"fire_blend", "Blend", "Blaze", P, 0, 1, 0, "%", 0, 0, 0},
    {"roar_level", "Roar Level", "Blaze", L, -60, 6, -31, "dB", 0, 0, 0},
    {"roar_tilt", "Tilt", "Blaze", P, -1, 1, 0, "%", 0, 0, 0},
    {"roar_body", "Body", "Blaze", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"flare", "Flare", "Blaze", P, 0, 1, 0.55, "%", 0, 0, 0},
    {"flare_rate", "Flare Rate", "Blaze", G, 0, 1, 0.5207, "Hz", 0.05, 5, 0.55},
    {"draught", "Draught", "Blaze", P, 0, 1, 0.15, "%", 0, 0, 0},
    {"crackle_rate", "Crackle Rate", "Crackle", G, 0, 1, 0.7409, "/s", 0.5, 120, 29},
    {"crackle_level", "Crackle Level", "Crackle", L, -60, 6, -16, "dB", 0, 0, 0},
    {"crackle_decay", "Decay", "Crackle", G, 0, 1, 0.3662, "ms", 0.3, 40, 1.8},
    {"crackle_tone", "Tone", "Crackle", G, 0, 1, 0.677, "Hz", 400, 12000, 4000},
    {"crackle_spread", "Spread", "Crackle", L, 0, 18, 6, "dB", 0, 0, 0},
    {"burst", "Burst", "Crackle", L, 1, 4, 2, "", 0, 0, 0},
    {"snap", "Snap", "Crackle", P, 0, 1, 0.6, "%", 0, 0, 0},
    {"crackle_body", "Body", "Crackle", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"sap", "Sap", "Sizzle", P, 0, 1, 0.21, "%", 0, 0, 0},
    {"sizzle_level", "Sizzle Level", "Sizzle", L, -60, 6, -23, "dB", 0, 0, 0},
    {"sizzle_decay", "Decay", "Sizzle", G, 0, 1, 0.3619, "ms", 5, 200, 19},
    {"sizzle_tone", "Tone", "Sizzle", G, 0, 1, 0.7116, "Hz", 400, 12000, 4500},
    {"steam", "Steam", "Sizzle", P, 0, 1, 0.25, "%", 0, 0, 0},
    {"settle_rate", "Settle Rate", "Settle", G, 0, 1, 0.5, "/s", 0.005, 2, 0.1},
    {"settle_level", "Settle Level", "Settle", L, -60, 6, -25, "dB", 0, 0, 0},
    {"settle_tone", "Tone", "Settle", G, 0, 1, 0.574, "Hz", 40, 400, 150},
    {"settle_decay", "Decay", "Settle", G, 0, 1, 0.213, "ms", 3, 300, 8.001},
    {"hearth_type", "Hearth", "Hearth", C, 0, 5, 3, "", 0, 0, 0},
    {"distance", "Distance", "Hearth", P, 0, 1, 0.15, "%", 0, 0, 0},
    {"air", "Air", "Hearth", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"width", "Width", "Hearth", P, 0, 1, 0.7, "%", 0, 0, 0},
    {"roar_width", "Roar Width", "Hearth", P, 0, 1, 0.45, "%", 0, 0, 0},
    {"space_amount", "Space", "Hearth", P, 0, 1, 0.25, "%", 0, 0, 0},
    {"space_size", "Size", "Hearth", P, 0, 1, 0.4, "%", 0, 0, 0},
    {"space_damping", "Damping", "Hearth", P, 0, 1, 0.6, "%", 0, 0, 0},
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
    {"vel_to_fire", "Velocity To Fire", "Envelope", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"gain", "Output Gain", "Output", L, -60, 12, -3, "dB", 0, 0, 0},
    {"max_events", "Max Events", "Output", I, 16, 2048, 1024, "", 0, 0, 0},
    {"seed", "Random Seed", "Output", I, 0, 999, 0, "", 0, 0, 0},
};

// A final newline adds no empty last entry, while a blank line in the middle is kept as "". The
// line counts and fixed indexes in the preset tests rely on both.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after the last hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// 64-bit FNV-1a: each byte is XORed in before the multiply, and the product wraps modulo 2^64.
// Swapping the two steps would give a different hash, FNV-1.
uint64_t fnv1a(const std::string& text) {
    uint64_t h = 0xcbf29ce484222325ull;
    // Read as unsigned so that a byte above 0x7F is not sign-extended into the high bits of the
    // hash.
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Parsed values of a preset by parameter id, in stored terms.
std::map<uint32_t, double> parsedValues(const char* text) {
    lumbra::PresetData data;
    std::string error;
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning void.
    // After a failed parse the caller still gets whatever values were filled in.
    EXPECT_TRUE(kf::parsePreset(text, std::strlen(text), data, error)) << error;
    std::map<uint32_t, double> values;
    // emplace leaves an existing entry alone, so a repeated id is reported and its first value
    // stays.
    for (const auto& [id, stored] : data.values) EXPECT_TRUE(values.emplace(id, stored).second) << "id given twice";
    return values;
}

// Matches the whole stem, case included. An unknown stem gives null, so callers have to check
// before building a string from the result.
const char* builtinText(const char* stem) {
    for (const lumbra::BuiltinPreset& p : kf::kBuiltinPresets)
        if (std::strcmp(p.stem, stem) == 0) return p.text;
    return nullptr;
}

}  // namespace

TEST(KindleParamTable, RowsMatchTheInstrumentLayout) {
    // Compares addresses: the accessor has to hand out the table itself, not a copy.
    ASSERT_EQ(kf::paramTable(), &kf::kParams[0]);
    lumbra::test::expectParamRows(kf::kParams, kf::kParamCount, kExpected, 1e-3);
    // max_events is the last row but one of 47, hence 45. A row inserted above it moves this
    // number and the ids of the rows after it.
    EXPECT_EQ(kf::kParamMaxEvents, 45u);
    EXPECT_EQ(kf::kInstrument.voiceLimitRow, kf::kParamMaxEvents);
}

TEST(KindleParamTable, ChoiceLabelsAreTheThreeNameTables) {
    // A label's position is the stored value of the choice, so each list needs as many names as
    // its row's range: five for 0 to 4, six for 0 to 5, four for 0 to 3. Reordering names would
    // change what a stored number means.
    lumbra::test::expectChoiceLabels(
        kf::kParams,
        {
            {kf::kParamFireType, kf::kFireNames, {"Deep Blaze", "Log Fire", "Camp Fire", "Open Flame", "Stove Draught"}},
            {kf::kParamHearthType, kf::kHearthNames, {"Open", "Fire Ring", "Stone Hearth", "Fireplace", "Stove", "Cavern"}},
            {kf::kParamFilterType, kf::kFilterNames, {"Lowpass", "Bandpass", "Highpass", "Notch"}},
        });
}

TEST(KindleParamTable, GlueOverTheInstrumentRow) {
    lumbra::test::expectInstrumentGlue<kf::Instrument>({"KindleFlicker", "kindleflicker", 47});
    EXPECT_STREQ(kf::paramById(46)->key, "seed");
    // The real key is sizzle_decay; the capital S shows that lookup respects case and that a miss
    // gives null.
    EXPECT_EQ(kf::paramByKey("Sizzle_decay"), nullptr);
}

TEST(KindleParamTable, HelpTextsKeepTheirLineJoins) {
    const std::string fire = kf::kParams[kf::kParamFireType].description;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(fire.rfind("Which measured colour the roar has. The five choices are the five clusters\n       the "
                         "reference library's *beds* fall into",
                         0),
              0u);
    // The second newline of a paragraph break is also followed by seven blanks, so these nine
    // include the one counted below: eight plain joins and one break.
    EXPECT_EQ(countOf(fire, "\n       "), 9u);
    EXPECT_EQ(countOf(fire, "\n\n       "), 1u);
    EXPECT_NE(fire.find("and peaks at the very top.\n\n       Gating the crackles out"), std::string::npos);
    // 40 is the length of the expected ending; a new ending needs its own length here.
    EXPECT_EQ(fire.substr(fire.size() - 40), "rather than by what kind of fire it was.");

    // Every text: a line break is always followed by seven blanks and a word,
    // or by the bare newline of a paragraph break; no line ends in a blank.
    for (const lumbra::ParamDesc& row : kf::kParams) {
        SCOPED_TRACE(row.key);
        const std::string text = row.description;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\n') continue;
            // Guards the look back at text[i - 1], so a text may not open with a newline.
            ASSERT_GT(i, 0u);
            EXPECT_NE(text[i - 1], ' ');
            // The first newline of a pair is let through; the second comes up on the next turn and
            // must meet the indent rule.
            if (i + 1 < text.size() && text[i + 1] == '\n') continue;
            // The indent fills i + 1 to i + 7 and the word starts at i + 8, which therefore has to
            // exist. This also rejects a text that ends in a newline.
            ASSERT_GT(text.size(), i + 8);
            EXPECT_EQ(text.substr(i + 1, 7), "       ");
            EXPECT_NE(text[i + 8], ' ');
        }
        EXPECT_NE(text.back(), '\n');
    }
    // Backticks and asterisks stay literal; one-line texts are whole.
    EXPECT_NE(std::string(kf::kParams[kf::kParamSap].description).find("0.57 in\n       `fire_near_open_close`, median 0.21."),
              std::string::npos);
    EXPECT_STREQ(kf::kParams[kf::kParamSizzleLevel].description, "Level of the sizzles.");
    EXPECT_STREQ(kf::kParams[kf::kParamSeed].description, "Non-zero gives the same fire every time. Zero is always different.");
}

TEST(KindleEngineParams, DefaultsInRealUnits) {
    const kf::EngineParams p =
        lumbra::test::expectDefaultRecord(kf::kParams, kf::kParamCount, kf::engineParams, kf::defaultEngineParams);
    // Choices reach the engine as plain indexes: 1 is "Log Fire", and hearth 3 is "Fireplace".
    EXPECT_EQ(p.fire_type, 1);
    EXPECT_EQ(p.hearth_type, 3);
    EXPECT_EQ(p.roomFilter.filter_type, 0);
    EXPECT_EQ(p.max_events, 1024);
    EXPECT_EQ(p.seed, 0);
    // Levels are stored in dB and reach the engine as linear gain, 10^(dB / 20): -3 dB gives
    // 10^-0.15, about 0.708.
    EXPECT_FLOAT_EQ(p.gain, std::pow(10.0f, -0.15f));
    EXPECT_FLOAT_EQ(p.roar_level, std::pow(10.0f, -1.55f));
    EXPECT_FLOAT_EQ(p.crackle_level, std::pow(10.0f, -0.8f));
    EXPECT_FLOAT_EQ(p.sizzle_level, std::pow(10.0f, -1.15f));
    EXPECT_FLOAT_EQ(p.settle_level, std::pow(10.0f, -1.25f));
    // Times shown in ms reach the engine in seconds. The table default is a position rounded to
    // four decimals, so the real value is only close to the round figure, hence a tolerance.
    EXPECT_NEAR(p.crackle_decay, 0.0018f, 1e-6f);
    EXPECT_NEAR(p.sizzle_decay, 0.019f, 1e-5f);
    EXPECT_NEAR(p.settle_decay, 0.008f, 1e-5f);
    EXPECT_NEAR(p.envelope.attack, 0.8002f, 1e-3f);
    EXPECT_NEAR(p.envelope.decay, 0.499f, 1e-3f);
    EXPECT_NEAR(p.envelope.release, 1.505f, 2e-3f);
    EXPECT_NEAR(p.crackle_rate, 29.0f, 0.03f);
    EXPECT_NEAR(p.flare_rate, 0.55f, 1e-3f);
    EXPECT_NEAR(p.roomFilter.highpass, 59.98f, 0.05f);
    // The stored default is 1, the very end of the range, so no rounded position blurs the result.
    EXPECT_FLOAT_EQ(p.roomFilter.filter_cutoff, 20000.0f);
    // Also a dB row, but it is passed on as 6 dB and not as a gain, which would be about 2.
    EXPECT_FLOAT_EQ(p.crackle_spread, 6.0f);
    EXPECT_FLOAT_EQ(p.burst, 2.0f);
    EXPECT_FLOAT_EQ(p.roar_tilt, 0.0f);
    EXPECT_FLOAT_EQ(p.envelope.sustain, 1.0f);
}

TEST(KindleEngineParams, LevelFloorAndTruncation) {
    // These are the five rows converted to linear gain; crackle_spread is left out because it
    // stays in dB.
    lumbra::test::expectLevelFloor(kf::kParams, kf::kParamCount, kf::engineParams,
                                   {{kf::kParamGain, &kf::EngineParams::gain},
                                    {kf::kParamRoarLevel, &kf::EngineParams::roar_level},
                                    {kf::kParamCrackleLevel, &kf::EngineParams::crackle_level},
                                    {kf::kParamSizzleLevel, &kf::EngineParams::sizzle_level},
                                    {kf::kParamSettleLevel, &kf::EngineParams::settle_level}});
    // Fractions are cut off, not rounded: 3.7 becomes choice 3, and 998.99 becomes seed 998 where
    // rounding would give 999.
    lumbra::test::expectFields(kf::kParams, kf::kParamCount, kf::engineParams,
                               {{kf::kParamFireType, 3.7, &kf::EngineParams::fire_type, 3},
                                {kf::kParamMaxEvents, 16.9, &kf::EngineParams::max_events, 16},
                                {kf::kParamSeed, 998.99, &kf::EngineParams::seed, 998}});
}

TEST(KindleBuiltins, CampFireIsTheReferencePatch) {
    const char* text = builtinText("camp_fire");
    ASSERT_NE(text, nullptr);
    const std::string camp = text;
    // The reference text as the instrument was authored (FNV-1a of its 1181 bytes).
    EXPECT_EQ(camp.size(), 1181u);
    // The hash catches a change to any byte. The checks after it show where the text moved, so a
    // deliberate edit of the patch means updating size and hash together.
    EXPECT_EQ(fnv1a(camp), 0xdacccf72e5936ad0ull);
    ASSERT_EQ(camp.back(), '\n');
    const std::vector<std::string> lines = splitLines(camp);
    // Seven header lines, the blank one included, plus 47 parameters. Asserted because the indexes
    // below run up to 7 + 46 = 53.
    ASSERT_EQ(lines.size(), 54u);
    EXPECT_EQ(lines[0], "# KindleFlicker preset");
    EXPECT_EQ(lines[1], "format = 1");
    EXPECT_EQ(lines[2], "name = Camp Fire");
    EXPECT_EQ(lines[3], "author = Fennick");
    EXPECT_EQ(lines[4].rfind("description = The default patch, and the one the engine was fitted at.", 0), 0u);
    EXPECT_EQ(lines[5], "features = camp, outdoor, default");
    EXPECT_EQ(lines[6], "");
    // One line per parameter in table order, no group headings.
    for (uint32_t i = 0; i < kf::kParamCount; ++i)
        EXPECT_EQ(lines[7 + i].rfind(std::string(kf::kParams[i].key) + " = ", 0), 0u) << lines[7 + i];
    // The text carries real units, not the stored position: 0.5 * 240^0.7409 = 29.0047.
    EXPECT_EQ(lines[7 + kf::kParamCrackleRate], "crackle_rate = 29.0047");
    // Choices are written by label; this one is stored as 1.
    EXPECT_EQ(lines[7 + kf::kParamHearthType], "hearth_type = Fire Ring");

    // A new instance starts at the table defaults; Camp Fire differs from them
    // in exactly five values.
    const std::map<uint32_t, double> values = parsedValues(text);
    std::map<std::string, double> differing;
    for (const auto& [id, stored] : values) {
        const lumbra::ParamDesc& row = kf::kParams[id];
        // Compared in real units with some slack, because the text holds rounded figures that need
        // not turn back into exactly the default position. Levels stay in dB here, so gain shows
        // up as -5.
        if (std::fabs(lumbra::paramToReal(row, stored) - lumbra::paramToReal(row, row.defaultValue)) > 1e-3)
            differing[row.key] = lumbra::paramToReal(row, stored);
    }
    const std::map<std::string, double> expected = {
        {"fire_type", 2}, {"hearth_type", 1}, {"distance", 0.1}, {"space_amount", 0.18}, {"gain", -5}};
    ASSERT_EQ(differing.size(), expected.size());
    // Indexing a missing key would insert 0. No expected value is 0, so a wrong key still fails
    // even though the sizes agree.
    for (const auto& [key, real] : expected) EXPECT_NEAR(differing[key], real, 1e-9) << key;
}

TEST(KindleBuiltins, AllEighteenSortedAndComplete) {
    const char* stems[] = {"big_blaze",      "bonfire",      "burning_roof",    "camp_fire",    "cottage_hearth",
                           "crackle_close",  "distant_fire", "dry_kindling",    "dying_embers", "forest_campfire",
                           "furnace_roar",   "hearth_glow",  "log_collapse",    "open_fireplace", "sauna_stove",
                           "slow_burn",      "wet_wood",     "wood_stove"};
    // Asserted first because it bounds the index into stems in the callback.
    ASSERT_EQ(kf::kBuiltinPresetCount, 18u);
    uint32_t index = 0;
    lumbra::test::expectBuiltinsParse(
        kf::kBuiltinPresets, kf::kBuiltinPresetCount, kf::kParamCount, kf::parsePreset,
        [&](const lumbra::BuiltinPreset& row, const lumbra::PresetData& data) {
            // Alphabetical order is checked by walking both lists in step.
            EXPECT_STREQ(row.stem, stems[index++]);
            EXPECT_EQ(data.author, "Fennick");
            EXPECT_FALSE(data.name.empty());
            EXPECT_FALSE(data.description.empty());
            EXPECT_EQ(data.features.size(), 3u);
            // The full 54 lines show that a preset spells out every parameter, even those left at
            // their defaults.
            EXPECT_EQ(splitLines(row.text).size(), 54u);
        });
    // Proves that the callback ran once per preset; a helper that skipped rows would otherwise
    // pass unnoticed.
    EXPECT_EQ(index, 18u);
}

TEST(KindleBuiltins, GeneratorOutputIsTheCommittedFile) {
    // Binary mode keeps line endings as they are on disk, since the comparison is byte for byte.
    std::ifstream in(KINDLEFLICKER_SOURCE_DIR "/presets.cpp", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::ostringstream committed;
    committed << in.rdbuf();
    EXPECT_EQ(kf::presetgen::presetsSource(), committed.str())
        << "run kindleflicker_make_presets " KINDLEFLICKER_SOURCE_DIR "/presets.cpp";

    // The file on disk matching is not enough: the presets compiled into this test must also equal
    // the generator's output, entry by entry and in the same order.
    const std::vector<kf::presetgen::GeneratedPreset> generated = kf::presetgen::generatedPresets();
    ASSERT_EQ(generated.size(), kf::kBuiltinPresetCount);
    for (uint32_t i = 0; i < kf::kBuiltinPresetCount; ++i) {
        EXPECT_EQ(generated[i].stem, kf::kBuiltinPresets[i].stem);
        EXPECT_EQ(generated[i].text, kf::kBuiltinPresets[i].text) << generated[i].stem;
    }
}

TEST(KindleBuiltins, EachPresetIsCampFirePlusItsDifferences) {
    const std::map<uint32_t, double> camp = parsedValues(builtinText("camp_fire"));
    for (const kf::presetgen::PresetSource& source : kf::presetgen::presetSources()) {
        SCOPED_TRACE(source.stem);
        const char* text = builtinText(source.stem);
        ASSERT_NE(text, nullptr);
        std::set<std::string> listed;
        for (const kf::presetgen::Difference& d : source.changes) listed.insert(d.key);
        const std::map<uint32_t, double> values = parsedValues(text);
        ASSERT_EQ(values.size(), camp.size());
        for (const auto& [id, stored] : values) {
            // Both sides come from the same parser, so an untouched line gives the same stored
            // number and the tolerance can be tiny.
            const bool differs = std::fabs(stored - camp.at(id)) > 1e-12;
            // Works both ways: an unlisted difference fails, and so does a listed change that
            // repeats Camp Fire's value, such as a gain of -5.
            EXPECT_EQ(differs, listed.count(kf::kParams[id].key) == 1) << kf::kParams[id].key;
        }
        // Parsed again because parsedValues keeps only the numbers and drops the name.
        lumbra::PresetData data;
        std::string error;
        ASSERT_TRUE(kf::parsePreset(text, std::strlen(text), data, error));
        EXPECT_EQ(data.name, source.name);
    }
}
