/*
 * The thunder instrument's parameters are defined in one constant table, and engineParams turns an
 * array of their real values into the record the engine reads. The array is indexed by parameter
 * id, which is also the row index, so table, enum and conversion have to agree on the numbering.
 * Most values are only narrowed to float or int, while decibels become linear factors and
 * milliseconds become seconds. The default record comes from the same table through the same
 * conversion, and nothing here keeps state between calls.
 */
#include "pealtumble/engine_params.h"

#include "framework/engine/engine_frame.h"

namespace pealtumble {

using namespace lumbra::rows;

// The order is that of the Mode enum, because the stored choice is the index: 2 shows "Storm" and
// reaches the engine as kModeStorm. A new mode needs a label, an enum value, a larger kModeCount
// and a higher maximum in the `mode` row.
const char* const kModeNames[kModeCount] = {"One Shot", "Gated", "Storm"};

// Log rows store 0..1 between logMin and logMax; percent rows store the
// fraction (pan -1..1).
const lumbra::ParamDesc kParams[kParamCount] = {
    {0, "gain", "Output Gain", "Output", -60, 12, 0, kLin, 0, 0, "dB", nullptr, 0,
     "Final output level of the whole instrument."},
    {1, "distance", "Distance", "Strike", 0, 1, 0.5, kLog, 0.2, 20, "km", nullptr, 0,
     "How far away the lightning strikes. Near is a crack, far is a rumble. Level is compensated."},
    {2, "height", "Height", "Strike", 0, 1, 0.699, kLog, 1, 10, "km", nullptr, 0,
     "Height of the cloud base the channel comes down from. Taller channels rumble longer."},
    {3, "cloud_spread", "Cloud Spread", "Strike", 0, 20, 4, kLin, 0, 0, "km", nullptr, 0,
     "Length of the channel that runs inside the cloud. This is what stretches a distant thunder out."},
    {4, "tortuosity", "Tortuosity", "Strike", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How crooked the channel is. A straight channel claps once; a jagged one crackles and rolls."},
    {5, "branching", "Branching", "Strike", 0, 1, 0.4, kPct, 0, 0, "%", nullptr, 0,
     "Side branches off the main channel, each a smaller thunder of its own."},
    {6, "strokes", "Strokes", "Strike", 1, 8, 3, kInt, 0, 0, "", nullptr, 0,
     "Return strokes down the same channel. Each repeats the thunder a little quieter."},
    {7, "stroke_gap", "Stroke Gap", "Strike", 0, 1, 0.54, kLog, 5, 500, "ms", nullptr, 0,
     "Time between return strokes. Short gaps thicken the clap; long ones stutter."},
    {8, "variation", "Variation", "Strike", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How far each flash may wander from these settings: distance, height, strokes, direction."},
    {9, "crack", "Crack", "Sound", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Sharpness of the shock fronts. All the high end of a close strike lives here."},
    {10, "weight", "Weight", "Sound", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Length of each shock wave, and so how deep the thunder sits."},
    {11, "swell", "Swell", "Sound", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "Shadows the low part of the channel, so the thunder swells in from the sky instead of cracking."},
    {12, "rumble", "Rumble", "Sound", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "A rolling noise floor that follows the density of arriving shocks."},
    {13, "rumble_tone", "Rumble Tone", "Sound", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Lowpass corner of the rumble, 60 Hz to 1.5 kHz: a subsonic floor or a mid growl."},
    {14, "air", "Air Absorption", "Sound", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Humidity of the air: how much high end is lost per kilometre."},
    {15, "scatter", "Scatter", "Sound", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Random spread of level and length from shock to shock."},
    {16, "focus", "Focus", "Sound", 0, 1, 0.7, kPct, 0, 0, "%", nullptr, 0,
     "Directivity of each channel element. Focused, only the parts side-on to you are loud."},
    {17, "width", "Width", "Stereo", 0, 1, 0.8, kPct, 0, 0, "%", nullptr, 0,
     "How far the channel's spread across the sky is mapped onto the stereo field."},
    {18, "pan", "Pan", "Stereo", -1, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Direction of the strike, left to right."},
    {19, "rumble_width", "Rumble Width", "Stereo", 0, 1, 0.9, kPct, 0, 0, "%", nullptr, 0,
     "Stereo spread of the rumble, independent of the shocks."},
    {20, "drift", "Drift", "Stereo", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "Slow wander of the rumble across the stereo field while a thunder plays."},
    {21, "echo_level", "Echo Level", "Echoes", -60, 6, -12, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the long echoes off hills, buildings and the cloud base."},
    {22, "echo_count", "Echo Count", "Echoes", 0, 8, 3, kInt, 0, 0, "", nullptr, 0,
     "How many distinct reflectors there are."},
    {23, "echo_spread", "Echo Spread", "Echoes", 0, 1, 0.661, kLog, 0.1, 6, "s", nullptr, 0,
     "How far away the reflectors are, as the delay of the furthest one."},
    {24, "echo_damping", "Echo Damping", "Echoes", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How much high end each echo loses on the way."},
    {25, "space_amount", "Space Amount", "Space", 0, 1, 0.15, kPct, 0, 0, "%", nullptr, 0,
     "Mix of the room you hear it from: its first reflections and its tail."},
    {26, "space_size", "Space Size", "Space", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Dimension of that room, 3 m to 90 m. Reflections and decay time follow from it."},
    {27, "space_damping", "Space Damping", "Space", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Absorption of its surfaces: bright stone at the left, soft and absorbent at the right."},
    {28, "filter_type", "Filter Type", "Filter", 0, 3, 0, kChc, 0, 0, "", kFilterNames, kFilterTypeCount,
     "Response of the global output filter."},
    {29, "highpass", "Highpass", "Filter", 0, 1, 0, kLog, 20, 2000, "Hz", nullptr, 0,
     "Rolls off the bottom at 12 dB/oct. Off at the far left."},
    {30, "filter_cutoff", "Filter Cutoff", "Filter", 0, 1, 1, kLog, 20, 20000, "Hz", nullptr, 0,
     "Corner frequency of the output filter. Fully open at 20 kHz."},
    {31, "filter_reso", "Filter Resonance", "Filter", 0, 1, 0.1, kPct, 0, 0, "%", nullptr, 0,
     "Emphasis at the cutoff frequency."},
    {32, "filter_key_track", "Filter Key Track", "Filter", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "How far the played note moves the cutoff. Follows the most recent note."},
    {33, "mode", "Mode", "Envelope", 0, 2, 0, kChc, 0, 0, "", kModeNames, kModeCount,
     "One Shot plays a flash out. Gated fades it when you let go. Storm keeps flashing while held."},
    {34, "attack", "Attack", "Envelope", 0, 1, 0, kLog, 1, 15000, "ms", nullptr, 0,
     "Fade-in applied to the shocks as they arrive. Softens the first crack."},
    {35, "release", "Release", "Envelope", 0, 1, 0.72, kLog, 1, 20000, "ms", nullptr, 0,
     "Fade-out of what is still to arrive after the note is let go, in Gated and Storm modes."},
    {36, "storm_rate", "Storm Rate", "Envelope", 0, 1, 0.438, kLog, 1, 60, "/min", nullptr, 0,
     "Average flashes per minute in Storm mode. They arrive at random, never on a grid."},
    {37, "vel_to_level", "Velocity to Level", "Envelope", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How much note velocity controls loudness."},
    {38, "vel_to_distance", "Velocity to Distance", "Envelope", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Soft notes strike further away. At full depth a gentle note is eight times as far."},
    {39, "max_shocks", "Max Shocks", "System", 128, 4096, 2048, kInt, 0, 0, "", nullptr, 0,
     "Number of channel elements per flash. Trade CPU against detail."},
    {40, "seed", "Random Seed", "System", 0, 999, 0, kInt, 0, 0, "", nullptr, 0,
     "Starting point of the random sequence. Zero never repeats a thunder."},
    {41, "compress", "Compress", "Dynamics", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Lifts the rumble and the far claps towards the crack. Threshold and ratio move together; level is made up."},
    {42, "comp_attack", "Comp Attack", "Dynamics", 0, 1, 0.5, kLog, 0.1, 100, "ms", nullptr, 0,
     "How fast the compressor grabs a crack. Slow lets the first snap through."},
    {43, "comp_release", "Comp Release", "Dynamics", 0, 1, 0.565, kLog, 10, 3000, "ms", nullptr, 0,
     "How fast it lets go afterwards. Slow is a smooth swell; fast pumps with the claps."},
    {44, "impact", "Impact", "Impact", 0, 1, 0.45, kPct, 0, 0, "%", nullptr, 0,
     "How hard the near field lands. Adds the blast the channel throws off and bends the crests of the shocks the way a wave that loud really does: a slam instead of a spray."},
    {45, "bloom", "Bloom", "Impact", 0, 1, 0.45, kPct, 0, 0, "%", nullptr, 0,
     "How long the clap takes to assemble. The strike arrives thin and bright and the bottom floods in behind it; at zero it all lands at once."},
    {46, "ground", "Ground", "Space", 0, 1, 0.55, kPct, 0, 0, "%", nullptr, 0,
     "How hard the surface you are standing on is. Every shock arrives twice, direct and off the ground: that lifts the bottom and hollows the low mid. At zero you are in free air."},
};

// Log rows must already be mapped from their stored 0..1 to units when they arrive here. The
// default distance is stored as 0.5 between 0.2 and 20 km, which is 0.2 * 100^0.5 = 2 km, and
// `real` has to hold that 2, not the 0.5.
EngineParams engineParams(const double* real) {
    // The record starts from its member initialisers. The three curve fields have no row in the
    // table and are not assigned below, so they leave here as 0, and a caller that wants bends has
    // to set them after this call.
    EngineParams p;
    // 0 dB gives a factor of 1. The row's minimum of -60 dB falls under the threshold for silence,
    // so the lowest setting is a true 0 and not a very quiet level.
    p.gain = lumbra::dbToGain(real[kParamGain]);
    p.distance = f32(real[kParamDistance]);
    p.height = f32(real[kParamHeight]);
    p.cloudSpread = f32(real[kParamCloudSpread]);
    p.tortuosity = f32(real[kParamTortuosity]);
    p.branching = f32(real[kParamBranching]);
    p.strokes = i32(real[kParamStrokes]);
    // The row is in milliseconds and the record in seconds. The default of 0.54 between 5 and 500
    // ms is 5 * 100^0.54, about 60 ms, and so about 0.06 here.
    p.strokeGap = msToSeconds(real[kParamStrokeGap]);
    p.variation = f32(real[kParamVariation]);
    p.crack = f32(real[kParamCrack]);
    p.weight = f32(real[kParamWeight]);
    p.swell = f32(real[kParamSwell]);
    p.rumble = f32(real[kParamRumble]);
    // This stays a 0..1 fraction. The corner frequencies named in the row's help text are not
    // worked out here, so the reader of the record has to map it.
    p.rumbleTone = f32(real[kParamRumbleTone]);
    p.air = f32(real[kParamAir]);
    p.scatter = f32(real[kParamScatter]);
    p.focus = f32(real[kParamFocus]);
    // Impact, bloom and ground have ids 44 to 46, at the end of the table. Each value is fetched
    // by id, so the order of these assignments has no effect on the result.
    p.impact = f32(real[kParamImpact]);
    p.bloom = f32(real[kParamBloom]);
    p.ground = f32(real[kParamGround]);
    p.width = f32(real[kParamWidth]);
    // Unlike the other percent rows, pan is signed: -1 is left, 0 the centre and 1 right.
    p.pan = f32(real[kParamPan]);
    p.rumbleWidth = f32(real[kParamRumbleWidth]);
    p.drift = f32(real[kParamDrift]);
    // The default of -12 dB becomes 10^(-12/20), about 0.251, which the record's initialiser
    // rounds to 0.25.
    p.echoLevel = lumbra::dbToGain(real[kParamEchoLevel]);
    // The row's range is 0 to 8, so a count of zero is a valid setting that the engine has to
    // accept.
    p.echoCount = i32(real[kParamEchoCount]);
    // This row is already in seconds, unlike the other time rows, so it must not go through
    // msToSeconds. The default of 0.661 between 0.1 and 6 s is 0.1 * 60^0.661, about 1.5 s.
    p.echoSpread = f32(real[kParamEchoSpread]);
    p.echoDamping = f32(real[kParamEchoDamping]);
    // Only the first id is passed, for a group of eight fields that matches rows 25 to 32 from
    // space_amount to filter_key_track. Those rows have to stay together and in this order; a row
    // inserted among them would shift the values that follow it.
    readRoomFilter<kParamSpaceAmount>(p.roomFilter, real);
    p.mode = i32(real[kParamMode]);
    p.attack = msToSeconds(real[kParamAttack]);
    // The default of 0.72 between 1 and 20000 ms is 20000^0.72, about 1250 ms, so this yields
    // about 1.25 s where the record's own initialiser has 1.2.
    p.release = msToSeconds(real[kParamRelease]);
    // The rate stays in flashes per minute, so code that works in seconds must divide by 60. The
    // default of 0.438 between 1 and 60 gives 60^0.438, about 6, or one flash every ten seconds on
    // average.
    p.stormRate = f32(real[kParamStormRate]);
    p.velToLevel = f32(real[kParamVelToLevel]);
    p.velToDistance = f32(real[kParamVelToDistance]);
    p.maxShocks = i32(real[kParamMaxShocks]);
    // Zero passes through unchanged because it is a marker for free running, not an ordinary seed.
    p.seed = i32(real[kParamSeed]);
    p.compress = f32(real[kParamCompress]);
    // The default sits halfway on a log scale from 0.1 to 100 ms, which is about 3.16 ms or
    // 0.00316 s.
    p.compAttack = msToSeconds(real[kParamCompAttack]);
    p.compRelease = msToSeconds(real[kParamCompRelease]);
    return p;
}

// The defaults go through engineParams as any other values do, so a changed default in kParams
// shows up here by itself. The initialisers in EngineParams do not follow it and have to be edited
// by hand to stay close.
EngineParams defaultEngineParams() { return lumbra::defaultRecord(kParams, engineParams); }

}  // namespace pealtumble
