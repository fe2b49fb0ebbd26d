/*
 * Holds the constant parameter rows of the scene, of one layer slot and of one effects chain, and
 * finds them by index or by key. A row's position is its id, and checks made during the build tie
 * ids to positions, effect kinds to their runs of rows, and keys to single rows. The build also
 * sorts each table's keys into a small index, which the lookups at run time search by halves.
 * Nothing here changes after the build, so readers need no lock and the pointers handed out stay
 * valid while the code is loaded.
 */
#include "scene/tables/table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace lumbrascene {

namespace {

using lumbra::ParamKind;

// Short names that keep the rows below narrow. Plain uint32_t constants also let a row be built in
// a constant expression, which the build checks need.
constexpr uint32_t kLin = ParamKind::Linear;
constexpr uint32_t kPct = ParamKind::Percent;
constexpr uint32_t kLog = ParamKind::Log;
constexpr uint32_t kInt = ParamKind::Integer;
constexpr uint32_t kChc = ParamKind::Choice;

}  // namespace

// A Choice row's value is an index into its name list, so the row's maximum is the list's length
// less one: the gate runs from 0 to 2, and its default of 2 is Notes. The state stream carries
// values as numbers, so reordering a list would change what a saved choice means. New names belong
// at the end.
const char* const kGateNames[3] = {"Always", "Transport", "Notes"};
const char* const kFilterNames[4] = {"Lowpass", "Bandpass", "Highpass", "Notch"};
const char* const kTailsNames[2] = {"Ring Out", "Release"};
const char* const kStereoNames[2] = {"Stereo", "Mono"};
// Shared by the effects' on switches and by the reverb's Freeze and the delay's Sync, so a change
// of wording here shows in all of them.
const char* const kOnNames[2] = {"Off", "On"};
const char* const kDelayModeNames[3] = {"Mono", "Stereo", "Ping-Pong"};
const char* const kGlideNames[2] = {"Tape", "Fade"};
// These are labels, not values: a stored 1 shows as 6 stages. Code that needs the number of stages
// must map the index and not use it as the count.
const char* const kStageNames[3] = {"4", "6", "8"};
const char* const kPanShapeNames[3] = {"Sine", "Triangle", "Drift"};

// Ordered by rising length, so a control steps steadily from short to long, with triplets and
// dotted notes falling between the plain ones. The list runs parallel to kNoteBeats: index 10 is
// 1/8 D here and 0.75 beats there, from 4 / 8 times one and a half. A new note must enter both at
// the same index, and the delay's Note row, whose maximum of 19 is written out, must follow along
// with its default.
const char* const kNoteNames[kNoteCount] = {
    "1/64", "1/32 T", "1/32", "1/16 T", "1/32 D", "1/16", "1/8 T", "1/16 D", "1/8", "1/4 T",
    "1/8 D", "1/4",   "1/2 T", "1/4 D", "1/2",  "1/1 T", "1/2 D", "1/1",  "1/1 D", "2/1",
};

// A plain note 1/n lasts 4/n beats, a triplet two thirds of that, a dotted
// note one and a half times that.
const double kNoteBeats[kNoteCount] = {
    0.0625, 1.0 / 12.0, 0.125, 1.0 / 6.0, 0.1875, 0.25, 1.0 / 3.0, 0.375, 0.5, 2.0 / 3.0,
    0.75,   1.0,        4.0 / 3.0, 1.5,   2.0,    8.0 / 3.0, 3.0, 4.0, 6.0, 8.0,
};

