// The scene's parameter tables against their published rows: keys, names,
// groups, kinds, ranges, defaults, units and labels never move once landed,
// because host ids, saved state and preset keys rest on them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "scene/tables/table.h"
#include "tests/support/engine_test_support.h"

namespace {

using K = lumbra::ParamKind;
using lumbrascene::FxKindDesc;

// One expected row. The tables below fill it by position, so a field moved or added here shifts
// every column after it.
struct RowCase {
    const char* key;
    const char* name;
    const char* group;
    uint32_t kind;
    // Stored values, not displayed ones. A percent row holds a fraction, a choice row the index of
    // its label, and a log row a position from 0 to 1 between logMin and logMax.
    double min, max, defaultValue;
    // The real values at positions 0 and 1 of a log row, 0 for other kinds. The attack's 0.7094
    // between 1 and 30000 is 30000^0.7094, about 1500 ms, which is its realDefault.
    double logMin, logMax;
    double realDefault;  // the stated real value of a log row's default (0 elsewhere)
    const char* unit;
    const char* labels;  // joined with '|', "" for none
};

// A row's place is its id: the key lookup test expects "tails" at id 14. That is why the three
// curve rows sit after the gain and not beside the envelope times they belong to. New rows go at
// the end; one put in the middle would renumber everything after it.
const RowCase kSceneRows[] = {
    {"gate", "Gate", "Envelope", K::Choice, 0, 2, 2, 0, 0, 0, "", "Always|Transport|Notes"},
    {"attack", "Attack", "Envelope", K::Log, 0, 1, 0.7094, 1, 30000, 1500, "ms", ""},
    {"decay", "Decay", "Envelope", K::Log, 0, 1, 0.6701, 1, 30000, 1000, "ms", ""},
    {"sustain", "Sustain", "Envelope", K::Percent, 0, 1, 1, 0, 0, 0, "%", ""},
    {"release", "Release", "Envelope", K::Log, 0, 1, 0.7766, 1, 30000, 3000, "ms", ""},
    {"filter_type", "Filter Type", "Filter", K::Choice, 0, 3, 0, 0, 0, 0, "", "Lowpass|Bandpass|Highpass|Notch"},
    {"highpass", "Highpass", "Filter", K::Log, 0, 1, 0, 20, 2000, 20, "Hz", ""},
    {"filter_cutoff", "Filter Cutoff", "Filter", K::Log, 0, 1, 1, 20, 20000, 20000, "Hz", ""},
    {"filter_reso", "Filter Resonance", "Filter", K::Percent, 0, 1, 0.1, 0, 0, 0, "%", ""},
    {"width", "Width", "Output", K::Percent, 0, 2, 1, 0, 0, 0, "%", ""},
    {"gain", "Output Gain", "Output", K::Linear, -60, 12, 0, 0, 0, 0, "dB", ""},
    {"attack_curve", "Attack Curve", "Envelope", K::Percent, -1, 1, 0, 0, 0, 0, "%", ""},
    {"decay_curve", "Decay Curve", "Envelope", K::Percent, -1, 1, 0, 0, 0, 0, "%", ""},
    {"release_curve", "Release Curve", "Envelope", K::Percent, -1, 1, 0, 0, 0, 0, "%", ""},
    {"tails", "FX Tails", "Output", K::Choice, 0, 1, 0, 0, 0, 0, "", "Ring Out|Release"},
};

// The rows each layer slot has. layer_active must stay row 0, since the document tests skip the
// first slot row as the one that is never written. It is an integer from 0 to 1 and not an Off|On
// choice, so it has no labels.
const RowCase kSlotRows[] = {
    {"layer_active", "Active", "Layer", K::Integer, 0, 1, 0, 0, 0, 0, "", ""},
    {"layer_level", "Level", "Layer", K::Linear, -60, 12, 0, 0, 0, 0, "dB", ""},
    {"layer_pan", "Pan", "Layer", K::Percent, -1, 1, 0, 0, 0, 0, "%", ""},
    {"layer_stereo", "Stereo", "Layer", K::Choice, 0, 1, 0, 0, 0, 0, "", "Stereo|Mono"},
    {"layer_shot_rate", "Shot Rate", "Layer", K::Linear, 0, 30, 2, 0, 0, 0, "/min", ""},
    {"layer_attack_curve", "Attack Curve", "Layer", K::Percent, -1, 1, 0, 0, 0, 0, "%", ""},
    {"layer_decay_curve", "Decay Curve", "Layer", K::Percent, -1, 1, 0, 0, 0, 0, "%", ""},
    {"layer_release_curve", "Release Curve", "Layer", K::Percent, -1, 1, 0, 0, 0, 0, "%", ""},
};

// Rows of one effect stand together with the On switch first, which the effect kind test below
// relies on. The blocks start at 0 reverb, 14 delay, 31 chorus, 38 flanger, 45 phaser, 53 widener
// and 57 auto pan, 61 rows in all. A row added inside a block moves the start of every later one.
const RowCase kFxRows[] = {
    {"fx_reverb_on", "On", "Reverb", K::Choice, 0, 1, 0, 0, 0, 0, "", "Off|On"},
    {"fx_reverb_mix", "Mix", "Reverb", K::Percent, 0, 1, 0.3, 0, 0, 0, "%", ""},
    {"fx_reverb_predelay", "Pre-Delay", "Reverb", K::Log, 0, 1, 0.4853, 0.5, 1000, 20, "ms", ""},
    {"fx_reverb_size", "Size", "Reverb", K::Percent, 0, 1, 0.55, 0, 0, 0, "%", ""},
    {"fx_reverb_decay", "Decay", "Reverb", K::Log, 0, 1, 0.5032, 200, 120000, 5000, "ms", ""},
    {"fx_reverb_diffusion", "Diffusion", "Reverb", K::Percent, 0, 1, 0.75, 0, 0, 0, "%", ""},
    {"fx_reverb_damping", "Damping", "Reverb", K::Percent, 0, 1, 0.45, 0, 0, 0, "%", ""},
    {"fx_reverb_damp_freq", "Damp Freq", "Reverb", K::Log, 0, 1, 0.6, 500, 16000, 4000, "Hz", ""},
    {"fx_reverb_mod_depth", "Mod Depth", "Reverb", K::Percent, 0, 1, 0.35, 0, 0, 0, "%", ""},
    {"fx_reverb_mod_rate", "Mod Rate", "Reverb", K::Log, 0, 1, 0.5, 0.05, 5, 0.5, "Hz", ""},
    {"fx_reverb_low_cut", "Low Cut", "Reverb", K::Log, 0, 1, 0, 20, 2000, 20, "Hz", ""},
    {"fx_reverb_high_cut", "High Cut", "Reverb", K::Log, 0, 1, 1, 500, 20000, 20000, "Hz", ""},
    {"fx_reverb_width", "Width", "Reverb", K::Percent, 0, 1, 1, 0, 0, 0, "%", ""},
    {"fx_reverb_freeze", "Freeze", "Reverb", K::Choice, 0, 1, 0, 0, 0, 0, "", "Off|On"},
    {"fx_delay_on", "On", "Delay", K::Choice, 0, 1, 0, 0, 0, 0, "", "Off|On"},
    {"fx_delay_mode", "Mode", "Delay", K::Choice, 0, 2, 1, 0, 0, 0, "", "Mono|Stereo|Ping-Pong"},
    {"fx_delay_sync", "Sync", "Delay", K::Choice, 0, 1, 0, 0, 0, 0, "", "Off|On"},
    {"fx_delay_time", "Time", "Delay", K::Log, 0, 1, 0.6595, 1, 8000, 375, "ms", ""},
    {"fx_delay_note", "Note", "Delay", K::Choice, 0, 19, 10, 0, 0, 0, "", "1/64|1/32 T|1/32|1/16 T|1/32 D|1/16|1/8 T|1/16 D|1/8|1/4 T|1/8 D|1/4|1/2 T|1/4 D|1/2|1/1 T|1/2 D|1/1|1/1 D|2/1"},
    {"fx_delay_offset", "Offset", "Delay", K::Percent, -1, 1, 0, 0, 0, 0, "%", ""},
    {"fx_delay_feedback", "Feedback", "Delay", K::Percent, 0, 1.5, 0.45, 0, 0, 0, "%", ""},
    {"fx_delay_low_cut", "Low Cut", "Delay", K::Log, 0, 1, 0.301, 20, 2000, 80, "Hz", ""},
    {"fx_delay_high_cut", "High Cut", "Delay", K::Log, 0, 1, 0.7516, 500, 20000, 8000, "Hz", ""},
    {"fx_delay_saturation", "Saturation", "Delay", K::Percent, 0, 1, 0.2, 0, 0, 0, "%", ""},
    {"fx_delay_wow", "Wow", "Delay", K::Percent, 0, 1, 0.1, 0, 0, 0, "%", ""},
    {"fx_delay_wow_rate", "Wow Rate", "Delay", K::Log, 0, 1, 0.4896, 0.05, 8, 0.6, "Hz", ""},
    {"fx_delay_diffusion", "Diffusion", "Delay", K::Percent, 0, 1, 0, 0, 0, 0, "%", ""},
    {"fx_delay_ducking", "Ducking", "Delay", K::Percent, 0, 1, 0, 0, 0, 0, "%", ""},
    {"fx_delay_glide", "Glide", "Delay", K::Choice, 0, 1, 0, 0, 0, 0, "", "Tape|Fade"},
    {"fx_delay_width", "Width", "Delay", K::Percent, 0, 1, 1, 0, 0, 0, "%", ""},
    {"fx_delay_mix", "Mix", "Delay", K::Percent, 0, 1, 0.3, 0, 0, 0, "%", ""},
    {"fx_chorus_on", "On", "Chorus", K::Choice, 0, 1, 0, 0, 0, 0, "", "Off|On"},
    {"fx_chorus_rate", "Rate", "Chorus", K::Log, 0, 1, 0.5426, 0.02, 5, 0.4, "Hz", ""},
    {"fx_chorus_depth", "Depth", "Chorus", K::Percent, 0, 1, 0.5, 0, 0, 0, "%", ""},
    {"fx_chorus_delay", "Delay", "Chorus", K::Log, 0, 1, 0.5981, 2, 40, 12, "ms", ""},
    {"fx_chorus_voices", "Voices", "Chorus", K::Integer, 1, 4, 2, 0, 0, 0, "", ""},
    {"fx_chorus_width", "Width", "Chorus", K::Percent, 0, 1, 1, 0, 0, 0, "%", ""},
    {"fx_chorus_mix", "Mix", "Chorus", K::Percent, 0, 1, 0.5, 0, 0, 0, "%", ""},
    {"fx_flanger_on", "On", "Flanger", K::Choice, 0, 1, 0, 0, 0, 0, "", "Off|On"},
    {"fx_flanger_rate", "Rate", "Flanger", K::Log, 0, 1, 0.3649, 0.02, 5, 0.15, "Hz", ""},
    {"fx_flanger_depth", "Depth", "Flanger", K::Percent, 0, 1, 0.6, 0, 0, 0, "%", ""},
    {"fx_flanger_manual", "Manual", "Flanger", K::Log, 0, 1, 0.588, 0.1, 10, 1.5, "ms", ""},
    {"fx_flanger_feedback", "Feedback", "Flanger", K::Percent, -1, 1, 0.5, 0, 0, 0, "%", ""},
    {"fx_flanger_width", "Width", "Flanger", K::Percent, 0, 1, 0.5, 0, 0, 0, "%", ""},
    {"fx_flanger_mix", "Mix", "Flanger", K::Percent, 0, 1, 0.5, 0, 0, 0, "%", ""},
    {"fx_phaser_on", "On", "Phaser", K::Choice, 0, 1, 0, 0, 0, 0, "", "Off|On"},
    {"fx_phaser_rate", "Rate", "Phaser", K::Log, 0, 1, 0.417, 0.02, 5, 0.2, "Hz", ""},
    {"fx_phaser_depth", "Depth", "Phaser", K::Percent, 0, 1, 0.7, 0, 0, 0, "%", ""},
    {"fx_phaser_centre", "Centre", "Phaser", K::Log, 0, 1, 0.5637, 100, 4000, 800, "Hz", ""},
    {"fx_phaser_feedback", "Feedback", "Phaser", K::Percent, 0, 1, 0.5, 0, 0, 0, "%", ""},
    {"fx_phaser_stages", "Stages", "Phaser", K::Choice, 0, 2, 1, 0, 0, 0, "", "4|6|8"},
    {"fx_phaser_width", "Width", "Phaser", K::Percent, 0, 1, 0.5, 0, 0, 0, "%", ""},
    {"fx_phaser_mix", "Mix", "Phaser", K::Percent, 0, 1, 0.5, 0, 0, 0, "%", ""},
    {"fx_widener_on", "On", "Widener", K::Choice, 0, 1, 0, 0, 0, 0, "", "Off|On"},
    {"fx_widener_width", "Width", "Widener", K::Percent, 0, 2, 1.3, 0, 0, 0, "%", ""},
    {"fx_widener_decorrelation", "Spread", "Widener", K::Percent, 0, 1, 0.3, 0, 0, 0, "%", ""},
    {"fx_widener_bass_mono", "Bass Mono", "Widener", K::Log, 0, 1, 0, 20, 500, 20, "Hz", ""},
    {"fx_autopan_on", "On", "Auto Pan", K::Choice, 0, 1, 0, 0, 0, 0, "", "Off|On"},
    {"fx_autopan_rate", "Rate", "Auto Pan", K::Log, 0, 1, 0.3843, 0.01, 4, 0.1, "Hz", ""},
    {"fx_autopan_depth", "Depth", "Auto Pan", K::Percent, 0, 1, 0.5, 0, 0, 0, "%", ""},
    {"fx_autopan_shape", "Shape", "Auto Pan", K::Choice, 0, 2, 2, 0, 0, 0, "", "Sine|Triangle|Drift"},
};

// Puts a row's labels in the form RowCase holds them, so one string comparison covers their
// number, order and spelling. A row without labels gives an empty string, which matches the "" in
// the tables.
std::string joinedLabels(const lumbra::ParamDesc& row) {
    std::string out;
    for (uint32_t i = 0; i < row.labelCount; ++i) {
        // The separator goes before every label but the first, so none trails: the phaser's stages
        // give "4|6|8".
        if (i) out += '|';
        out += row.labels[i];
    }
    return out;
}

// The shared row checks, then each row's labels as the published text.
void checkTable(const lumbra::ParamDesc* table, const RowCase* cases, uint32_t count) {
    std::vector<lumbra::test::ExpectedRow> expected;
    for (uint32_t i = 0; i < count; ++i) {
        const RowCase& c = cases[i];
        // The shared row takes the unit before the log range, unlike RowCase, so the fields are
        // passed one by one in its order. Labels have no place in it and are compared in the
        // second loop.
        expected.push_back(
            {c.key, c.name, c.group, c.kind, c.min, c.max, c.defaultValue, c.unit, c.logMin, c.logMax, c.realDefault});
    }
    lumbra::test::expectParamRows(table, count, expected.data(), 0.001);
    for (uint32_t i = 0; i < count; ++i) {
        // Names the row's key in a failure, which would otherwise show two label strings without
        // saying whose they are.
        SCOPED_TRACE(cases[i].key);
        EXPECT_EQ(joinedLabels(table[i]), cases[i].labels);
    }
}

TEST(SceneTables, RowsMatchTheirPublishedTables) {
    // checkTable gets a bare pointer and the library's count, so an expected table shorter than
    // that count would be read past its end. These stop the build instead, and a row added to the
    // library must be added here too.
    static_assert(std::size(kSceneRows) == lumbrascene::kSceneParamCount);
    static_assert(std::size(kSlotRows) == lumbrascene::kSlotParamCount);
    static_assert(std::size(kFxRows) == lumbrascene::kFxParamCount);
    {
        // The traces tell the three tables apart when a check fails inside the shared helper.
        SCOPED_TRACE("kScene");
        checkTable(lumbrascene::sceneParamTable(), kSceneRows, lumbrascene::kSceneParamCount);
    }
    {
        SCOPED_TRACE("kSlot");
        checkTable(lumbrascene::slotParamTable(), kSlotRows, lumbrascene::kSlotParamCount);
    }
    {
        SCOPED_TRACE("kFx");
        checkTable(lumbrascene::fxParamTable(), kFxRows, lumbrascene::kFxParamCount);
    }
}

TEST(SceneTables, PhaserMixHelpNamesFullMixAsDeepest) {
    const lumbra::ParamDesc* row = lumbrascene::fxParamByKey("fx_phaser_mix");
    // Has to end the test on a failure, because the next line reads through the pointer.
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->description, "Dry against phased. 100 % gives the deepest notches.");
}

