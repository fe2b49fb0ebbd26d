/*
 * Turns a hand-written table of nature scenes into the C++ source of the built-in scenes.
 * sources() lists each scene and its layers as text; sceneText fills a Scene from one entry, and
 * buildLayer starts each layer from a built-in instrument preset and lays the scene's own values
 * over it. setValue converts the texts through the parameter table they belong to. Each finished
 * scene is formatted and parsed back before its text is accepted, then buildSceneTexts sorts the
 * texts and builtinScenesSource wraps them as source. A bad key, value or name ends the run
 * through sourceFault.
 */
#include "scene/document/generator/scene_source.h"

#include <cstdio>
#include <cstring>

#include "framework/presets/number_text.h"
#include "framework/presets/preset.h"
#include "scene/layers/layers.h"
#include "scene/document/scene_preset.h"

namespace lumbrascene::presetgen {

namespace {

using lumbra::presetgen::GeneratedPreset;
using lumbra::presetgen::KeyValue;
using lumbra::presetgen::sourceFault;
using Lines = std::vector<KeyValue>;

// One layer of a scene, in the file's own terms (real units, labels).
struct LayerSource {
    // Must equal a layer type's label letter for letter, case included, for typeLabelled to find
    // it.
    const char* label;         // the layer type
    // Matched against the name inside the preset's text, not its stem, and only among the presets
    // of this layer's type. So the wind preset "Cave Mouth" and the scene of that name do not
    // clash.
    const char* preset;        // a built-in instrument preset of the type
    // Has no default here, so a row that leaves it out would carry a null pointer into setValue;
    // each row has to give one.
    const char* level;         // layer_level, dB
    const char* pan = "0";
    bool mono = false;
    // Null means no rate was given, which is not the same as "0": a bird or night layer that wants
    // no shots writes "0", as the Cuckoo Valley layer of cuckoo_wood does.
    const char* shots = nullptr;  // layer_shot_rate, per minute: bird and night layers only
    // Keys of the kFx table. An empty list leaves the layer's effect values as they already stand.
    Lines fx = {};             // the layer's effect lines
    // Keys of the instrument's own parameter table, written after the preset is applied, so they
    // win over it. A "gain" line here replaces the preset's gain, while trim adds to whatever gain
    // is then in place.
    Lines changes = {};        // engine values that differ from the preset
    double trim = 0.0;         // dB added to the engine's output gain: the layer's balance in this mix,
                               // never so far up that the engine reaches its output clipper
};

// One scene as the table writes it. The rows below fill these fields by position, so a field added
// or moved here shifts the meaning of the rows after it. Numbers are kept as text because they go
// through the same value conversion as the layer lines, which also catches a value its row cannot
// read.
struct SceneSource {
    const char* stem;
    const char* name;
    const char* attack;        // scene envelope, ms
    const char* release;
    const char* cutoff;        // scene filter, Hz
    const char* description;
    // Comma-separated tags in one string, handed whole to appendPresetFeatures.
    const char* features;
    // The order here is the order of the layers in the finished scene.
    std::vector<LayerSource> layers;
};

// Gives the lines of a followed by those of b. The lines are applied in order, so where both lists
// hold the same key the value from b stands. a is taken by value, which leaves the shared
// constants untouched: join(kReverbOpen, kDelayCanyon) builds a new list of 7 + 7 = 14 lines.
Lines join(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- effect settings -------------------------------------------------------

// A night beach: long and soft, the low end left to the waves themselves.
const Lines kReverbShore = {{"fx_reverb_on", "On"},          {"fx_reverb_mix", "0.345"},
                            {"fx_reverb_predelay", "20"},    {"fx_reverb_size", "0.965"},
                            {"fx_reverb_decay", "11486"},    {"fx_reverb_diffusion", "0.855"},
                            {"fx_reverb_damping", "0.905"},  {"fx_reverb_damp_freq", "4000"},
                            {"fx_reverb_low_cut", "200"}};
// Trees close around: a short, dark room.
const Lines kReverbWood = {{"fx_reverb_on", "On"},       {"fx_reverb_mix", "0.22"},       {"fx_reverb_predelay", "25"},
                           {"fx_reverb_size", "0.7"},    {"fx_reverb_decay", "3200"},     {"fx_reverb_damping", "0.55"},
                           {"fx_reverb_damp_freq", "5000"}, {"fx_reverb_low_cut", "150"}};
// Open country or a canyon: late, long and bright.
const Lines kReverbOpen = {{"fx_reverb_on", "On"},       {"fx_reverb_mix", "0.3"},        {"fx_reverb_predelay", "45"},
                           {"fx_reverb_size", "0.9"},    {"fx_reverb_decay", "6500"},     {"fx_reverb_damping", "0.35"},
                           {"fx_reverb_low_cut", "200"}};
// Rock all round: dense and long, the highs soaked up.
const Lines kReverbCave = {{"fx_reverb_on", "On"},          {"fx_reverb_mix", "0.45"},       {"fx_reverb_predelay", "12"},
                           {"fx_reverb_size", "0.85"},      {"fx_reverb_decay", "7500"},     {"fx_reverb_diffusion", "0.9"},
                           {"fx_reverb_damping", "0.6"},    {"fx_reverb_damp_freq", "3000"}, {"fx_reverb_low_cut", "120"}};
// Night air over fields and woods.
const Lines kReverbNight = {{"fx_reverb_on", "On"},      {"fx_reverb_mix", "0.28"},       {"fx_reverb_predelay", "30"},
                            {"fx_reverb_size", "0.8"},   {"fx_reverb_decay", "5200"},     {"fx_reverb_damping", "0.6"},
                            {"fx_reverb_damp_freq", "4000"}};
// A canopy overhead: medium, thick.
const Lines kReverbCanopy = {{"fx_reverb_on", "On"},     {"fx_reverb_mix", "0.25"},       {"fx_reverb_predelay", "18"},
                             {"fx_reverb_size", "0.75"}, {"fx_reverb_decay", "3800"},     {"fx_reverb_damping", "0.4"}};
// The far canyon wall answering.
const Lines kDelayCanyon = {{"fx_delay_on", "On"},          {"fx_delay_time", "620"},     {"fx_delay_feedback", "0.3"},
                            {"fx_delay_low_cut", "250"},    {"fx_delay_high_cut", "5000"}, {"fx_delay_diffusion", "0.3"},
                            {"fx_delay_mix", "0.28"}};
// An echo set up for the sparrows and left switched off.
const Lines kDelaySparrowsOff = {{"fx_delay_on", "Off"}, {"fx_delay_time", "340"}, {"fx_delay_feedback", "0.3"},
                                 {"fx_delay_mix", "0.2"}};
// Shared by the crickets of beach_bonfire, the wind of canyon_echo and the far cuckoos of
// cuckoo_wood, so a change here is heard in all three scenes.
const Lines kAutoPanDrift = {{"fx_autopan_on", "On"}, {"fx_autopan_rate", "0.05"}, {"fx_autopan_depth", "0.35"}};
// Joined after kReverbWood on the wind layer of dawn_chorus; the two lists share no key, so
// neither overrides the other.
const Lines kWidener = {{"fx_widener_on", "On"}, {"fx_widener_width", "1.6"}, {"fx_widener_bass_mono", "120"}};

// Layers that get a room from an effect keep less of their own.
const Lines kDryRoom = {{"space_amount", "0.1"}};

// Birds whose preset only sings when played: in a scene nobody plays them,
// so the held note keeps them singing on their own between the shots.
const Lines kSingsOnItsOwn = {{"flock_level", "0"}, {"flock_rate", "150"}};
// A bird calling across a canyon: a call now and then, with the far wall's
// answer and the canyon's quiet between them. Each call is a phrase of three
// notes run together (the preset sings one a note), some five a minute from
// the flock (its rate counts notes) beside the layer's shots. Single notes
// as often as the bird must be heard leave it no quiet: their echoes and
// tails run into one another.
const Lines kCallsAcrossTheCanyon = {
    {"flock_level", "0"}, {"flock_rate", "20"}, {"syllables", "3"}, {"restless", "0.8"}};
// Thunder overhead in a downpour: the storm that preset sits under brought
// close and kept coming, where the preset itself rolls in from far off.
const Lines kThunderOverhead = {{"height", "6"}, {"cloud_spread", "6"}, {"storm_rate", "5"}, {"gain", "0"}};
// A cuckoo calls often enough in a wood to be heard in it.
const Lines kCallsOften = {{"flock_rate", "60"}};
// The drummer drums unasked, a roll every few seconds.
const Lines kDrumsOnItsOwn = {{"drum_rate", "16"}};

// The storm's layers retune far more of their presets than any other
// scene's: rain, thunder and wind all heard from kilometres off.
const Lines kDistantRain = {
    {"gain", "-2"}, {"density", "1816"}, {"clumping", "0.17"}, {"drop_pitch", "2603"}, {"pitch_spread", "1.13"},
    {"drop_decay", "93.4"}, {"decay_spread", "0.5"}, {"tonality", "0"}, {"impact", "0.85"}, {"splash", "1"},
    {"slosh", "0.15"}, {"level_spread", "0.7"}, {"chirp", "0.35"}, {"surface", "Concrete"}, {"bubble", "1"},
    {"bed_tone", "0.75"}, {"bed_body", "0.418"}, {"distance", "0.95"}, {"air", "0.75"}, {"space_amount", "0.4"},
    {"space_size", "0.8"}, {"filter_cutoff", "6000"}, {"filter_reso", "0.1"}, {"vel_to_level", "0.5"},
    {"trickle_level", "-34"}, {"trickle_rate", "3.17"}, {"trickle_spread", "2.48"}, {"trickle_decay", "7.94"},
    {"trickle_impact", "0.5"}, {"stone_tone", "9301"}, {"trickle_splash", "0.855"}};
// The gain of 8.9 replaces the one in the "Far Horizon" preset. The layer has no trim, so this is
// also the gain that ends up in the scene; a trim added later would count from 8.9.
const Lines kDistantThunder = {
    {"gain", "8.9"}, {"distance", "8.42"}, {"height", "7"}, {"cloud_spread", "15"}, {"strokes", "4"},
    {"stroke_gap", "90"}, {"variation", "0.5"}, {"crack", "0.25"}, {"weight", "0.8"}, {"swell", "0.9"},
    {"rumble", "0.7"}, {"rumble_tone", "0.195"}, {"air", "0.7"}, {"focus", "0.7"}, {"width", "0.85"}, {"pan", "0"},
    {"echo_level", "-14"}, {"echo_count", "4"}, {"echo_damping", "0.9"}, {"space_amount", "0.12"},
    {"space_size", "0.5"}, {"space_damping", "0.5"}, {"filter_cutoff", "20000"}, {"attack", "1"},
    {"release", "3000"}, {"storm_rate", "2"}, {"vel_to_distance", "0.5"}, {"compress", "0.22"},
    {"comp_attack", "3.16"}, {"comp_release", "250"}, {"impact", "0.2"}, {"bloom", "0.66"}};
// Only these four values leave the "Far Away" preset. The filter_cutoff here belongs to the wind
// engine and is separate from the scene filter, which distant_storm sets to 9000 for the whole
// mix.
const Lines kDistantWind = {
    {"howl_amount", "0.35"}, {"howl_size", "0.96"}, {"howl_spread", "2.1"}, {"filter_cutoff", "1366"}};

// ---- the scenes ------------------------------------------------------------

std::vector<SceneSource> sources() {
    // The layer fields are named, and C++ wants named fields in the order LayerSource declares
    // them: label, preset, level, pan, mono, shots, fx, changes, trim. Fields left out take their
    // defaults. As an example, the fire of beach_bonfire takes the "Bonfire" preset, lowers the
    // engine's own gain by 6 dB through trim, and sets the layer level to 1.5 dB and the pan to
    // -0.15. The header's kBuiltinPresetCount is a hand-written 19, the number of scenes here, so
    // it has to change whenever a scene is added or removed.
    return {
        {"beach_bonfire", "Beach Bonfire", "2500", "4000", "20000",
         "A bonfire on the sand on a warm night: small waves breaking on the beach, crickets in the dunes and a soft "
         "wind off the sea.",
         "ambient, nature, fire, sea, night, insects",
         {{.label = "Waves", .preset = "Gentle Waves", .level = "9.5", .fx = kReverbShore},
          {.label = "Wind", .preset = "Beach Grass", .level = "-14.5", .trim = 4.5},
          {.label = "Fire", .preset = "Bonfire", .level = "1.5", .pan = "-0.15", .trim = -6},
          {.label = "Night", .preset = "Cricket Field", .level = "-9.62", .shots = "2", .fx = kAutoPanDrift, .trim = -4.5}}},
        {"campfire_night", "Campfire Night", "2500", "4000", "20000",
         "A fire burning down in a clearing at night: crickets in the grass, an owl somewhere in the trees and the "
         "faintest breath of wind.",
         "ambient, nature, fire, night, owls, insects",
         {{.label = "Wind", .preset = "Soft Breath", .level = "-8", .trim = -5},
          {.label = "Fire", .preset = "Forest Campfire", .level = "2.5", .trim = -5},
          {.label = "Night", .preset = "Summer Night", .level = "-4.5", .shots = "11", .fx = kReverbNight,
           .changes = kDryRoom, .trim = -2},
          {.label = "Night", .preset = "Tawny Wood", .level = "-5.5", .pan = "-0.55", .mono = true, .shots = "2",
           .trim = -2}}},
        {"canyon_echo", "Canyon Echo", "3000", "4000", "20000",
         "A bird calling across a desert canyon and its song coming back off the far wall, a cuckoo somewhere along "
         "it, wind wandering along the rim, and a river far below.",
         "ambient, nature, canyon, birds, wind, water, delay, reverb, cuckoo",
         {{.label = "Wind", .preset = "Mountain Ridge", .level = "-2.34", .fx = kAutoPanDrift, .trim = -3},
          {.label = "Birds", .preset = "Melody Bird", .level = "2.16", .pan = "-0.45", .mono = true, .shots = "4.55",
           .fx = join(kReverbOpen, kDelayCanyon), .changes = join(kDryRoom, kCallsAcrossTheCanyon), .trim = -9.3},
          {.label = "Birds", .preset = "Cuckoo Call", .level = "0", .shots = "2", .fx = kReverbOpen,
           .changes = join(kDryRoom, kCallsOften), .trim = -6},
          {.label = "River", .preset = "Distant River", .level = "-18", .fx = kReverbOpen, .trim = -6}}},
        {"cave_mouth", "Cave Mouth", "3000", "6000", "20000",
         "Just inside the mouth of a cave: water dripping into pools in the dark, a trickle running down the rock, "
         "and the wind outside moaning across the entrance.",
         "ambient, nature, cave, water, wind, reverb",
         {{.label = "Rain", .preset = "Cave Drips", .level = "2", .fx = kReverbCave, .trim = -7},
          {.label = "Wind", .preset = "Cave Mouth", .level = "-9", .trim = -1.5},
          {.label = "River", .preset = "Hanging Trickle", .level = "7.5", .pan = "0.35", .fx = kReverbCave,
           .changes = kDryRoom, .trim = -5.5}}},
        {"cuckoo_wood", "Cuckoo Wood", "3000", "5000", "20000",
         "A beech wood in late spring: a cuckoo calling from the trees close by, two more answering from across the "
         "valley, small birds in the canopy, and wind in the birches and stirring the leaves.",
         "ambient, nature, birds, forest, spring, cuckoo, reverb",
         {{.label = "Wind", .preset = "Wind In Birches", .level = "3.5", .trim = -18.5},
          {.label = "Wind", .preset = "Autumn Leaves", .level = "-21.1", .trim = -1.5},
          {.label = "Birds", .preset = "Garden Sparrows", .level = "-5.5", .shots = "2",
           .fx = join(kReverbWood, kDelaySparrowsOff), .trim = -4.5},
          {.label = "Birds", .preset = "Cuckoo Call", .level = "-3", .pan = "-0.3", .mono = true, .shots = "1",
           .fx = kReverbWood, .changes = join(kDryRoom, kCallsOften), .trim = -19.5},
          {.label = "Birds", .preset = "Cuckoo Valley", .level = "-4", .pan = "0.3", .shots = "0",
           .fx = join(kReverbOpen, kAutoPanDrift), .changes = kCallsOften, .trim = -9.5}}},
        {"dawn_chorus", "Dawn Chorus", "4000", "4000", "20000",
         "The hour before sunrise in a wood: the chorus building, a blackbird and a robin singing close by, a "
         "woodpecker drumming further off, and leaves stirring in the first breeze.",
         "ambient, nature, birds, forest, morning",
         {{.label = "Wind", .preset = "Autumn Leaves", .level = "-8", .fx = join(kReverbWood, kWidener), .trim = -8},
          {.label = "Birds", .preset = "Dawn Chorus", .level = "6", .shots = "2", .trim = -12},
          {.label = "Birds", .preset = "Blackbird Song", .level = "-14.2", .pan = "-0.35", .mono = true, .shots = "4",
           .fx = kReverbWood, .changes = join(kDryRoom, kSingsOnItsOwn), .trim = -4},
          {.label = "Birds", .preset = "Robin Whistle", .level = "-7.09", .pan = "0.4", .mono = true, .shots = "3",
           .fx = kReverbWood, .changes = join(kDryRoom, kSingsOnItsOwn), .trim = -8},
          {.label = "Birds", .preset = "Woodpecker Drum", .level = "2.5", .pan = "0.7", .mono = true, .shots = "8.82",
           .fx = kReverbWood, .changes = kDrumsOnItsOwn, .trim = -19}}},
        {"distant_storm", "Distant Storm", "4000", "4000", "9000",
         "A storm passing far off across open country: a wall of rain on the horizon, thunder rolling in from "
         "kilometres away and wind off the plain.",
         "ambient, nature, rain, thunder, wind, distant",
         {{.label = "Rain", .preset = "Distant Rain Wall", .level = "-7.5", .changes = kDistantRain},
          {.label = "Thunder", .preset = "Far Horizon", .level = "-4.5", .changes = kDistantThunder},
          {.label = "Wind", .preset = "Far Away", .level = "0", .changes = kDistantWind}}},
        {"forest_river", "Forest River", "2500", "4000", "20000",
         "A stream running through a summer wood: a cuckoo and a robin in the trees, wind moving the leaves "
         "overhead, and bees working the bank.",
         "ambient, nature, forest, water, birds, day, cuckoo",
         {{.label = "Wind", .preset = "Wind In Birches", .level = "0", .trim = -4},
          {.label = "Birds", .preset = "Cuckoo Call", .level = "1", .shots = "2", .fx = kReverbWood,
           .changes = join(kDryRoom, kCallsOften), .trim = -10},
          {.label = "Birds", .preset = "Robin Whistle", .level = "-9.93", .shots = "2", .fx = kReverbWood,
           .changes = join(kDryRoom, kSingsOnItsOwn), .trim = -4.5},
          {.label = "River", .preset = "Forest Stream", .level = "-1", .trim = -10.5},
          {.label = "Insects", .preset = "Bumblebee Garden", .level = "-18.1", .pan = "0.3", .trim = 0.5}}},
        {"frog_pond", "Frog Pond", "2500", "4000", "20000",
         "A pond at dusk: a chorus of frogs, spring peepers in the reeds, a little water bubbling in at one end and "
         "mosquitoes over the surface.",
         "ambient, nature, night, frogs, water, insects, dusk",
         {{.label = "River", .preset = "Bubbling Creek", .level = "-9", .pan = "-0.5", .mono = true, .trim = -7.2},
          {.label = "Insects", .preset = "Mosquito Night", .level = "-17.5", .trim = -0.7},
          {.label = "Night", .preset = "Pond Chorus", .level = "1.52", .shots = "2", .trim = -10},
          {.label = "Night", .preset = "Spring Peepers", .level = "3.5", .pan = "0.3", .shots = "2", .trim = -3.5}}},
        {"harbour_drizzle", "Harbour Drizzle", "2500", "4000", "20000",
         "A small harbour on a grey morning: water lapping at the stones, a fine drizzle, and the wind in the grass "
         "along the quay.",
         "ambient, nature, sea, rain, wind, morning",
         {{.label = "Rain", .preset = "Light Drizzle", .level = "-2", .trim = -1},
          {.label = "Waves", .preset = "Harbour Lapping", .level = "10.5", .trim = -7},
          {.label = "Wind", .preset = "Beach Grass", .level = "-11.5", .trim = 4.5}}},
        {"monsoon_jungle", "Monsoon Jungle", "3000", "4000", "20000",
         "A tropical forest under a monsoon downpour: thunder overhead, screeching birds in the canopy and cicadas "
         "that never stop.",
         "ambient, nature, rain, thunder, jungle, birds, insects",
         {{.label = "Rain", .preset = "Tropical Monsoon", .level = "-2.5", .trim = -7.5},
          {.label = "Thunder", .preset = "Under The Rain", .level = "-7.5", .changes = kThunderOverhead},
          {.label = "Birds", .preset = "Jungle Screech", .level = "4", .shots = "2", .fx = kReverbCanopy,
           .changes = kDryRoom, .trim = -6},
          {.label = "Insects", .preset = "Cicada Noon", .level = "-13.5", .trim = 1.5}}},
        {"mountain_stream", "Mountain Stream", "2500", "4000", "20000",
         "High up, where a cold stream drops between boulders: wind along the ridge and a few birds on the tree line "
         "far below.",
         "ambient, nature, mountain, water, wind, birds",
         {{.label = "Wind", .preset = "Mountain Ridge", .level = "-6.5", .trim = -5},
          {.label = "Birds", .preset = "Far Treeline", .level = "-4.5", .shots = "2", .trim = -1.5},
          {.label = "River", .preset = "Mountain River", .level = "-2.5", .trim = -6}}},
        {"rain_in_the_woods", "Rain in the Woods", "2500", "4000", "20000",
         "Steady rain on the forest canopy, a swollen creek running between the trees, wind in the wet leaves, a "
         "robin and a cuckoo calling through it and thunder now and then.",
         "ambient, nature, rain, forest, water, birds, thunder, cuckoo",
         {{.label = "Rain", .preset = "Rain On Leaves", .level = "-5.59", .trim = -6.5},
          {.label = "Thunder", .preset = "Distant Rumble", .level = "-7", .trim = -1},
          {.label = "Wind", .preset = "Autumn Leaves", .level = "-8.69", .trim = -2.5},
          {.label = "Birds", .preset = "Robin Whistle", .level = "-1", .pan = "0.45", .mono = true, .shots = "4.91",
           .fx = kReverbWood, .changes = join(kDryRoom, kSingsOnItsOwn), .trim = -13},
          {.label = "Birds", .preset = "Cuckoo Call", .level = "-8.07", .shots = "2", .fx = kReverbWood,
           .changes = join(kDryRoom, kCallsOften), .trim = -1},
          {.label = "River", .preset = "Forest Creek", .level = "-3.5", .trim = -7}}},
        {"rain_on_the_cabin", "Rain on the Cabin", "2500", "4000", "20000",
         "Rain drumming on a tin roof while the stove ticks over inside, wind worrying at the corners and a storm "
         "grumbling somewhere beyond the valley.",
         "ambient, nature, rain, fire, indoor, thunder",
         {{.label = "Rain", .preset = "Tin Roof", .level = "-1", .trim = -8},
          {.label = "Thunder", .preset = "Distant Rumble", .level = "-5.78", .trim = 0.5},
          {.label = "Wind", .preset = "Between Houses", .level = "-13", .trim = 2.5},
          {.label = "Fire", .preset = "Wood Stove", .level = "-5", .pan = "-0.25", .trim = 0.5}}},
        {"stormy_shore", "Stormy Shore", "3000", "4000", "20000",
         "An ocean shore in a thunderstorm: heavy surf, rain sweeping in off the sea, wind tearing along the beach "
         "and thunder rolling out over the water.",
         "ambient, nature, sea, rain, storm, thunder, wind",
         {{.label = "Rain", .preset = "Storm Front", .level = "-7.5"},
          {.label = "Thunder", .preset = "Rolling Thunder", .level = "0.5", .trim = -6.5},
          {.label = "Waves", .preset = "Big Waves Crashing", .level = "3.5", .trim = -6.5},
          {.label = "Wind", .preset = "Howling Storm", .level = "-6", .trim = -5.5}}},
        {"summer_meadow", "Summer Meadow", "2500", "4000", "20000",
         "Midday in open grassland: crickets and bees in the grass, sparrows in the hedge and a warm breeze moving "
         "through it all.",
         "ambient, nature, meadow, insects, birds, wind, day",
         {{.label = "Wind", .preset = "Meadow Breeze", .level = "-0.5", .trim = -3},
          {.label = "Birds", .preset = "Garden Sparrows", .level = "1", .shots = "2", .trim = -0.5},
          {.label = "Insects", .preset = "Summer Meadow", .level = "1", .trim = -11},
          {.label = "Insects", .preset = "Honeybee Field", .level = "-17", .pan = "-0.35", .trim = 2.5}}},
        {"waterfall_clearing", "Waterfall Clearing", "2500", "4000", "20000",
         "A clearing beside a waterfall on a spring morning: the roar of the fall, a dawn chorus in the trees around "
         "it and dragonflies over the pool.",
         "ambient, nature, water, birds, insects, morning",
         {{.label = "Birds", .preset = "Dawn Chorus", .level = "-0.5", .shots = "2", .fx = kReverbWood,
           .changes = kDryRoom, .trim = 1},
          {.label = "River", .preset = "Big Falls", .level = "-10.2", .trim = -2},
          {.label = "Insects", .preset = "Dragonfly Pond", .level = "-11.7", .pan = "0.4"}}},
        {"winter_cabin", "Winter Cabin", "4000", "4000", "20000",
         "A gale and driving snow outside, a hearth glowing in the room, and the river below the cabin slowed to a "
         "murmur under the ice.",
         "ambient, nature, winter, wind, fire, indoor",
         {{.label = "Wind", .preset = "Winter Gale", .level = "7", .trim = -5},
          {.label = "Wind", .preset = "Snow Storm", .level = "-3"},
          {.label = "River", .preset = "Winter River", .level = "-14", .trim = -2},
          {.label = "Fire", .preset = "Hearth Glow", .level = "5", .pan = "0.2", .trim = -1.5}}},
        {"wolf_valley", "Wolf Valley", "2500", "4000", "20000",
         "Moonlight over a valley: wolves answering each other from slope to slope, a river far below and a cold "
         "wind coming down off the tops.",
         "ambient, nature, night, wolves, water, wind",
         {{.label = "Wind", .preset = "Spooky Wind", .level = "-0.5", .trim = 3},
          {.label = "River", .preset = "Distant River", .level = "-14.6", .trim = -6},
          {.label = "Night", .preset = "Wolf Valley", .level = "-13.7", .shots = "5.27", .fx = kReverbNight,
           .changes = kDryRoom, .trim = 7}}},
    };
}

// ---- building a scene ------------------------------------------------------

// Stores `value` on the row of `table` keyed `key`, or stops the generator.
void setValue(const char* stem, const lumbra::ParamDesc* table, uint32_t count, const KeyValue& kv, double* into) {
    // The row's id is the index into the array, so table and array must be passed as a pair: an
    // instrument's params() with layer.values, kSlot with layer.slot, kFx with layer.fx, kScene
    // with scene.params. A mismatched pair would still compile and write to the wrong place.
    const lumbra::ParamDesc* row = lumbra::paramByKeyIn(table, count, kv.key);
    // sourceFault has to end the run, since the next line dereferences row.
    if (row == nullptr) sourceFault(stem, (std::string("no row keyed ") + kv.key).c_str());
    // The text is in the row's real units or one of its labels, while the array holds the stored
    // form, so nothing may be copied into the array without this conversion.
    if (!lumbra::presetValueToStored(*row, kv.value, into[row->id]))
        sourceFault(stem, (std::string(kv.key) + " cannot read " + kv.value).c_str());
}

// Gives the index of the layer type whose label is exactly this word. The index, not the
// LayerType, is returned because defaultLayer, applyLayerPreset and builtinText each take it.
// There is no value for "not found": an unknown label stops the generator.
int typeLabelled(const char* stem, const char* label) {
    for (int t = 0; t < kLayerTypeCount; ++t) {
        if (std::strcmp(layerType(t).label, label) == 0) return t;
    }
    sourceFault(stem, (std::string("no layer type ") + label).c_str());
}

// The text of the built-in instrument preset of `type` named `name` exactly.
std::string builtinText(const char* stem, int type, const char* name) {
    // The library brings its own context, so each preset is parsed with the parameter table of the
    // instrument it belongs to.
    const lumbra::PresetLibrarySpec spec = layerType(type).library();
    // Names are known only from the parsed text, so each built-in is parsed in turn until one
    // fits. If two shared a name, the first would be taken.
    for (uint32_t i = 0; i < spec.builtinCount; ++i) {
        lumbra::PresetData data;
        std::string error;
        const char* text = spec.builtins[i].text;
        // The name is looked at only when the parse succeeds. A preset that does not parse is
        // passed over, so asking for it by name ends in the "has no built-in" message below, not
        // in the parser's own error.
        if (lumbra::parsePreset(spec.context, text, std::strlen(text), data, error) && data.name == name) return text;
    }
    sourceFault(stem, (std::string(layerType(type).name) + " has no built-in " + name).c_str());
}

// Builds one layer in a fixed order: type defaults, instrument preset, the scene's changes, trim,
// then slot and effect values. Each step writes over the ones before it, so moving the preset
// later would lose the scene's changes, and moving the trim before the changes would lose it
// wherever they set the gain.
SceneLayer buildLayer(const char* stem, const LayerSource& source) {
    const int typeIndex = typeLabelled(stem, source.label);
    const LayerType& type = layerType(typeIndex);
    // Starting from the type's defaults means that slot and effect rows the table does not mention
    // still hold a value.
    SceneLayer layer = defaultLayer(typeIndex);
    std::string error;
    if (!applyLayerPreset(typeIndex, builtinText(stem, typeIndex, source.preset), layer, error))
        sourceFault(stem, error.c_str());
    // Runs after the preset so that these lines win. For the robin of dawn_chorus that means
    // space_amount becomes 0.1, flock_level 0 and flock_rate 150, with its other engine values
    // left as the preset set them.
    for (const KeyValue& kv : source.changes) setValue(stem, type.params(), type.paramCount, kv, layer.values.data());
    // A trim of zero skips the whole step, so the gain keeps exactly the stored value it has and
    // the instrument needs no row keyed "gain".
    if (source.trim != 0.0) {
        const lumbra::ParamDesc* gain = lumbra::paramByKeyIn(type.params(), type.paramCount, "gain");
        if (gain == nullptr) sourceFault(stem, "a trimmed layer has no gain row");
        // The stored gain is turned back to dB before the trim is added, because the stored form
        // need not be in dB. If the preset left the gain at -3, the canyon's "Melody Bird" with
        // its trim of -9.3 would come to -12.3.
        const double real = lumbra::paramToReal(*gain, layer.values[gain->id]) + source.trim;
        // Both ends of the row's range are allowed. Anything past them stops the generator and
        // names the preset, so a mix cannot end up with less of a trim than its table row asks
        // for.
        if (real < gain->min || real > gain->max)
            sourceFault(stem, (std::string("a trim takes the gain of ") + source.preset + " off its row").c_str());
        char text[32];
        // Rounding before the value is stored keeps the gain in the layer equal to what its text
        // can carry: -12.3456 stays within six digits only as -12.3456, while -12.34567 goes in as
        // -12.3457.
        lumbra::cGeneral(text, sizeof text, real, 6);  // six significant digits, as the scene reader takes them
        // Goes through setValue like a hand-written line, so the rounded dB text is converted back
        // to the stored form in one place.
        setValue(stem, type.params(), type.paramCount, {"gain", text}, layer.values.data());
    }

    const bool hasShots = slotParamApplies(type, kSlotShotRate);
    // The two must agree in both directions. A bird or night layer without a rate stops the
    // generator instead of quietly taking the default one, and so does a rate on, say, a river
    // layer. Only the pointer is tested, so "0" counts as a rate.
    if (hasShots != (source.shots != nullptr)) sourceFault(stem, "shot rates go on bird and night layers, and only there");
    // Level, pan and stereo belong to the layer's place in the scene and use keys of the kSlot
    // table. They are apart from the engine values: layer_level does not touch the gain that trim
    // adjusts. The mono flag becomes one of the row's two labels here.
    Lines slot = {{"layer_level", source.level}, {"layer_pan", source.pan}, {"layer_stereo", source.mono ? "Mono" : "Stereo"}};
    // Added only when given, which the check above has tied to the types that have this row.
    if (source.shots != nullptr) slot.push_back({"layer_shot_rate", source.shots});
    for (const KeyValue& kv : slot) setValue(stem, kSlot, kSlotParamCount, kv, layer.slot);
    // For joined lists the lines go in from first to last, so the canyon bird gets its reverb rows
    // and then its delay rows.
    for (const KeyValue& kv : source.fx) setValue(stem, kFx, kFxParamCount, kv, layer.fx);
    return layer;
}

// Gives the complete preset text of one scene, or stops the generator. The scene is filled in
// memory first and only then formatted, so the layout of the text is left to formatScene and the
// table never has to follow it.
std::string sceneText(const SceneSource& source) {
    Scene scene = emptyScene();
    scene.name = source.name;
    // The built-in scenes carry the plugin's name as their author, so the table has no column for
    // it.
    scene.author = kPluginName;
    scene.description = source.description;
    lumbra::appendPresetFeatures(source.features, scene.features);
    // Only attack, release and filter_cutoff come from the table; the other values are the same
    // for all built-in scenes, and changing one here changes all of them. For distant_storm the
    // three are 4000, 4000 and 9000. Scene parameters missing from this list keep what emptyScene
    // gave them.
    const Lines settings = {{"gate", "Notes"},        {"attack", source.attack},   {"decay", "1000"},
                            {"sustain", "1"},         {"release", source.release}, {"attack_curve", "0"},
                            {"decay_curve", "0"},     {"release_curve", "0"},      {"filter_type", "Lowpass"},
                            {"highpass", "20"},       {"filter_cutoff", source.cutoff}, {"filter_reso", "0.1"},
                            {"width", "1"},           {"gain", "0"},               {"tails", "Ring Out"}};
    for (const KeyValue& kv : settings) setValue(source.stem, kScene, kSceneParamCount, kv, scene.params);
    // Faults inside a layer are reported under the scene's stem, which is why it is passed along.
    for (const LayerSource& layer : source.layers) scene.layers.push_back(buildLayer(source.stem, layer));

    const std::string text = formatScene(scene);
    // The text is read back with the scene parser, so one that the plugin's own reader would
    // refuse stops the generator here and not when the preset is loaded. The parsed copy serves
    // only this check and is then dropped.
    Scene back;
    std::string error;
    if (!parseScene(text.data(), text.size(), back, error)) sourceFault(source.stem, error.c_str());
    // A text that parses with a warning is refused as well. Only the first warning is shown, so
    // after fixing one the next may appear on the following run.
    if (!back.warnings.empty()) sourceFault(source.stem, back.warnings.front().c_str());
    return text;
}

}  // namespace

// Builds the texts of all scenes, in stem order. One bad scene stops the whole run, so the list is
// never returned with some of them left out.
std::vector<GeneratedPreset> buildSceneTexts() {
    std::vector<GeneratedPreset> out;
    for (const SceneSource& source : sources()) out.push_back({source.stem, sceneText(source)});
    std::string error;
    // The header promises rows in stem order, and sorting here means a new scene may stand
    // anywhere in the table. A failure concerns the list and not one scene, so it is reported
    // under a general name in place of a stem.
    if (!lumbra::presetgen::sortByStem(out, error)) sourceFault("built-in scenes", error.c_str());
    return out;
}

// Gives the whole source as one string. In make_scenes.cpp it is an argument of
// writeGeneratedSource, so every scene has been built and checked before that function starts, and
// a fault in the table ends the run before any output is written.
std::string builtinScenesSource() {
    // The header path and the namespace must stay in step with scene/document/builtin_scenes.h,
    // which declares the kBuiltinPresets table in lumbrascene; if either moves there, it has to
    // move here too. The first argument is the notice that warns readers of the generated source
    // against editing it.
    return lumbra::presetgen::builtinPresetsSourceIn(
        "// Generated by scene/document/generator/make_scenes.cpp from the table in\n"
        "// scene/document/generator/scene_source.cpp; change the table and run the generator\n"
        "// instead of editing this file.\n",
        "scene/document/builtin_scenes.h", "lumbrascene", buildSceneTexts());
}

}  // namespace lumbrascene::presetgen
