/*
 * Preset texts for the thunder instrument are put together from a single value table in which each
 * row is a parameter and each column a preset. buildPresetTexts parses the table, checks its rows
 * against the parameter table, writes one text per column and sorts the results. presetsSource
 * hands that function to the shared generator, which returns the C++ source. The metadata, the
 * block list and the value table are tied together by position alone, so a change to the order or
 * size of one has to be carried into the others.
 */
#include "pealtumble/generator/preset_source.h"

#include <algorithm>

#include "pealtumble/instrument.h"

namespace pealtumble::presetgen {

namespace {

using lumbra::presetgen::GeneratedPreset;
using lumbra::presetgen::ValueRow;

// This is both the length of kMeta and the number of values expected in each row of the table. A
// new preset therefore needs this count raised, an entry in kMeta and one more value in every row,
// all at the same position. An entry left out of kMeta would still compile, but its strings would
// be null pointers, which must not reach the std::string building below.
constexpr size_t kPresetCount = 18;

// One preset's words, as opposed to its numbers. All four are string literals, so the pointers
// stay valid for the whole run.
struct Meta {
    // Identifies the preset in the generated list and decides its place there. It is not written
    // into the text itself.
    const char* stem;
    const char* name;
    // A comma-separated list, copied into the text as it stands.
    const char* features;
    // Has to remain a single line, since the text format puts one "key = value" on each line. The
    // long descriptions are split in the source only; the compiler joins adjacent literals without
    // adding anything, which is why each piece ends with its own space.
    const char* description;
};

// Columns of the value table, in this order.
const Meta kMeta[kPresetCount] = {
    {"city_thunder", "City Thunder", "sfx, impact",
     "Thunder between buildings, the way a phone hears it: the near channel's blast hits first, claps wander "
     "over the roofs, then a deep late swell shakes the street."},
    {"close_strike", "Close Strike", "sfx, loud, impact",
     "A strike a few hundred metres off: a tearing crack, then a long, rolling decay with the hills answering."},
    {"cloud_crawler", "Cloud Crawler", "ambient, evolving, wide",
     "Intracloud lightning crawling across the cloud base: nothing reaches the ground, and the whole sky rolls "
     "for half a minute."},
    {"deep_sub", "Deep Sub", "sfx, dark, loud, impact",
     "The cinematic one: long shock waves, a heavy rumble and nothing above 400 Hz. Feel it in the floor."},
    {"distant_rumble", "Distant Rumble", "ambient, soft, evolving",
     "A storm a kilometre off: no crack at all, a slow deep roll that swells in from the cloud."},
    {"dry_crack", "Dry Crack", "sfx, impact, short, bright",
     "Sharp and short: one stroke, a small channel, hardly any rumble and no echo to speak of."},
    {"far_horizon", "Far Horizon", "ambient, soft, dark, evolving",
     "Lightning on the horizon, twenty kilometres out. Very deep, very slow, more felt than heard."},
    {"gated_rumble", "Gated Rumble", "sfx, rhythmic, evolving",
     "Gated: the thunder lasts as long as the key does. Short notes for stabs of rumble, long ones for the "
     "whole roll."},
    {"heat_lightning", "Heat Lightning", "ambient, soft, dark, storm",
     "A storm too far to see properly: the odd flash on the horizon every quarter minute, barely a murmur each."},
    {"heavy_impact", "Heavy Impact", "sfx, loud, impact",
     "A strike close enough to arrive as one blow: the near channel's blast lands first and dark, the claps "
     "pile in behind it, and the whole thing is over in a few seconds."},
    {"hollow_strike", "Hollow Strike", "sfx, loud, impact, short",
     "The cinematic impact: a close strike with the low mid scooped out, so the bottom and the crack land on "
     "either side of a hole. Not what a recording measures, and the one preset in the library that is a sound "
     "rather than a thunder."},
    {"mountain_echoes", "Mountain Echoes", "sfx, ambient, evolving",
     "A strike in a valley: every wall throws it back, and the echoes outlast the thunder itself."},
    {"overhead_crack", "Overhead Crack", "sfx, loud, impact, short",
     "Right on top of you. A short, violent tear with almost no rumble: the sound of a strike two hundred "
     "metres away."},
    {"rolling_thunder", "Rolling Thunder", "ambient, sfx, evolving",
     "A crooked, branching channel a kilometre or so away: several claps, one after another, rolling for "
     "twenty seconds."},
    {"single_bolt", "Single Bolt", "sfx, impact",
     "One clean bolt a kilometre off: a single stroke, a single clap, and an honest decay."},
    {"storm_front", "Storm Front", "ambient, loud, evolving, storm",
     "The squall is here. Flashes every few seconds, close and violent, with every setting thrown wide."},
    {"summer_storm", "Summer Storm", "ambient, evolving, storm",
     "Hold a note and a storm passes: flashes every ten seconds or so, near and far, none of them alike."},
    {"under_the_rain", "Under The Rain", "ambient, soft, storm",
     "Made to sit under PitterGlade's Storm Front: a storm seven kilometres off, softened, never stepping on "
     "the rain."},
};

// The blocks of every text and the keys each holds, in text order. A key's
// block is not always its table group: impact and bloom stand under Sound,
// ground under Space, max_shocks and seed under Output.
struct Block {
    // Written as a "# title" line above the block's keys, so it groups the text for a reader and
    // carries no value.
    const char* title;
    size_t rows;  // the next `rows` rows of the value table
};
// The counts must add up to the number of rows: 8 + 10 + 4 + 4 + 4 + 5 + 6 + 3 + 3 = 47, which is
// kParamCount. A smaller sum would leave the last keys out of every text, and a larger one would
// index past the end of the rows. A parameter added to the table needs its block's count raised as
// well.
const Block kBlocks[] = {{"Strike", 8}, {"Sound", 10}, {"Stereo", 4},   {"Echoes", 4},  {"Space", 4},
                         {"Filter", 5}, {"Envelope", 6}, {"Output", 3}, {"Dynamics", 3}};

// Values in real units with choice labels, written exactly as the texts
// hold them: "key | value of preset 1 | ... | value of preset 18", rows in
// the blocks' order. Every preset keeps a storm_rate that works as a scene
// layer, where the mode is pinned to Storm: twice a minute or more, but once
// for Cloud Crawler, whose half-minute rolls need the room between them.
const char* const kValueTable =
    "distance | 0.6 | 0.35 | 5 | 1.5 | 1.5 | 0.5 | 20 | 2 | 15 | 0.3 | 0.4 | 1.5 | 0.2 | 1.2 | 1 | 0.6 | 1.2 | 7\n"
    "height | 4 | 5 | 7 | 6 | 2 | 2 | 8 | 5 | 3 | 4 | 4 | 5 | 3 | 6 | 4 | 5 | 6 | 2\n"
    "cloud_spread | 3 | 4 | 12 | 6 | 2 | 0.5 | 10 | 5 | 2 | 2 | 2 | 4 | 1 | 8 | 1 | 6 | 6 | 2\n"
    "tortuosity | 0.6 | 0.6 | 0.7 | 0.4 | 0.25 | 0.3 | 0.5 | 0.55 | 0.5 | 0.5 | 0.5 | 0.55 | 0.45 | 0.85 | 0.2 | 0.7 | 0.55 | 0.5\n"
    "branching | 0.5 | 0.5 | 0.8 | 0.3 | 1 | 0.1 | 0.4 | 0.4 | 0.3 | 0.4 | 0.3 | 0.5 | 0.3 | 0.9 | 0 | 0.7 | 0.5 | 0.4\n"
    "strokes | 3 | 4 | 2 | 3 | 1 | 1 | 2 | 3 | 2 | 2 | 2 | 3 | 2 | 5 | 1 | 5 | 3 | 3\n"
    "stroke_gap | 70 | 50 | 120 | 80 | 90 | 40 | 100 | 60 | 80 | 30 | 30 | 60 | 25 | 110 | 60 | 50 | 60 | 70\n"
    "variation | 0.4 | 0.3 | 0.8 | 0.3 | 0.4 | 0.2 | 0.4 | 0.4 | 0.7 | 0.25 | 0.2 | 0.35 | 0.2 | 0.4 | 0.1 | 0.9 | 0.8 | 0.6\n"
    "crack | 0.55 | 0.85 | 0.2 | 0.2 | 0 | 0.9 | 0 | 0.4 | 0.05 | 0.6 | 0.75 | 0.6 | 1 | 0.5 | 0.6 | 0.8 | 0.5 | 0.3\n"
    "weight | 0.6 | 0.5 | 0.6 | 0.95 | 0.8 | 0.25 | 0.9 | 0.6 | 0.8 | 0.7 | 0.55 | 0.5 | 0.3 | 0.55 | 0.45 | 0.6 | 0.55 | 0.65\n"
    "swell | 0.4 | 0.2 | 0.6 | 0.4 | 0.8 | 0.05 | 0.7 | 0.3 | 0.4 | 0.15 | 0.1 | 0.3 | 0 | 0.4 | 0.2 | 0.25 | 0.35 | 0.55\n"
    "rumble | 0.6 | 0.6 | 0.8 | 0.9 | 0.8 | 0.1 | 0.85 | 0.7 | 0.6 | 0.4 | 0.45 | 0.6 | 0.08 | 0.7 | 0.4 | 0.7 | 0.55 | 0.6\n"
    "rumble_tone | 0.35 | 0.55 | 0.4 | 0.1 | 0.2 | 0.6 | 0.1 | 0.4 | 0.45 | 0.3 | 0.3 | 0.45 | 0.6 | 0.45 | 0.5 | 0.5 | 0.5 | 0.3\n"
    "air | 0.5 | 0.4 | 0.6 | 0.8 | 0.7 | 0.3 | 0.8 | 0.5 | 0.8 | 0.5 | 0.4 | 0.5 | 0.2 | 0.5 | 0.5 | 0.45 | 0.5 | 0.7\n"
    "scatter | 0.6 | 0.5 | 0.6 | 0.4 | 0.5 | 0.4 | 0.5 | 0.5 | 0.5 | 0.4 | 0.3 | 0.5 | 0.4 | 0.6 | 0.2 | 0.7 | 0.5 | 0.5\n"
    "focus | 0.5 | 0.6 | 0.4 | 0.5 | 0.4 | 0.7 | 0.4 | 0.5 | 0.3 | 0.5 | 0.6 | 0.6 | 0.7 | 0.7 | 0.8 | 0.5 | 0.2 | 0.4\n"
    "impact | 0.7 | 0.6 | 0.05 | 0.7 | 0 | 0.5 | 0 | 0.3 | 0 | 0.9 | 0.8 | 0.4 | 0.8 | 0.35 | 0.45 | 0.6 | 0.3 | 0.15\n"
    "bloom | 0.6 | 0.4 | 0.3 | 0.5 | 0.2 | 0.2 | 0.1 | 0.4 | 0.1 | 0.6 | 0.5 | 0.4 | 0.3 | 0.45 | 0.4 | 0.5 | 0.25 | 0.3\n"
    "width | 0.9 | 0.85 | 1 | 0.7 | 0.9 | 0.5 | 0.9 | 0.8 | 0.95 | 0.7 | 0.7 | 0.9 | 0.6 | 0.95 | 0.6 | 1 | 0.85 | 0.9\n"
    "pan | 0 | 0 | 0 | 0 | 0 | 0 | -0.3 | 0 | 0.3 | 0 | 0 | 0.1 | 0 | 0 | 0 | 0 | 0 | 0\n"
    "rumble_width | 0.9 | 0.9 | 1 | 0.7 | 0.9 | 0.5 | 0.9 | 0.9 | 0.9 | 0.8 | 0.8 | 0.9 | 0.6 | 0.95 | 0.7 | 1 | 0.9 | 0.9\n"
    "drift | 0.4 | 0.3 | 0.8 | 0.2 | 0.5 | 0.1 | 0.5 | 0.3 | 0.4 | 0.2 | 0.2 | 0.4 | 0.1 | 0.6 | 0.2 | 0.5 | 0.3 | 0.4\n"
    "echo_level | -8 | -10 | -4 | -14 | -12 | -40 | -18 | -14 | -20 | -14 | -16 | -4 | -24 | -12 | -14 | -12 | -12 | -12\n"
    "echo_count | 6 | 5 | 8 | 2 | 6 | 1 | 2 | 3 | 1 | 3 | 2 | 8 | 2 | 4 | 3 | 4 | 4 | 4\n"
    "echo_spread | 0.6 | 3 | 6 | 2 | 6 | 0.3 | 5 | 1.5 | 1.5 | 1 | 0.8 | 5 | 0.5 | 3 | 2 | 2 | 2.5 | 3\n"
    "echo_damping | 0.4 | 0.5 | 0.4 | 0.8 | 0.7 | 0.5 | 0.8 | 0.5 | 0.8 | 0.6 | 0.5 | 0.35 | 0.5 | 0.55 | 0.5 | 0.5 | 0.6 | 0.7\n"
    "space_amount | 0.25 | 0.12 | 0.5 | 0.15 | 0.6 | 0.05 | 0.2 | 0.15 | 0.2 | 0.12 | 0.15 | 0.2 | 0.08 | 0.15 | 0.1 | 0.15 | 0.12 | 0.35\n"
    "space_size | 0.4 | 0.6 | 1 | 0.7 | 1 | 0.3 | 0.8 | 0.5 | 0.8 | 0.5 | 0.4 | 0.9 | 0.4 | 0.6 | 0.5 | 0.6 | 0.5 | 0.9\n"
    "space_damping | 0.3 | 0.5 | 0.1 | 0.7 | 0.1 | 0.5 | 0.7 | 0.5 | 0.7 | 0.5 | 0.5 | 0.3 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.4\n"
    "ground | 0.8 | 0.6 | 0.3 | 0.7 | 0.5 | 0.4 | 0.4 | 0.55 | 0.4 | 0.7 | 1 | 0.6 | 0.7 | 0.55 | 0.5 | 0.6 | 0.55 | 0.5\n"
    "filter_type | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Notch | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass\n"
    "highpass | 80 | 20 | 20 | 20 | 20 | 40 | 20 | 20 | 35 | 20 | 30 | 20 | 30 | 20 | 20 | 20 | 20 | 20\n"
    "filter_cutoff | 12000 | 20000 | 20000 | 400 | 6000 | 20000 | 3000 | 20000 | 4000 | 20000 | 500 | 20000 | 20000 | 20000 | 20000 | 20000 | 20000 | 8000\n"
    "filter_reso | 0.1 | 0.1 | 0.1 | 0.15 | 0.1 | 0.1 | 0.1 | 0.1 | 0.1 | 0.1 | 0 | 0.1 | 0.1 | 0.1 | 0.1 | 0.1 | 0.1 | 0.1\n"
    "filter_key_track | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n"
    "mode | One Shot | One Shot | One Shot | One Shot | One Shot | One Shot | One Shot | Gated | Storm | One Shot | One Shot | One Shot | One Shot | One Shot | One Shot | Storm | Storm | Storm\n"
    "attack | 1 | 1 | 100 | 1 | 300 | 1 | 500 | 5 | 200 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 50\n"
    "release | 3000 | 3000 | 8000 | 3000 | 6000 | 1500 | 6000 | 800 | 5000 | 2000 | 2000 | 3000 | 1500 | 3000 | 3000 | 2000 | 3000 | 4000\n"
    "storm_rate | 4 | 3 | 1 | 3 | 2 | 6 | 3 | 4 | 4 | 3 | 3 | 3 | 3 | 3 | 4 | 20 | 7 | 2.5\n"
    "vel_to_level | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5\n"
    "vel_to_distance | 0.3 | 0.3 | 0.3 | 0.3 | 0.3 | 0.3 | 0.3 | 0.3 | 0.3 | 0.3 | 0.3 | 0.3 | 0.3 | 0.3 | 0.5 | 0.3 | 0.3 | 0.3\n"
    "gain | -10 | -12 | -8 | -6.5 | -10.5 | -5.5 | 6 | -6 | 0 | -7.5 | -6.5 | -3.5 | -6 | -8 | -5.5 | -14.5 | -5.6 | -5\n"
    "max_shocks | 3072 | 3072 | 4096 | 2048 | 3072 | 1024 | 2048 | 3072 | 2048 | 2048 | 2048 | 3072 | 1536 | 4096 | 2048 | 4096 | 4096 | 3072\n"
    "seed | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n"
    "compress | 0.5 | 0.3 | 1 | 0.6 | 0.4 | 0 | 0.4 | 0.3 | 0.3 | 0.5 | 0.5 | 0.2 | 0.2 | 0.3 | 0 | 0.4 | 0.25 | 0.3\n"
    "comp_attack | 10 | 10 | 0.5 | 10 | 10 | 3 | 10 | 10 | 10 | 20 | 10 | 10 | 20 | 10 | 10 | 10 | 5 | 10\n"
    "comp_release | 300 | 300 | 200 | 600 | 800 | 300 | 1200 | 300 | 1000 | 300 | 300 | 300 | 300 | 400 | 300 | 300 | 400 | 500\n";

}  // namespace

// Returns false with a reason in `error` when the table does not fit the instrument. All checks
// come before the first text is built, so a failure leaves `out` empty and never half filled.
bool buildPresetTexts(std::vector<GeneratedPreset>& out, std::string& error) {
    out.clear();
    std::vector<ValueRow> rows;
    if (!lumbra::presetgen::readValueTable(kValueTable, kPresetCount, rows, error)) return false;
    // A parameter added to kParams without a row in the value table is stopped here. The texts are
    // meant to spell out the full set, so that no preset relies on a table default.
    if (rows.size() != kParamCount) {
        error = "the value table has " + std::to_string(rows.size()) + " rows";
        return false;
    }
    // The count alone would not notice a misspelt or renamed key, so each key is also looked up in
    // the instrument's parameter table. The message names the key, which makes the row easy to
    // find.
    for (const ValueRow& row : rows) {
        if (paramByKey(row.key.c_str()) == nullptr) {
            error = "'" + row.key + "' is not a parameter";
            return false;
        }
    }
    // The index p picks both the metadata and the column. For p = 3 that is Deep Sub, whose text
    // gets "distance = 1.5" from the first row and "filter_cutoff = 400" further down.
    for (size_t p = 0; p < kPresetCount; ++p) {
        const Meta& m = kMeta[p];
        std::string text = "# PealTumble preset\nformat = 1\n";
        // The std::string wrapper is needed because both operands would otherwise be character
        // pointers, which cannot be added. The fixed lines above and below do without it.
        text += std::string("name = ") + m.name + "\n";
        text += "author = PealTumble\n";
        text += std::string("description = ") + m.description + "\n";
        text += std::string("features = ") + m.features + "\n";
        // Runs through all rows of the table and is not reset between blocks; that is how each
        // block carries on where the previous one stopped. It starts again at 0 for every preset.
        size_t next = 0;
        for (const Block& block : kBlocks) {
            text += std::string("\n# ") + block.title + "\n";
            // While i counts within the block, next counts over the whole table: the Stereo block
            // starts at row 8 + 10 = 18, which is `width`. Values are copied as strings and never
            // parsed to numbers, so 0.35 or "One Shot" appears exactly as typed, with no rounding.
            for (size_t i = 0; i < block.rows; ++i, ++next) text += rows[next].key + " = " + rows[next].values[p] + "\n";
        }
        out.push_back({m.stem, text});
    }
    // Sorting by stem makes the output order independent of the column order. It has to wait until
    // the loop is done, because the columns and kMeta are matched by index. The entries of kMeta
    // are already in this order, so at present nothing moves.
    std::sort(out.begin(), out.end(), [](const GeneratedPreset& a, const GeneratedPreset& b) { return a.stem < b.stem; });
    return true;
}

// buildPresetTexts is passed as a function for the generator to call, with `error` shared for the
// reason of a failure. The command-line program takes an empty result as failure, prints `error`
// and exits with 1, so an empty string must not be returned for a successful run.
std::string presetsSource(std::string& error) {
    return lumbra::presetgen::generatedPresetsSource(buildPresetTexts, "thunder", "pealtumble", "the value table", error);
}

}  // namespace pealtumble::presetgen
