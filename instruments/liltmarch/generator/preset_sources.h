// The bird's built-in presets as they are authored: the reference patch
// Garden Sparrows written out whole, and every other preset as its name,
// description, its "# fit" comment line (when it has one) and the values that
// differ from Garden Sparrows.
//
// make_presets.cpp turns these into presets.cpp; the table tests run the same
// functions and compare with the committed file. Build-time code only (it
// allocates freely); nothing here is linked into the instrument.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/presets/preset_source_writer.h"

namespace liltmarch::presetgen {

// The reference patch, byte for byte.
inline constexpr const char* kGardenSparrows =
    "# LiltMarch preset\n"
    "format = 1\n"
    "name = Garden Sparrows\n"
    "author = LiltMarch\n"
    "description = The library's middle, made audible. Everything here is a median of the 4268 syllables measured across the reference recordings -- 96 ms, 2.6 kHz, three to a phrase at seven and a half a second, five birds spread over 0.8 of an octave -- and the contour is a real sparrow syllable played at its measured depth. The starting point rather than a destination.\n"
    "# fit pitch=3172 harmonics=1 rough=-29\n"
    "\n"
    "# Syllable\n"
    "pitch = 2600\n"
    "sweep = 100\n"
    "contour = 0.8\n"
    "detail = 1\n"
    "length = 82\n"
    "skew = 0.5\n"
    "jitter = 0.12\n"
    "pulse_rate = 13.2\n"
    "pulse_depth = 0\n"
    "\n"
    "# Timbre\n"
    "species = Sparrow\n"
    "voice = 0.3\n"
    "breath = 0.05\n"
    "tract = 4.9\n"
    "beak = 0.5\n"
    "formant = 0.55\n"
    "rasp = 0\n"
    "radiate = 0.35\n"
    "partials = 0.6\n"
    "\n"
    "# Phrase\n"
    "syllables = 3\n"
    "syllable_rate = 7.5\n"
    "rate_drift = 0\n"
    "legato = 0.7\n"
    "motif = 0\n"
    "variation = 0.35\n"
    "phrase_gap = 0.31\n"
    "repeats = 1\n"
    "\n"
    "# Flock\n"
    "shot_level = 0\n"
    "flock_level = -12\n"
    "flock_rate = 273\n"
    "birds = 5\n"
    "pitch_spread = 0.8\n"
    "voice_spread = 0.3\n"
    "answer = 0.35\n"
    "restless = 0.4\n"
    "max_voices = 24\n"
    "\n"
    "# Drum\n"
    "drum_level = -60\n"
    "drum_rate = 6\n"
    "strikes = 10\n"
    "strike_rate = 15\n"
    "drum_accel = 0.23\n"
    "knock = 1000\n"
    "ring = 13\n"
    "\n"
    "# Place\n"
    "distance = 0.35\n"
    "distance_spread = 0.4\n"
    "air = 0.5\n"
    "width = 0.6\n"
    "space_amount = 0.25\n"
    "space_size = 0.55\n"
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
    "attack = 2\n"
    "decay = 400\n"
    "sustain = 1\n"
    "release = 600\n"
    "vel_to_level = 0.6\n"
    "vel_to_pitch = 0.2\n"
    "\n"
    "# Output\n"
    "gain = 3.8\n"
    "seed = 0\n";

// {key, value as the file writes it: real units, choices by label}
using Change = lumbra::presetgen::KeyValue;

using lumbra::presetgen::PresetSource;  // extra: the "# fit" comment line, or null

// Every built-in but the reference, sorted by stem.
inline const std::vector<PresetSource>& presetSources() {
    // Each entry is filled by position: stem, name, description, comment line or nullptr, then the
    // changed values. A key left out keeps the reference's value, so Melody Bird, which sets
    // syllables to 1 but no syllable_rate, still writes 7.5. Editing a value in kGardenSparrows
    // therefore moves every preset that doesn't list that key. Values are strings, not numbers, so
    // 0.0441 keeps the digits typed here. A new entry goes in at its stem's alphabetical place, as
    // cuckoo_call stands before cuckoo_valley. The reference has no entry of its own;
    // generatedPresets brings it in separately.
    static const std::vector<PresetSource> sources = {
    {"alarm_flock", "Alarm Flock",
     "Short, high and fast, which is what an alarm call is for: hard to locate and impossible to ignore. 45 ms syllables at sixteen a second, seven birds, and Restless well up so the density lurches rather than holding steady.",
     nullptr,
     {{"pitch", "3400"}, {"sweep", "130"}, {"contour", "0.2"}, {"length", "45"}, {"jitter", "0.2"},
      {"syllables", "6"}, {"syllable_rate", "16"}, {"legato", "0.75"}, {"variation", "0.3"},
      {"shot_level", "-3"}, {"flock_level", "-6"}, {"flock_rate", "640"}, {"birds", "7"},
      {"answer", "0.6"}, {"restless", "0.6"}, {"max_voices", "40"}, {"distance", "0.25"},
      {"width", "0.75"}, {"space_amount", "0.3"}, {"gain", "-0.8"}}},
    {"blackbird_song", "Blackbird Song",
     "A phrase that goes somewhere. Five syllables with three semitones between them, drawn from the warbler contours and exaggerated to 140 % of their measured depth, repeating after a gap four times the one inside it -- which is the ratio the library measures between the two.",
     "# fit harmonics=2",
     {{"pitch", "3000"}, {"sweep", "140"}, {"contour", "0.7"}, {"length", "180"}, {"species", "Warbler"},
      {"syllables", "5"}, {"syllable_rate", "4"}, {"legato", "0.35"}, {"motif", "3"},
      {"variation", "0.5"}, {"phrase_gap", "1.2"}, {"repeats", "2"}, {"flock_level", "-60"},
      {"distance", "0.2"}, {"space_amount", "0.35"}, {"space_size", "0.65"}, {"gain", "-0.4"}}},
    {"budgie_chatter", "Budgie Chatter",
     "Four birds talking over each other. The budgie recordings are the busiest in the library -- 293 syllables a minute, and the shortest rise of any group at 17 ms -- and they carry three harmonics, so the valve closes a little and the sine grows a stack.",
     "# fit harmonics=3",
     {{"pitch", "2700"}, {"contour", "0.6"}, {"length", "96"}, {"species", "Budgie"}, {"voice", "0.32"},
      {"breath", "0.0441"}, {"syllables", "8"}, {"syllable_rate", "12"}, {"legato", "0.8"},
      {"variation", "0.6"}, {"shot_level", "-4"}, {"flock_level", "-8"}, {"flock_rate", "500"},
      {"birds", "4"}, {"answer", "0.6"}, {"restless", "0.5"}, {"max_voices", "32"}, {"distance", "0.2"},
      {"gain", "-1.4"}}},
    {"crane_bugle", "Crane Bugle",
     "A bugle carrying across water. Cranes are the second slowest group measured at 140 syllables a minute, with four harmonics on a one kilohertz fundamental. Distance is well up and the air is dry, so what arrives is the middle of the call and none of its top.",
     nullptr,
     {{"pitch", "2620"}, {"contour", "0.6"}, {"length", "200"}, {"species", "Crane"}, {"syllables", "2"},
      {"syllable_rate", "1.4"}, {"phrase_gap", "1.8"}, {"repeats", "2"}, {"flock_level", "-10"},
      {"birds", "3"}, {"distance", "0.6"}, {"distance_spread", "0.5"}, {"air", "0.65"},
      {"space_amount", "0.5"}, {"space_size", "0.85"}, {"space_damping", "0.4"}, {"gain", "7.3"}}},
    {"cuckoo_call", "Cuckoo Call",
     "The common cuckoo, from four references of the bird calling in a wood: 38 whole calls, each a short \"cu\" at 665 Hz and a longer \"coo\" 4.2 semitones below it -- a major third -- one call every 1.2 s. One harmonic and -37 dB of spectral flatness, the purest voice in the library. Cuckoo plays its two measured notes in turn, Motif is the measured fall, and a note starts a run of eight calls. The references' echo of each note, 15 to 30 dB down for 170 ms, is the Space here.",
     "# fit harmonics=1 rough=-37",
     {{"pitch", "2580"}, {"contour", "0.5"}, {"length", "96"}, {"jitter", "0.04"}, {"species", "Cuckoo"},
      {"voice", "0"}, {"tract", "13"}, {"beak", "0.15"}, {"formant", "0.4"}, {"radiate", "0.12"},
      {"syllables", "2"}, {"syllable_rate", "3.45"}, {"legato", "0"}, {"motif", "-4.2"},
      {"variation", "0.08"}, {"phrase_gap", "0.89"}, {"repeats", "8"}, {"flock_level", "-6"},
      {"flock_rate", "22"}, {"birds", "2"}, {"pitch_spread", "0.12"}, {"voice_spread", "0.1"},
      {"answer", "0.2"}, {"restless", "0.2"}, {"distance", "0.3"}, {"distance_spread", "0.3"},
      {"width", "0.5"}, {"space_amount", "0.15"}, {"space_size", "0.5"}, {"space_damping", "0.55"},
      {"gain", "0"}}},
    {"cuckoo_valley", "Cuckoo Valley",
     "Two cuckoos a long way off, answering each other across open ground. The same measured call as Cuckoo Call, further away and wetter: distance takes the level and the top, and the space carries the call down the valley. No note-fired call; hold a note and they keep it up on their own.",
     "# fit harmonics=1 rough=-37",
     {{"pitch", "2580"}, {"contour", "0.5"}, {"length", "96"}, {"jitter", "0.04"}, {"species", "Cuckoo"},
      {"voice", "0"}, {"tract", "13"}, {"beak", "0.15"}, {"formant", "0.4"}, {"radiate", "0.12"},
      {"syllables", "2"}, {"syllable_rate", "3.45"}, {"legato", "0"}, {"motif", "-4.2"},
      {"variation", "0.08"}, {"phrase_gap", "0.89"}, {"repeats", "8"}, {"shot_level", "-60"},
      {"flock_level", "0"}, {"flock_rate", "26"}, {"birds", "2"}, {"pitch_spread", "0.2"},
      {"voice_spread", "0.15"}, {"answer", "0.6"}, {"restless", "0.35"}, {"distance", "0.7"},
      {"distance_spread", "0.5"}, {"air", "0.6"}, {"width", "0.8"}, {"space_amount", "0.45"},
      {"space_size", "0.8"}, {"space_damping", "0.5"}, {"gain", "0"}}},
    {"dawn_chorus", "Dawn Chorus",
     "Twelve birds over two octaves, answering each other at half again the library's densest measured rate, each drawing from the eight measured sparrow contours with Variation letting them wander between. Nothing is played: Shot Level is off and the whole thing runs from the flock, so a held note is a morning rather than a bird.",
     "# fit harmonics=1",
     {{"contour", "0.5"}, {"length", "96"}, {"syllables", "4"}, {"syllable_rate", "8.5"},
      {"variation", "0.5"}, {"shot_level", "-60"}, {"flock_level", "-6"}, {"flock_rate", "700"},
      {"birds", "12"}, {"pitch_spread", "2.2"}, {"voice_spread", "0.6"}, {"answer", "0.5"},
      {"restless", "0.55"}, {"max_voices", "48"}, {"distance", "0.45"}, {"distance_spread", "0.7"},
      {"width", "0.8"}, {"space_amount", "0.4"}, {"space_size", "0.7"}, {"gain", "-2.9"}}},
    {"far_treeline", "Far Treeline",
     "Birds a field away. Distance takes the level down by its inverse and the top off by air absorption, and the highpass and the output filter finish what the air started. Detail is pulled back a little: fine contour motion is the first thing distance takes, so smoothing it is what makes far birds sound far rather than quiet.",
     nullptr,
     {{"detail", "0.7"}, {"shot_level", "-60"}, {"flock_level", "-2"}, {"flock_rate", "420"},
      {"birds", "10"}, {"pitch_spread", "1.6"}, {"restless", "0.5"}, {"max_voices", "40"},
      {"distance", "0.85"}, {"distance_spread", "0.5"}, {"air", "0.35"}, {"width", "0.7"},
      {"space_amount", "0.5"}, {"space_size", "0.8"}, {"space_damping", "0.7"}, {"highpass", "250"},
      {"filter_cutoff", "6000"}, {"gain", "12"}}},
    {"forest_morning", "Forest Morning",
     "A wood with a woodpecker in it. The drum sits 14 dB under the birds and arrives four times a minute, which is roughly what a walk through a wood in spring gives you, and the space is damped the way somewhere full of leaves is.",
     nullptr,
     {{"contour", "0.5"}, {"length", "96"}, {"shot_level", "-60"}, {"flock_level", "-8"},
      {"flock_rate", "380"}, {"birds", "8"}, {"pitch_spread", "1.6"}, {"restless", "0.5"},
      {"max_voices", "40"}, {"drum_level", "-14"}, {"drum_rate", "4"}, {"strikes", "12"},
      {"knock", "850"}, {"ring", "18"}, {"distance", "0.5"}, {"distance_spread", "0.6"},
      {"width", "0.75"}, {"space_amount", "0.45"}, {"space_size", "0.7"}, {"space_damping", "0.7"},
      {"gain", "2.4"}}},
    {"goose_flight", "Goose Flight",
     "Geese going over. Only one goose recording survived the contour gate, so this species has a single archetype and Contour does nothing on it -- the variety has to come from Sweep, Skew and the flock instead. Spread over six birds at different distances, which is most of what makes a skein sound like a skein.",
     nullptr,
     {{"pitch", "2560"}, {"sweep", "120"}, {"contour", "0.5"}, {"length", "96"}, {"skew", "0.62"},
      {"species", "Goose"}, {"rasp", "0.15"}, {"syllables", "4"}, {"syllable_rate", "2.8"},
      {"legato", "0.2"}, {"shot_level", "-6"}, {"flock_level", "-8"}, {"flock_rate", "200"},
      {"birds", "6"}, {"pitch_spread", "0.5"}, {"answer", "0.5"}, {"distance", "0.5"},
      {"distance_spread", "0.65"}, {"width", "0.75"}, {"space_amount", "0.2"}, {"gain", "7.9"}}},
    {"green_woodpecker", "Green Woodpecker",
     "The yaffle: a falling laugh at ten notes a second. Both woodpecker recordings arch rather than fall, and the archetypes carry that -- this sits at the top of their set, where the widest of them are. The phrase slows as it goes.",
     nullptr,
     {{"pitch", "1450"}, {"sweep", "130"}, {"contour", "0.85"}, {"length", "95"},
      {"species", "Woodpecker"}, {"syllables", "14"}, {"syllable_rate", "10"}, {"rate_drift", "-0.15"},
      {"legato", "0.55"}, {"variation", "0.25"}, {"flock_level", "-60"}, {"space_amount", "0.4"},
      {"space_size", "0.7"}, {"gain", "2.4"}}},
    {"jungle_screech", "Jungle Screech",
     "The one species with no reference of its own. Screech borrows the eight most extreme contours in the whole library -- the ones whose pitch travels furthest, 7.5 to 10.3 octaves of path -- which is what 'every range at once' honestly means when there is nothing to measure. Kept because a plugin for birds should be able to make a noise no bird makes.",
     nullptr,
     {{"pitch", "3400"}, {"sweep", "160"}, {"length", "260"}, {"species", "Screech"}, {"voice", "0.45"},
      {"breath", "0.0735"}, {"rasp", "0.5"}, {"partials", "0.3"}, {"syllables", "2"},
      {"syllable_rate", "3"}, {"shot_level", "-4"}, {"flock_level", "-10"}, {"flock_rate", "90"},
      {"birds", "4"}, {"pitch_spread", "1.8"}, {"voice_spread", "0.5"}, {"distance", "0.3"},
      {"space_amount", "0.4"}, {"space_size", "0.7"}, {"gain", "6.6"}}},
    {"melody_bird", "Melody Bird",
     "For playing tunes with. One syllable a note and hardly any variation, on the flattest of the whistler contours with Sweep pulled down, so the pitch that comes out is the pitch of the key -- the contour is measured about its own centre and Pitch transposes it, which is what makes that true. Velocity moves the pitch as well as the level, the way a bird calling harder goes up.",
     "# fit harmonics=1",
     {{"pitch", "2580"}, {"sweep", "35"}, {"contour", "0.55"}, {"length", "140"}, {"jitter", "0.05"},
      {"species", "Whistler"}, {"voice", "0"}, {"syllables", "1"}, {"variation", "0.1"},
      {"flock_level", "-60"}, {"birds", "1"}, {"pitch_spread", "0"}, {"distance", "0.1"},
      {"distance_spread", "0"}, {"space_size", "0.5"}, {"filter_keytrack", "0.6"},
      {"vel_to_pitch", "0.35"}, {"gain", "-1.7"}}},
    {"nightingale_song", "Nightingale Song",
     "A nightingale does not repeat itself. Across 45 s of the reference it sings 254 syllables from 21 to 1296 ms, over 1644 to 5731 Hz, whose shapes differ from each other by a median pairwise distance of 5.22 -- so this preset runs Variation wide enough to cross the whole archetype set rather than settling on one. Phrases are short, one to sixteen syllables, with the syllables inside a phrase running together and real silence between them.",
     nullptr,
     {{"pitch", "3282"}, {"contour", "0.5"}, {"length", "96"}, {"species", "Warbler"},
      {"syllables", "8"}, {"syllable_rate", "10"}, {"rate_drift", "0.35"}, {"legato", "0.85"},
      {"variation", "0.85"}, {"phrase_gap", "0.45"}, {"flock_level", "-60"}, {"distance", "0.15"},
      {"space_amount", "0.3"}, {"gain", "-1.8"}}},
    {"parakeet_flock", "Parakeet Flock",
     "The same voice driven hard and made irregular. Rasp is the closure varying from one cycle to the next -- a contact that is never the same twice -- which is broadband in a way no harmonic stack is. Ten of them at once is a street full of parakeets rather than a cage.",
     nullptr,
     {{"pitch", "4200"}, {"sweep", "150"}, {"contour", "0.85"}, {"length", "96"}, {"species", "Budgie"},
      {"voice", "0.5"}, {"rasp", "0.3"}, {"syllables", "5"}, {"syllable_rate", "11"},
      {"shot_level", "-60"}, {"flock_level", "-4"}, {"flock_rate", "800"}, {"birds", "10"},
      {"pitch_spread", "1.5"}, {"voice_spread", "0.5"}, {"answer", "0.55"}, {"restless", "0.5"},
      {"max_voices", "40"}, {"distance", "0.3"}, {"distance_spread", "0.5"}, {"width", "0.85"},
      {"space_amount", "0.3"}, {"gain", "-3.8"}}},
    {"robin_whistle", "Robin Whistle",
     "The purest voice in the library. The robin recordings measure one harmonic and a spectral flatness of -34 dB, the cleanest of any group, so Voice sits at the bottom where the valve never closes and what comes out is a sine. Four notes with a slight fall between them.",
     "# fit harmonics=1 rough=-34",
     {{"pitch", "2560"}, {"contour", "0.25"}, {"length", "96"}, {"species", "Whistler"}, {"voice", "0"},
      {"breath", "0.0147"}, {"syllables", "4"}, {"syllable_rate", "5"}, {"legato", "0.4"},
      {"motif", "-2"}, {"variation", "0.3"}, {"flock_level", "-60"}, {"distance", "0.15"},
      {"space_amount", "0.3"}, {"space_size", "0.6"}, {"gain", "-0.1"}}},
    {"single_chirp", "Single Chirp",
     "One syllable, one bird, no flock: the plugin reduced to what a note does. The contour is one measured sparrow chirp and nothing is smoothing it, so this is the preset to sweep Contour on and hear what the archetypes actually are. Dry on purpose -- the room is the next thing to add, not part of the syllable.",
     "# fit pitch=3172 length=60 harmonics=1 rough=-29",
     {{"contour", "0.5"}, {"length", "96"}, {"jitter", "0.08"}, {"syllables", "1"},
      {"variation", "0.15"}, {"flock_level", "-60"}, {"birds", "1"}, {"pitch_spread", "0"},
      {"distance", "0.05"}, {"distance_spread", "0"}, {"space_amount", "0"}, {"gain", "-4.7"}}},
    {"tui_bell", "Tui Bell",
     "What the tract does on its own. A short trachea and a wide beak put the resonance high and broad, and Formant well up makes it most of what is heard -- the source is the same valve as everything else. In the library's harmonic syllables the loudest harmonic is not the first in 80 % of cases, and this is that effect used deliberately.",
     nullptr,
     {{"pitch", "2400"}, {"contour", "0.4"}, {"length", "120"}, {"species", "Warbler"}, {"voice", "0.4"},
      {"tract", "3.2"}, {"beak", "0.8"}, {"formant", "0.85"}, {"rasp", "0.2"}, {"syllables", "4"},
      {"syllable_rate", "5"}, {"legato", "0.5"}, {"motif", "5"}, {"variation", "0.45"},
      {"flock_level", "-18"}, {"birds", "2"}, {"distance", "0.2"}, {"space_amount", "0.4"},
      {"space_size", "0.6"}, {"gain", "0.6"}}},
    {"woodpecker_drum", "Woodpecker Drum",
     "Drumming only, and only on a note: Drum Rate is zero, so every note is one roll and nothing arrives unasked. Fourteen strikes accelerating by a quarter across the roll, which is what the library measures -- 22 of its 35 rolls speed up, against the usual claim that they slow down.",
     nullptr,
     {{"contour", "0.5"}, {"length", "96"}, {"shot_level", "-60"}, {"flock_level", "-60"},
      {"drum_level", "6"}, {"drum_rate", "0"}, {"strikes", "14"}, {"strike_rate", "17"},
      {"drum_accel", "0.25"}, {"knock", "900"}, {"ring", "10"}, {"distance", "0.25"},
      {"space_amount", "0.35"}, {"space_size", "0.6"}, {"gain", "4.3"}}},
    };
    // The table is a function-local static: it is built on the first call, and later calls hand
    // back the same object. That keeps the reference valid after the function returns, where a
    // plain local vector would leave it dangling. Building on first use also means no other static
    // initialiser can see the table half made. Because the function is inline, the generator and
    // any other source file in the same program that includes this header share one table, and
    // const keeps a caller from altering it for the rest.
    return sources;
}

// Garden Sparrows with the name, description, comment line and changed
// values of `source`. Every change must name a key of the reference once.
inline std::string presetText(const PresetSource& source) {
    // The braced pairs replace the two header lines that must differ in each preset, and
    // source.changes replaces settings further down. For Alarm Flock, "pitch = 2600" becomes
    // "pitch = 3400", while "detail = 1", which it doesn't list, stays as the reference has it.
    // The format and author lines, the section comments and the order of the settings come from
    // the reference too, so a change to its layout reaches every preset. At this point the text
    // still carries the fitting note of Garden Sparrows, since that is a comment and not a key
    // with a value; the steps below deal with it.
    std::string out = lumbra::presetgen::referenceWithChanges(
        kGardenSparrows, source.stem, {{"name", source.name}, {"description", source.description}}, source.changes);
    // The reference's "# fit" line is the fitting note of Garden Sparrows:
    // each preset has its own, or none.
    const size_t fit = out.find("\n# fit");
    // The newline at the front of the search pattern ties the match to the start of a line, so "#
    // fit" inside a description would not be taken for the note. The test has to come before the
    // arithmetic below, which has no guard of its own and counts on sourceFault not returning.
    // With npos, fit + 1 would wrap round to 0, the next search would stop at the end of the first
    // line, and the replacement would quietly overwrite "# LiltMarch preset" instead of reporting
    // that the reference had lost its note.
    if (fit == std::string::npos) lumbra::presetgen::sourceFault(source.stem, "the reference has no \"# fit\" line");
    // The search starts at fit + 1 because the character at fit is itself a newline, the one
    // ending the description line; starting there would find it again and give an empty range.
    // From the "#" onward the next newline is the one that closes the note. In the reference the
    // note is 38 characters long, "# fit pitch=3172 harmonics=1 rough=-29", so end comes out as
    // fit + 39. A newline is there to be found as long as the reference ends its note line, as it
    // does now with the blank line and the settings after it.
    const size_t end = out.find('\n', fit + 1);
    // Starting at fit + 1 with a count of end - fit removes the note together with its closing
    // newline, 39 characters in the present reference, and keeps the newline that ends the
    // description. For Blackbird Song the 17 characters of "# fit harmonics=2" and a newline go in
    // instead. For a null extra nothing does, so the description is followed directly by the blank
    // line before "# Syllable". The null test is needed because a std::string can't be built from
    // a null pointer. An extra must bring its own "# fit" prefix and no newline; a trailing one
    // would leave a second blank line.
    out.replace(fit + 1, end - fit, source.extra != nullptr ? std::string(source.extra) + '\n' : std::string());
    // The result is a complete preset text that stands alone: a reader of it needs neither the
    // reference nor the list of changes. It is returned by value, so the table entry and
    // kGardenSparrows stay untouched and the function gives the same text for the same source on
    // each call, which a comparison with a committed file depends on. The offsets fit and end
    // describe the text before the replacement; a further edit added here would have to search
    // again, since everything after the note has moved, by 21 characters in Blackbird Song.
    return out;
}

using lumbra::presetgen::GeneratedPreset;

// All built-ins sorted by stem, the reference among them.
inline std::vector<GeneratedPreset> generatedPresets() {
    // presetText is handed over as a function, to turn a table entry into its full text. The
    // reference goes in beside it as a finished text under its own stem, so it skips presetText
    // and keeps its own name, description and fitting note exactly as authored. In stem order
    // garden_sparrows falls between forest_morning and goose_flight. That stem must not also be
    // given to an entry in presetSources, or two presets would claim it. Unlike the table, this
    // list is not kept: each call builds the texts anew and the caller owns the vector it gets.
    return lumbra::presetgen::referencePresets(presetSources(), presetText, "garden_sparrows", kGardenSparrows);
}

// The whole of presets.cpp.
inline std::string presetsSource() { return lumbra::presetgen::referencePresetsSource("liltmarch", generatedPresets()); }

}  // namespace liltmarch::presetgen
