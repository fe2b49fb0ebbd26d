/*
 * Turns one table of text values, with a row per parameter and a column per preset, into a preset
 * text for each column, and hands those texts on to be wrapped as C++ source. Control runs from
 * presetSource through the framework's source writer to buildPresetTexts, which first has readRows
 * parse the table and check it against kParams in both directions. Only when that check passes are
 * the columns written out, each paired by its index with the kMeta entry at the same position.
 * Failures travel back as a false return with a message in the error string. The table and the
 * metadata are constants, so no state is kept between calls.
 */
#include "moorspindrift/generator/preset_source.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "moorspindrift/instrument.h"

namespace moorspindrift::generator {

namespace {

// Width of the table as well as length of kMeta: readValueTable is given this number as the count
// of values a row must have. A new preset needs this raised, a kMeta entry and one more cell in
// each row, all at the same position. An extra kMeta entry alone does not compile, but a missing
// one does, leaving an empty entry at the end. presets.h holds its own count, kBuiltinPresetCount,
// which has to follow.
constexpr int kPresetCount = 17;

using Meta = lumbra::presetgen::PresetMeta;

// Columns of the value table, in this order.
const Meta kMeta[kPresetCount] = {
    {"big_waves_crashing", "Big Waves Crashing", "surf, powerful, plunging",
     "Large plungers on an open beach: the crest throws forward and slams. Set Variation is high "
     "because the reference's gaps scatter by nearly four seconds."},
    {"crashing_tides", "Crashing Tides", "surf, powerful",
     "A tide running in hard against the shore, breaking every four seconds. Fitted against a "
     "reference with a 3.9 s median gap and a 29 dB crest factor."},
    {"crystal_bubbles", "Crystal Bubbles", "bubbles, close, detail",
     "Close in on the foam, where individual bubbles are audible one at a time. Bubble pitch is "
     "its radius: 2.6 kHz is about a millimetre across."},
    {"distant_roar", "Distant Roar", "ambient, texture, dark",
     "Open coast heard from far inland: air absorption has taken everything above a few kilohertz, "
     "and what is left is the roar. Fitted against a reference measuring -50 dB at 12.5 kHz and a "
     "crest factor of only 14.5 dB."},
    {"fast_swells", "Fast Swells", "swell, busy, energetic",
     "Short-period swell, one wave arriving before the last has finished. Busy and loud: the "
     "reference has the lowest crest factor of the shore recordings."},
    {"gentle_waves", "Gentle Waves", "gentle, calm, close",
     "Small waves on a calm day, close enough to hear each one arrive. The reference has "
     "effectively no energy below 100 Hz, so Break Body is almost off."},
    {"harbour_lapping", "Harbour Lapping", "harbour, close, low",
     "Water slapping a pier: low, boxy and close, with the two channels far more correlated than "
     "open coast. The reference measures 0.71 against 0.26-0.50."},
    {"hollow_shore", "Hollow Shore", "cave, resonant, space",
     "A shore that rings: water working into a hollow under rock, so the space is a bigger part of "
     "the sound than the break is."},
    {"open_sea_murmur", "Open Sea Murmur", "ambient, texture, steady",
     "The steady murmur of water that never quite stops breaking. Almost no envelope: the "
     "reference measures an envelope variation of 0.15 against 1.86 for waves breaking right on "
     "the shore."},
    {"receding_sand", "Receding Sand", "wash, texture, drain",
     "The drain: water running back down the beach through the sand it just covered. Wash does "
     "most of the work here, and the break is only what starts it."},
    {"rhythmic_tide", "Rhythmic Tide", "surf, regular, rhythmic",
     "Almost metronomic surf. The reference's gaps scatter by only 0.3 s, which is as regular as "
     "the sea gets, so Set Variation is nearly off."},
    {"rolling_tide", "Rolling Tide", "surf, rolling",
     "Waves that roll rather than slam, each leaving a long bright wash. The reference's quiet "
     "stretches measure brighter than its breaks, which is the foam."},
    {"sand_and_foam", "Sand and Foam", "foam, bright, texture",
     "Foam running out over flat sand, with no low end at all: the reference measures -82 dB at 50 "
     "Hz. Almost the whole sound is the sheet of bubbles after the break."},
    {"shallow_clear_water", "Shallow Clear Water", "sparse, quiet, clear",
     "Sparse, isolated laps in shallow water, with real silence between them. The reference's 41 "
     "dB crest factor is the highest in the library."},
    {"tidal_swells", "Tidal Swells", "swell, slow, deep",
     "Long swells arriving without properly breaking: they surge up the shore and run back. The "
     "slowest attack in the library, at over a second."},
    {"turmoil_fjord", "Turmoil Fjord", "fjord, dense, dark",
     "Confined water in turmoil, the walls giving it back. The reference's crest factor of 21 dB "
     "is nearly continuous sound, so the swell carries most of it."},
    {"uproar_waves", "Uproar Waves", "storm, powerful, dense",
     "A shore in uproar: everything breaking at once, nothing waiting its turn. Maximum Set "
     "Variation, so the waves pile into sets and leave gaps."},
};

// Values in real units with choice labels, written exactly as they appear in
// the preset texts: one row per key, "key | value of preset 1 | ... | value of
// preset 17". The rows are in the order the texts write them: the parameter
// table's order, except that bubble_mix comes before precursor and
// foam_bubbles before fizz. A new group opens a new section.
const char* const kValueTable =
    "wave_period | 3800 | 3900 | 4000 | 1500 | 2100 | 3000 | 1600 | 4600 | 3600 | 4200 | 3900 | 2600 | 3800 | 6500 | 5200 | 2800 | 2400\n"
    "set_variation | 0.8 | 0.45 | 0.45 | 0.3 | 0.3 | 0.35 | 0.2 | 0.45 | 0.7 | 0.4 | 0.08 | 0.35 | 0.4 | 0.6 | 0.35 | 0.6 | 0.9\n"
    "wave_size | 0.9 | 0.8 | 0.55 | 0.3 | 0.7 | 0.28 | 0.4 | 0.5 | 0.45 | 0.35 | 0.6 | 0.6 | 0.3 | 0.22 | 0.65 | 0.7 | 1\n"
    "size_variation | 0.55 | 0.45 | 0.4 | 0.25 | 0.35 | 0.35 | 0.3 | 0.45 | 0.3 | 0.35 | 0.15 | 0.45 | 0.35 | 0.5 | 0.3 | 0.55 | 0.7\n"
    "break_attack | 260 | 300 | 420 | 700 | 220 | 500 | 150 | 320 | 900 | 450 | 360 | 380 | 480 | 400 | 1300 | 260 | 200\n"
    "break_decay | 1100 | 900 | 500 | 1800 | 700 | 480 | 300 | 1000 | 1600 | 420 | 620 | 560 | 380 | 350 | 1500 | 900 | 1400\n"
    "break_tone | 520 | 640 | 1100 | 420 | 700 | 950 | 420 | 500 | 560 | 850 | 740 | 780 | 1200 | 1000 | 380 | 460 | 560\n"
    "break_body | 0.6 | 0.5 | 0.05 | 0.55 | 0.4 | 0.04 | 0.55 | 0.6 | 0.35 | 0.12 | 0.3 | 0.26 | 0.02 | 0.1 | 0.6 | 0.55 | 0.6\n"
    "crest_sweep | 0.35 | 0.3 | 0.15 | 0.1 | 0.25 | 0.15 | 0.1 | 0.3 | 0.1 | 0.15 | 0.2 | 0.2 | 0.15 | 0.1 | 0.08 | 0.2 | 0.4\n"
    "breaker_type | Plunging | Plunging | Spilling | Spilling | Collapsing | Spilling | Collapsing | Plunging | Spilling | Spilling | Collapsing | Collapsing | Spilling | Surging | Surging | Collapsing | Plunging\n"
    "bubble_mix | 0.1 | 0.1 | 0.45 | 0 | 0.1 | 0.14 | 0.1 | 0.1 | 0 | 0.26 | 0.14 | 0.15 | 0.3 | 0.24 | 0.04 | 0.06 | 0.12\n"
    "precursor | 0.35 | 0.3 | 0.4 | 0.1 | 0.3 | 0.25 | 0.1 | 0.3 | 0.1 | 0.2 | 0.3 | 0.3 | 0.2 | 0.2 | 0.1 | 0.25 | 0.4\n"
    "foam_level | -12 | -13 | -15 | -27 | -12 | -15 | -22 | -16 | -17 | -15 | -13 | -14 | -12 | -17 | -19 | -14 | -12\n"
    "foam_decay | 3200 | 2800 | 3000 | 4000 | 2200 | 1800 | 900 | 2600 | 5000 | 2400 | 2400 | 2600 | 5500 | 600 | 1800 | 3000 | 4000\n"
    "foam_tone | 1700 | 2100 | 2600 | 1200 | 1900 | 2200 | 1300 | 1600 | 1500 | 2300 | 1900 | 2000 | 2800 | 2400 | 1400 | 1400 | 1900\n"
    "foam_delay | 420 | 360 | 150 | 700 | 300 | 250 | 60 | 480 | 800 | 200 | 500 | 520 | 120 | 80 | 900 | 350 | 300\n"
    "foam_bubbles | 0.25 | 0.3 | 0.7 | 0.05 | 0.3 | 0.3 | 0.2 | 0.25 | 0.1 | 0.45 | 0.3 | 0.3 | 0.6 | 0.4 | 0.1 | 0.2 | 0.35\n"
    "fizz | 0.25 | 0.35 | 0.05 | 0.1 | 0.3 | 0.4 | 0.2 | 0.25 | 0.2 | 0.45 | 0.3 | 0.3 | 0.55 | 0.4 | 0.15 | 0.2 | 0.35\n"
    "swell_level | -16 | -15 | -48 | -2 | -22 | -35 | -13 | -24 | -10 | -24 | -25 | -19 | -46 | -30 | -13 | -9 | -16\n"
    "swell_tone | 380 | 450 | 900 | 260 | 480 | 700 | 220 | 330 | 420 | 600 | 500 | 520 | 1100 | 900 | 260 | 300 | 420\n"
    "swell_depth | 0.6 | 0.55 | 0.4 | 0.2 | 0.3 | 0.5 | 0.4 | 0.5 | 0.08 | 0.45 | 0.55 | 0.5 | 0.4 | 0.9 | 0.75 | 0.35 | 0.5\n"
    "swell_rate | 8 | 7 | 8 | 5 | 14 | 7 | 10 | 7 | 4 | 8 | 6 | 9 | 8 | 3 | 3 | 12 | 12\n"
    "swell_width | 0.9 | 0.88 | 0.7 | 0.95 | 0.9 | 0.85 | 0.35 | 0.8 | 0.98 | 0.85 | 0.9 | 0.9 | 0.9 | 0.8 | 0.9 | 0.75 | 0.95\n"
    "bubble_rate | 24 | 26 | 18 | 12 | 30 | 20 | 16 | 22 | 10 | 24 | 26 | 28 | 26 | 18 | 10 | 20 | 30\n"
    "bubble_radius | 4.2 | 3.6 | 1.4 | 4.5 | 3.2 | 2.8 | 5 | 4 | 4 | 2.6 | 3.4 | 3.47 | 2.4 | 2.2 | 4.5 | 4.2 | 3.8\n"
    "bubble_spread | 1.2 | 1.1 | 0.5 | 1 | 1.1 | 1 | 0.8 | 1 | 1.2 | 1.2 | 1.1 | 1.1 | 1.3 | 0.9 | 1 | 1.2 | 1.4\n"
    "bubble_damping | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1\n"
    "wash_level | -13 | -14 | -18 | -30 | -13 | -14 | -26 | -15 | -20 | -5 | -12 | -11 | -9 | -16 | -15 | -13 | -10\n"
    "wash_decay | 2600 | 1800 | 1400 | 3000 | 1500 | 2000 | 700 | 1300 | 3500 | 5500 | 2300 | 2200 | 3200 | 900 | 5000 | 1400 | 2400\n"
    "wash_tone | 850 | 1200 | 1500 | 600 | 1150 | 1100 | 550 | 800 | 800 | 1600 | 950 | 950 | 1800 | 1500 | 700 | 750 | 1250\n"
    "sand | 0.45 | 0.7 | 0.3 | 0.4 | 0.6 | 0.5 | 0.2 | 0.3 | 0.5 | 0.85 | 0.5 | 0.5 | 0.35 | 0.7 | 0.55 | 0.3 | 0.65\n"
    "shore_type | Sand | Shingle | Rock | Sand | Shingle | Sand | Harbour | Rock | Sand | Shingle | Sand | Sand | Sand | Pebbles | Sand | Rock | Shingle\n"
    "distance | 0.2 | 0.25 | 0.05 | 0.6 | 0.2 | 0.12 | 0.05 | 0.15 | 0.6 | 0.12 | 0.22 | 0.2 | 0.1 | 0.08 | 0.35 | 0.28 | 0.18\n"
    "air | 0.55 | 0.55 | 0.8 | 0.2 | 0.6 | 0.7 | 0.6 | 0.55 | 0.35 | 0.65 | 0.6 | 0.6 | 0.75 | 0.8 | 0.5 | 0.45 | 0.55\n"
    "width | 0.9 | 0.86 | 0.75 | 0.95 | 0.88 | 0.85 | 0.3 | 0.8 | 0.95 | 0.9 | 0.86 | 0.88 | 0.92 | 0.8 | 0.9 | 0.7 | 0.95\n"
    "space_amount | 0.38 | 0.36 | 0.3 | 0.52 | 0.34 | 0.32 | 0.44 | 0.62 | 0.44 | 0.32 | 0.34 | 0.34 | 0.3 | 0.34 | 0.42 | 0.56 | 0.4\n"
    "space_size | 0.8 | 0.75 | 0.5 | 0.9 | 0.7 | 0.6 | 0.3 | 0.95 | 0.85 | 0.6 | 0.72 | 0.72 | 0.55 | 0.45 | 0.8 | 0.85 | 0.8\n"
    "space_damping | 0.5 | 0.5 | 0.35 | 0.6 | 0.5 | 0.55 | 0.4 | 0.2 | 0.55 | 0.6 | 0.5 | 0.5 | 0.65 | 0.6 | 0.55 | 0.3 | 0.5\n"
    "filter_type | Lowpass | Lowpass | Highpass | Lowpass | Lowpass | Highpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Highpass | Lowpass | Lowpass | Lowpass | Lowpass\n"
    "highpass | 20 | 20 | 250 | 20 | 20 | 120 | 20 | 20 | 22 | 90 | 20 | 20 | 180 | 100 | 20 | 20 | 20\n"
    "filter_cutoff | 20000 | 18000 | 200 | 9000 | 18000 | 110 | 7500 | 18000 | 12000 | 20000 | 20000 | 20000 | 140 | 20000 | 16000 | 17000 | 20000\n"
    "filter_reso | 0.05 | 0.05 | 0.05 | 0.05 | 0.05 | 0.05 | 0.1 | 0.05 | 0.05 | 0.05 | 0.05 | 0.05 | 0.05 | 0.05 | 0.05 | 0.05 | 0.05\n"
    "filter_keytrack | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n"
    "attack | 1500 | 1500 | 800 | 4000 | 1200 | 1200 | 800 | 1400 | 3000 | 1000 | 1200 | 1200 | 900 | 1200 | 2500 | 2000 | 1500\n"
    "decay | 600 | 600 | 600 | 600 | 600 | 600 | 600 | 600 | 600 | 600 | 600 | 600 | 600 | 600 | 600 | 600 | 600\n"
    "sustain | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1\n"
    "release | 3000 | 3000 | 2000 | 6000 | 2600 | 2400 | 1800 | 3500 | 5000 | 2600 | 2500 | 2500 | 2200 | 2200 | 4500 | 4000 | 3500\n"
    "vel_to_level | 0.5 | 0.5 | 0.5 | 0.3 | 0.5 | 0.5 | 0.5 | 0.5 | 0.3 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.4 | 0.5 | 0.5\n"
    "vel_to_size | 0.45 | 0.4 | 0.3 | 0.2 | 0.35 | 0.3 | 0.3 | 0.35 | 0.2 | 0.3 | 0.35 | 0.35 | 0.3 | 0.3 | 0.35 | 0.4 | 0.5\n"
    "gain | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | -1 | -1\n"
    "max_waves | 160 | 144 | 192 | 128 | 176 | 112 | 112 | 128 | 128 | 144 | 144 | 160 | 160 | 96 | 112 | 160 | 224\n"
    "seed | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n";

// One table row after its key has been resolved. readRows fills these and buildPresetTexts reads
// them once per preset, so the key lookup happens once per row and not once per cell.
struct Row {
    // Points to the descriptor found by paramByKey and is not owned here. It is never null in a
    // stored Row, because readRows returns before storing an unknown key; buildPresetTexts relies
    // on that and dereferences it unchecked.
    const lumbra::ParamDesc* param;
    // Cell p belongs to kMeta[p]. Cells stay text from table to output, so a number is never
    // parsed and printed again, and 0.45 or Plunging reaches the preset as it was typed.
    std::vector<std::string> values;  // one per preset
};

// The value table's rows in text order, checked against the parameter table.
bool readRows(std::vector<Row>& rows, std::string& error) {
    // Drops what the caller's vector held. After a failure further down it can still contain the
    // rows accepted before the bad one, so its content counts only when the function returns true.
    rows.clear();
    // Keys met so far, kept for the second half of the check, which asks whether some parameter
    // was left without a row.
    std::set<std::string> seen;
    std::vector<std::string> groups;  // in the order the rows open them
    std::vector<lumbra::presetgen::ValueRow> table;
    // Splitting the text and checking it against the preset count are left to the framework; its
    // message is passed up unchanged.
    if (!lumbra::presetgen::readValueTable(kValueTable, kPresetCount, table, error)) return false;
    // The loop variable is a non-const reference because the cells are moved out of the parsed
    // table at the end of each pass.
    for (lumbra::presetgen::ValueRow& cells : table) {
        const std::string& key = cells.key;
        const lumbra::ParamDesc* param = paramByKey(key.c_str());
        // Has to come before the group test, which dereferences param. It catches a misspelt key,
        // or a row left behind after its parameter was renamed or removed.
        if (param == nullptr) {
            error = "'" + key + "' is not a parameter";
            return false;
        }
        seen.insert(key);
        // True only where a row's group differs from that of the row before it. The empty test
        // comes first because back() on an empty vector is undefined.
        if (groups.empty() || groups.back() != param->group) {
            // A group already in the list but not at its end was closed by another one in between.
            // With rows in groups A, B, A, the third row finds A in the list while B is last, and
            // is refused; otherwise the text would open a section for A twice.
            if (std::find(groups.begin(), groups.end(), param->group) != groups.end()) {
                error = "row '" + key + "' is away from the rest of group '" + param->group + "'";
                return false;
            }
            groups.push_back(param->group);
        }
        // Moves the strings instead of copying them, which leaves cells.values spent. The key
        // reference is untouched by this, and nothing reads the cells again.
        rows.push_back({param, std::move(cells.values)});
    }
    // The opposite direction to the loop above: that one proves that each row has a parameter,
    // this one that each parameter has a row. A parameter newly added to kParams stops generation
    // here, with its key in the message, until the table gets a row for it.
    for (uint32_t id = 0; id < kParamCount; ++id) {
        if (seen.count(kParams[id].key) == 0) {
            error = "no value for '" + std::string(kParams[id].key) + "'";
            return false;
        }
    }
    // Reduces kParams to its sequence of groups by dropping neighbouring repeats, so A, A, B
    // becomes A, B. Should kParams itself return to an earlier group, the sequence would be A, B,
    // A and could never match, since the list built from the rows holds each group once.
    std::vector<std::string> tableGroups;
    for (uint32_t id = 0; id < kParamCount; ++id)
        if (tableGroups.empty() || tableGroups.back() != kParams[id].group) tableGroups.push_back(kParams[id].group);
    // Compares the order of groups only. Keys may stand in a different order inside their group,
    // and the texts then follow the rows, not kParams.
    if (groups != tableGroups) {
        error = "the groups are not in the parameter table's order";
        return false;
    }
    return true;
}

}  // namespace

// Reads the table by column: the outer loop picks a preset, the inner one walks the rows and takes
// that preset's cell from each.
bool buildPresetTexts(std::vector<PresetText>& out, std::string& error) {
    // Cleared before anything can fail, so a table that is refused leaves the list empty and not
    // filled with texts from an earlier call.
    out.clear();
    std::vector<Row> rows;
    if (!readRows(rows, error)) return false;
    for (int p = 0; p < kPresetCount; ++p) {
        // The shared index p is the only link between a description and its values. For p = 6 this
        // is harbour_lapping, whose cells include wave_period 1600 and breaker_type Collapsing.
        // Moving a kMeta entry without its column gives a preset another one's sound, and no check
        // here notices.
        const Meta& m = kMeta[p];
        std::string text = lumbra::presetgen::presetTextHead("MoorSpindrift", "MoorSpindrift", m.name, m.description, m.features);
        // Starts at null again for each preset, so the first row of each text opens its own
        // section. Declared outside the loop, it would carry the previous preset's last group
        // over.
        const char* group = nullptr;
        // Relies on readRows having refused split groups: a section is opened when the group
        // changes, so neighbouring rows of one group share a single section.
        for (const Row& row : rows)
            lumbra::presetgen::appendGroupedLine(text, group, row.param->group, row.param->key, row.values[p]);
        out.push_back({m.stem, text});
    }
    // Makes the result independent of column order, so a new preset can be added as the last
    // column. The sort can fail too, and the list is already filled by then; callers must go by
    // the return value, not by whether the list is empty.
    return lumbra::presetgen::sortByStem(out, error);
}

// Passes buildPresetTexts as a function for the framework to call, so the texts are built inside
// that call and a message about the table comes back through the same error string.
std::string presetSource(std::string& error) {
    return lumbra::presetgen::generatedPresetsSource(buildPresetTexts, "surf", "moorspindrift", "the value table", error);
}

}  // namespace moorspindrift::generator
