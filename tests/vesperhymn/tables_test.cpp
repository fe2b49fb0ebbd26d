/*
 * Pins down the parameter table, the caller table, the engine parameter record and the built-in
 * presets by holding them against values written out again here. The expected rows sit in table
 * order, so a row's position doubles as its id in the literal indices used by the tests. Preset
 * tests look a text up by stem, parse it and compare the stored values, converted back to real
 * units where the expectation is in Hz, ms or dB. The last tests tie the presets to their
 * generator: each is Summer Night plus a list of changes, and the generated source must equal the
 * file on disk. Changing a default, a help text or a preset therefore means changing the matching
 * expectation too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/engine_test_support.h"
#include "support/table_checks.h"
#include "vesperhymn/engine_params.h"
#include "vesperhymn/generator/preset_sources.h"
#include "vesperhymn/instrument.h"
#include "vesperhymn/presets.h"

namespace vh = vesperhymn;
using lumbra::ParamKind;

namespace {

using lumbra::test::ExpectedRow;

using namespace lumbra::test::kinds;

// Log rows: the stored default, then the real default it stands for.
const ExpectedRow kExpected[vh::kParamCount] = {
    {"pitch", "Pitch", "Call", G, 0, 1, 0.5864, "Hz", 60, 6000, 893.2},
    {"contour", "Contour", "Call", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"detail", "Detail", "Call", P, 0, 1, 1, "%", 0, 0, 0},
    {"sweep", "Sweep", "Call", L, 0, 300, 100, "%", 0, 0, 0},
    {"length", "Length", "Call", G, 0, 1, 0.5, "ms", 40, 6000, 489.9},
    {"skew", "Skew", "Call", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"jitter", "Jitter", "Call", P, 0, 1, 0.1, "%", 0, 0, 0},
    {"vibrato", "Vibrato", "Call", P, 0, 1, 0, "%", 0, 0, 0},
    {"vibrato_rate", "Vibrato Rate", "Call", G, 0, 1, 0.5196, "Hz", 0.5, 20, 3.399},
    {"caller", "Caller", "Voice", C, 0, 5, 0, "", 0, 0, 0},
    {"voice", "Voice", "Voice", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"breath", "Breath", "Voice", P, 0, 1, 0.06, "%", 0, 0, 0},
    {"throat", "Throat", "Voice", L, 1, 60, 19, "cm", 0, 0, 0},
    {"muzzle", "Muzzle", "Voice", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"formant", "Formant", "Voice", P, 0, 1, 0.55, "%", 0, 0, 0},
    {"rasp", "Rasp", "Voice", P, 0, 1, 0, "%", 0, 0, 0},
    {"radiate", "Radiate", "Voice", P, 0, 1, 0.35, "%", 0, 0, 0},
    {"partials", "Partials", "Voice", P, 0, 1, 0.6, "%", 0, 0, 0},
    {"calls", "Calls", "Phrase", I, 1, 32, 3, "", 0, 0, 0},
    {"call_rate", "Call Rate", "Phrase", G, 0, 1, 0.4966, "Hz", 0.05, 20, 0.9798},
    {"rate_drift", "Rate Drift", "Phrase", P, 0, 1, 0, "%", 0, 0, 0},
    {"legato", "Legato", "Phrase", P, 0, 1, 0.32, "%", 0, 0, 0},
    {"motif", "Motif", "Phrase", L, -12, 12, 0, "st", 0, 0, 0},
    {"variation", "Variation", "Phrase", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"phrase_gap", "Phrase Gap", "Phrase", G, 0, 1, 0.607, "s", 0.05, 60, 3.699},
    {"repeats", "Repeats", "Phrase", I, 1, 16, 1, "", 0, 0, 0},
    {"shot_level", "Shot Level", "Pack", L, -60, 6, 0, "dB", 0, 0, 0},
    {"pack_level", "Pack Level", "Pack", L, -60, 6, -6, "dB", 0, 0, 0},
    {"pack_rate", "Pack Rate", "Pack", G, 0, 1, 0.5317, "/min", 1, 600, 30},
    {"animals", "Animals", "Pack", I, 1, 16, 3, "", 0, 0, 0},
    {"pitch_spread", "Pitch Spread", "Pack", L, 0, 2, 0.5, "oct", 0, 0, 0},
    {"voice_spread", "Voice Spread", "Pack", P, 0, 1, 0.35, "%", 0, 0, 0},
    {"answer", "Answer", "Pack", P, 0, 1, 0.45, "%", 0, 0, 0},
    {"restless", "Restless", "Pack", P, 0, 1, 0.4, "%", 0, 0, 0},
    {"max_voices", "Max Voices", "Pack", I, 4, 64, 24, "", 0, 0, 0},
    {"chorus_level", "Chorus Level", "Chorus", L, -60, 6, -8, "dB", 0, 0, 0},
    {"croak", "Croak", "Chorus", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"croak_pitch", "Croak Pitch", "Chorus", G, 0, 1, 0.6436, "Hz", 300, 6000, 2063},
    {"pulse_rate", "Pulse Rate", "Chorus", G, 0, 1, 0.4881, "Hz", 4, 200, 27},
    {"pulses", "Pulses", "Chorus", I, 1, 64, 10, "", 0, 0, 0},
    {"croak_length", "Croak Length", "Chorus", G, 0, 1, 0.6054, "ms", 20, 2000, 325},
    {"frogs", "Frogs", "Chorus", I, 1, 48, 12, "", 0, 0, 0},
    {"croak_rate", "Croak Rate", "Chorus", G, 0, 1, 0.7193, "/min", 2, 600, 121},
    {"regularity", "Regularity", "Chorus", P, 0, 1, 0.95, "%", 0, 0, 0},
    {"chorus_spread", "Chorus Spread", "Chorus", L, 0, 2, 0.7, "oct", 0, 0, 0},
    {"chorus_width", "Chorus Width", "Chorus", P, 0, 1, 0.85, "%", 0, 0, 0},
    {"insect_level", "Insect Level", "Insects", L, -60, 6, -14, "dB", 0, 0, 0},
    {"insect_pitch", "Insect Pitch", "Insects", G, 0, 1, 0.5436, "Hz", 800, 9000, 2982},
    {"insect_width", "Insect Band", "Insects", P, 0, 1, 0.35, "%", 0, 0, 0},
    {"trill_rate", "Trill Rate", "Insects", G, 0, 1, 0.7822, "Hz", 2, 120, 49.19},
    {"trill_depth", "Trill Depth", "Insects", P, 0, 1, 0.7, "%", 0, 0, 0},
    {"shimmer", "Shimmer", "Insects", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"bed_level", "Bed Level", "Bed", L, -60, 6, -18, "dB", 0, 0, 0},
    {"bed_tilt", "Bed Tilt", "Bed", P, -1, 1, 0, "%", 0, 0, 0},
    {"bed_motion", "Bed Motion", "Bed", P, 0, 1, 0.3, "%", 0, 0, 0},
    {"distance", "Distance", "Place", P, 0, 1, 0.45, "%", 0, 0, 0},
    {"distance_spread", "Depth", "Place", P, 0, 1, 0.45, "%", 0, 0, 0},
    {"air", "Air", "Place", P, 0, 1, 0.5, "%", 0, 0, 0},
    {"width", "Width", "Place", P, 0, 1, 0.7, "%", 0, 0, 0},
    {"space_amount", "Space Amount", "Place", P, 0, 1, 0.35, "%", 0, 0, 0},
    {"space_size", "Space Size", "Place", P, 0, 1, 0.7, "%", 0, 0, 0},
    {"space_damping", "Space Damping", "Place", P, 0, 1, 0.55, "%", 0, 0, 0},
    {"filter_type", "Filter Type", "Filter", C, 0, 3, 0, "", 0, 0, 0},
    {"highpass", "Highpass", "Filter", G, 0, 1, 0, "Hz", 20, 2000, 20},
    {"filter_cutoff", "Filter Cutoff", "Filter", G, 0, 1, 1, "Hz", 30, 20000, 20000},
    {"filter_reso", "Filter Resonance", "Filter", P, 0, 1, 0.1, "%", 0, 0, 0},
    {"filter_keytrack", "Filter Key Track", "Filter", P, 0, 1, 0, "%", 0, 0, 0},
    {"attack", "Attack", "Envelope", G, 0, 1, 0.3, "ms", 0.5, 10000, 9.756},
    {"decay", "Decay", "Envelope", G, 0, 1, 0.5283, "ms", 5, 20000, 399.9},
    {"sustain", "Sustain", "Envelope", P, 0, 1, 1, "%", 0, 0, 0},
    {"release", "Release", "Envelope", G, 0, 1, 0.65, "ms", 5, 30000, 1428},
    {"vel_to_level", "Velocity To Level", "Envelope", P, 0, 1, 0.6, "%", 0, 0, 0},
    {"vel_to_pitch", "Velocity To Pitch", "Envelope", P, 0, 1, 0.15, "%", 0, 0, 0},
    {"gain", "Output Gain", "Output", L, -60, 12, 0, "dB", 0, 0, 0},
    {"seed", "Random Seed", "Output", I, 0, 999, 0, "", 0, 0, 0},
};

// Splits on newlines and drops them. Blank lines in the middle are kept as empty strings, but a
// final newline adds no extra entry: "a\n\nb\n" gives "a", "" and "b". The line count in the
// preset layout test depends on both.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Parses a null-terminated text, passing its length without the terminator. A failure is recorded
// here together with the parser's message. The result is also returned because a fatal gtest
// assertion can't be used in a function that returns a value; callers wrap the call in ASSERT_TRUE
// to stop before they read half-filled data.
bool parse(const char* text, lumbra::PresetData& data) {
    std::string error;
    const bool ok = vh::parsePreset(text, std::strlen(text), data, error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

// Finds a built-in preset by exact, case-sensitive stem with a linear scan. The pointer returned
// is the one held by the preset table, so the caller must not free it.
const char* builtinText(const char* stem) {
    for (const lumbra::BuiltinPreset& p : vh::kBuiltinPresets)
        if (std::strcmp(p.stem, stem) == 0) return p.text;
    // An unknown stem gives null, so callers assert on the result before they build a string from
    // it or parse it.
    return nullptr;
}

}  // namespace

// Checks each row against the expected list. For a Log row the stored default is a position from 0
// to 1 on a logarithmic scale: pitch stores 0.5864 on 60 to 6000 Hz, which stands for 60 *
// 100^0.5864, about 893.2 Hz.
TEST(NightParamTable, RowsMatchTheInstrumentLayout) {
    // Compares addresses, not contents: the accessor has to hand out the table itself. It is fatal
    // because the remaining checks read that table directly.
    ASSERT_EQ(vh::paramTable(), &vh::kParams[0]);
    lumbra::test::expectParamRows(vh::kParams, vh::kParamCount, kExpected, 2e-3);
    // The voice limit is a row index, so inserting or moving a row ahead of max_voices shifts it.
    // The number and the key are checked together so that such a shift shows up here.
    EXPECT_EQ(vh::kInstrument.voiceLimitRow, 34u);
    EXPECT_STREQ(vh::kParams[vh::kInstrument.voiceLimitRow].key, "max_voices");
    // The id stored in the row must equal the row's position, since other tests index the table by
    // id.
    EXPECT_EQ(vh::kParams[vh::kParamShotLevel].id, 26u);
}

// Covers the labels of the two Choice rows and the ways to reach a row: by a label in a preset
// text, by id and by key. The label counts fit the row ranges: six callers for 0 to 5, four filter
// types for 0 to 3.
TEST(NightParamTable, ChoicesLookupsAndPresetContext) {
    lumbra::test::expectChoiceLabels(vh::kParams,
                                     {
                                         {vh::kParamCaller, vh::kCallerNames, {"Wolf", "Owl", "Screech", "Scops", "Fox", "Loon"}},
                                         {vh::kParamFilterType, vh::kFilterNames, {"Lowpass", "Bandpass", "Highpass", "Notch"}},
                                     });
    lumbra::PresetData data;
    // A preset naming a single parameter is valid and yields just that one value; the parser does
    // not fill in the other rows. Fox is the fifth caller label, so it is stored as index 4 under
    // id 9, the caller row.
    ASSERT_TRUE(parse("# VesperHymn preset\nformat = 1\nname = X\ncaller = Fox\n", data));
    ASSERT_EQ(data.values.size(), 1u);
    EXPECT_EQ(data.values[0].first, 9u);
    EXPECT_EQ(data.values[0].second, 4.0);

    lumbra::test::expectInstrumentGlue<vh::Instrument>({"VesperHymn", "vesperhymn", 75});
    // Seed is the last row, so this is the upper end of the valid ids.
    EXPECT_EQ(vh::paramById(74), &vh::kParams[vh::kParamSeed]);
    // Lookup goes by key, not by display name. The row shown as "Depth" has the key
    // distance_spread, so "depth" finds nothing and gives null.
    EXPECT_EQ(vh::paramByKey("depth"), nullptr);
    EXPECT_EQ(vh::paramByKey("distance_spread"), &vh::kParams[56]);
}

// First applies form rules to every help text: present, longer than 20 characters, on one line and
// with no trailing space. Then it compares selected texts word for word.
TEST(NightParamTable, HelpTexts) {
    for (const lumbra::ParamDesc& row : vh::kParams) {
        SCOPED_TRACE(row.key);
        // Fatal, because the checks below call strlen and strchr, which must not be given null.
        ASSERT_NE(row.description, nullptr);
        EXPECT_GT(std::strlen(row.description), 20u);
        EXPECT_EQ(std::strchr(row.description, '\n'), nullptr);
        EXPECT_NE(row.description[std::strlen(row.description) - 1], ' ');
    }
    // Pairs a row index with the full help text expected there.
    struct Quoted {
        uint32_t row;
        const char* text;
    };
    // Adjacent string literals are joined by the compiler, so the space at the end of each piece
    // is what separates the words across the break.
    const Quoted quoted[] = {
        {vh::kParamCallRate,
         "How fast the calls of one phrase follow each other, onset to onset. Measured across the library at 0.98 Hz "
         "-- a call about every second -- and from 0.32 Hz for a screech owl's spaced whinnies to 2.85 for an owl's "
         "paired hoots. A call longer than the interval pushes the next one out rather than being cut short: one "
         "animal cannot overlap itself."},
        {vh::kParamRepeats, "How many times a phrase repeats before the animal stops."},
        {vh::kParamShotLevel,
         "Level of the phrase a note fires. At -60 dB a note brings up the night without anything calling on it."},
        {vh::kParamPackLevel,
         "Level of the animals that call unprompted while a note is held. This is the drone half: at -60 dB every call "
         "is one you played."},
        {vh::kParamMaxVoices, "Ceiling on the calls sounding at once, which is the plugin's CPU cost."},
        {vh::kParamCroakLength,
         "How long one croak lasts. Measured 43 to 608 ms, median 325. It works by scaling how many pulses the croak "
         "holds rather than by slowing the train down: a long croak and a slow one are different animals, and the "
         "pulse rate is the species."},
        {vh::kParamRelease,
         "How long the night takes to stop after the note is let go. Calls already in flight always finish, so a "
         "short release thins the pack rather than cutting a howl in half."},
        {vh::kParamSeed, "Non-zero gives the same night every time. Zero is always different."},
    };
    // Compares the characters rather than the pointers. Rewording one of these help texts means
    // editing it here as well; the key is printed to show which one differs.
    for (const Quoted& q : quoted) EXPECT_STREQ(vh::kParams[q.row].description, q.text) << vh::kParams[q.row].key;
}

// Checks the six callers' traits and that a lookup with an index outside the table is clamped to
// its nearest end.
TEST(NightCallers, TableAndClampedTraits) {
    // One row per caller in label order, Wolf first. The columns are pitch, length, richness,
    // roughness and rate, the same order in which the loop below gathers them.
    const float expected[6][5] = {{484, 1.29f, 2, -33, 24},   {497, 0.181f, 1, -34, 67}, {1256, 0.456f, 1, -33, 22},
                                  {1272, 0.907f, 1, -32, 56}, {1053, 0.949f, 3, -23, 43}, {1132, 0.268f, 1, -34, 82}};
    for (int c = 0; c < 6; ++c) {
        const vh::CallerTraits& t = vh::kCallerTable[c];
        const float got[5] = {t.pitch, t.length, t.richness, t.roughness, t.rate};
        // Floats are compared exactly, with no tolerance, so a literal here has to round to the
        // same float as the one in the table.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], expected[c][i]) << c << " " << i;
        // The lookup must return a reference to the table row, not to a copy.
        EXPECT_EQ(&vh::callerTraits(c), &t);
    }
    // Negative indices fall back to the first row, and indices from 6 up to very large ones fall
    // back to the last, so -3 gives row 0 and 6 gives row 5.
    EXPECT_EQ(&vh::callerTraits(-3), &vh::kCallerTable[0]);
    EXPECT_EQ(&vh::callerTraits(6), &vh::kCallerTable[5]);
    EXPECT_EQ(&vh::callerTraits(1 << 30), &vh::kCallerTable[5]);
}

// Two sets of defaults exist: the initial values of the record's own members, and those converted
// from the parameter table. This test checks the first set exactly and requires the second to
// agree with it closely, so changing a default in one place calls for a look at the other.
TEST(NightEngineParams, MemberDefaultsStandForTheTableDefaults) {
    const vh::EngineParams m;
    const vh::EngineParams d = vh::defaultEngineParams();
    // Names a float field, says how to reach it and gives its member default. The reference is
    // either one member pointer or a braced pair, where the first pointer picks the nested struct
    // and the second the field inside it.
    struct FloatField {
        const char* name;
        lumbra::test::FieldRef<vh::EngineParams, float> field;
        float member;
    };
    // The member defaults as the record states them, and the table defaults
    // within 1 % of them, but for the attack: its member default is 50 ms
    // against the row's 9.8 ms.
    const FloatField floats[] = {
        {"gain", &vh::EngineParams::gain, 1.0f},
        {"pitch", &vh::EngineParams::pitch, 893},
        {"contour", &vh::EngineParams::contour, 0.5f},
        {"detail", &vh::EngineParams::detail, 1.0f},
        {"sweep", &vh::EngineParams::sweep, 1.0f},
        {"length", &vh::EngineParams::length, 0.49f},
        {"skew", &vh::EngineParams::skew, 0.5f},
        {"jitter", &vh::EngineParams::jitter, 0.1f},
        {"vibrato", &vh::EngineParams::vibrato, 0},
        {"vibratoRate", &vh::EngineParams::vibratoRate, 3.4f},
        {"voice", &vh::EngineParams::voice, 0.3f},
        {"breath", &vh::EngineParams::breath, 0.06f},
        {"throat", &vh::EngineParams::throat, 19},
        {"muzzle", &vh::EngineParams::muzzle, 0.5f},
        {"formant", &vh::EngineParams::formant, 0.55f},
        {"rasp", &vh::EngineParams::rasp, 0},
        {"radiate", &vh::EngineParams::radiate, 0.35f},
        {"partials", &vh::EngineParams::partials, 0.6f},
        {"callRate", &vh::EngineParams::callRate, 0.98f},
        {"rateDrift", &vh::EngineParams::rateDrift, 0},
        {"legato", &vh::EngineParams::legato, 0.32f},
        {"motif", &vh::EngineParams::motif, 0},
        {"variation", &vh::EngineParams::variation, 0.3f},
        {"phraseGap", &vh::EngineParams::phraseGap, 3.7f},
        {"shotLevel", &vh::EngineParams::shotLevel, 1.0f},
        {"packLevel", &vh::EngineParams::packLevel, 0.5f},
        {"packRate", &vh::EngineParams::packRate, 30},
        {"pitchSpread", &vh::EngineParams::pitchSpread, 0.5f},
        {"voiceSpread", &vh::EngineParams::voiceSpread, 0.35f},
        {"answer", &vh::EngineParams::answer, 0.45f},
        {"restless", &vh::EngineParams::restless, 0.4f},
        {"chorusLevel", &vh::EngineParams::chorusLevel, 0.4f},
        {"croak", &vh::EngineParams::croak, 0.5f},
        {"croakPitch", &vh::EngineParams::croakPitch, 2063},
        {"pulseRate", &vh::EngineParams::pulseRate, 27},
        {"croakLength", &vh::EngineParams::croakLength, 0.325f},
        {"croakRate", &vh::EngineParams::croakRate, 121},
        {"regularity", &vh::EngineParams::regularity, 0.95f},
        {"chorusSpread", &vh::EngineParams::chorusSpread, 0.7f},
        {"chorusWidth", &vh::EngineParams::chorusWidth, 0.85f},
        {"insectLevel", &vh::EngineParams::insectLevel, 0.2f},
        {"insectPitch", &vh::EngineParams::insectPitch, 2982},
        {"insectWidth", &vh::EngineParams::insectWidth, 0.35f},
        {"trillRate", &vh::EngineParams::trillRate, 49.2f},
        {"trillDepth", &vh::EngineParams::trillDepth, 0.7f},
        {"shimmer", &vh::EngineParams::shimmer, 0.5f},
        {"bedLevel", &vh::EngineParams::bedLevel, 0.126f},
        {"bedTilt", &vh::EngineParams::bedTilt, 0},
        {"bedMotion", &vh::EngineParams::bedMotion, 0.3f},
        {"distance", &vh::EngineParams::distance, 0.45f},
        {"distanceSpread", &vh::EngineParams::distanceSpread, 0.45f},
        {"air", &vh::EngineParams::air, 0.5f},
        {"width", &vh::EngineParams::width, 0.7f},
        {"spaceAmount", {&vh::EngineParams::roomFilter, &lumbra::RoomFilterFields::space_amount}, 0.35f},
        {"spaceSize", {&vh::EngineParams::roomFilter, &lumbra::RoomFilterFields::space_size}, 0.7f},
        {"spaceDamping", {&vh::EngineParams::roomFilter, &lumbra::RoomFilterFields::space_damping}, 0.55f},
        {"highpass", {&vh::EngineParams::roomFilter, &lumbra::RoomFilterFields::highpass}, 20},
        {"filterCutoff", {&vh::EngineParams::roomFilter, &lumbra::RoomFilterFields::filter_cutoff}, 20000},
        {"filterReso", {&vh::EngineParams::roomFilter, &lumbra::RoomFilterFields::filter_reso}, 0.1f},
        {"filterKeyTrack", {&vh::EngineParams::roomFilter, &lumbra::RoomFilterFields::filter_keytrack}, 0},
        {"attack", {&vh::EngineParams::envelope, &lumbra::EnvelopeFields::attack}, 0.05f},
        {"decay", {&vh::EngineParams::envelope, &lumbra::EnvelopeFields::decay}, 0.4f},
        {"sustain", {&vh::EngineParams::envelope, &lumbra::EnvelopeFields::sustain}, 1.0f},
        {"release", {&vh::EngineParams::envelope, &lumbra::EnvelopeFields::release}, 1.5f},
        {"attackCurve", {&vh::EngineParams::envelope, &lumbra::EnvelopeFields::attackCurve}, 0},
        {"decayCurve", {&vh::EngineParams::envelope, &lumbra::EnvelopeFields::decayCurve}, 0},
        {"releaseCurve", {&vh::EngineParams::envelope, &lumbra::EnvelopeFields::releaseCurve}, 0},
        {"velToLevel", &vh::EngineParams::velToLevel, 0.6f},
        {"velToPitch", &vh::EngineParams::velToPitch, 0.15f},
    };
    // Reads the same field from both records. The member defaults are round figures, so the table
    // side gets a tolerance: pack level is 0.5 in the record, while -6 dB converts to about 0.501.
    for (const FloatField& f : floats) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.field(m), f.member);
        if (std::strcmp(f.name, "attack") == 0) {
            // The row stores 0.3 on 0.5 to 10000 ms, which is 0.5 * 20000^0.3, about 9.756 ms, or
            // 0.009756 in the seconds the record uses.
            EXPECT_NEAR(f.field(d), 0.009756f, 1e-5f);
        } else if (std::strcmp(f.name, "release") == 0) {
            // The gap is nearly 5 %, too wide for the general 1 % rule, so the converted value is
            // checked by itself.
            EXPECT_NEAR(f.field(d), 1.428f, 2e-3f);  // 1428 ms against the member's round 1.5 s
        } else {
            // The allowance is 1 % of the member default plus a tiny constant. Without the
            // constant, fields that default to 0 would have no tolerance at all.
            EXPECT_NEAR(f.field(d), f.member, 0.01f * std::fabs(f.member) + 1e-6f);
        }
    }
    // The same pairing for whole-number fields, which include the two choices, stored as label
    // indices.
    struct IntField {
        lumbra::test::FieldRef<vh::EngineParams, int32_t> field;
        int32_t member;
    };
    const IntField ints[] = {{&vh::EngineParams::caller, 0},
                             {&vh::EngineParams::calls, 3},
                             {&vh::EngineParams::repeats, 1},
                             {&vh::EngineParams::animals, 3},
                             {&vh::EngineParams::maxVoices, 24},
                             {&vh::EngineParams::pulses, 10},
                             {&vh::EngineParams::frogs, 12},
                             {{&vh::EngineParams::roomFilter, &lumbra::RoomFilterFields::filter_type}, 0},
                             {&vh::EngineParams::seed, 0}};
    // Integers carry no rounding from a logarithmic scale, so both records must match exactly.
    for (const IntField& f : ints) {
        EXPECT_EQ(f.field(m), f.member);
        EXPECT_EQ(f.field(d), f.member);
    }
    // 75 table fields and the three curves, each 32 bits.
    EXPECT_EQ(sizeof(vh::EngineParams), 78u * 4u);
}

// Checks how real-unit values become engine fields. The first call pairs the six dB rows, each
// with a minimum of -60, with their linear gain fields.
TEST(NightEngineParams, Conversions) {
    lumbra::test::expectLevelFloor(vh::kParams, vh::kParamCount, vh::engineParams,
                                   {{vh::kParamGain, &vh::EngineParams::gain},
                                    {vh::kParamShotLevel, &vh::EngineParams::shotLevel},
                                    {vh::kParamPackLevel, &vh::EngineParams::packLevel},
                                    {vh::kParamChorusLevel, &vh::EngineParams::chorusLevel},
                                    {vh::kParamInsectLevel, &vh::EngineParams::insectLevel},
                                    {vh::kParamBedLevel, &vh::EngineParams::bedLevel}});
    // Each entry gives a row, a value in real units, the field and the result expected there.
    // Percentages become fractions or multiples (300 gives 3.0) and milliseconds become seconds
    // (6000 gives 6.0). Integer and choice fields drop the fraction instead of rounding: 31.99
    // calls gives 31, and caller 4.7 gives 4. Nested fields take two member pointers.
    lumbra::test::expectFields(
        vh::kParams, vh::kParamCount, vh::engineParams,
        {
            {vh::kParamSweep, 300, &vh::EngineParams::sweep, 3.0},
            {vh::kParamLength, 6000, &vh::EngineParams::length, 6.0},
            {vh::kParamCroakLength, 20, &vh::EngineParams::croakLength, 0.02f},
            {vh::kParamAttack, 0.5, &vh::EngineParams::envelope, &lumbra::EnvelopeFields::attack, 0.0005f},
            {vh::kParamRelease, 30000, &vh::EngineParams::envelope, &lumbra::EnvelopeFields::release, 30.0},
            {vh::kParamBedTilt, -1, &vh::EngineParams::bedTilt, -1.0},
            {vh::kParamPitch, 6000, &vh::EngineParams::pitch, 6000.0},
            {vh::kParamCaller, 4.7, &vh::EngineParams::caller, 4},
            {vh::kParamCalls, 31.99, &vh::EngineParams::calls, 31},
            {vh::kParamMaxVoices, 64, &vh::EngineParams::maxVoices, 64},
            {vh::kParamFilterType, 3.2, &vh::EngineParams::roomFilter, &lumbra::RoomFilterFields::filter_type, 3},
            {vh::kParamSeed, 998.99, &vh::EngineParams::seed, 998},
        });
}

// Checks the order, names and exact line layout of every built-in preset text. The callback runs
// once per preset and uses a shared counter to find the expected stem and name.
TEST(NightBuiltins, SixteenParseWithEveryKeyOnceUnderTheirGroups) {
    // Stems and display names are parallel lists in the order of the preset table, so adding a
    // preset means inserting into both at the same position.
    const char* stems[] = {"barred_phrase", "bullfrog_bank", "cricket_field", "deep_forest_bed",
                           "fox_across_fields", "loon_lake", "midnight_marsh", "pack_answering",
                           "pond_chorus", "scops_metronome", "screech_whinny", "spring_peepers",
                           "summer_night", "tawny_wood", "vixen_scream", "wolf_valley"};
    const char* names[] = {"Barred Phrase", "Bullfrog Bank", "Cricket Field", "Deep Forest Bed",
                           "Fox Across Fields", "Loon Lake", "Midnight Marsh", "Pack Answering",
                           "Pond Chorus", "Scops Metronome", "Screech Whinny", "Spring Peepers",
                           "Summer Night", "Tawny Wood", "Vixen Scream", "Wolf Valley"};
    // Fatal, because the callback indexes the two 16-entry lists with the running counter and more
    // presets would read past their end.
    ASSERT_EQ(vh::kBuiltinPresetCount, 16u);
    uint32_t index = 0;
    lumbra::test::expectBuiltinsParse(
        vh::kBuiltinPresets, vh::kBuiltinPresetCount, vh::kParamCount, vh::parsePreset,
        [&](const lumbra::BuiltinPreset& row, const lumbra::PresetData& data) {
            EXPECT_STREQ(row.stem, stems[index]);
            EXPECT_EQ(data.name, names[index]);
            EXPECT_EQ(data.author, "VesperHymn");
            EXPECT_FALSE(data.description.empty());
            // Advanced before the fatal line-count check below. A fatal assertion in a lambda only
            // leaves that call, so a preset with a bad layout does not shift the expectations for
            // the next one.
            ++index;
            const std::vector<std::string> lines = splitLines(row.text);
            // Five header lines (no features line), then eleven groups of a
            // blank line, a heading and their rows in table order.
            ASSERT_EQ(lines.size(), 5u + 11u * 2u + 75u);
            // The count of 102 lines has been asserted by now, which keeps the fixed indices and
            // the walk below within bounds.
            EXPECT_EQ(lines[0], "# VesperHymn preset");
            EXPECT_EQ(lines[1], "format = 1");
            // Searching backwards from position 0 can only match at the very start, so this is a
            // prefix test.
            EXPECT_EQ(lines[4].rfind("description = ", 0), 0u);
            // Walks the lines with one cursor, starting just after the five header lines.
            size_t at = 5;
            // No row has an empty group name, so the first row also counts as a group change and
            // expects a heading.
            const char* group = "";
            for (uint32_t id = 0; id < vh::kParamCount; ++id) {
                // A heading is expected whenever the group differs from the previous row's. Rows
                // of one group must therefore stay together in the table; a split group would need
                // its heading twice.
                if (std::strcmp(vh::kParams[id].group, group) != 0) {
                    group = vh::kParams[id].group;
                    EXPECT_EQ(lines[at++], "");
                    EXPECT_EQ(lines[at++], std::string("# ") + group);
                }
                // The separator is part of the prefix, so a line for pitch_spread cannot pass as
                // the line for pitch.
                EXPECT_EQ(lines[at++].rfind(std::string(vh::kParams[id].key) + " = ", 0), 0u);
            }
        });
    // Confirms that the callback really ran for all sixteen presets; otherwise its checks could be
    // skipped unnoticed.
    EXPECT_EQ(index, 16u);
}

// Pins the reference preset on which the others are built, value by value and in real units.
TEST(NightBuiltins, SummerNightHoldsItsValues) {
    const char* text = builtinText("summer_night");
    ASSERT_NE(text, nullptr);
    // Building a string makes this a comparison of text rather than of pointers: the built-in
    // table and the generator must hold the same characters.
    EXPECT_EQ(std::string(text), vh::presetgen::kSummerNight);
    // Indexed by parameter id, in table order, with choices given as label indices. A new table
    // row needs its number at the same position: if one is left out, the later values move up and
    // the last entry becomes 0.
    const double values[vh::kParamCount] = {
        497, 0.4, 1, 100, 181, 0.5, 0.1, 0, 3.4,                       // Call
        1, 0.2, 0.06, 22, 0.5, 0.55, 0, 0.35, 0.6,                     // Voice (caller Owl)
        2, 2.85, 0, 0.1, 0, 0.3, 6.3, 1,                               // Phrase
        -4, -16, 8, 2, 0.5, 0.35, 0.45, 0.6, 24,                       // Pack
        -14, 0.69, 2016, 48, 18, 373, 12, 90, 0.95, 0.7, 0.9,          // Chorus
        -14, 2982, 0.35, 49, 0.7, 0.5,                                 // Insects
        -18, 0, 0.35,                                                  // Bed
        0.5, 0.5, 0.5, 0.8, 0.4, 0.7, 0.6,                             // Place
        0, 20, 20000, 0.1, 0,                                          // Filter
        700, 400, 1, 3500, 0.6, 0.15,                                  // Envelope
        4, 0};                                                         // Output
    lumbra::PresetData data;
    ASSERT_TRUE(parse(text, data));
    ASSERT_EQ(data.values.size(), vh::kParamCount);
    // Stored values are converted back to real units before comparing. Log rows do not survive
    // that round trip exactly, so the tolerance is one part in 1e9 for large values and a flat
    // 1e-9 below 1: 20000 Hz may be off by 0.00002.
    for (const auto& [id, stored] : data.values)
        EXPECT_NEAR(lumbra::paramToReal(vh::kParams[id], stored), values[id], 1e-9 * std::max(1.0, std::fabs(values[id])))
            << vh::kParams[id].key;
    EXPECT_EQ(data.description.rfind("All four layers at once, which is what the plugin is for:", 0), 0u);
}

// Compares every generated preset with Summer Night, parameter by parameter. A listed change must
// show up with the listed value, and everything else must be left as it was.
TEST(NightBuiltins, EachPresetIsSummerNightPlusItsChanges) {
    lumbra::PresetData reference;
    ASSERT_TRUE(parse(vh::presetgen::kSummerNight, reference));
    for (const vh::presetgen::PresetSource& source : vh::presetgen::presetSources()) {
        SCOPED_TRACE(source.stem);
        const char* text = builtinText(source.stem);
        ASSERT_NE(text, nullptr);
        // Maps each changed key to its value as text, for lookup by row key below.
        std::map<std::string, std::string> listed;
        for (const vh::presetgen::Change& c : source.changes) listed[c.key] = c.value;
        lumbra::PresetData data;
        ASSERT_TRUE(parse(text, data));
        // Fatal because the loop reads both value lists with the same index. It also relies on
        // both texts giving their parameters in the same order.
        ASSERT_EQ(data.values.size(), reference.values.size());
        for (size_t i = 0; i < data.values.size(); ++i) {
            const auto [id, stored] = data.values[i];
            const lumbra::ParamDesc& row = vh::kParams[id];
            const auto it = listed.find(row.key);
            if (it == listed.end()) {
                // An unlisted parameter is compared in stored form and exactly, since both values
                // come from the same parser and should start from the same text.
                EXPECT_EQ(stored, reference.values[i].second) << row.key;
                continue;
            }
            if (row.kind == ParamKind::Choice) {
                // Choices are listed by label, so the stored number is used as an index into the
                // row's labels: a caller stored as 4 must be listed as Fox.
                EXPECT_EQ(it->second, row.labels[static_cast<uint32_t>(stored)]) << row.key;
            } else {
                const double real = std::strtod(it->second.c_str(), nullptr);
                // The listed number is in real units. For Log rows min and max bound the stored
                // position, 0 to 1, so the limits have to come from logMin and logMax; for pitch
                // that is 60 to 6000 Hz.
                EXPECT_GE(real, row.kind == ParamKind::Log ? row.logMin : row.min) << row.key;
                EXPECT_LE(real, row.kind == ParamKind::Log ? row.logMax : row.max) << row.key;
                EXPECT_NEAR(lumbra::paramToReal(row, stored), real, 1e-9 * std::max(1.0, std::fabs(real))) << row.key;
            }
            // Keeps the change lists minimal: an entry that merely repeats the reference value
            // fails.
            EXPECT_NE(stored, reference.values[i].second) << row.key << " is listed but keeps the Summer Night value";
        }
        EXPECT_EQ(data.name, source.name);
        EXPECT_EQ(data.description, source.description);
    }
}

// Runs the generator in memory and compares its result with the presets source on disk, so hand
// edits to that file, or generator changes without regenerating it, are caught.
TEST(NightBuiltins, GeneratorOutputIsTheCommittedFile) {
    // The directory macro must expand to a string literal, as it is joined to the file name at
    // compile time. Binary mode keeps line endings untouched, which makes the comparison byte for
    // byte.
    std::ifstream in(VESPERHYMN_SOURCE_DIR "/presets.cpp", std::ios::binary);
    // Stops here if the file can't be opened, rather than reporting a misleading difference
    // against empty text.
    ASSERT_TRUE(in.good());
    std::ostringstream committed;
    committed << in.rdbuf();
    EXPECT_EQ(vh::presetgen::presetsSource(), committed.str())
        << "run vesperhymn_make_presets " VESPERHYMN_SOURCE_DIR "/presets.cpp";
}