// The numbers after the group are minimum, maximum and default of the stored value. A Log row
// stores a position from 0 to 1, and the pair after its kind gives the ends of the shown range:
// read geometrically from 1 to 30000 ms, the attack default of 0.7094 is about 1500 ms. Limits
// applied to a stored value are therefore 0 and 1, not milliseconds or hertz. The curve rows sit
// at 11 to 13, away from the rest of their Envelope group, because inserting a row higher up would
// renumber those below it.
constexpr lumbra::ParamDesc kScene[kSceneParamCount] = {
    {0, "gate", "Gate", "Envelope", 0, 2, 2, kChc, 0, 0, "", kGateNames, 3,
     "What starts and ends the scene. Notes plays while any key is held, Transport follows the "
     "host's play and stop, Always plays from the moment the plugin runs. Opening the gate "
     "starts every layer, closing it lets every layer and the scene fade out on their own "
     "releases. A key never plays a single event in a layer."},
    {1, "attack", "Attack", "Envelope", 0, 1, 0.7094, kLog, 1, 30000, "ms", nullptr, 0,
     "How long the whole scene takes to fade in when the gate opens."},
    {2, "decay", "Decay", "Envelope", 0, 1, 0.6701, kLog, 1, 30000, "ms", nullptr, 0,
     "Fall from full level to the sustain level after the fade-in."},
    {3, "sustain", "Sustain", "Envelope", 0, 1, 1, kPct, 0, 0, "%", nullptr, 0,
     "Level the scene holds while the gate is open."},
    {4, "release", "Release", "Envelope", 0, 1, 0.7766, kLog, 1, 30000, "ms", nullptr, 0,
     "How long the scene takes to fade out when the gate closes."},
    {5, "filter_type", "Filter Type", "Filter", 0, 3, 0, kChc, 0, 0, "", kFilterNames, 4,
     "Response of the filter over the whole scene."},
    {6, "highpass", "Highpass", "Filter", 0, 1, 0, kLog, 20, 2000, "Hz", nullptr, 0,
     "Rolls off the bottom of the whole scene at 12 dB/oct. Off at the far left."},
    {7, "filter_cutoff", "Filter Cutoff", "Filter", 0, 1, 1, kLog, 20, 20000, "Hz", nullptr, 0,
     "Corner of the scene filter. A lowpass here is the scene heard through a wall."},
    {8, "filter_reso", "Filter Resonance", "Filter", 0, 1, 0.1, kPct, 0, 0, "%", nullptr, 0,
     "Emphasis at the cutoff frequency."},
    {9, "width", "Width", "Output", 0, 2, 1, kPct, 0, 0, "%", nullptr, 0,
     "Stereo width of the whole scene: mono at the left, as recorded at 100 %, wider beyond."},
    {10, "gain", "Output Gain", "Output", -60, 12, 0, kLin, 0, 0, "dB", nullptr, 0,
     "Final level of the whole scene, after the envelope and the filter."},
    {11, "attack_curve", "Attack Curve", "Envelope", -1, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Bends the scene's fade-in. At 0 % it has its natural shape, rising quickly and easing into"
     " full level; lower values straighten it and then hold it back so the scene swells in late,"
     " higher values bring it in at once. The length stays the same."},
    {12, "decay_curve", "Decay Curve", "Envelope", -1, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Bends the fall from full level to Sustain. At 0 % it drops quickly and eases out; lower "
     "values straighten it and then hold the level up before it falls, higher values drop it at "
     "once. The length stays the same."},
    {13, "release_curve", "Release Curve", "Envelope", -1, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Bends the scene's fade-out when the gate closes. At 0 % it falls quickly and trails off; "
     "lower values straighten it and then hold the scene up before it goes, higher values let it"
     " go at once. The length stays the same."},
    {14, "tails", "FX Tails", "Output", 0, 1, 0, kChc, 0, 0, "", kTailsNames, 2,
     "What the scene's release does to the effects. Ring Out fades what goes into every layer's "
     "effects and the scene's own, so a reverb or a delay rings on by itself after the gate "
     "closes, for as long as it lasts. Release fades what comes out of them, so the tails fade "
     "with the rest of the scene and are gone when its release has run out."},
};

