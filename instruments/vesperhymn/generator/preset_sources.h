// The night's built-in presets as they are authored: Summer Night, the
// scene's default night, written out whole, and every other preset as its
// name, description and the values that differ from Summer Night.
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

namespace vesperhymn::presetgen {

// The reference patch, byte for byte.
inline constexpr const char* kSummerNight =
    "# VesperHymn preset\n"
    "format = 1\n"
    "name = Summer Night\n"
    "author = VesperHymn\n"
    "description = All four layers at once, which is what the plugin is for: a bed measured from the quiet frames of every reference in the library, a cricket band in it, twelve frogs on a pond at a 48 Hz pulse rate, and an owl that says something every eight seconds or so. The balance is the part worth keeping -- the callers are 4 dB under the chorus and the chorus 4 dB over the bed.\n"
    "\n"
    "# Call\n"
    "pitch = 497\n"
    "contour = 0.4\n"
    "detail = 1\n"
    "sweep = 100\n"
    "length = 181\n"
    "skew = 0.5\n"
    "jitter = 0.1\n"
    "vibrato = 0\n"
    "vibrato_rate = 3.4\n"
    "\n"
    "# Voice\n"
    "caller = Owl\n"
    "voice = 0.2\n"
    "breath = 0.06\n"
    "throat = 22\n"
    "muzzle = 0.5\n"
    "formant = 0.55\n"
    "rasp = 0\n"
    "radiate = 0.35\n"
    "partials = 0.6\n"
    "\n"
    "# Phrase\n"
    "calls = 2\n"
    "call_rate = 2.85\n"
    "rate_drift = 0\n"
    "legato = 0.1\n"
    "motif = 0\n"
    "variation = 0.3\n"
    "phrase_gap = 6.3\n"
    "repeats = 1\n"
    "\n"
    "# Pack\n"
    "shot_level = -4\n"
    "pack_level = -16\n"
    "pack_rate = 8\n"
    "animals = 2\n"
    "pitch_spread = 0.5\n"
    "voice_spread = 0.35\n"
    "answer = 0.45\n"
    "restless = 0.6\n"
    "max_voices = 24\n"
    "\n"
    "# Chorus\n"
    "chorus_level = -14\n"
    "croak = 0.69\n"
    "croak_pitch = 2016\n"
    "pulse_rate = 48\n"
    "pulses = 18\n"
    "croak_length = 373\n"
    "frogs = 12\n"
    "croak_rate = 90\n"
    "regularity = 0.95\n"
    "chorus_spread = 0.7\n"
    "chorus_width = 0.9\n"
    "\n"
    "# Insects\n"
    "insect_level = -14\n"
    "insect_pitch = 2982\n"
    "insect_width = 0.35\n"
    "trill_rate = 49\n"
    "trill_depth = 0.7\n"
    "shimmer = 0.5\n"
    "\n"
    "# Bed\n"
    "bed_level = -18\n"
    "bed_tilt = 0\n"
    "bed_motion = 0.35\n"
    "\n"
    "# Place\n"
    "distance = 0.5\n"
    "distance_spread = 0.5\n"
    "air = 0.5\n"
    "width = 0.8\n"
    "space_amount = 0.4\n"
    "space_size = 0.7\n"
    "space_damping = 0.6\n"
    "\n"
    "# Filter\n"
    "filter_type = Lowpass\n"
    "highpass = 20\n"
    "filter_cutoff = 20000\n"
    "filter_reso = 0.1\n"
    "filter_keytrack = 0\n"
    "\n"
    "# Envelope\n"
    "attack = 700\n"
    "decay = 400\n"
    "sustain = 1\n"
    "release = 3500\n"
    "vel_to_level = 0.6\n"
    "vel_to_pitch = 0.15\n"
    "\n"
    "# Output\n"
    "gain = 4\n"
    "seed = 0\n";

// {key, value as the file writes it: real units, choices by label}
using Change = lumbra::presetgen::KeyValue;

using lumbra::presetgen::PresetSource;  // extra: always null here

// Every built-in but the reference, sorted by stem.
inline const std::vector<PresetSource>& presetSources() {
    // Built once, on the first call, and shared by later calls. Each entry gives stem, display
    // name, description, the null extra, then only the keys whose values leave Summer Night. A key
    // left out keeps the reference value, so an edit to kSummerNight also reaches each entry that
    // doesn't list that key: changing air from 0.5 there would move all of these presets but
    // spring_peepers, which sets its own 0.7. Values are text and go in as spelled here, so write
    // them the way the reference writes them. The order is kept by hand: a new entry belongs at
    // its stem's alphabetical place.
    static const std::vector<PresetSource> sources = {
    {"barred_phrase", "Barred Phrase",
     "An owl that asks who cooks for you: eight hoots in a falling figure, the last ones run together, and a second owl down the wood that answers most of the time. Nothing else is out tonight but a thin cricket band and the bed.",
     nullptr,
     {{"pitch", "773"}, {"contour", "0.7"}, {"length", "260"}, {"vibrato", "0.15"}, {"vibrato_rate", "6"},
      {"calls", "8"}, {"call_rate", "3.2"}, {"rate_drift", "0.25"}, {"legato", "0.45"}, {"motif", "-1.5"},
      {"variation", "0.2"}, {"phrase_gap", "7"}, {"shot_level", "2"}, {"pack_level", "-6"},
      {"pack_rate", "5"}, {"answer", "0.8"}, {"chorus_level", "-60"}, {"insect_level", "-24"}, {"bed_level", "-24"},
      {"space_amount", "0.45"}, {"space_damping", "0.7"}}},
    {"bullfrog_bank", "Bullfrog Bank",
     "Six bullfrogs along a bank, each a slow, deep jug-o-rum: a few pulses at 6 Hz around 320 Hz, three quarters of a second long and a long wait between. The owls are gone and the insects are far under; the croaks are the night.",
     nullptr,
     {{"shot_level", "-60"}, {"pack_level", "-60"}, {"chorus_level", "6"}, {"croak", "0.05"},
      {"croak_pitch", "320"}, {"pulse_rate", "16.4"}, {"pulses", "6"}, {"croak_length", "720"}, {"frogs", "6"},
      {"croak_rate", "9"}, {"regularity", "0.6"}, {"chorus_spread", "0.4"}, {"chorus_width", "0.8"},
      {"insect_level", "-40"}, {"bed_level", "-32"}, {"bed_tilt", "-0.4"}, {"space_damping", "0.35"},
      {"gain", "8"}}},
    {"cricket_field", "Cricket Field",
     "A field of crickets and nothing else calling: the insect band up front at 4.2 kHz, trilling fast and deep, with a lot of shimmer so the field moves. A few frogs a long way off and the bed underneath.",
     nullptr,
     {{"shot_level", "-60"}, {"pack_level", "-60"}, {"chorus_level", "-34"}, {"insect_level", "-4"},
      {"insect_pitch", "4200"}, {"insect_width", "0.5"}, {"trill_rate", "62"}, {"trill_depth", "0.85"},
      {"shimmer", "0.75"}, {"bed_level", "-20"}, {"bed_tilt", "0.2"}, {"distance", "0.3"},
      {"space_amount", "0.25"}, {"gain", "-2"}}},
    {"deep_forest_bed", "Deep Forest Bed",
     "The air of a wood at night with almost nothing in it: the bed up and darkened, moving as a breeze comes and goes, a faint insect band and an owl far off now and then. For under everything else.",
     nullptr,
     {{"pitch", "755"}, {"shot_level", "-60"}, {"pack_level", "6"}, {"pack_rate", "3"}, {"animals", "1"},
      {"chorus_level", "-60"}, {"insect_level", "-33"}, {"bed_level", "-7"}, {"bed_tilt", "-0.55"},
      {"bed_motion", "0.6"}, {"distance", "0.75"}, {"distance_spread", "0.3"}, {"space_amount", "0.55"},
      {"space_size", "0.8"}, {"space_damping", "0.75"}, {"gain", "0"}}},
    {"fox_across_fields", "Fox Across Fields",
     "A fox barking somewhere over the fields: short, rough, three or four to a run and then a long silence, answered now and then by another further off. Open ground, so the space is wide and not very damp.",
     nullptr,
     {{"pitch", "831"}, {"contour", "0.15"}, {"length", "240"}, {"jitter", "0.15"}, {"caller", "Fox"},
      {"voice", "0.65"}, {"breath", "0.12"}, {"throat", "16"}, {"rasp", "0.3"}, {"calls", "4"},
      {"call_rate", "1.6"}, {"legato", "0"}, {"variation", "0.35"}, {"phrase_gap", "9"}, {"repeats", "2"},
      {"shot_level", "5"}, {"pack_level", "0"}, {"pack_rate", "4"}, {"answer", "0.55"},
      {"chorus_level", "-60"}, {"insect_level", "-28"}, {"bed_level", "-26"}, {"distance", "0.7"}, {"distance_spread", "0.3"}, {"space_amount", "0.5"},
      {"space_size", "0.9"}, {"space_damping", "0.4"}}},
    {"loon_lake", "Loon Lake",
     "Two loons on a still lake: long wails that rise to a held note and carry, a tremolo or a yodel now and then, and the water throwing it all back. The space is large and hardly damped, because water and rock are not.",
     nullptr,
     {{"pitch", "868"}, {"contour", "0.3"}, {"length", "900"}, {"vibrato_rate", "9"}, {"caller", "Loon"},
      {"voice", "0.15"}, {"throat", "26"}, {"call_rate", "0.35"}, {"legato", "0.2"},
      {"motif", "3"}, {"variation", "0.45"}, {"phrase_gap", "11"}, {"shot_level", "4"},
      {"pack_level", "-1"}, {"pack_rate", "4"}, {"answer", "0.7"}, {"chorus_level", "-40"},
      {"insect_level", "-30"}, {"bed_level", "-25"}, {"distance", "0.65"}, {"space_amount", "0.65"}, {"space_size", "0.95"},
      {"space_damping", "0.2"}, {"release", "6000"}}},
    {"midnight_marsh", "Midnight Marsh",
     "A marsh at full strength: twenty frogs over a wide spread, a dense cricket band, the bed tilted bright, and a screech owl whinnying from the reeds every so often. Busy on purpose.",
     nullptr,
     {{"pitch", "853"}, {"contour", "0.35"}, {"length", "420"}, {"caller", "Screech"}, {"voice", "0.1"},
      {"calls", "1"}, {"call_rate", "0.5"}, {"rate_drift", "0.3"}, {"phrase_gap", "12"},
      {"shot_level", "6"}, {"pack_level", "0"}, {"pack_rate", "5"}, {"chorus_level", "-9"},
      {"croak", "0.6"}, {"croak_pitch", "1500"}, {"pulse_rate", "36"}, {"frogs", "20"},
      {"croak_rate", "110"}, {"regularity", "0.8"}, {"chorus_spread", "1.1"}, {"insect_level", "-18"},
      {"insect_width", "0.55"}, {"bed_level", "-16"}, {"bed_tilt", "0.3"}, {"distance", "0.2"}, {"max_voices", "32"},
      {"gain", "-1"}}},
    {"pack_answering", "Pack Answering",
     "Five wolves close together, each call drawing another in: the answer is nearly certain, so one howl becomes a pack. Shorter howls than Wolf Valley and nearer, with more pitch between the animals.",
     nullptr,
     {{"pitch", "959"}, {"contour", "0.45"}, {"length", "700"}, {"jitter", "0.12"}, {"vibrato", "0.1"},
      {"caller", "Wolf"}, {"voice", "0.3"}, {"breath", "0.1"}, {"throat", "19"},
      {"call_rate", "0.6"}, {"legato", "0.3"}, {"variation", "0.4"}, {"phrase_gap", "5"},
      {"shot_level", "-2"}, {"pack_level", "-6"}, {"pack_rate", "12"}, {"animals", "5"},
      {"pitch_spread", "0.8"}, {"answer", "0.95"}, {"restless", "0.5"}, {"chorus_level", "-60"},
      {"insect_level", "-30"}, {"bed_level", "-20"}, {"distance", "0.45"}, {"space_amount", "0.5"},
      {"space_size", "0.85"}, {"release", "5000"}, {"gain", "0"}}},
    {"pond_chorus", "Pond Chorus",
     "A pond in full voice: twenty-four frogs trilling at 30 Hz around 1.4 kHz, two calls a second each and almost on the beat, spread wide around the listener. Nothing else calls; the insects are a thread under it.",
     nullptr,
     {{"shot_level", "-60"}, {"pack_level", "-60"}, {"chorus_level", "-2"}, {"croak", "0.55"},
      {"croak_pitch", "1400"}, {"pulse_rate", "24"}, {"pulses", "12"}, {"croak_length", "400"},
      {"frogs", "24"}, {"croak_rate", "130"}, {"regularity", "0.9"}, {"chorus_spread", "0.9"},
      {"chorus_width", "1"}, {"insect_level", "-28"}, {"bed_level", "-22"}, {"gain", "0"}}},
    {"scops_metronome", "Scops Metronome",
     "A scops owl's single whistled note, again and again at the same pitch, every two and a half seconds for as long as the note is held. Variation and jitter are nearly off: the point is that it does not change.",
     nullptr,
     {{"pitch", "893"}, {"contour", "0.5"}, {"length", "600"}, {"jitter", "0.02"}, {"caller", "Scops"},
      {"voice", "0.05"}, {"breath", "0.03"}, {"throat", "8"}, {"calls", "32"}, {"call_rate", "0.4"},
      {"legato", "0"}, {"variation", "0.05"}, {"phrase_gap", "2.5"}, {"repeats", "16"},
      {"shot_level", "-60"}, {"pack_level", "-2"}, {"pack_rate", "1"}, {"animals", "1"},
      {"pitch_spread", "0"}, {"voice_spread", "0"}, {"restless", "0"}, {"chorus_level", "-40"},
      {"insect_level", "-24"}, {"distance", "0.4"}, {"space_amount", "0.35"}, {"attack", "1"},
      {"release", "1500"}}},
    {"screech_whinny", "Screech Whinny",
     "A screech owl's descending whinny, a pure voice falling over most of a second with its trill speeding up as it goes, and another owl now and then from a different tree. Dry air and a damped wood.",
     nullptr,
     {{"pitch", "893"}, {"contour", "0.25"}, {"sweep", "130"}, {"length", "480"}, {"caller", "Screech"},
      {"voice", "0.05"}, {"throat", "6"}, {"calls", "1"}, {"call_rate", "0.32"}, {"rate_drift", "0.4"},
      {"legato", "0"}, {"phrase_gap", "9"}, {"repeats", "2"}, {"shot_level", "1"}, {"pack_level", "-6"},
      {"pack_rate", "4"}, {"answer", "0.5"}, {"chorus_level", "-60"}, {"insect_level", "-22"}, {"bed_level", "-22"},
      {"distance", "0.35"}, {"space_damping", "0.7"}}},
    {"spring_peepers", "Spring Peepers",
     "Thirty peepers in a wet field, each one a short clean peep near 2.9 kHz, about once a second and not quite in step, so the field rings and flickers. Early in the year: no insects, a cold bright bed.",
     nullptr,
     {{"shot_level", "-60"}, {"pack_level", "-60"}, {"chorus_level", "2"}, {"croak", "0.12"},
      {"croak_pitch", "2900"}, {"pulse_rate", "6"}, {"pulses", "1"}, {"croak_length", "80"},
      {"frogs", "30"}, {"croak_rate", "60"}, {"regularity", "0.8"}, {"chorus_spread", "0.35"},
      {"chorus_width", "1"}, {"insect_level", "-60"}, {"bed_level", "-30"}, {"bed_tilt", "0.35"},
      {"air", "0.7"}, {"gain", "0"}}},
    {"tawny_wood", "Tawny Wood",
     "Tawny owls in an old wood: one long quavering hoot and its answer, the quaver carried by a slow vibrato on the held note. The wood is damp and close, so the space is absorbent and the owls are not far.",
     nullptr,
     {{"pitch", "845"}, {"contour", "0.6"}, {"length", "700"}, {"vibrato", "0.35"}, {"vibrato_rate", "7"},
      {"calls", "3"}, {"call_rate", "1.2"}, {"legato", "0.4"}, {"motif", "-1"}, {"phrase_gap", "8"},
      {"shot_level", "0"}, {"pack_level", "-6"}, {"pack_rate", "5"}, {"answer", "0.75"},
      {"chorus_level", "-60"}, {"insect_level", "-26"}, {"bed_level", "-22"}, {"distance", "0.4"}, {"space_amount", "0.45"},
      {"space_damping", "0.8"}}},
    {"vixen_scream", "Vixen Scream",
     "A vixen's scream in the dark: long, rough and rising, one or two at a time with a long, uneasy pause, close enough to make the point. Rasp and an open voice do most of the work.",
     nullptr,
     {{"pitch", "933"}, {"contour", "0.9"}, {"sweep", "120"}, {"length", "700"}, {"jitter", "0.18"},
      {"caller", "Fox"}, {"voice", "0.75"}, {"breath", "0.15"}, {"throat", "14"}, {"muzzle", "0.8"},
      {"rasp", "0.55"}, {"radiate", "0.5"}, {"call_rate", "0.45"}, {"legato", "0"},
      {"phrase_gap", "14"}, {"shot_level", "0"}, {"pack_level", "-12"}, {"pack_rate", "2"}, {"animals", "1"},
      {"chorus_level", "-60"}, {"insect_level", "-26"}, {"bed_level", "-22"}, {"distance", "0.3"}}},
    {"wolf_valley", "Wolf Valley",
     "A pack howling across a valley: four wolves, one long howl each rising and sinking, the others joining in a few seconds later, and the valley holding it all. Far off and wet, with a long release so the last howl finishes.",
     nullptr,
     {{"pitch", "867"}, {"contour", "0.55"}, {"length", "1300"}, {"jitter", "0.08"}, {"vibrato", "0.05"},
      {"caller", "Wolf"}, {"voice", "0.25"}, {"breath", "0.08"}, {"throat", "20"}, {"calls", "1"},
      {"call_rate", "0.3"}, {"legato", "0.5"}, {"variation", "0.35"}, {"phrase_gap", "10"},
      {"shot_level", "-1"}, {"pack_level", "-5"}, {"pack_rate", "10"}, {"animals", "4"},
      {"pitch_spread", "0.6"}, {"answer", "0.85"}, {"chorus_level", "-60"}, {"insect_level", "-34"},
      {"bed_level", "-24"}, {"bed_tilt", "-0.3"}, {"distance", "0.7"}, {"space_amount", "0.6"},
      {"space_size", "0.95"}, {"space_damping", "0.35"}, {"release", "8000"}, {"gain", "3"}}},
    };
    // The caller gets a reference to the one static list, not a copy. As the function is inline,
    // the generator and a test that include this header in one program see the same object. It
    // lives until the program's statics are destroyed and is const, so a caller that wants to
    // alter an entry must copy it first.
    return sources;
}

// Summer Night with the name, description and changed values of `source`.
inline std::string presetText(const PresetSource& source) {
    // The name and description travel as key and value pairs, because in the reference they are
    // ordinary lines like the parameters; that is why no entry repeats them among its changes. For
    // wolf_valley the name line turns from Summer Night to Wolf Valley, pitch from 497 to 867,
    // length from 181 to 1300 and calls from 2 to 1, while skew stays at 0.5 because the entry
    // doesn't mention it. The stem is passed on its own since the reference text has no line for
    // it. The extra field isn't used here.
    return lumbra::presetgen::referenceWithChanges(kSummerNight, source.stem,
                                                   {{"name", source.name}, {"description", source.description}},
                                                   source.changes);
}

using lumbra::presetgen::GeneratedPreset;

// All built-ins sorted by stem, the reference among them.
inline std::vector<GeneratedPreset> generatedPresets() {
    // The reference has no entry in presetSources(), so its stem and text are handed over
    // separately, and its text is kSummerNight itself rather than something presetText has put
    // together. The other fifteen get their text through presetText, which is passed as a
    // function. By stem, summer_night falls between spring_peepers and tawny_wood, which makes
    // sixteen presets in all. Adding Summer Night to the source list as well would bring it in
    // twice. The result is a new vector on each call, unlike the shared source list.
    return lumbra::presetgen::referencePresets(presetSources(), presetText, "summer_night", kSummerNight);
}

// The whole of presets.cpp.
inline std::string presetsSource() { return lumbra::presetgen::referencePresetsSource("vesperhymn", generatedPresets()); }

}  // namespace vesperhymn::presetgen
