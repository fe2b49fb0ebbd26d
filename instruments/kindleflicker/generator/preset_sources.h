// The fire's built-in presets as they are authored: the reference patch
// Camp Fire written out whole, and every other preset as its name,
// description, features and the values that differ from Camp Fire.
//
// make_presets.cpp turns these into presets.cpp; the table tests run the same
// functions and compare with the committed file. Build-time code only (it
// allocates freely); nothing here is linked into the instrument.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/presets/preset_source_writer.h"

namespace kindleflicker::presetgen {

// The reference patch, byte for byte.
inline constexpr const char* kCampFire =
    "# KindleFlicker preset\n"
    "format = 1\n"
    "name = Camp Fire\n"
    "author = Fennick\n"
    "description = The default patch, and the one the engine was fitted at. A camp fire in the open at arm's length: the measured Camp Fire bed, a fire ring with almost nothing to reflect off, and crackles standing the library's median 13 dB over the roar.\n"
    "features = camp, outdoor, default\n"
    "\n"
    "fire_type = Camp Fire\n"
    "fire_blend = 0\n"
    "roar_level = -31\n"
    "roar_tilt = 0\n"
    "roar_body = 0.5\n"
    "flare = 0.55\n"
    "flare_rate = 0.55\n"
    "draught = 0.15\n"
    "crackle_rate = 29.0047\n"
    "crackle_level = -16\n"
    "crackle_decay = 1.8\n"
    "crackle_tone = 4000.1021\n"
    "crackle_spread = 6\n"
    "burst = 2\n"
    "snap = 0.6\n"
    "crackle_body = 0.3\n"
    "sap = 0.21\n"
    "sizzle_level = -23\n"
    "sizzle_decay = 19.0001\n"
    "sizzle_tone = 4499.6577\n"
    "steam = 0.25\n"
    "settle_rate = 0.1\n"
    "settle_level = -25\n"
    "settle_tone = 149.9892\n"
    "settle_decay = 8.0006\n"
    "hearth_type = Fire Ring\n"
    "distance = 0.1\n"
    "air = 0.5\n"
    "width = 0.7\n"
    "roar_width = 0.45\n"
    "space_amount = 0.18\n"
    "space_size = 0.4\n"
    "space_damping = 0.6\n"
    "filter_type = Lowpass\n"
    "highpass = 59.9833\n"
    "filter_cutoff = 20000\n"
    "filter_reso = 0.1\n"
    "filter_keytrack = 0\n"
    "attack = 800.1939\n"
    "decay = 499.0147\n"
    "sustain = 1\n"
    "release = 1504.656\n"
    "vel_to_level = 0.4\n"
    "vel_to_fire = 0.3\n"
    "gain = -5\n"
    "max_events = 1024\n"
    "seed = 0\n";

// {key, value as the file writes it: real units, choices by label}
using Difference = lumbra::presetgen::KeyValue;

using lumbra::presetgen::PresetSource;

// Every built-in but the reference, sorted by stem.
inline const std::vector<PresetSource>& presetSources() {
    // Built once, on the first call, and kept for the life of the program. Each entry gives stem,
    // name, description, features and then the changes, in that order; presetText reads the
    // features from the field called extra. A key left out of the changes keeps its Camp Fire
    // value: forest_campfire sets crackle_rate to 24 in place of 29.0047 but names no roar_level,
    // so it stays at -31. An edit to kCampFire therefore also reaches the entries that don't list
    // that key; none of them lists attack or release, so a new value there changes the whole bank.
    // Keep the entries in stem order when adding one.
    static const std::vector<PresetSource> sources = {
    {"big_blaze", "Big Blaze",
     "A large open fire a few metres back. Deep Blaze carries the most low end of the five measured beds and the dullest top, which is what a big fire heard from a distance actually is: the crackles that survive the air are the loud ones.",
     "large, deep, outdoor",
     {
      {"fire_type", "Deep Blaze"}, {"roar_level", "-27"}, {"roar_body", "0.68"},
      {"crackle_rate", "40"}, {"crackle_spread", "7.5"}, {"settle_rate", "0.25"},
      {"hearth_type", "Open"}, {"distance", "0.35"}, {"width", "0.85"}, {"space_amount", "0.25"},
      {"gain", "-3"},
     }},
    {"bonfire", "Bonfire",
     "A bonfire at ten paces, wide across the field of view. Camp Fire's bed with more body under it and a rate near the top of the library.",
     "bonfire, outdoor, wide",
     {
      {"roar_level", "-27"}, {"roar_body", "0.65"}, {"flare", "0.65"}, {"crackle_rate", "44"},
      {"settle_rate", "0.2"}, {"hearth_type", "Open"}, {"distance", "0.22"}, {"width", "0.92"},
      {"roar_width", "0.6"}, {"space_amount", "0.25"}, {"gain", "-3"},
     }},
    {"burning_roof", "Burning Roof",
     "A building alight: flames stacked metres high, heard from across the street. The roar is most of it, the crackle rate is at the top of the measured range, and the settles are frequent because a structure fire is continually collapsing.",
     "large, structure, roaring",
     {
      {"fire_type", "Deep Blaze"}, {"fire_blend", "0.45"}, {"roar_level", "-24"},
      {"roar_body", "0.75"}, {"flare", "0.72"}, {"flare_rate", "0.35"}, {"crackle_rate", "55"},
      {"crackle_spread", "8.5"}, {"burst", "2.6"}, {"settle_rate", "0.6"}, {"settle_level", "-20"},
      {"settle_tone", "105"}, {"hearth_type", "Open"}, {"distance", "0.45"}, {"width", "0.95"},
      {"space_amount", "0.25"}, {"gain", "-3"},
     }},
    {"cottage_hearth", "Cottage Hearth",
     "A small fire in a cottage fireplace. Log Fire is the library's commonest bed shape and this is what it was named for: a strong 125 Hz, a scooped middle, and the top coming back for the crackles.",
     "hearth, indoor, cosy",
     {
      {"fire_type", "Log Fire"}, {"roar_level", "-30"}, {"crackle_rate", "22"}, {"sap", "0.24"},
      {"hearth_type", "Fireplace"}, {"distance", "0.15"}, {"space_amount", "0.32"},
      {"space_size", "0.35"}, {"gain", "-3"},
     }},
    {"crackle_close", "Crackle Close",
     "The microphone on top of the fire. No distance at all, so nothing is smeared and the crackles stand at the top of the measured prominence range -- 20 dB over the roar, which is `fire_near`.",
     "close, detailed, dry",
     {
      {"fire_type", "Open Flame"}, {"roar_level", "-35"}, {"crackle_rate", "34"},
      {"crackle_level", "-13"}, {"crackle_spread", "8"}, {"snap", "0.8"}, {"hearth_type", "Open"},
      {"distance", "0"}, {"width", "0.55"}, {"space_amount", "0.08"}, {"gain", "-13"},
     }},
    {"distant_fire", "Distant Fire",
     "The same fire, across a field. Distance multiplies the events and divides them, smears their edges and takes the top off with the air they crossed -- so a fire far enough away stops being countable ticks and becomes a texture.",
     "distant, soft, air",
     {
      {"fire_type", "Deep Blaze"}, {"roar_level", "-30"}, {"crackle_rate", "26"},
      {"hearth_type", "Open"}, {"distance", "0.75"}, {"air", "0.35"}, {"width", "0.9"},
      {"space_amount", "0.15"}, {"gain", "-3"},
     }},
    {"dry_kindling", "Dry Kindling",
     "Dry sticks catching. Sap at the bottom of the measured range, the rate at the top, and Snap as far up as it goes -- these are ticks with nothing behind them.",
     "kindling, sharp, fast",
     {
      {"fire_type", "Open Flame"}, {"roar_level", "-34"}, {"crackle_rate", "48"},
      {"crackle_level", "-15"}, {"crackle_decay", "1.2"}, {"crackle_tone", "5500"},
      {"burst", "2.4"}, {"snap", "0.92"}, {"crackle_body", "0.18"}, {"sap", "0.04"},
      {"settle_rate", "0.02"}, {"distance", "0.05"}, {"space_amount", "0.25"}, {"gain", "-4"},
     }},
    {"dying_embers", "Dying Embers",
     "Almost out. The roar has gone, the sharp ticks with it, and what is left is the occasional sizzle out of a hot log -- Sap near the top of its measured range, because what is still evaporating is all that is still making sound.",
     "embers, quiet, sparse",
     {
      {"fire_type", "Log Fire"}, {"roar_level", "-42"}, {"flare", "0.35"}, {"draught", "0.05"},
      {"crackle_rate", "3.5"}, {"crackle_level", "-20"}, {"crackle_tone", "2600"}, {"sap", "0.55"},
      {"sizzle_level", "-21"}, {"sizzle_decay", "34"}, {"settle_rate", "0.04"},
      {"hearth_type", "Stone Hearth"}, {"distance", "0.15"}, {"space_amount", "0.3"},
      {"gain", "-3"},
     }},
    {"forest_campfire", "Forest Campfire",
     "A camp fire among trees at night. A little more space than the open, because a forest does return something -- but nothing like a room.",
     "camp, forest, night",
     {
      {"crackle_rate", "24"}, {"sap", "0.26"}, {"distance", "0.18"}, {"width", "0.82"},
      {"space_amount", "0.26"}, {"space_size", "0.62"}, {"space_damping", "0.72"},
      {"gain", "-3.5"},
     }},
    {"furnace_roar", "Furnace Roar",
     "Almost all bed. A furnace in a vaulted space, where the roar and its early field swamp the individual crackles -- the far end of the plugin's range from Dry Kindling.",
     "furnace, roar, cavern",
     {
      {"fire_type", "Deep Blaze"}, {"roar_level", "-23"}, {"roar_body", "0.8"}, {"flare", "0.68"},
      {"flare_rate", "0.22"}, {"draught", "0.45"}, {"crackle_rate", "14"},
      {"crackle_level", "-26"}, {"sizzle_level", "-30"}, {"hearth_type", "Cavern"},
      {"distance", "0.15"}, {"space_amount", "0.48"}, {"space_size", "0.75"}, {"gain", "-3"},
     }},
    {"hearth_glow", "Hearth Glow",
     "A settled fire in a stone hearth, heard from a chair across the room. Quiet, slow and low: the bed does most of the work and the crackles are punctuation.",
     "hearth, quiet, warm",
     {
      {"fire_type", "Log Fire"}, {"roar_level", "-33"}, {"flare", "0.42"}, {"flare_rate", "0.3"},
      {"crackle_rate", "12"}, {"crackle_level", "-19"}, {"sap", "0.28"},
      {"hearth_type", "Stone Hearth"}, {"distance", "0.28"}, {"space_amount", "0.34"},
      {"space_size", "0.45"}, {"gain", "-3"},
     }},
    {"log_collapse", "Log Collapse",
     "A fire that keeps giving way. The settle layer is rare in the library -- a median of six a minute -- and this is the one preset that puts it where you cannot miss it, at the top of the measured range.",
     "settle, thumps, shifting",
     {
      {"fire_type", "Log Fire"}, {"roar_body", "0.62"}, {"crackle_rate", "18"},
      {"settle_rate", "1.4"}, {"settle_level", "-18"}, {"settle_tone", "120"},
      {"settle_decay", "14"}, {"hearth_type", "Fireplace"}, {"distance", "0.15"},
      {"space_amount", "0.3"}, {"gain", "-3"},
     }},
    {"open_fireplace", "Open Fireplace",
     "Fitted against `fire-in-fireplace_close-up_reverberant`, the most reverberant pair in the library: the microphone inside the opening, so the early field is enormous and the 125 Hz band is 10 dB down on everything above it.",
     "fireplace, reverberant, close",
     {
      {"fire_type", "Open Flame"}, {"crackle_level", "-14"}, {"hearth_type", "Fireplace"},
      {"distance", "0"}, {"roar_width", "0.3"}, {"space_amount", "0.45"}, {"space_size", "0.3"},
      {"space_damping", "0.7"}, {"gain", "-6.5"},
     }},
    {"sauna_stove", "Sauna Stove",
     "A sauna stove: an enclosed firebox with a deep body and a hard, bright early field off the metal and the stones.",
     "stove, enclosed, deep",
     {
      {"fire_type", "Log Fire"}, {"fire_blend", "0.35"}, {"roar_body", "0.66"},
      {"draught", "0.35"}, {"crackle_rate", "20"}, {"crackle_tone", "5000"},
      {"hearth_type", "Stove"}, {"distance", "0.15"}, {"space_amount", "0.4"},
      {"space_size", "0.22"}, {"space_damping", "0.4"}, {"gain", "-3"},
     }},
    {"slow_burn", "Slow Burn",
     "A fire barely being fed. Everything slow: a low rate, a long flare and sizzles held near the top of their measured decay.",
     "slow, sparse, long",
     {
      {"fire_type", "Log Fire"}, {"roar_level", "-34"}, {"flare", "0.6"}, {"flare_rate", "0.18"},
      {"crackle_rate", "7"}, {"sap", "0.4"}, {"sizzle_decay", "30"}, {"settle_rate", "0.06"},
      {"hearth_type", "Stone Hearth"}, {"distance", "0.15"}, {"space_amount", "0.28"},
      {"gain", "-3"},
     }},
    {"wet_wood", "Wet Wood",
     "Wood that has not dried. Sap at the top of the measured range: 57 per cent of the events are sizzles rather than ticks, which is `fire_near_open_close` -- the wettest recording in the library.",
     "sizzle, steam, damp",
     {
      {"fire_type", "Log Fire"}, {"crackle_rate", "24"}, {"sap", "0.57"}, {"sizzle_level", "-20"},
      {"sizzle_decay", "26"}, {"steam", "0.55"}, {"hearth_type", "Fireplace"},
      {"distance", "0.15"}, {"space_amount", "0.32"}, {"gain", "-3"},
     }},
    {"wood_stove", "Wood Stove",
     "The lid open on a wood stove. Stove Draught is the one shape in the library with no members but itself -- 22 dB down at 1 kHz and peaking at 16 -- and the draught pulling air through it is most of what is heard.",
     "stove, draught, bright",
     {
      {"fire_type", "Stove Draught"}, {"roar_level", "-28"}, {"draught", "0.55"},
      {"crackle_tone", "7000"}, {"crackle_body", "0.12"}, {"sizzle_tone", "7000"},
      {"hearth_type", "Stove"}, {"distance", "0.15"}, {"space_amount", "0.3"}, {"gain", "-3"},
     }},
    };
    // The vector has static storage, so the reference stays valid after the return and every call
    // hands back the same object. It is const because the callers share it: a preset is changed by
    // editing the table above, not through this reference. Camp Fire is not in it, so code that
    // needs the full set has to go through generatedPresets instead.
    return sources;
}

// The text of one preset: Camp Fire with the header lines and the listed
// values swapped in. Every difference must name a key of the reference once.
inline std::string presetText(const PresetSource& source) {
    // The replacements come in two groups: the three header lines, built here from the entry's own
    // fields, and then the sound parameters from its changes. The format and author lines are in
    // neither group, so they stay as kCampFire has them. For wet_wood the name line becomes Wet
    // Wood, sap goes from 0.21 to 0.57 and steam from 0.25 to 0.55, while flare is not listed and
    // stays at 0.55. Keys must be spelled as in kCampFire, and a key that is new to the format has
    // to be added there before an entry can change it.
    return lumbra::presetgen::referenceWithChanges(
        kCampFire, source.stem,
        {{"name", source.name}, {"description", source.description}, {"features", source.extra}}, source.changes);
}

using lumbra::presetgen::GeneratedPreset;

// All built-ins sorted by stem, the reference among them.
inline std::vector<GeneratedPreset> generatedPresets() {
    // presetText is handed over as a function, to turn an entry of presetSources into its text.
    // Camp Fire has no entry there, so its stem and its finished text are passed separately, and
    // kCampFire goes in as it stands with no replacements. In stem order camp_fire falls between
    // burning_roof and cottage_hearth, which makes eighteen presets with the seventeen in the
    // table. No entry in the table may take the stem camp_fire, since that one belongs to the
    // reference. The list is returned by value, so a caller may change its copy without touching
    // the shared table.
    return lumbra::presetgen::referencePresets(presetSources(), presetText, "camp_fire", kCampFire);
}

// The whole of presets.cpp.
inline std::string presetsSource() { return lumbra::presetgen::referencePresetsSource("kindleflicker", generatedPresets()); }

}  // namespace kindleflicker::presetgen
