/*
 * Writes the factory presets of the rain instrument as text, from a table with one row per
 * parameter and one column per preset. buildPresetTexts parses the table, checks that it names
 * every parameter exactly once, and then walks it column by column, putting the preset's title
 * lines first and the values after them in commented blocks. The descriptive strings, the block
 * layout and the value table are tied together only by position, so a change to one usually needs
 * a change to another. presetSource hands that builder to the shared generator, which produces the
 * final source.
 */
#include "pitterglade/generator/preset_source.h"

#include <algorithm>
#include <set>

#include "pitterglade/instrument.h"

namespace pitterglade::generator {

namespace {

// Number of columns in the value table and of entries in kMeta. A new preset needs this raised, an
// entry in kMeta and a cell at the same position in every table row. An entry too few in kMeta
// would compile and leave null strings that the builder then tries to append.
constexpr size_t kPresetCount = 17;

// The words of one preset; its numbers live in the column of kValueTable with the same index.
// Swapping two entries here without swapping their columns would give each preset the other's
// sound.
struct Meta {
    // Identifies the preset in the output and decides its place there; it is not written into the
    // preset text itself.
    const char* stem;
    // This and the next two strings each become one "key = value" line, so they must not contain a
    // line break.
    const char* name;
    const char* features;
    const char* description;
    // Copied as it stands, so it has to bring its own "# " on each line and a final line break.
    // Without that break the first trickle value would run on into the comment.
    const char* trickleComment;  // whole comment lines over the trickle block
};

// Columns of the value table, in this order (stem order).
const Meta kMeta[kPresetCount] = {
    {"cave_drips", "Cave Drips", "ambient, sparse, space",
     "Single drops falling from a rock ceiling into still pools, with a long stone room around them.",
     "# Trickle: a few heavy drops off the rock into shallow water, slow and\n"
     "# low, the strike soft because the pool takes it.\n"},
    {"concrete_alley", "Concrete Alley", "urban, texture, hard",
     "Rain between buildings: short hard clicks and splash trains off paving, walls close on both sides.",
     "# Trickle: water running off sills and fire escapes onto the paving,\n"
     "# bright and hard-struck.\n"},
    {"distant_rain_wall", "Distant Rain Wall", "ambient, texture, distant",
     "A heavy shower across a valley, heard as one wide soft roar with no single drop standing out.",
     "# Trickle: off. Nothing lands close enough to hear; the same controls\n"
     "# bring it back if the wall comes nearer.\n"},
    {"downpour", "Downpour", "dense, texture, noise",
     "Heavy rain straight down onto open water, every drop a short bright plink inside a thick hiss.",
     "# Trickle: a quick patter of runoff under the downpour, lots of small\n"
     "# drops, mostly hidden by the rain itself.\n"},
    {"dripping_faucet", "Dripping Faucet", "sparse, close, tonal",
     "One tap dripping into a basin: slow, regular, the same round plink every time.",
     "# Trickle: off. The faucet is the droplets alone; raise Trickle Level\n"
     "# for a second, smaller drip beside it.\n"},
    {"first_drops", "First Drops", "sparse, gentle, leaves",
     "The start of a shower on dry leaves: large scattered drops and a hiss that only slowly comes in.",
     "# Trickle: the odd drop falling on from the branches, rare and soft.\n"
     "# It grows as the shower does.\n"},
    {"gutter_trickle", "Gutter Trickle", "close, water, runoff",
     "An overflowing gutter beside a window, a busy run of drops into a puddle under light rain.",
     "# Trickle: the gutter itself, loud and steady, big drops with a wet\n"
     "# wash after each one landing in the puddle below.\n"},
    {"inside_the_car", "Inside The Car", "close, muffled, metal",
     "Rain on the roof of a parked car heard from the seat: dull thumps through the metal, the highs gone.",
     "# Trickle: drops running down the windscreen and dripping off the\n"
     "# mirrors, low and muffled like the rest.\n"},
    {"light_drizzle", "Light Drizzle", "gentle, soft, texture",
     "Fine drizzle settling on water: a thin bright hiss with small drops here and there.",
     "# Trickle: faint drips from railings and twigs, small and far apart.\n"
     "# Mostly felt rather than heard.\n"},
    {"puddle_plinks", "Puddle Plinks", "tonal, close, water",
     "Slow drops into a deep puddle, each ringing with a long upward chirp.",
     "# Trickle: occasional drops from an overhang into the same puddle,\n"
     "# round and tonal.\n"},
    {"rain_on_leaves", "Rain On Leaves", "nature, texture, leaves",
     "Steady rain on a forest canopy: dry ticks and soft thuds off broad leaves, a damp room of trees.",
     "# Trickle: water dripping down through the canopy onto the forest\n"
     "# floor, loose and soft.\n"},
    {"steady_rain", "Steady Rain", "ambient, texture, noise",
     "Well-behaved everyday rain. The reference point for the whole library.",
     "# Trickle: drops landing on a hard surface. The same layer, and the\n"
     "# same eight controls, as EddyWend's Trickle.\n"},
    {"storm_front", "Storm Front", "dense, storm, powerful",
     "A squall line arriving: the shower surges and falls back in gusts, close drops thrashing the water.",
     "# Trickle: a rush of runoff from every edge, fast and strongly struck,\n"
     "# pushed around by the gusts.\n"},
    {"tin_roof", "Tin Roof", "metal, bright, busy",
     "Rain on a corrugated metal roof overhead: a bright ringing tick for every drop and a hum in the sheet.",
     "# Trickle: drips off the roof edge onto stones below, high and hard.\n"},
    {"tropical_monsoon", "Tropical Monsoon", "dense, warm, water",
     "A warm monsoon downpour into standing water: big heavy drops, deep plinks, water everywhere.",
     "# Trickle: runoff pouring off broad leaves and eaves, big drops with\n"
     "# long washes, almost a stream.\n"},
    {"under_an_umbrella", "Under an Umbrella", "close, fabric, muffled",
     "Rain drumming on a taut umbrella right overhead, the street rain soft around it.",
     "# Trickle: drops running off the umbrella's rim and landing by your\n"
     "# feet, low and splashy.\n"},
    {"window_pane", "Window Pane", "glass, close, indoor",
     "Rain against a window from inside a quiet room: small glassy ticks and the odd rattle of a run.",
     "# Trickle: drops collecting on the frame and falling onto the sill,\n"
     "# short and glassy.\n"},
};

// The blocks of a preset text and how many rows each takes, in order. The
// trickle block's header is the preset's own comment.
struct Block {
    const char* title;  // null: the trickle comment
    // Counts rows from where the previous block stopped. The block stores no keys, so the rows it
    // covers depend entirely on the order of the table.
    size_t rows;
};
// The counts add up to 50: 15 + 6 + 7 + 5 + 6 + 8 + 3. Rain therefore covers table rows 0 to 14,
// Bed 15 to 20, Space 21 to 27, and so on. Moving a table row across a block border keeps the sum
// intact and passes the checks below, but prints the parameter under the wrong heading. The blocks
// are also not the groups of kParams: width belongs to Close there and is printed under Space
// here.
const Block kBlocks[] = {{"Rain", 15}, {"Bed", 6},     {"Space", 7}, {"Filter", 5},
                         {"Envelope", 6}, {nullptr, 8}, {"Output", 3}};

// Values in real units, choices by label, exactly as the texts write them:
// "key | cave_drips | ... | window_pane" in the column order of kMeta, the
// rows in the order of the blocks above.
const char* const kValueTable =
    // Rain
    "density | 3 | 600 | 2500 | 3500 | 1.2 | 6 | 40 | 300 | 20 | 25 | 400 | 386 | 4500 | 700 | 5000 | 250 | 120\n"
    "clumping | 0.1 | 0.3 | 0.2 | 0.35 | 0 | 0.5 | 0.3 | 0.3 | 0.2 | 0.3 | 0.4 | 0.368 | 0.55 | 0.3 | 0.45 | 0.3 | 0.3\n"
    "drop_pitch | 1400 | 2500 | 2000 | 2800 | 900 | 1800 | 1500 | 1200 | 4500 | 1100 | 2200 | 3428 | 2400 | 2600 | 1600 | 1400 | 3200\n"
    "pitch_spread | 0.8 | 1.5 | 2 | 2.4 | 0.3 | 1.8 | 1 | 1.2 | 1.6 | 1.4 | 1.4 | 2.56 | 2.6 | 1.2 | 2.2 | 1 | 1.2\n"
    "drop_decay | 60 | 6 | 4 | 3.5 | 80 | 20 | 25 | 8 | 3 | 50 | 10 | 3.36 | 3.5 | 12 | 5 | 8 | 6\n"
    "decay_spread | 0.4 | 0.6 | 0.8 | 0.9 | 0.2 | 0.6 | 0.5 | 0.5 | 0.7 | 0.6 | 0.6 | 0.953 | 0.9 | 0.5 | 0.9 | 0.4 | 0.5\n"
    "tonality | 0.8 | 0.15 | 0.25 | 0.3 | 0.9 | 0.3 | 0.6 | 0.2 | 0.35 | 0.75 | 0.15 | 0.347 | 0.3 | 0.5 | 0.35 | 0.1 | 0.3\n"
    "bubble | 1 | 0.4 | 0.8 | 1 | 1 | 0.6 | 1 | 0.3 | 0.9 | 0.85 | 0.6 | 1 | 1 | 0.4 | 1 | 0.2 | 0.5\n"
    "impact | 0.2 | 0.7 | 0.2 | 0.3 | 0.15 | 0.6 | 0.3 | 0.8 | 0.15 | 0.2 | 0.8 | 0.046 | 0.4 | 0.9 | 0.35 | 0.9 | 0.6\n"
    "splash | 0.3 | 0.6 | 0.7 | 0.9 | 0.2 | 0.5 | 0.4 | 0.3 | 0.4 | 0.3 | 0.5 | 0.938 | 0.95 | 0.3 | 1 | 0.2 | 0.4\n"
    "slosh | 0 | 0.6 | 0.3 | 0.5 | 0 | 0.3 | 0.4 | 0.2 | 0.3 | 0.2 | 0.2 | 0.5 | 0.6 | 0.3 | 0.7 | 0 | 0.4\n"
    "level_spread | 0.5 | 0.7 | 0.6 | 0.9 | 0.1 | 1 | 0.5 | 0.7 | 0.4 | 0.6 | 0.8 | 0.977 | 1 | 0.7 | 1 | 0.6 | 0.6\n"
    "chirp | 0.5 | 0.1 | 0.1 | 0.05 | 0.6 | 0.2 | 0.4 | 0 | 0.05 | 0.7 | 0.1 | 0.02 | 0.05 | 0 | 0.1 | 0 | 0\n"
    "surface | Puddle | Concrete | Water | Water | Puddle | Leaves | Puddle | Metal | Water | Puddle | Leaves | Water | Water | Metal | Puddle | Fabric | Glass\n"
    "note_tracking | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5\n"
    // Bed
    "bed_level | -40 | -16 | -6 | -10 | -60 | -36 | -28 | -18 | -22 | -30 | -18 | -19.1 | -4 | -20 | -6 | -16 | -22\n"
    "bed_tone | 0.3 | 0.55 | 0.45 | 0.7 | 0.5 | 0.5 | 0.5 | 0.25 | 0.85 | 0.5 | 0.55 | 0.66 | 0.6 | 0.6 | 0.5 | 0.45 | 0.4\n"
    "bed_body | 0.3 | 0.1 | 0.05 | 0 | 0 | 0.1 | 0.3 | 0.5 | 0 | 0.2 | 0.15 | 0 | 0.1 | 0.2 | 0.2 | 0.2 | 0.3\n"
    "bed_drift | 0.2 | 0.3 | 0.5 | 0.45 | 0 | 0.6 | 0.3 | 0.3 | 0.3 | 0.3 | 0.4 | 0.355 | 0.8 | 0.3 | 0.6 | 0.3 | 0.3\n"
    "bed_width | 0.8 | 0.9 | 1 | 0.95 | 0.5 | 0.85 | 0.6 | 0.5 | 0.95 | 0.85 | 0.95 | 0.9 | 1 | 0.8 | 1 | 0.9 | 0.7\n"
    "bed_pan | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n"
    // Space
    "width | 0.8 | 0.9 | 1 | 0.95 | 0.1 | 1 | 0.5 | 0.7 | 0.95 | 0.85 | 1 | 0.9 | 1 | 0.9 | 1 | 0.6 | 0.8\n"
    "drop_pan | 0 | 0 | 0 | 0 | 0.2 | 0 | -0.2 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n"
    "distance | 0.25 | 0.2 | 0.85 | 0.15 | 0.05 | 0.2 | 0.1 | 0.05 | 0.3 | 0.15 | 0.25 | 0.212 | 0.35 | 0.1 | 0.15 | 0.02 | 0.03\n"
    "air | 0.3 | 0.6 | 0.8 | 0.9 | 0.2 | 0.5 | 0.4 | 0.2 | 0.8 | 0.5 | 0.6 | 0.97 | 0.8 | 0.5 | 0.6 | 0.4 | 0.3\n"
    "space_amount | 0.75 | 0.45 | 0.3 | 0.25 | 0.3 | 0.2 | 0.3 | 0.15 | 0.15 | 0.2 | 0.25 | 0.2 | 0.35 | 0.25 | 0.3 | 0.12 | 0.15\n"
    "space_size | 0.8 | 0.35 | 0.9 | 0.6 | 0.15 | 0.6 | 0.3 | 0.05 | 0.6 | 0.4 | 0.7 | 0.5 | 0.85 | 0.25 | 0.7 | 0.4 | 0.2\n"
    "space_damping | 0.25 | 0.3 | 0.6 | 0.5 | 0.4 | 0.5 | 0.4 | 0.8 | 0.5 | 0.5 | 0.7 | 0.5 | 0.5 | 0.35 | 0.8 | 0.6 | 0.4\n"
    // Filter
    "filter_type | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass | Lowpass\n"
    "highpass | 20 | 60 | 20 | 20 | 20 | 20 | 40 | 20 | 20 | 20 | 20 | 20 | 20 | 40 | 20 | 60 | 20\n"
    "filter_cutoff | 20000 | 16000 | 9000 | 20000 | 20000 | 20000 | 18000 | 3500 | 20000 | 20000 | 18000 | 20000 | 20000 | 20000 | 20000 | 14000 | 16000\n"
    "filter_reso | 0.1 | 0.1 | 0.05 | 0.1 | 0.1 | 0.1 | 0.1 | 0.2 | 0.1 | 0.1 | 0.1 | 0.1 | 0.1 | 0.1 | 0.1 | 0.1 | 0.1\n"
    "filter_key_track | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n"
    // Envelope
    "attack | 800 | 800 | 2000 | 300 | 10 | 4000 | 500 | 600 | 1500 | 600 | 800 | 600 | 3000 | 600 | 1500 | 800 | 1000\n"
    "decay | 600 | 600 | 600 | 600 | 600 | 600 | 600 | 600 | 600 | 600 | 600 | 600 | 600 | 600 | 600 | 600 | 600\n"
    "sustain | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1\n"
    "release | 4000 | 2500 | 4000 | 2500 | 1500 | 3000 | 2000 | 2000 | 3000 | 2500 | 2500 | 2000 | 5000 | 2500 | 4000 | 2000 | 2500\n"
    "vel_to_level | 0.5 | 0.5 | 0.4 | 0.5 | 0.3 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5\n"
    "vel_to_density | 0.3 | 0.3 | 0.3 | 0.4 | 0 | 0.5 | 0.3 | 0.3 | 0.3 | 0.3 | 0.3 | 0.3 | 0.5 | 0.3 | 0.4 | 0.3 | 0.3\n"
    // Trickle
    "trickle_level | -26 | -30 | -60 | -34 | -60 | -40 | -20 | -32 | -44 | -36 | -30 | -40 | -32 | -30 | -28 | -34 | -36\n"
    "trickle_rate | 1.5 | 25 | 16 | 40 | 16 | 2 | 60 | 12 | 6 | 10 | 20 | 16 | 80 | 20 | 120 | 8 | 10\n"
    "trickle_size | 2.2 | 0.9 | 1.24 | 1 | 1.24 | 1.4 | 1.6 | 1.8 | 0.8 | 1.8 | 1.4 | 1.24 | 1.1 | 1.1 | 1.8 | 2 | 1.2\n"
    "trickle_spread | 0.6 | 1 | 1.2 | 1.3 | 1.2 | 1 | 0.9 | 1 | 1.2 | 1 | 1.4 | 1.2 | 1.4 | 1 | 1.4 | 0.8 | 1\n"
    "trickle_decay | 40 | 10 | 13 | 12 | 13 | 10 | 18 | 20 | 8 | 20 | 12 | 13 | 12 | 15 | 18 | 25 | 10\n"
    "trickle_impact | 0.2 | 0.7 | 0.45 | 0.45 | 0.45 | 0.5 | 0.35 | 0.3 | 0.4 | 0.3 | 0.3 | 0.40 | 0.5 | 0.6 | 0.3 | 0.25 | 0.5\n"
    "stone_tone | 2200 | 5000 | 3500 | 3800 | 3500 | 3000 | 2600 | 1500 | 4000 | 3000 | 2400 | 3500 | 3800 | 6000 | 2800 | 1800 | 5500\n"
    "trickle_splash | 0.15 | 0.35 | 0.25 | 0.35 | 0.25 | 0.2 | 0.4 | 0.2 | 0.3 | 0.25 | 0.35 | 0.30 | 0.4 | 0.25 | 0.5 | 0.5 | 0.2\n"
    // Output
    "gain | -4.5 | -8 | -5 | -5 | -7 | 3 | -9.5 | -2 | 2 | -3.5 | -2.5 | -2.2 | -15.5 | -2 | -15 | -6.5 | -2\n"
    "max_droplets | 128 | 768 | 1024 | 2048 | 64 | 128 | 256 | 512 | 256 | 256 | 768 | 512 | 2048 | 1024 | 2048 | 512 | 512\n"
    "seed | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n";

}  // namespace

// Fills out with one text per preset, sorted by stem, and returns true. All checks run before the
// first text is added, so on false out is empty and error says why. Only the keys are compared
// with the parameters here; the values are copied as text, without a look at their range or
// labels.
bool buildPresetTexts(std::vector<lumbra::presetgen::GeneratedPreset>& out, std::string& error) {
    // Drops whatever the caller left in the vector, so a repeated call does not pile up presets.
    out.clear();
    std::vector<lumbra::presetgen::ValueRow> rows;
    // The column count goes in with the table because the loops below index values[p] for every p
    // under kPresetCount and rely on each row having that many cells.
    if (!lumbra::presetgen::readValueTable(kValueTable, kPresetCount, rows, error)) return false;
    size_t layoutRows = 0;
    // Adds up the block sizes so the layout can be held against the parameter count before it is
    // used to index the rows.
    for (const Block& b : kBlocks) layoutRows += b.rows;
    // Both counts have to match. If the blocks asked for more rows than the table has, r would run
    // past the end of rows further down; if they asked for fewer, the last parameters would be
    // missing from every preset.
    if (rows.size() != kParamCount || layoutRows != kParamCount) {
        error = "the value table has " + std::to_string(rows.size()) + " rows for " + std::to_string(kParamCount) +
                " parameters";
        return false;
    }
    // Collects the distinct keys. With 50 rows that all name known parameters, 50 distinct keys
    // mean each parameter occurs exactly once.
    std::set<std::string> seen;
    for (const lumbra::presetgen::ValueRow& row : rows) {
        // Catches a misspelt or outdated key, which the row count alone would let through.
        if (paramByKey(row.key.c_str()) == nullptr) {
            error = "'" + row.key + "' is not a parameter";
            return false;
        }
        seen.insert(row.key);
    }
    // Fewer distinct keys than rows means a duplicate. If density stood in place of seed, there
    // would still be 50 rows with known keys but only 49 names in the set, and seed would be in no
    // preset.
    if (seen.size() != kParamCount) {
        error = "the value table does not name every parameter";
        return false;
    }
    // p selects the entry of kMeta and, further in, the cell of each row, so one pass of the loop
    // reads one column from top to bottom.
    for (size_t p = 0; p < kPresetCount; ++p) {
        const Meta& m = kMeta[p];
        // Each text opens with a comment and the format number, ahead of the descriptive lines and
        // the values.
        std::string text = "# PitterGlade preset\nformat = 1\n";
        text += std::string("name = ") + m.name + "\n";
        text += "author = PitterGlade\n";
        text += std::string("description = ") + m.description + "\n";
        text += std::string("features = ") + m.features + "\n";
        // Declared outside the block loop so that it runs on from block to block: it is 15 when
        // Bed begins, 21 at Space, and 50 after Output. Resetting it per block would print the
        // first rows again under every heading.
        size_t r = 0;
        for (const Block& b : kBlocks) {
            text += "\n";
            // An ordinary title gets its "# " and line break here, while the block with a null
            // title takes the preset's own comment, which already has both.
            text += b.title != nullptr ? std::string("# ") + b.title + "\n" : std::string(m.trickleComment);
            // The cell goes in as written, so 0.40 is not shortened to 0.4. For cave_drips the
            // first line is "density = 3", for window_pane "density = 120".
            for (size_t i = 0; i < b.rows; ++i, ++r) text += rows[r].key + " = " + rows[r].values[p] + "\n";
        }
        out.push_back({m.stem, text});
    }
    // The entries of kMeta are in stem order already, so this changes nothing today. It keeps the
    // output order fixed if a preset is later added at another position, and it is harmless to the
    // pairing of words and values because each text is complete by now.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.stem < b.stem; });
    return true;
}

// Passes the builder as a function, not its result, so the shared generator runs it and receives
// its presets or its failure. The same error string goes along to carry a message back to the
// caller.
std::string presetSource(std::string& error) {
    return lumbra::presetgen::generatedPresetsSource(buildPresetTexts, "rain", "pitterglade", "the value table", error);
}

}  // namespace pitterglade::generator
