/*
 * Turns compact tables of preset values into one text per wind preset, and those texts into a
 * generated source. The descriptions in kMeta and the columns of kValueTable are tied together
 * only by position, while kShared supplies the settings that do not vary. buildPresetTexts merges
 * both value sources into one map by key, checks that map against kParams in both directions, and
 * only then writes any text. presetSource hands that builder to the shared generator helper. The
 * checks must come before the writing, because the writing loop looks values up without testing
 * whether they exist.
 */
#include "welkinskirl/generator/preset_source.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "welkinskirl/instrument.h"

namespace welkinskirl::generator {

namespace {

// This number sizes kMeta, is handed to the table reader and sets how many copies each shared
// value gets. A new preset therefore needs three edits together: this count, a kMeta entry, and
// one more value in every row of kValueTable at the same position. For example, far_away is the
// ninth entry, so its gain is the ninth value of the gain row, 6. Too many kMeta entries fail to
// compile, but too few may not, so count them when editing.
constexpr int kPresetCount = 23;

using Meta = lumbra::presetgen::PresetMeta;

// Columns of the value table, in this order.
const Meta kMeta[kPresetCount] = {
    {"arctic_cold", "Arctic Cold", "arctic, cold, dark, wide",
     "Dry cold air over snow. The reference falls at 18 dB an octave -- almost nothing "
     "survives above 2 kHz -- and its two channels are anti-correlated, which is why Width "
     "is at maximum."},
    {"autumn_leaves", "Autumn Leaves", "leaves, autumn, light, mono",
     "The same idea in a lighter wind, and mono: the reference's two channels are "
     "perfectly correlated, so Width is almost off. Flatter than Rustling Leaves and with "
     "the low buffet left in."},
    {"bare_trees", "Bare Trees", "trees, winter, bare, clatter",
     "Winter trees in a town, with nothing on them. The rustle is sparse and woody -- "
     "twelve knocks a second rather than forty, each ringing three times as long as a leaf "
     "-- and the gusts are very long: the reference gusts less than once a minute."},
    {"beach_grass", "Beach Grass", "grass, coast, steady, merged",
     "Marram grass on a dune. The steadiest wind in the library -- 4 % turbulence "
     "intensity -- and the most merged rustle after the conifers, because a grass blade is "
     "small and there are five hundred of them a second."},
    {"between_houses", "Between Houses", "street, urban, fast, funnelled",
     "Wind funnelled down a gap between buildings. The reference gusts 33 times a minute "
     "-- by far the fastest in the library -- and has no slow drift whatsoever, which is "
     "what a street does to a wind."},
    {"cave_mouth", "Cave Mouth", "cave, cavity, drone, tonal",
     "Wind across the opening of a cave. A cavity resonance rather than a shed vortex, so "
     "its pitch is fixed by the geometry and hardly moves with the wind -- the reference's "
     "tone is 15 dB prominent and its pitch/level correlation is zero. Howl Track is "
     "almost off, which the Cave obstacle enforces anyway."},
    {"conifer_sough", "Conifer Sough", "forest, conifer, sough, hiss",
     "The sough of wind in pines: needles are small and there are millions of them, so "
     "instead of separate leaves there is a continuous merged hiss. The reference runs 260 "
     "onsets a second at the lowest flux variation in the library -- 0.20, which is what "
     "merged means -- over a very heavy low end."},
    {"desert_dune", "Desert Dune", "desert, dry, bright, sand",
     "Wind over sand. The reference has nothing below 125 Hz at all -- 48 dB down at 31 Hz "
     "-- so Buffet is off and a highpass keeps it that way. What is left is a broad bright "
     "band from a kilohertz upwards."},
    {"far_away", "Far Away", "distant, low, dark, gale",
     "A gale heard from a long way off. The reference peaks at 63 Hz and is 117 dB down at "
     "16 kHz -- the most distant thing in the library -- and its channels are almost "
     "perfectly correlated, which is what distance does to a stereo image."},
    {"gentle_gusts", "Gentle Gusts", "gentle, gusty, broadband",
     "An unremarkable breezy afternoon: no tone worth the name, a broad flat bed and gusts "
     "that come and go. The reference's turbulence intensity is 18 %, which is high for "
     "open ground and is what makes it feel restless."},
    {"howling_storm", "Howling Storm", "storm, strong, broadband, fast",
     "Named for what it sounds like rather than what it measures: the reference's peak "
     "frequency jumps almost an octave between frames, so there is no steady tone in it at "
     "all. It is a very fast, very broad storm bed -- 13 gusts a minute and almost no slow "
     "drift."},
    {"howling_wind", "Howling Wind", "howling, tonal, storm, eerie",
     "The archetype. The reference is the strongest confirmation in the library that "
     "howling is aeolian: its tone stands 15 dB above the bed, swoops two thirds of an "
     "octave, and its pitch tracks the level at a correlation of 0.87. Howl Track is "
     "therefore at maximum and the Q is deliberately low -- 1.2 measured, so a broad band "
     "rather than a whistle."},
    {"meadow_breeze", "Meadow Breeze", "gentle, grass, summer",
     "A light wind over long grass. The reference has effectively nothing below 60 Hz, so "
     "Buffet is off and the whole sound sits in the mid band where the blades are."},
    {"mountain_ridge", "Mountain Ridge", "mountain, slow, heavy, open",
     "Wind across a bare ridge. Slow, heavy and almost ungusty in the short term -- a gust "
     "factor of 1.04, the lowest in the library -- with two thirds of its variation slower "
     "than a tenth of a hertz."},
    {"open_plain", "Open Plain", "open, plain, tonal, steady",
     "Wind over flat open ground with a wire fence somewhere in it. The reference is "
     "unusually tonal for an open site -- a narrow band near a kilohertz that holds its "
     "pitch to within a third of an octave -- so this is one wire, not a hedge."},
    {"river_reeds", "River Reeds", "reeds, water, hollow, low",
     "Wind through reeds at a waterside. Hollow stems knock rather than brush, so the "
     "decay is long and the clatter high, and the whole thing sits on a very low bed -- "
     "the reference peaks at 63 Hz and is 24 dB down by 500."},
    {"rustling_leaves", "Rustling Leaves", "leaves, rustle, dry, close",
     "The rustle on its own: dry leaves close by, with barely any wind bed under them. The "
     "reference rises to a peak at 8 kHz and has nothing below 250 Hz, and its onsets sit "
     "at 6.4 kHz -- the brightest in the library."},
    {"snow_storm", "Snow Storm", "snow, storm, blizzard, slow",
     "A blizzard: long slow swells of wind with very little detail in them. The reference "
     "has no content at all above about 10 kHz, so the output filter is brought down to "
     "match rather than pretending otherwise."},
    {"soft_breath", "Soft Breath", "soft, quiet, close, hiss",
     "Barely moving air, close by. The reference's spectrum rises towards the top rather "
     "than falling -- the only one in the library that does -- so Flow Tilt is nearly flat "
     "and most of the sound is Hiss."},
    {"spooky_wind", "Spooky Wind", "spooky, eerie, tonal, warble",
     "A wind with something in it. The reference's tone is high-Q and only loosely tied to "
     "the level -- a cavity being blown across rather than a twig shedding -- and Warble "
     "is high, because a tone that wanders is the whole effect."},
    {"underground", "Underground", "tunnel, underground, drone, enclosed",
     "Air moving in a tunnel. Almost nothing above a kilohertz survives -- the reference "
     "is 116 dB down at 16 kHz -- and what is left is a low cavity drone in a hard, close "
     "space."},
    {"wind_in_birches", "Wind In Birches", "trees, leaves, forest, summer",
     "Summer leaves on thin trunks. Rustle carries most of it: the reference detects 2.8 "
     "leaf onsets a second at a centroid of 3.5 kHz, which is a broadleaf of about fifty "
     "millimetres."},
    {"winter_gale", "Winter Gale", "winter, gale, cold, buffet",
     "A hard cold gale. The reference is the gustiest in the library -- 22 % turbulence "
     "intensity and a gust factor of 1.41 -- and it is almost all low end, with one very "
     "narrow band left near a kilohertz. Buffet is nearly at unity and Flow Level is well "
     "down under it."},
};

// Values in real units with choice labels, written exactly as they appear in
// the preset texts: one row per key, "key | value of preset 1 | ... | value of
// preset 23".
const char* const kValueTable =
    "wind_speed | 11 | 3.5 | 10 | 8 | 13 | 6 | 9 | 9 | 15 | 5 | 18 | 10 | 6 | 12 | 8 | 7 | 4 | 16 | 2.5 | 7 | 5 | 8 | 14\n"
    "turbulence | 18 | 10 | 11 | 3 | 4 | 5 | 7 | 10 | 10 | 18 | 6 | 18 | 8 | 8 | 8 | 11 | 4 | 11 | 22 | 5 | 10 | 4 | 22\n"
    "gust_rate | 3.5 | 4.7 | 0.7 | 5.3 | 33 | 4.7 | 4.7 | 4.7 | 1.2 | 2.3 | 13 | 4.7 | 1.2 | 1.2 | 1.2 | 1.2 | 4.7 | 0.6 | 14 | 3.5 | 1.2 | 5.9 | 4.7\n"
    "gust_depth | 0.45 | 0.45 | 0.8 | 0.2 | 0.35 | 0.2 | 0.6 | 0.3 | 0.4 | 0.4 | 0.25 | 0.6 | 0.25 | 0.2 | 0.25 | 0.5 | 0.25 | 0.65 | 0.45 | 0.3 | 0.35 | 0.25 | 0.7\n"
    "gust_length | 5000 | 2500 | 14000 | 4000 | 1200 | 4000 | 4500 | 5000 | 12000 | 6000 | 2500 | 4000 | 9000 | 12000 | 8000 | 10000 | 3000 | 15000 | 900 | 6000 | 9000 | 4000 | 3000\n"
    "squall | 0.5 | 0.2 | 0.45 | 0.25 | 0.02 | 0.15 | 0.4 | 0.45 | 0.25 | 0.6 | 0.12 | 0.5 | 0.55 | 0.6 | 0.55 | 0.35 | 0.3 | 0.6 | 0.1 | 0.5 | 0.2 | 0.5 | 0.2\n"
    "squall_rate | 1.1 | 2.5 | 0.8 | 1.5 | 6 | 2 | 1.2 | 1.3 | 0.7 | 1.1 | 3 | 1.5 | 1 | 0.7 | 1 | 1 | 2 | 0.8 | 4 | 1.1 | 0.8 | 1.2 | 2\n"
    "flow_level | -26 | -26 | -18 | -17 | -20 | -22 | -36 | -17 | -38 | -16 | -18 | -26 | -18 | -13 | -22 | -40 | -34 | -16 | -30 | -26 | -22 | -20 | -34\n"
    "flow_tone | 500 | 1600 | 100 | 500 | 110 | 420 | 900 | 800 | 400 | 400 | 500 | 280 | 250 | 260 | 700 | 2600 | 2500 | 400 | 4000 | 500 | 110 | 150 | 500\n"
    "flow_tilt | -17 | -4 | -7 | -4 | -6 | -20 | -5 | -4 | -4 | -6 | -7 | -22 | -6 | -6 | -15 | -2 | -3 | -7 | -1 | -18 | -10 | -9 | -11\n"
    "buffet | -6 | -12 | -7 | -12 | -9 | -10 | -4 | -80 | -6 | -12 | -17 | -12 | -60 | -12 | -22 | -4 | -46 | -10 | -8 | -20 | -8 | -17 | -4\n"
    "buffet_tone | 50 | 45 | 55 | 70 | 70 | 70 | 38 | 70 | 45 | 70 | 70 | 70 | 60 | 70 | 70 | 40 | 70 | 70 | 40 | 70 | 55 | 70 | 45\n"
    "hiss | 0.02 | 0.85 | 0.2 | 0 | 0.3 | 0.02 | 0.9 | 0.55 | 0 | 0.55 | 0.06 | 0.02 | 0 | 0.08 | 0.02 | 0.45 | 0.4 | 0.5 | 1 | 0 | 0 | 0.07 | 0.55\n"
    "howl_amount | 0.18 | 0.08 | 0.1 | 0.12 | 0.35 | 0.7 | 0.1 | 0.15 | 0.15 | 0.12 | 0.3 | 0.75 | 0.1 | 0.25 | 0.75 | 0.2 | 0.05 | 0.2 | 0.06 | 0.35 | 0.25 | 0.08 | 0.18\n"
    "obstacle | Reeds | Open | Twigs | Grass | Gap | Cave | Twigs | Grass | Rocks | Open | Rocks | Twigs | Grass | Rocks | Wires | Reeds | Open | Open | Reeds | Gap | Cave | Twigs | Wires\n"
    "howl_size | 1.7 | 2.5 | 2 | 3 | 6.5 | 0.6 | 3 | 2.5 | 3 | 2.5 | 2 | 5 | 1.6 | 1.5 | 1.3 | 4 | 2.5 | 2.5 | 1.8 | 1.2 | 1 | 3.5 | 2.9\n"
    "howl_spread | 0.3 | 2 | 0.9 | 1.8 | 0.6 | 0.2 | 1.8 | 2 | 1.5 | 2.5 | 2 | 0.05 | 1.6 | 1.6 | 0.15 | 0.8 | 2 | 2.5 | 0.2 | 0.5 | 0.4 | 1 | 0.1\n"
    "howl_voices | 3 | 4 | 7 | 8 | 4 | 2 | 6 | 6 | 5 | 6 | 8 | 2 | 8 | 6 | 2 | 5 | 4 | 8 | 2 | 3 | 3 | 6 | 1\n"
    "howl_reso | 0.55 | 0.68 | 0.35 | 0.3 | 0.5 | 0.36 | 0.3 | 0.3 | 0.25 | 0.3 | 0.35 | 0.8 | 0.3 | 0.3 | 0.85 | 0.5 | 0.68 | 0.3 | 0.83 | 0.9 | 0.35 | 0.3 | 0.92\n"
    "howl_track | 0.2 | 0.8 | 0.85 | 0.8 | 0.2 | 0.2 | 0.8 | 0.8 | 0.6 | 0.8 | 0.8 | 1 | 0.9 | 0.8 | 0.5 | 0.9 | 0.8 | 0.8 | 0.1 | 0.35 | 0.1 | 0.8 | 0.6\n"
    "howl_threshold | 0.3 | 0.3 | 0.3 | 0.3 | 0.3 | 0.15 | 0.3 | 0.3 | 0.3 | 0.3 | 0.3 | 0.35 | 0.3 | 0.3 | 0.3 | 0.3 | 0.3 | 0.3 | 0.1 | 0.2 | 0.15 | 0.3 | 0.3\n"
    "warble | 0.2 | 0.25 | 0.25 | 0.25 | 0.3 | 0.35 | 0.25 | 0.25 | 0.25 | 0.25 | 0.25 | 0.3 | 0.25 | 0.25 | 0.15 | 0.25 | 0.25 | 0.25 | 0.12 | 0.6 | 0.2 | 0.25 | 0.2\n"
    "rustle_amount | 0 | 0.55 | 0.4 | 0.08 | 0 | 0 | 0.05 | 0.12 | 0 | 0.15 | 0.2 | 0 | 0.06 | 0 | 0 | 0.4 | 0.7 | 0.1 | 0 | 0 | 0 | 0.22 | 0\n"
    "foliage | None | Dry Leaves | Bare Branches | Grass | None | None | Conifer | Grass | None | Bushes | Bare Branches | None | Grass | None | None | Reeds | Dry Leaves | Conifer | None | None | None | Broadleaf | None\n"
    "rustle_size | 41 | 42 | 18 | 90 | 41 | 41 | 51 | 70 | 41 | 60 | 25 | 41 | 73 | 41 | 41 | 23 | 31 | 52 | 41 | 41 | 41 | 50 | 41\n"
    "rustle_density | 25 | 30 | 12 | 200 | 25 | 25 | 140 | 200 | 25 | 45 | 18 | 25 | 40 | 25 | 25 | 22 | 70 | 200 | 25 | 25 | 25 | 40 | 25\n"
    "rustle_spread | 1 | 1.5 | 1.4 | 0.9 | 1 | 1 | 0.8 | 1 | 1 | 1 | 1 | 1 | 1.2 | 1 | 1 | 1.2 | 1.3 | 1 | 1 | 1 | 1 | 1.1 | 1\n"
    "rustle_decay | 18 | 35 | 60 | 3 | 18 | 18 | 6 | 4 | 18 | 14 | 50 | 18 | 6 | 18 | 18 | 45 | 25 | 6 | 18 | 18 | 18 | 22 | 18\n"
    "rustle_threshold | 0.25 | 0.12 | 0.3 | 0.15 | 0.25 | 0.25 | 0.15 | 0.25 | 0.25 | 0.25 | 0.25 | 0.25 | 0.2 | 0.25 | 0.25 | 0.2 | 0.15 | 0.25 | 0.25 | 0.25 | 0.25 | 0.2 | 0.25\n"
    "clatter | 0.4 | 0.7 | 0.75 | 0 | 0.4 | 0.4 | 0.05 | 0.1 | 0.4 | 0.25 | 0.7 | 0.4 | 0.15 | 0.4 | 0.4 | 0.55 | 0.45 | 0.05 | 0.4 | 0.4 | 0.4 | 0.3 | 0.4\n"
    "terrain | Tundra | Meadow | Street | Coast | Street | Mountain | Forest | Desert | Plain | Plain | Mountain | Plain | Meadow | Mountain | Plain | Coast | Forest | Tundra | Coast | Mountain | Street | Forest | Tundra\n"
    "distance | 0.25 | 0.2 | 0.2 | 0.2 | 0.2 | 0.1 | 0.2 | 0.2 | 0.55 | 0.2 | 0.2 | 0.1 | 0.15 | 0.3 | 0.15 | 0.2 | 0.2 | 0.2 | 0.05 | 0.15 | 0.1 | 0.2 | 0.2\n"
    "air | 0.7 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.55 | 0.5 | 0.5 | 0.5 | 0.5 | 0.6 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5\n"
    "width | 1 | 0.05 | 0.6 | 0.85 | 0.6 | 0.5 | 0.4 | 0.9 | 0.12 | 0.98 | 1 | 0.7 | 0.95 | 0.9 | 0.95 | 0.5 | 0.85 | 1 | 0.8 | 0.55 | 0.5 | 0.6 | 0.55\n"
    "space_amount | 0.2 | 0.12 | 0.3 | 0.12 | 0.35 | 0.55 | 0.3 | 0.1 | 0.25 | 0.14 | 0.25 | 0.2 | 0.1 | 0.35 | 0.12 | 0.2 | 0.18 | 0.22 | 0.08 | 0.45 | 0.6 | 0.3 | 0.16\n"
    "space_size | 0.8 | 0.6 | 0.5 | 0.6 | 0.35 | 0.75 | 0.6 | 0.6 | 0.95 | 0.6 | 0.8 | 0.65 | 0.6 | 0.85 | 0.7 | 0.5 | 0.4 | 0.85 | 0.6 | 0.6 | 0.5 | 0.55 | 0.6\n"
    "space_damping | 0.5 | 0.5 | 0.5 | 0.5 | 0.35 | 0.25 | 0.7 | 0.5 | 0.55 | 0.5 | 0.5 | 0.5 | 0.5 | 0.4 | 0.5 | 0.5 | 0.5 | 0.5 | 0.5 | 0.3 | 0.2 | 0.65 | 0.5\n"
    "highpass | 20 | 20 | 20 | 20 | 20 | 20 | 20 | 230 | 30 | 20 | 20 | 20 | 190 | 60 | 40 | 20 | 140 | 20 | 20 | 20 | 45 | 70 | 20\n"
    "filter_cutoff | 20000 | 20000 | 20000 | 20000 | 20000 | 20000 | 20000 | 20000 | 9000 | 20000 | 20000 | 20000 | 20000 | 20000 | 20000 | 20000 | 20000 | 9000 | 20000 | 20000 | 9000 | 20000 | 20000\n"
    "attack | 2500 | 2500 | 2500 | 2500 | 2500 | 2500 | 2500 | 2500 | 2500 | 2500 | 2500 | 2500 | 2500 | 2500 | 2500 | 2500 | 2500 | 2500 | 1200 | 2500 | 2500 | 2500 | 2500\n"
    "release | 4000 | 4000 | 4000 | 4000 | 4000 | 4000 | 4000 | 4000 | 8000 | 4000 | 4000 | 4000 | 4000 | 4000 | 4000 | 4000 | 4000 | 4000 | 2500 | 4000 | 4000 | 4000 | 4000\n"
    "gain | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 6 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 4 | 0 | 0 | 0 | 0 | 0 | 0\n";

// The same in every preset.
const char* const kShared[][2] = {
    {"gust_shape", "0.5"}, {"speed_law", "1"},    {"filter_type", "Lowpass"}, {"filter_reso", "0.1"},
    {"filter_keytrack", "0"}, {"decay", "800"}, {"sustain", "1"},           {"vel_to_level", "0.5"},
    {"vel_to_speed", "0.4"}, {"max_gusts", "64"}, {"seed", "0"},
};

}  // namespace

// Fills `out` with one stem and text per preset and returns true, or returns false with the reason
// in `error`. Every check made in this function runs before the first text is added, so a bad key
// leaves `out` empty. A failure of the closing sort comes after `out` is filled, so callers must
// go by the return value and not by whether `out` has entries.
bool buildPresetTexts(std::vector<PresetText>& out, std::string& error) {
    // Earlier contents are dropped first, so a repeated call does not append a second set of
    // presets to the same vector.
    out.clear();
    // key -> one value per preset
    std::vector<lumbra::presetgen::ValueRow> rows;
    // kPresetCount tells the reader how many values belong to a row. The writing loop later
    // indexes each row from 0 to kPresetCount - 1 without a bounds check, so the width of the rows
    // matters as much as their keys.
    if (!lumbra::presetgen::readValueTable(kValueTable, kPresetCount, rows, error)) return false;
    // A map serves three needs here: it finds a value list by key whatever the row order, it
    // reveals a shared key that is already taken, and it iterates in sorted key order, so the same
    // mistake gives the same error message on each run.
    std::map<std::string, std::vector<std::string>> values;
    // The value lists are moved, not copied, so `rows` must not be read for values after this
    // loop. The table rows go in before the shared values, which is what lets the next loop detect
    // a key present in both.
    for (lumbra::presetgen::ValueRow& row : rows) values.emplace(row.key, std::move(row.values));
    for (const auto& shared : kShared) {
        // The parentheses select the vector constructor that takes a count and a value, so seed
        // becomes 23 copies of "0" and can be indexed by preset like a table row. emplace leaves
        // an existing entry alone and reports false in `second`. To make a shared setting vary
        // between presets, delete it from kShared when adding its row to the table; leaving it in
        // both places ends the build here rather than letting one value silently win.
        if (!values.emplace(shared[0], std::vector<std::string>(kPresetCount, shared[1])).second) {
            // The key is wrapped in std::string because kShared holds plain C strings, and two C
            // strings cannot be joined with +.
            error = "shared value '" + std::string(shared[0]) + "' is also a table row";
            return false;
        }
    }
    // First direction of the match: each key that has values must be a known parameter. This runs
    // before the opposite check so that a misspelling is reported by its own name. If a row were
    // called gust_rat, the message would name gust_rat, instead of complaining that gust_rate has
    // no value.
    for (const auto& [key, unused] : values) {
        if (paramByKey(key.c_str()) == nullptr) {
            error = "'" + key + "' is not a parameter";
            return false;
        }
    }
    // Second direction: each parameter must have values, so adding a row to kParams stops the
    // build until the new key is put in kValueTable or kShared. Today 42 table rows and 11 shared
    // values cover the 53 parameters. A preset text therefore states every parameter and does not
    // depend on the table defaults.
    for (uint32_t id = 0; id < kParamCount; ++id) {
        if (values.count(kParams[id].key) == 0) {
            error = "no value for '" + std::string(kParams[id].key) + "'";
            return false;
        }
    }

    // The index p selects both the kMeta entry and the column of values, and nothing else links
    // the two. With p = 5 the entry is cave_mouth, wind_speed gives 6 and obstacle gives Cave.
    // Swapping two kMeta entries without swapping their columns would give each preset the other's
    // sound, and no check here would notice.
    for (int p = 0; p < kPresetCount; ++p) {
        const Meta& m = kMeta[p];
        std::string text = lumbra::presetgen::presetTextHead("WelkinSkirl", "WelkinSkirl", m.name, m.description, m.features);
        // Declared inside the preset loop so that each text starts with no current group, instead
        // of carrying over the last group of the preset before it.
        const char* group = nullptr;
        // Lines follow the parameter ids, not the order of the table or of kShared. Rows there can
        // be rearranged without changing the texts, whereas reordering kParams changes all of
        // them.
        for (uint32_t id = 0; id < kParamCount; ++id) {
            const lumbra::ParamDesc& row = kParams[id];
            // The subscript on the map would insert an empty list for a missing key, and reading
            // element p of it would be out of bounds; the check over kParams above rules that out.
            // Values stay strings all the way, so 3.5 in the table is passed on as 3.5 with no
            // rounding or reformatting.
            lumbra::presetgen::appendGroupedLine(text, group, row.group, row.key, values[row.key][p]);
        }
        // The stem travels beside the text and is not passed to the head, which gets the display
        // name. It is also what the final ordering works on.
        out.push_back({m.stem, text});
    }
    // Sorting comes last because p must match the table columns while the texts are built. Once
    // each text is complete, its position no longer carries meaning. The helper's result is
    // returned directly, so a failure there fails the whole build.
    return lumbra::presetgen::sortByStem(out, error);
}

// Returns the generated source as a string. There is no separate status, so problems are reported
// through `error`, which callers should examine before using the result.
std::string presetSource(std::string& error) {
    // The builder is passed as a function rather than called here, so the helper decides when it
    // runs and receives its success flag and message. Changing the signature of buildPresetTexts
    // therefore also affects this call.
    return lumbra::presetgen::generatedPresetsSource(buildPresetTexts, "wind", "welkinskirl", "the value table", error);
}

}  // namespace welkinskirl::generator