TEST(SceneTables, EffectKindsCoverEveryEffectRowWithTheSwitchFirst) {
    const char* names[] = {"Reverb", "Delay", "Chorus", "Flanger", "Phaser", "Widener", "Auto Pan"};
    const char* letters[] = {"R", "D", "C", "F", "P", "W", "A"};
    // Checked before the loop, which uses the length of names to index the library's kinds and
    // would run past them if there were fewer.
    ASSERT_EQ(std::size(names), lumbrascene::kFxKindCount);
    // The row where the next kind has to start. Each kind is held to it and then moves it on by
    // its own count, so the kinds can leave no gap and share no row.
    uint32_t next = 0;
    for (int k = 0; k < static_cast<int>(std::size(names)); ++k) {
        const FxKindDesc& kind = lumbrascene::fxKind(k);
        SCOPED_TRACE(kind.name);
        // Compares addresses: the lookup must hand out the table's own entry and not a copy.
        EXPECT_EQ(&kind, &lumbrascene::kFxKinds[k]);
        EXPECT_STREQ(kind.name, names[k]);
        EXPECT_STREQ(kind.letter, letters[k]);
        EXPECT_EQ(kind.first, next);
        // An empty kind would make the switch checks below look at a row belonging to the next
        // kind, or past the end of the table for the last one.
        ASSERT_GT(kind.count, 0u);
        const lumbra::ParamDesc& on = lumbrascene::kFx[kind.first];
        EXPECT_STREQ(on.name, "On");
        EXPECT_EQ(on.kind, K::Choice);
        EXPECT_EQ(joinedLabels(on), "Off|On");
        EXPECT_EQ(on.defaultValue, 0.0);
        for (uint32_t r = kind.first; r < kind.first + kind.count; ++r)
            EXPECT_STREQ(lumbrascene::kFx[r].group, kind.name) << lumbrascene::kFx[r].key;
        // Reverb starts at 0 with 14 rows, so delay must start at 14; delay's 17 rows then put
        // chorus at 31.
        next = kind.first + kind.count;
    }
    // The last kind has to end exactly at the end of the table, so no effect row is left without a
    // kind.
    EXPECT_EQ(next, lumbrascene::kFxParamCount);
}