// One set of rows describes a layer slot, whichever slot it is. layer_active is an Integer from 0
// to 1 with no names and defaults to 0, so a slot starts without a layer; stateLoad also relies on
// it never dipping to 0 for a slot that stays in use. Percent rows store fractions, so a pan of -1
// is -100 %.
constexpr lumbra::ParamDesc kSlot[kSlotParamCount] = {
    {0, "layer_active", "Active", "Layer", 0, 1, 0, kInt, 0, 0, "", nullptr, 0,
     "Whether the layer exists. Added and removed in the window, not automated."},
    {1, "layer_level", "Level", "Layer", -60, 12, 0, kLin, 0, 0, "dB", nullptr, 0,
     "The layer's fader in the scene mixer, on top of the layer's own output gain."},
    {2, "layer_pan", "Pan", "Layer", -1, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Where the layer sits. A stereo layer is balanced, a mono one is placed."},
    {3, "layer_stereo", "Stereo", "Layer", 0, 1, 0, kChc, 0, 0, "", kStereoNames, 2,
     "Stereo keeps the layer's own image. Mono folds it to one point that Pan then places, for a"
     " source that should come from one direction."},
    {4, "layer_shot_rate", "Shot Rate", "Layer", 0, 30, 2, kLin, 0, 0, "/min", nullptr, 0,
     "Bird and night layers only. How often, at random, the phrase a played note would fire "
     "sings on its own, at the layer's Shot Level. Nothing fires while Shot Level is off, and "
     "zero stops it."},
    {5, "layer_attack_curve", "Attack Curve", "Layer", -1, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Bends the layer's own fade-in, the one its Attack sets. At 0 % it has the plugin's natural"
     " shape; lower values straighten it and then make the layer swell in late, higher values "
     "bring it in at once. The length stays the same."},
    {6, "layer_decay_curve", "Decay Curve", "Layer", -1, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Bends the layer's own fall from full level to its Sustain. At 0 % it has the plugin's "
     "natural shape; lower values hold the level up before it falls, higher values drop it at "
     "once. Not on thunder, whose envelope has no decay."},
    {7, "layer_release_curve", "Release Curve", "Layer", -1, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Bends the layer's own fade-out when the gate closes, the one its Release sets. At 0 % it "
     "has the plugin's natural shape; lower values hold the layer up before it goes, higher "
     "values let it go at once. The length stays the same."},
};

// Rows are grouped by effect, and each group opens with its On switch, which defaults to 0. Names
// such as Width and Mix repeat from group to group, so only the key, with the effect's name in it,
// tells such rows apart. The groups start at rows 0, 14, 31, 38, 45, 53 and 57, and kFxKinds has
// to state the same borders. A row added inside a group shifts the ids of all rows after it, and
// the starts of the later kinds with them.
constexpr lumbra::ParamDesc kFx[kFxParamCount] = {
    {0, "fx_reverb_on", "On", "Reverb", 0, 1, 0, kChc, 0, 0, "", kOnNames, 2,
     "Switches the reverb in. Its buffers are made the first time it is."},
    {1, "fx_reverb_mix", "Mix", "Reverb", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "Dry against wet, equal power: 0 % is untouched, 100 % is the reverb alone."},
    {2, "fx_reverb_predelay", "Pre-Delay", "Reverb", 0, 1, 0.4853, kLog, 0.5, 1000, "ms", nullptr,
     0,
     "Time before the tail begins: the distance to the nearest walls."},
    {3, "fx_reverb_size", "Size", "Reverb", 0, 1, 0.55, kPct, 0, 0, "%", nullptr, 0,
     "The space's dimension, from a small room to a vast hall. Sets the spacing of the echoes, "
     "not how long they last."},
    {4, "fx_reverb_decay", "Decay", "Reverb", 0, 1, 0.5032, kLog, 200, 120000, "ms", nullptr, 0,
     "How long the tail takes to fall by 60 dB, up to two minutes. Exact at every Size."},
    {5, "fx_reverb_diffusion", "Diffusion", "Reverb", 0, 1, 0.75, kPct, 0, 0, "%", nullptr, 0,
     "How quickly the first echoes melt into a smooth wash. Low keeps discrete reflections."},
    {6, "fx_reverb_damping", "Damping", "Reverb", 0, 1, 0.45, kPct, 0, 0, "%", nullptr, 0,
     "How much faster the top end dies than the rest: soft surfaces, air over a long distance. 0"
     " % keeps the highs as long as everything else."},
    {7, "fx_reverb_damp_freq", "Damp Freq", "Reverb", 0, 1, 0.6, kLog, 500, 16000, "Hz", nullptr, 0,
     "Where Damping starts to act."},
    {8, "fx_reverb_mod_depth", "Mod Depth", "Reverb", 0, 1, 0.35, kPct, 0, 0, "%", nullptr, 0,
     "Slow drift inside the tail, which keeps a long decay from ringing metallic. Higher is "
     "lusher and, at the top, gently chorused."},
    {9, "fx_reverb_mod_rate", "Mod Rate", "Reverb", 0, 1, 0.5, kLog, 0.05, 5, "Hz", nullptr, 0,
     "How fast the tail drifts."},
    {10, "fx_reverb_low_cut", "Low Cut", "Reverb", 0, 1, 0, kLog, 20, 2000, "Hz", nullptr, 0,
     "Takes the bottom out of the reverb only, 12 dB/oct. Off at the far left."},
    {11, "fx_reverb_high_cut", "High Cut", "Reverb", 0, 1, 1, kLog, 500, 20000, "Hz", nullptr, 0,
     "Takes the top out of the reverb only, 12 dB/oct. Off at the far right."},
    {12, "fx_reverb_width", "Width", "Reverb", 0, 1, 1, kPct, 0, 0, "%", nullptr, 0,
     "Stereo width of the tail, from mono to fully decorrelated."},
    {13, "fx_reverb_freeze", "Freeze", "Reverb", 0, 1, 0, kChc, 0, 0, "", kOnNames, 2,
     "Holds the tail as it is, indefinitely, and stops anything new entering it."},
    {14, "fx_delay_on", "On", "Delay", 0, 1, 0, kChc, 0, 0, "", kOnNames, 2,
     "Switches the delay in. Its buffers are made the first time it is."},
    {15, "fx_delay_mode", "Mode", "Delay", 0, 2, 1, kChc, 0, 0, "", kDelayModeNames, 3,
     "Mono: one line, heard in both ears. Stereo: a line per side. Ping-Pong: the repeats start "
     "on the left and bounce from side to side."},
    {16, "fx_delay_sync", "Sync", "Delay", 0, 1, 0, kChc, 0, 0, "", kOnNames, 2,
     "Off sets the time in milliseconds, On as a note value at the host's tempo (120 BPM when "
     "the host gives none)."},
    {17, "fx_delay_time", "Time", "Delay", 0, 1, 0.6595, kLog, 1, 8000, "ms", nullptr, 0,
     "Time between repeats, up to eight seconds, while Sync is off."},
    {18, "fx_delay_note", "Note", "Delay", 0, 19, 10, kChc, 0, 0, "", kNoteNames, kNoteCount,
     "Time between repeats as a note value, while Sync is on. T is a triplet, D dotted."},
    {19, "fx_delay_offset", "Offset", "Delay", -1, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "The right side's time against the left's, up to half again longer or shorter. Unequal "
     "sides make a ping-pong skip and a stereo delay spread."},
    {20, "fx_delay_feedback", "Feedback", "Delay", 0, 1.5, 0.45, kPct, 0, 0, "%", nullptr, 0,
     "How much of each repeat comes round again. Past 100 % the repeats build into a held, "
     "saturating wall instead of dying away."},
    {21, "fx_delay_low_cut", "Low Cut", "Delay", 0, 1, 0.301, kLog, 20, 2000, "Hz", nullptr, 0,
     "Thins every repeat a little more, 12 dB/oct in the loop. Off at the far left."},
    {22, "fx_delay_high_cut", "High Cut", "Delay", 0, 1, 0.7516, kLog, 500, 20000, "Hz", nullptr, 0,
     "Darkens every repeat a little more, 12 dB/oct in the loop. Off at the far right."},
    {23, "fx_delay_saturation", "Saturation", "Delay", 0, 1, 0.2, kPct, 0, 0, "%", nullptr, 0,
     "Tape-like drive in the loop: rounds the repeats off and sets how loud a run-away feedback "
     "settles."},
    {24, "fx_delay_wow", "Wow", "Delay", 0, 1, 0.1, kPct, 0, 0, "%", nullptr, 0,
     "Wavers the time like a tape echo, by a slow swing and a slower random drift."},
    {25, "fx_delay_wow_rate", "Wow Rate", "Delay", 0, 1, 0.4896, kLog, 0.05, 8, "Hz", nullptr, 0,
     "How fast the time wavers."},
    {26, "fx_delay_diffusion", "Diffusion", "Delay", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Smears each repeat further than the last, so the echoes dissolve into a cloud. The time "
     "between them stays the same."},
    {27, "fx_delay_ducking", "Ducking", "Delay", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Pulls the repeats down while the layer is loud and lets them up as it falls quiet."},
    {28, "fx_delay_glide", "Glide", "Delay", 0, 1, 0, kChc, 0, 0, "", kGlideNames, 2,
     "How a time change arrives. Tape slides to it and bends the pitch of the repeats on the "
     "way, Fade crossfades to it without a pitch sweep."},
    {29, "fx_delay_width", "Width", "Delay", 0, 1, 1, kPct, 0, 0, "%", nullptr, 0,
     "Stereo width of the repeats, from mono to as wide as the mode makes them."},
    {30, "fx_delay_mix", "Mix", "Delay", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "Dry against wet, equal power: 0 % is untouched, 100 % is the repeats alone."},
    {31, "fx_chorus_on", "On", "Chorus", 0, 1, 0, kChc, 0, 0, "", kOnNames, 2,
     "Switches the chorus in."},
    {32, "fx_chorus_rate", "Rate", "Chorus", 0, 1, 0.5426, kLog, 0.02, 5, "Hz", nullptr, 0,
     "How fast the voices drift. Each voice runs a little faster than the one before."},
    {33, "fx_chorus_depth", "Depth", "Chorus", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How far the voices drift around their delay."},
    {34, "fx_chorus_delay", "Delay", "Chorus", 0, 1, 0.5981, kLog, 2, 40, "ms", nullptr, 0,
     "How far behind the original the voices sit. Short is a shimmer, long a doubling."},
    {35, "fx_chorus_voices", "Voices", "Chorus", 1, 4, 2, kInt, 0, 0, "", nullptr, 0,
     "How many drifting copies, spread evenly around the cycle."},
    {36, "fx_chorus_width", "Width", "Chorus", 0, 1, 1, kPct, 0, 0, "%", nullptr, 0,
     "Moves the right side's voices a quarter cycle on, for a wide chorus."},
    {37, "fx_chorus_mix", "Mix", "Chorus", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Dry against the voices."},
    {38, "fx_flanger_on", "On", "Flanger", 0, 1, 0, kChc, 0, 0, "", kOnNames, 2,
     "Switches the flanger in."},
    {39, "fx_flanger_rate", "Rate", "Flanger", 0, 1, 0.3649, kLog, 0.02, 5, "Hz", nullptr, 0,
     "How fast the sweep goes up and down."},
    {40, "fx_flanger_depth", "Depth", "Flanger", 0, 1, 0.6, kPct, 0, 0, "%", nullptr, 0,
     "How far the sweep goes, up to three octaves."},
    {41, "fx_flanger_manual", "Manual", "Flanger", 0, 1, 0.588, kLog, 0.1, 10, "ms", nullptr, 0,
     "Where the sweep starts. Short is a high, airy jet, long a low, hollow one."},
    {42, "fx_flanger_feedback", "Feedback", "Flanger", -1, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Sharpens the notches into resonances; negative gives the hollow, odd-harmonic sound."},
    {43, "fx_flanger_width", "Width", "Flanger", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Offsets the right side's sweep by up to a quarter cycle."},
    {44, "fx_flanger_mix", "Mix", "Flanger", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Dry against swept. 50 % gives the deepest notches."},
    {45, "fx_phaser_on", "On", "Phaser", 0, 1, 0, kChc, 0, 0, "", kOnNames, 2,
     "Switches the phaser in."},
    {46, "fx_phaser_rate", "Rate", "Phaser", 0, 1, 0.417, kLog, 0.02, 5, "Hz", nullptr, 0,
     "How fast the notches sweep."},
    {47, "fx_phaser_depth", "Depth", "Phaser", 0, 1, 0.7, kPct, 0, 0, "%", nullptr, 0,
     "How far they sweep, up to two octaves either side of Centre."},
    {48, "fx_phaser_centre", "Centre", "Phaser", 0, 1, 0.5637, kLog, 100, 4000, "Hz", nullptr, 0,
     "The middle of the sweep."},
    {49, "fx_phaser_feedback", "Feedback", "Phaser", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Deepens the notches into a vocal resonance."},
    {50, "fx_phaser_stages", "Stages", "Phaser", 0, 2, 1, kChc, 0, 0, "", kStageNames, 3,
     "Allpass stages: two notches for four, three for six, four for eight."},
    {51, "fx_phaser_width", "Width", "Phaser", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Offsets the right side's sweep by up to a quarter cycle."},
    {52, "fx_phaser_mix", "Mix", "Phaser", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Dry against phased. 100 % gives the deepest notches."},
    {53, "fx_widener_on", "On", "Widener", 0, 1, 0, kChc, 0, 0, "", kOnNames, 2,
     "Switches the stereo widener in."},
    {54, "fx_widener_width", "Width", "Widener", 0, 2, 1.3, kPct, 0, 0, "%", nullptr, 0,
     "The side signal: 0 % folds to mono, 100 % leaves it, 200 % doubles it."},
    {55, "fx_widener_decorrelation", "Spread", "Widener", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "Spreads a narrow sound across the field by sending different frequencies to different "
     "places. Sums back to the original in mono."},
    {56, "fx_widener_bass_mono", "Bass Mono", "Widener", 0, 1, 0, kLog, 20, 500, "Hz", nullptr, 0,
     "Everything below this is centred. Off at the far left."},
    {57, "fx_autopan_on", "On", "Auto Pan", 0, 1, 0, kChc, 0, 0, "", kOnNames, 2,
     "Switches the auto-pan in."},
    {58, "fx_autopan_rate", "Rate", "Auto Pan", 0, 1, 0.3843, kLog, 0.01, 4, "Hz", nullptr, 0,
     "How fast the layer moves. 0.1 Hz is once across and back in ten seconds."},
    {59, "fx_autopan_depth", "Depth", "Auto Pan", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How far it moves, up to hard left and right."},
    {60, "fx_autopan_shape", "Shape", "Auto Pan", 0, 2, 2, kChc, 0, 0, "", kPanShapeNames, 3,
     "Sine and Triangle swing evenly; Drift wanders to a new random place each cycle, like "
     "something moving about."},
};

// Every row carries its index as its id, so a row left out of a table sized
// by its count (the rest zero-filled) fails the build.
template <size_t N>
consteval bool rowsInPlace(const lumbra::ParamDesc (&rows)[N]) {
    // A row left out in the middle shows at once: without row 5, the row with id 6 stands at index
    // 5. One left out at the end leaves a zero-filled row whose id of 0 differs from its index.
    // Only at index 0 would such an empty row have the right id, and there the null key gives it
    // away.
    for (size_t i = 0; i < N; ++i)
        if (rows[i].id != i || rows[i].key == nullptr) return false;
    return true;
}
// The array is passed by reference, so its declared length is deduced as N and the check covers
// the zero-filled rows too, not just those written out.
static_assert(rowsInPlace(kScene), "kScene: a row missing or out of place");
static_assert(rowsInPlace(kSlot), "kSlot: a row missing or out of place");
static_assert(rowsInPlace(kFx), "kFx: a row missing or out of place");

// The kinds of kFxKinds take the rows of kFx in turn, each from its on
// switch over the rows of its group, so a kind whose first row or count is
// off (a row added to kFx but not to its kind) fails the build.
consteval bool kindsTakeTheEffectRowsInTurn() {
    // The first row that no kind has claimed so far. It moves from 0 to 14 after a reverb of 14
    // rows, which is where the delay's switch stands.
    uint32_t next = 0;
    for (const FxKindDesc& kind : kFxKinds) {
        // A start above next would leave rows without a kind, and one below it would claim rows
        // twice. A kind with no rows would leave next where it was. The last test keeps the reads
        // of kFx below within the table.
        if (kind.first != next || kind.count == 0 || kind.first + kind.count > kFxParamCount) return false;
        // Comparing through string_view looks at the characters; comparing the two pointers would
        // not tell whether the texts are equal.
        if (std::string_view(kFx[kind.first].name) != "On") return false;
        // Catches a count that runs over into the next effect: a reverb of 15 rows would take in
        // row 14, whose group is Delay. It also makes a kind's name and its rows' group text one
        // spelling, so renaming either means renaming both.
        for (uint32_t r = kind.first; r < kind.first + kind.count; ++r)
            if (std::string_view(kFx[r].group) != kind.name) return false;
        next = kind.first + kind.count;
    }
    // Rows added after the last kind's range pass every test in the loop, and only this comparison
    // notices them: the kinds must end at 61, the full count.
    return next == kFxParamCount;
}
static_assert(kindsTakeTheEffectRowsInTurn(),
              "kFxKinds: each kind's first row and count must cover its group's rows of kFx, in turn");

// These three return the address of row 0 without a length, so a caller must keep its index below
// the matching count: kSceneParamCount, kSlotParamCount or kFxParamCount. The index is the row's
// id within its own table.
const lumbra::ParamDesc* sceneParamTable() noexcept { return kScene; }
const lumbra::ParamDesc* slotParamTable() noexcept { return kSlot; }
const lumbra::ParamDesc* fxParamTable() noexcept { return kFx; }

namespace {

// A table's row indices in the byte order of their keys (as strcmp orders
// them), for a search by halves; a key that two rows share fails the build.
template <size_t N>
consteval std::array<uint8_t, N> keyOrder(const lumbra::ParamDesc (&rows)[N]) {
    // The largest index is N - 1, so 256 rows still fit, with 255 as the last. A bigger table
    // needs a wider element type here, in the three constants and in rowByKey.
    static_assert(N <= 256, "row indices are bytes");
    std::array<uint8_t, N> order{};
    // An insertion sort: before each pass, the first i entries of order list rows 0 to i - 1 by
    // key. For kScene, gate gives {0}, attack goes before it for {1, 0}, and decay lands between
    // them for {1, 2, 0}. Moving entries of order instead of rows leaves every row at its id.
    for (size_t i = 0; i < N; ++i) {
        // k is the gap that row i will fill. Larger keys move up one place until the gap reaches
        // the front or a key that is not larger, and k > 0 is tested first so that order[k - 1] is
        // never read before the start.
        size_t k = i;
        // string_view compares chars as unsigned bytes, as strcmp does, and the search depends on
        // the two agreeing. strcmp itself cannot be counted on in a constant expression.
        for (; k > 0 && std::string_view(rows[i].key) < std::string_view(rows[order[k - 1]].key); --k)
            order[k] = order[k - 1];
        order[k] = static_cast<uint8_t>(i);
    }
    // Equal keys end up next to each other once sorted, so comparing neighbours finds every pair.
    // The throw never happens at run time: reaching it during constant evaluation is an error,
    // which stops the build.
    for (size_t k = 1; k < N; ++k)
        if (std::string_view(rows[order[k - 1]].key) == std::string_view(rows[order[k]].key)) throw "two rows share a key";
    return order;
}

// Computed during the build, so a lookup has no first-use setup and needs no guard between
// threads. Each follows its table by itself when a row is added or a key changes.
constexpr std::array<uint8_t, kSceneParamCount> kSceneKeyOrder = keyOrder(kScene);
constexpr std::array<uint8_t, kSlotParamCount> kSlotKeyOrder = keyOrder(kSlot);
constexpr std::array<uint8_t, kFxParamCount> kFxKeyOrder = keyOrder(kFx);

// The row of `rows` whose key equals `key` byte for byte, or null: a
// search by halves over the rows in key order, a few comparisons where a
// scan of the table takes one a row (a document's every line asks).
template <size_t N>
const lumbra::ParamDesc* rowByKey(const lumbra::ParamDesc (&rows)[N], const std::array<uint8_t, N>& order,
                                  const char* key) noexcept {
    // strcmp must not be given a null pointer, so a null key is answered like an unknown one.
    if (key == nullptr) return nullptr;
    // The key, if present, lies at a position from lo up to but not including hi. Starting with hi
    // at N covers the whole table, and the search has failed once the two meet.
    size_t lo = 0;
    size_t hi = N;
    while (lo < hi) {
        // lo is below hi here, so mid is below hi as well and the read of order stays inside it.
        // The sum is at most 2 * N, far from overflowing.
        const size_t mid = (lo + hi) / 2;
        // mid is a position in key order, not a row number, so it has to go through order. For the
        // slot table, position 3 is layer_level, which is row 1.
        const lumbra::ParamDesc& row = rows[order[mid]];
        // One comparison gives all three outcomes. The longest search takes 6 of them for the 61
        // effect rows and 4 for the scene's 15.
        const int c = std::strcmp(row.key, key);
        // The pointer leads into the table itself, so the caller can read the row's id from it and
        // must not free it.
        if (c == 0) return &row;
        // Looking for layer_level among the 8 slot rows, position 4 holds layer_pan, which sorts
        // after it, so hi becomes 4. Position 2 holds layer_decay_curve, which sorts before it, so
        // lo becomes 3, and position 3 is the match. Either branch drops mid from the range, so
        // the loop must end.
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Reached for a key that no row has, including one that differs only in case or is just the
    // beginning of a real key.
    return nullptr;
}

}  // namespace

// Each wrapper knows only its own table: layer_pan is found by slotParamByKey and gives null from
// the other two. Pairing a table with another's order would not compile, since both must have the
// same N and the three counts differ.
const lumbra::ParamDesc* sceneParamByKey(const char* key) noexcept { return rowByKey(kScene, kSceneKeyOrder, key); }
const lumbra::ParamDesc* slotParamByKey(const char* key) noexcept { return rowByKey(kSlot, kSlotKeyOrder, key); }
const lumbra::ParamDesc* fxParamByKey(const char* key) noexcept { return rowByKey(kFx, kFxKeyOrder, key); }

// An index out of range, such as -1, gets the first kind, so the reference is always valid. The
// build check ties that kind to row 0, which makes it Reverb. A caller cannot tell this fallback
// from a real request for kind 0 and must check the index itself if that matters.
const FxKindDesc& fxKind(int kind) noexcept {
    // The count is cast to int so that the comparison stays signed, and negative indices have
    // their own test.
    if (kind < 0 || kind >= static_cast<int>(kFxKindCount)) return kFxKinds[0];
    return kFxKinds[kind];
}

// An index out of range goes to the nearer end of the list: -3 gives 0.0625 beats and 25 gives 8.
// The result is in beats, so the caller still has to apply the tempo: index 10 is 0.75 beats,
// which at 120 BPM lasts 375 ms.
double fxNoteBeats(int index) noexcept {
    if (index < 0) index = 0;
    // The last valid index is one less than the count, so kNoteCount itself, 20, becomes 19.
    if (index >= static_cast<int>(kNoteCount)) index = static_cast<int>(kNoteCount) - 1;
    return kNoteBeats[index];
}

}  // namespace lumbrascene
