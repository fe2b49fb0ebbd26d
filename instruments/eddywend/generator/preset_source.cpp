/*
 * Builds the text of each river preset by laying a short list of changes over one shared reference
 * body, then has the shared writer turn the texts into C++ source. builtins() holds the rows.
 * buildPresetTexts() takes them one at a time, puts a head made from the row in front of the body,
 * swaps in the changed values and collects the results sorted by stem. presetSource() passes that
 * function on to the writer instead of calling it. One error string runs through all of it, and
 * the first row that fails ends the run.
 */
#include "eddywend/generator/preset_source.h"

#include "eddywend/instrument.h"

namespace eddywend::generator {

namespace {

using lumbra::presetgen::KeyValue;

// The body of "Forest Stream", the scene's default river: every parameter in
// table order under its group comment.
const char* const kReferenceBody =
    "\n# Flow\n"
    "water_type = Creek\nwater_blend = 0.50\nflow_level = -24\nflow_tilt = 0.07\nflow_body = 0.63\n"
    "turbulence = 0.28\nsurge_rate = 0.70\nflow_grain = 0.00\n"
    "\n# Stones\n"
    "dabble_rate = 11.00\ndabble_level = -26.2\ndabble_size = 3.30\ndabble_spread = 0.30\n"
    "dabble_cluster = 4\ndabble_spill = 25\ndabble_damping = 1\ndabble_glug = 0.35\n"
    "\n# Trickle\n"
    "trickle_rate = 14.42\ntrickle_level = -18.8\ntrickle_size = 1.64\ntrickle_spread = 1.2\n"
    "trickle_decay = 13\ntrickle_impact = 0.45\nstone_tone = 3500\nsplash = 0.25\n"
    "\n# Plunge\n"
    "plunge_level = -48\nplunge_tone = 170\nplunge_depth = 0.3\nplunge_q = 0.4\n"
    "\n# Reach\n"
    "bank_type = Forest\ndistance = 0.18\nair = 0.5\nwidth = 1.00\nflow_width = 1.00\n"
    "space_amount = 0.22\nspace_size = 0.45\nspace_damping = 0.62\n"
    "\n# Filter\n"
    "filter_type = Lowpass\nhighpass = 60\nfilter_cutoff = 20000\nfilter_reso = 0.1\nfilter_keytrack = 0\n"
    "\n# Envelope\n"
    "attack = 800\ndecay = 500\nsustain = 1\nrelease = 1500\nvel_to_level = 0.4\nvel_to_flow = 0.3\n"
    "\n# Output\n"
    "gain = -2.7\nmax_events = 512\nseed = 0\n";

// One row of the table, split by what happens to it: meta feeds the head of the text and names the
// preset in error messages, while changes is applied to the text once head and body are joined.
// The rows fill both by position, so the order of the strings inside the inner braces matters:
// stem, display name, feature words, then description. Two of them swapped would still compile and
// would end up in the wrong place in the preset.
struct Built {
    lumbra::presetgen::PresetMeta meta;
    // Keys and values are both text, so the compiler catches neither a misspelt key nor a bad
    // number. A row lists just what it moves: wild_river names 9 keys and takes the other 41 of
    // the 50 from kReferenceBody. Editing a value there therefore shifts every preset that does
    // not name the key. gain reaches forest_creek and forest_stream alone, while attack, which no
    // row names, reaches all 20. An empty list is valid, and forest_stream uses it to be the
    // reference itself.
    std::vector<KeyValue> changes;  // what differs from the reference body
};

// One row per built-in: the header and the values that make it what its
// description says.
const std::vector<Built>& builtins() {
    // The table is built on the first call and kept until the program ends. Its 20 rows have to
    // agree with kBuiltinPresetCount in presets.h, which is written by hand, so a row added or
    // removed here means changing that number too. When editing water_blend, note that
    // RiverEngine::updateFilters() mixes the chosen water type with the next one in the shape
    // table: at 0.20 the bed is 80 percent the named type and 20 percent its neighbour, and at
    // 0.00 the neighbour has no part in it.
    static const std::vector<Built> kBuiltins = {
        {{"big_falls", "Big Falls", "deep-rush, close",
          "A big fall into a plunge pool. The weight underneath is the collective modes of the bubble cloud "
          "the falling water holds down there, not the bed."},
         {{"water_type", "Deep Rush"}, {"water_blend", "0.20"}, {"flow_level", "-20"}, {"flow_body", "0.75"},
          {"turbulence", "0.45"}, {"surge_rate", "0.45"}, {"dabble_rate", "20.00"}, {"dabble_level", "-32"},
          {"dabble_size", "6.00"}, {"dabble_spread", "0.80"}, {"dabble_cluster", "8"}, {"trickle_rate", "40"},
          {"trickle_level", "-30"}, {"plunge_level", "-18"}, {"plunge_tone", "70"}, {"plunge_depth", "0.7"},
          {"plunge_q", "0.45"}, {"bank_type", "Gorge"}, {"distance", "0.25"}, {"space_amount", "0.3"},
          {"space_size", "0.6"}, {"space_damping", "0.4"}, {"highpass", "25"}, {"release", "2500"},
          {"gain", "-5"}, {"max_events", "1024"}}},
        {{"bubbling_creek", "Bubbling Creek", "creek, bubbly, tickling, close",
          "The grainiest reference in the library below 800 Hz. This is the dabbling the plugin exists for: "
          "water folding over stones, one pocket of air at a time."},
         {{"water_blend", "0.20"}, {"flow_level", "-30"}, {"turbulence", "0.35"}, {"surge_rate", "1.10"},
          {"dabble_rate", "28.00"}, {"dabble_level", "-20"}, {"dabble_size", "5.50"}, {"dabble_spread", "0.60"},
          {"dabble_cluster", "6"}, {"dabble_spill", "40"}, {"dabble_damping", "0.8"}, {"dabble_glug", "0.45"},
          {"trickle_rate", "10"}, {"trickle_level", "-26"}, {"distance", "0.08"}, {"gain", "-7.5"},
          {"max_events", "768"}}},
        {{"bubbly_falls", "Bubbly Falls", "trickle, tickling, close",
          "The bubbliest recording in the library. Almost all of this is countable events; the bed is barely "
          "there under them."},
         {{"water_type", "Trickle"}, {"water_blend", "0.00"}, {"flow_level", "-40"}, {"dabble_rate", "36.00"},
          {"dabble_level", "-18"}, {"dabble_size", "3.80"}, {"dabble_spread", "0.90"}, {"dabble_cluster", "8"},
          {"dabble_spill", "35"}, {"trickle_rate", "60"}, {"trickle_level", "-20"}, {"trickle_size", "1.20"},
          {"plunge_level", "-40"}, {"bank_type", "Rock Pool"}, {"distance", "0.1"}, {"gain", "-8"},
          {"max_events", "1024"}}},
        {{"culvert_drain", "Culvert Drain", "stream, tickling, close",
          "Water down a stone culvert. Boxy and close, and everything comes back off the walls."},
         {{"water_type", "Stream"}, {"water_blend", "0.30"}, {"flow_level", "-26"}, {"dabble_rate", "14.00"},
          {"dabble_size", "4.50"}, {"trickle_rate", "25"}, {"stone_tone", "2800"}, {"plunge_level", "-36"},
          {"plunge_tone", "140"}, {"plunge_q", "0.6"}, {"bank_type", "Culvert"}, {"distance", "0.1"},
          {"width", "0.50"}, {"flow_width", "0.40"}, {"space_amount", "0.5"}, {"space_size", "0.2"},
          {"space_damping", "0.25"}, {"gain", "-5"}}},
        {{"distant_river", "Distant River", "creek, close",
          "The same water from further off. Nothing is countable any more: distance multiplies the events "
          "and smears their edges until they are the roar."},
         {{"flow_level", "-20"}, {"dabble_rate", "30.00"}, {"dabble_level", "-24"}, {"trickle_rate", "60"},
          {"trickle_level", "-22"}, {"bank_type", "Open"}, {"distance", "0.8"}, {"air", "0.6"},
          {"space_amount", "0.3"}, {"space_size", "0.7"}, {"release", "2500"}, {"gain", "1"},
          {"max_events", "2048"}}},
        {{"forest_creek", "Forest Creek", "creek, tickling, close",
          "A small creek in woodland, close enough that the individual pockets are countable."},
         {{"water_blend", "0.30"}, {"flow_level", "-28"}, {"dabble_rate", "8.00"}, {"dabble_level", "-24"},
          {"dabble_size", "4.00"}, {"dabble_spread", "0.50"}, {"dabble_cluster", "3"}, {"trickle_rate", "8"},
          {"distance", "0.1"}, {"space_amount", "0.18"}}},
        {{"forest_stream", "Forest Stream", "creek, tickling, close",
          "A stream under trees. The banks are close but soft, so there is a little space and no ring."},
         {}},
        {{"glacier_falls", "Glacier Falls", "creek, tickling, close",
          "Meltwater discharging from under a glacier. Hard, cold, and bright at the top."},
         {{"water_blend", "0.80"}, {"flow_level", "-22"}, {"flow_tilt", "0.25"}, {"turbulence", "0.40"},
          {"dabble_rate", "18.00"}, {"dabble_size", "2.40"}, {"dabble_damping", "0.7"}, {"trickle_rate", "40"},
          {"stone_tone", "6000"}, {"trickle_impact", "0.6"}, {"plunge_level", "-36"}, {"bank_type", "Rock Pool"},
          {"air", "0.2"}, {"space_damping", "0.3"}, {"gain", "-4"}, {"max_events", "1024"}}},
        {{"gorge_cascade", "Gorge Cascade", "trickle, close",
          "A cascade down a gorge wall, heard across the gap. Wide and bright, with the rock ringing."},
         {{"water_type", "Trickle"}, {"water_blend", "0.00"}, {"flow_level", "-22"}, {"dabble_rate", "24.00"},
          {"dabble_level", "-28"}, {"trickle_rate", "80"}, {"trickle_level", "-24"}, {"stone_tone", "5000"},
          {"bank_type", "Gorge"}, {"distance", "0.45"}, {"space_amount", "0.4"}, {"space_size", "0.75"},
          {"space_damping", "0.25"}, {"gain", "-3"}, {"max_events", "1024"}}},
        {{"hanging_trickle", "Hanging Trickle", "trickle, tickling, close",
          "Single drops off an overhang onto wet stone. The far end of the plugin: its 2-6 kHz band varies "
          "thirteen times as much as noise would, which is what makes it tick rather than hiss."},
         {{"water_type", "Trickle"}, {"water_blend", "0.00"}, {"flow_level", "-48"}, {"turbulence", "0.10"},
          {"dabble_rate", "0.60"}, {"dabble_level", "-34"}, {"dabble_cluster", "1"}, {"trickle_rate", "3.5"},
          {"trickle_level", "-12"}, {"trickle_size", "2.20"}, {"trickle_spread", "0.6"}, {"trickle_decay", "30"},
          {"trickle_impact", "0.6"}, {"stone_tone", "4500"}, {"splash", "0.15"}, {"plunge_level", "-80"},
          {"bank_type", "Rock Pool"}, {"distance", "0.05"}, {"width", "0.60"}, {"space_amount", "0.35"},
          {"space_size", "0.35"}, {"space_damping", "0.3"}, {"gain", "-2"}, {"max_events", "128"}}},
        {{"mountain_river", "Mountain River", "mountain-river, tickling, close",
          "A mountain river in the open, heard from its bank. Almost no low end at all: the reference "
          "measures 48 dB down at 32 Hz."},
         {{"water_type", "Mountain River"}, {"water_blend", "0.00"}, {"flow_level", "-22"}, {"flow_tilt", "0.00"},
          {"flow_body", "0.40"}, {"turbulence", "0.30"}, {"dabble_rate", "16.00"}, {"trickle_rate", "24"},
          {"plunge_level", "-60"}, {"bank_type", "Open"}, {"distance", "0.25"}, {"space_amount", "0.12"},
          {"highpass", "80"}, {"gain", "-3"}, {"max_events", "768"}}},
        {{"mountain_river_large", "Mountain River Large", "mountain-river, close",
          "The same river with more water in it. Wider and heavier, and the events thin out into the roar."},
         {{"water_type", "Mountain River"}, {"water_blend", "0.30"}, {"flow_level", "-18"}, {"flow_tilt", "-0.05"},
          {"flow_body", "0.60"}, {"turbulence", "0.40"}, {"surge_rate", "0.50"}, {"dabble_rate", "12.00"},
          {"dabble_level", "-32"}, {"trickle_rate", "18"}, {"trickle_level", "-26"}, {"plunge_level", "-44"},
          {"bank_type", "Open"}, {"distance", "0.35"}, {"space_amount", "0.15"}, {"space_size", "0.6"},
          {"gain", "-4"}, {"max_events", "1024"}}},
        {{"rapids_close", "Rapids Close", "mountain-river, tickling, close",
          "Standing at the rapids. Loud, close, and all mid band."},
         {{"water_type", "Mountain River"}, {"water_blend", "0.00"}, {"flow_level", "-14"}, {"flow_tilt", "0.00"},
          {"flow_body", "0.45"}, {"turbulence", "0.50"}, {"surge_rate", "1.60"}, {"dabble_rate", "30.00"},
          {"dabble_level", "-26"}, {"dabble_cluster", "6"}, {"trickle_rate", "50"}, {"trickle_level", "-24"},
          {"plunge_level", "-40"}, {"bank_type", "Open"}, {"distance", "0.05"}, {"space_amount", "0.1"},
          {"gain", "-8"}, {"max_events", "1024"}}},
        {{"river_rush", "River Rush", "creek, close",
          "Water rushing over a shallow bed. Broad and even, with the events well down in it."},
         {{"water_blend", "0.60"}, {"flow_level", "-18"}, {"turbulence", "0.20"}, {"dabble_rate", "14.00"},
          {"dabble_level", "-34"}, {"trickle_rate", "20"}, {"trickle_level", "-28"}, {"bank_type", "Open"},
          {"distance", "0.3"}, {"gain", "-4"}}},
        {{"small_falls", "Small Falls", "creek, close",
          "A small fall over a step of rock into a shallow bowl."},
         {{"flow_level", "-22"}, {"turbulence", "0.35"}, {"dabble_rate", "16.00"}, {"dabble_size", "4.50"},
          {"dabble_cluster", "5"}, {"trickle_rate", "30"}, {"plunge_level", "-30"}, {"plunge_tone", "220"},
          {"plunge_depth", "0.5"}, {"plunge_q", "0.5"}, {"bank_type", "Rock Pool"}, {"space_amount", "0.25"},
          {"space_size", "0.35"}, {"gain", "-4"}}},
        {{"stony_creek", "Stony Creek", "creek, tickling, close",
          "A creek over bare stone. Grainy in every band at once, and bright with it."},
         {{"water_blend", "0.70"}, {"flow_tilt", "0.15"}, {"turbulence", "0.45"}, {"dabble_rate", "24.00"},
          {"dabble_size", "2.80"}, {"dabble_spread", "0.70"}, {"trickle_rate", "45"}, {"trickle_level", "-20"},
          {"trickle_impact", "0.6"}, {"stone_tone", "5000"}, {"bank_type", "Rock Pool"}, {"distance", "0.12"},
          {"space_damping", "0.4"}, {"gain", "-4"}, {"max_events", "1024"}}},
        {{"upper_rapids", "Upper Rapids", "rapids, close",
          "Rapids in a cut, where the rock is close enough on both sides to send it back."},
         {{"water_type", "Rapids"}, {"water_blend", "0.20"}, {"flow_level", "-18"}, {"flow_tilt", "0.00"},
          {"flow_body", "0.55"}, {"turbulence", "0.45"}, {"surge_rate", "1.20"}, {"dabble_rate", "20.00"},
          {"dabble_level", "-30"}, {"trickle_rate", "30"}, {"trickle_level", "-26"}, {"plunge_level", "-42"},
          {"bank_type", "Gorge"}, {"distance", "0.2"}, {"space_amount", "0.35"}, {"space_size", "0.4"},
          {"space_damping", "0.35"}, {"gain", "-6"}, {"max_events", "1024"}}},
        {{"wild_river", "Wild River", "creek, close",
          "A river running hard through woodland. One of the library's smoothest recordings -- statistically "
          "it is shaped noise, and this preset is honest about that."},
         {{"water_blend", "0.40"}, {"flow_level", "-16"}, {"turbulence", "0.30"}, {"dabble_rate", "3.00"},
          {"dabble_level", "-40"}, {"trickle_rate", "4"}, {"trickle_level", "-40"}, {"distance", "0.3"},
          {"gain", "-5"}}},
        {{"winter_river", "Winter River", "creek, tickling, close",
          "A river at night in the cold. Cold air absorbs less, so more of the top survives the way over."},
         {{"water_blend", "0.40"}, {"flow_level", "-22"}, {"flow_tilt", "0.10"}, {"dabble_rate", "12.00"},
          {"trickle_rate", "20"}, {"bank_type", "Open"}, {"distance", "0.4"}, {"air", "0.1"},
          {"space_amount", "0.18"}, {"space_size", "0.6"}, {"space_damping", "0.4"}, {"gain", "-3"}}},
        {{"wispy_creek", "Wispy Creek", "rapids, close",
          "Barely any water at all. Thin, high and quiet."},
         {{"water_type", "Rapids"}, {"water_blend", "0.00"}, {"flow_level", "-36"}, {"flow_tilt", "0.35"},
          {"flow_body", "0.20"}, {"turbulence", "0.15"}, {"dabble_rate", "4.00"}, {"dabble_level", "-32"},
          {"dabble_size", "2.00"}, {"dabble_cluster", "2"}, {"trickle_rate", "6"}, {"trickle_level", "-26"},
          {"trickle_size", "0.80"}, {"plunge_level", "-80"}, {"highpass", "150"}, {"gain", "0"},
          {"max_events", "256"}}},
    };
    // Returning a reference avoids copying the whole table, and it stays valid after the call
    // because kBuiltins is static. As a plain local it would leave the caller with a dangling
    // reference.
    return kBuiltins;
}

}  // namespace

// The parameters and the bool result form the shape generatedPresetsSource() is handed in
// presetSource(), so a change to this signature has to suit that call as well. On failure out is
// not emptied again: if the third row fails, it still holds the first two texts, unsorted. Callers
// must go by the result and not by whether out has entries.
bool buildPresetTexts(std::vector<lumbra::presetgen::GeneratedPreset>& out, std::string& error) {
    // Starts from nothing even if the caller's vector was used before. Without this a second call
    // on the same vector would hold 40 entries, each stem twice. error is left as the caller
    // passed it.
    out.clear();
    // Rows are handled independently, so the order of the table has no effect on any single text.
    // The loop stops at the first bad row, which means that with two faulty rows the second shows
    // up once the first is mended.
    for (const Built& b : builtins()) {
        // Built anew for each row because the head differs, though the body is the same each time.
        // The head takes description before features, the reverse of how the rows list them, so
        // the arguments are picked by member name. The body opens with a line break, which puts
        // its "# Flow" comment on a fresh line whatever the head ends with.
        const std::string reference =
            lumbra::presetgen::presetTextHead("EddyWend", "EddyWend", b.meta.name, b.meta.description,
                                              b.meta.features) +
            kReferenceBody;
        // Declared inside the loop so that each row starts with an empty string and nothing of the
        // previous preset can carry over.
        std::string text;
        // The reference goes in and the finished text comes out separately, with error filled on
        // failure. For wispy_creek the changes take flow_level from -24 to -36 and gain from -2.7
        // to 0, while sustain, which the row does not name, keeps its 1.
        if (!lumbra::presetgen::replaceValues(reference, b.changes, text, error)) {
            // replaceValues() is not given the stem, so it is put in front here to show which row
            // to look at, as in "big_falls: " followed by the message. The right side is complete
            // before it is assigned, so reading error while overwriting it is fine. The explicit
            // std::string makes the + join text even where stem is a plain character pointer.
            error = std::string(b.meta.stem) + ": " + error;
            // Gives up without sorting, since a partial set is of no use to the writer.
            return false;
        }
        // Just the stem and the finished text go on from here. The display name, description and
        // features were already worked into the head, so nothing later needs the row.
        out.push_back({b.meta.stem, text});
    }
    // Sorting last makes the result independent of where a row stands in the table, so a new one
    // can be added anywhere. The step can fail too, and its result becomes the result of the whole
    // function. A message from here has no stem in front, because the prefix is added inside the
    // loop.
    return lumbra::presetgen::sortByStem(out, error);
}

// An empty string is the sign of failure, and main() tests nothing else before it prints error and
// exits with 1. It does so ahead of writeGeneratedSource(), so a failed run leaves an existing
// output file as it was.
std::string presetSource(std::string& error) {
    // buildPresetTexts is passed as a function, so the writer makes the call and owns the vector
    // it fills. The strings after it are plain text that the compiler cannot check against the
    // code: "eddywend" is spelled like the namespace in which presets.h declares kBuiltinPresets,
    // and renaming that namespace would not change it here.
    return lumbra::presetgen::generatedPresetsSource(buildPresetTexts, "river", "eddywend", "the reference and changes", error);
}

}  // namespace eddywend::generator