TEST(SceneTables, KindAndNoteLookupsClamp) {
    struct KindCase { int kind; const char* name; };
    constexpr int kPastTheLast = static_cast<int>(lumbrascene::kFxKindCount);  // the first number of no kind
    // A kind outside 0 to 6 gives the first kind on either side, not the nearest one: 7 is Reverb
    // and not Auto Pan. The smallest int is written as a subtraction because 2147483648 does not
    // fit an int before the minus is applied.
    const KindCase kinds[] = {{0, "Reverb"}, {6, "Auto Pan"}, {kPastTheLast, "Reverb"}, {-1, "Reverb"},
                              {1000, "Reverb"}, {-2147483647 - 1, "Reverb"}};
    for (const KindCase& c : kinds) EXPECT_STREQ(lumbrascene::fxKind(c.kind).name, c.name) << c.kind;

    struct NoteCase { int index; double beats; };
    // Notes do go to the nearest end: -3 gives the 1/64 at 0.0625 beats and 40 gives the 2/1 at 8
    // beats.
    const NoteCase notes[] = {{-3, 0.0625}, {0, 0.0625}, {10, 0.75}, {11, 1.0}, {19, 8.0}, {40, 8.0}};
    for (const NoteCase& c : notes) EXPECT_EQ(lumbrascene::fxNoteBeats(c.index), c.beats) << c.index;
}

TEST(SceneTables, NoteValuesRunShortestToLongestWithExactThirds) {
    // A plain note 1/n is 4/n beats, a triplet two thirds of it, a dotted note
    // one and a half times it; the label says which.
    for (uint32_t i = 0; i < lumbrascene::kNoteCount; ++i) {
        const std::string label = lumbrascene::kNoteNames[i];
        SCOPED_TRACE(label);
        // The delay's note choice and the note names are separate lists joined by index, so a
        // label must stand at the same place in both.
        EXPECT_STREQ(lumbrascene::kFx[lumbrascene::kFxDelayNote].labels[i], label.c_str());
        // stoi stops at the first character that is not a digit, so "1/8 D" gives 1 and then 8
        // from "8 D", with the letter left for the checks below.
        const int num = std::stoi(label.substr(0, label.find('/')));
        const int den = std::stoi(label.substr(label.find('/') + 1));
        // The leading 4.0 keeps the division in floating point: 1/8 gives 0.5 beats, where whole
        // numbers would give 0.
        double beats = 4.0 * num / den;
        // Doubling is exact, so the division by 3 is the one step that rounds. Multiplying by a
        // ready-made two thirds would round twice and could miss the table's value in the last
        // bit, which the exact comparison below does not forgive.
        if (label.back() == 'T') beats = beats * 2.0 / 3.0;
        if (label.back() == 'D') beats = beats * 1.5;
        EXPECT_EQ(lumbrascene::kNoteBeats[i], beats);
        // Strictly rising, so no two notes may share a length. The order by length mixes the
        // families: 1/16 T at 1/6 beat comes before 1/32 D at 3/16.
        if (i > 0) {
            EXPECT_GT(lumbrascene::kNoteBeats[i], lumbrascene::kNoteBeats[i - 1]);
        }
    }
    // The triplets again as plain fractions, independent of the label parsing above: 1/32 T is
    // 0.125 * 2 / 3 = 1/12.
    EXPECT_EQ(lumbrascene::kNoteBeats[1], 1.0 / 12.0);
    EXPECT_EQ(lumbrascene::kNoteBeats[3], 1.0 / 6.0);
    EXPECT_EQ(lumbrascene::kNoteBeats[6], 1.0 / 3.0);
    EXPECT_EQ(lumbrascene::kNoteBeats[9], 2.0 / 3.0);
    EXPECT_EQ(lumbrascene::kNoteBeats[12], 4.0 / 3.0);
    EXPECT_EQ(lumbrascene::kNoteBeats[15], 8.0 / 3.0);
    // The default note, 1/8 D at 120 BPM, is the default delay time.
    const double noteMs = lumbrascene::fxNoteBeats(10) * 60000.0 / 120.0;
    const double timeMs = lumbra::paramToReal(lumbrascene::kFx[lumbrascene::kFxDelayTime],
                                              lumbrascene::kFx[lumbrascene::kFxDelayTime].defaultValue);
    EXPECT_EQ(noteMs, 375.0);
    // The time's default is a log position cut to four decimals: 0.6595 between 1 and 8000 ms
    // comes to about 375.05 ms. It gets a margin of 0.1 %, while the note length must be exact.
    EXPECT_NEAR(timeMs, 375.0, 0.375);
}

TEST(SceneTables, KeyLookupsAreByteExact) {
    // The function pointer lets one loop serve all three lookups. A row of -1 stands for a key
    // that must not be found; any other number is the id expected on the found row.
    struct Case { const lumbra::ParamDesc* (*find)(const char*); const char* key; int row; };
    // The misses cover a different letter case, a trailing space, an empty and a null key, a key
    // from another table, and the bare prefix "fx_reverb", which must not match the rows that
    // begin with it.
    const Case cases[] = {
        {lumbrascene::sceneParamByKey, "gate", 0},
        {lumbrascene::sceneParamByKey, "Gate", -1},
        {lumbrascene::sceneParamByKey, "gate ", -1},
        {lumbrascene::sceneParamByKey, "", -1},
        {lumbrascene::sceneParamByKey, nullptr, -1},
        {lumbrascene::sceneParamByKey, "tails", 14},
        {lumbrascene::slotParamByKey, "layer_release_curve", 7},
        {lumbrascene::slotParamByKey, "gate", -1},
        {lumbrascene::fxParamByKey, "fx_reverb_on", 0},
        {lumbrascene::fxParamByKey, "fx_autopan_shape", 60},
        {lumbrascene::fxParamByKey, "fx_widener_decorrelation", 55},
        {lumbrascene::fxParamByKey, "fx_reverb", -1},
    };
    for (const Case& c : cases) {
        const lumbra::ParamDesc* row = c.find(c.key);
        SCOPED_TRACE(c.key ? c.key : "(null)");
        if (c.row < 0) {
            EXPECT_EQ(row, nullptr);
        } else {
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->id, static_cast<uint32_t>(c.row));
        }
    }
    // Every row of every table by its own key, and none by that key with a
    // byte more or less.
    struct Table { const lumbra::ParamDesc* (*find)(const char*); const lumbra::ParamDesc* rows; uint32_t count; };
    const Table tables[] = {
        {lumbrascene::sceneParamByKey, lumbrascene::kScene, lumbrascene::kSceneParamCount},
        {lumbrascene::slotParamByKey, lumbrascene::kSlot, lumbrascene::kSlotParamCount},
        {lumbrascene::fxParamByKey, lumbrascene::kFx, lumbrascene::kFxParamCount},
    };
    for (const Table& t : tables) {
        for (uint32_t i = 0; i < t.count; ++i) {
            const std::string key = t.rows[i].key;
            SCOPED_TRACE(key);
            // Compares addresses, so finding a different row with the same key would fail as well.
            EXPECT_EQ(t.find(key.c_str()), &t.rows[i]);
            EXPECT_EQ(t.find((key + "_").c_str()), nullptr);
            // This also binds new keys: none may equal another key of its table without its last
            // character, nor another key with an underscore added. A scene row named "gat" would
            // break it beside "gate".
            EXPECT_EQ(t.find(key.substr(0, key.size() - 1).c_str()), nullptr);
        }
    }
}

}  // namespace
