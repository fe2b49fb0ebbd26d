/*
 * Holds the constant tables that define the instrument's controls and measured sound data, and
 * turns a set of control values into the record the engine runs on. Values reach engineParams
 * already in the units a user sees (dB, ms, Hz, choice index); it converts levels to linear gain
 * and times to seconds and passes the remaining units through. defaultEngineParams feeds the
 * defaults from kParams through that same conversion. The tables are tied together by position: a
 * choice value picks a name and a row, and a band index picks a column, so an order changed in one
 * table must be changed in its partners.
 */
#include "eddywend/engine_params.h"

#include "framework/engine/engine_frame.h"

namespace eddywend {

using namespace lumbra::rows;

// Entry i names row i of kBedShapes, and the water_type row of kParams uses the same index, so its
// default of 3 means Stream. A list shorter than kWaterCount would still compile and leave null
// pointers at its end. The extern declaration in the header is what gives this const array
// external linkage; without it the array would be private to this source file.
const char* const kWaterNames[kWaterCount] = {"Deep Rush", "Rapids", "Mountain River", "Stream", "Creek", "Trickle"};
// Same order as kBankTraits: the bank_type default of 1 shows Forest and stands for the traits
// {0.1, 0.92, 1.05, 0.9}.
const char* const kBankNames[kBankCount] = {"Open", "Forest", "Gorge", "Rock Pool", "Culvert", "Cavern"};

// Each centre is twice the one before, so index 0 is 125 Hz, index 3 is 1 kHz and index 7 is 16
// kHz. kBedShapes and kSurgeDepth use the same band index, and the bands that Body weights are
// indices 0 and 1.
const float kBedCentres[kBedBands] = {125, 250, 500, 1000, 2000, 4000, 8000, 16000};

// Rows run from the heaviest water to the thinnest, and the loudest band climbs with them: 500 Hz
// for Deep Rush, 1 kHz for Rapids and Mountain River, 2 kHz for Stream, 4 kHz for Creek and 16 kHz
// for Trickle. Blend moves a colour towards the next row, so the order decides which waters are
// neighbours. Values are in dB and none is above 0; Creek's -31.2 at 125 Hz is an amplitude of
// about 0.028.
const float kBedShapes[kWaterCount][kBedBands] = {
    {-6.2f, -3.2f, -1.3f, -1.5f, -5.6f, -10.5f, -14.8f, -24.5f},
    {-8.5f, -4.7f, -1.5f, -0.7f, -2.6f, -5.5f, -8.4f, -14.2f},
    {-22.2f, -9.2f, -2.6f, -0.8f, -1.7f, -6.5f, -11.8f, -19.0f},
    {-15.2f, -12.1f, -6.5f, -1.5f, -1.2f, -2.2f, -4.6f, -10.3f},
    {-31.2f, -21.0f, -7.8f, -2.8f, -2.7f, -1.1f, -2.7f, -17.6f},
    {-14.4f, -15.8f, -12.3f, -9.8f, -7.7f, -6.2f, -5.9f, -0.5f},
};

// Plain factors, not dB. They fall from 2.4 at 125 Hz through 1.0 at 2 kHz to 0.87 at 8 kHz, then
// rise slightly to 0.9 at 16 kHz, so the low bands surge the most.
const float kSurgeDepth[kBedBands] = {2.4f, 2.1f, 1.5f, 1.2f, 1.0f, 0.9f, 0.87f, 0.9f};

// Each entry is filled by position as early, high, low, stone, in the order of kBankNames: the
// first line holds Open, Forest and Gorge, the second Rock Pool, Culvert and Cavern. Open is the
// neutral case, with all three multipliers at 1 and an early level of just 0.03. Rock Pool's stone
// factor of 1.25 moves a 3500 Hz strike band to 4375 Hz.
const BankTraits kBankTraits[kBankCount] = {
    {0.03f, 1.0f, 1.0f, 1.0f},   {0.1f, 0.92f, 1.05f, 0.9f},  {0.55f, 1.1f, 1.2f, 1.15f},
    {0.3f, 1.15f, 0.85f, 1.25f}, {0.9f, 0.85f, 1.35f, 1.1f},  {0.75f, 0.95f, 1.15f, 1.2f},
};

// The numbers after the group name are minimum, maximum and default. In kLog rows these are a 0 to
// 1 control position, and the two numbers after the kind give the real range, spaced
// geometrically: surge_rate's 0.557 over 0.1 to 10 Hz is 0.1 * 100^0.557, about 1.3 Hz. Changing a
// real range therefore also changes what an unchanged default or stored position means. In kLin,
// kInt and kChc rows the default is the real value itself, and the pair is 0. A row's position,
// its id and its ParamId value must agree.
const lumbra::ParamDesc kParams[kParamCount] = {
    {0, "water_type", "Water", "Flow", 0, 5, 3, kChc, 0, 0, "", kWaterNames, kWaterCount,
     "Which measured body of water the bed is shaped after, from a deep rush to a thin trickle. Each "
     "colour is the octave-band spectrum of a recording of that kind of water."},
    {1, "water_blend", "Blend", "Flow", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Crossfades from the chosen colour towards the next one, so the six measured shapes are a continuum "
     "rather than six settings. At 0 the bed is exactly the measured centroid."},
    {2, "flow_level", "Flow Level", "Flow", -60, 6, -24, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the broadband bed of running water. At the bottom the bed is off and only the events "
     "remain."},
    {3, "flow_tilt", "Tilt", "Flow", -1, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Tilts the whole measured shape brighter or darker, +/-6 dB/octave about 1 kHz. Moves a colour off "
     "its measured centre without discarding its shape."},
    {4, "flow_body", "Body", "Flow", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Weight of the bed's lowest two bands, 125 and 250 Hz. A large river has body here; a creek "
     "measures nothing at all below 500 Hz."},
    {5, "turbulence", "Turbulence", "Flow", 0, 1, 0.22, kPct, 0, 0, "%", nullptr, 0,
     "Depth of the slow, independent level surges of each band and side. Real water swells most in the "
     "low bands; at 0 the bed is perfectly steady."},
    {6, "surge_rate", "Surge Rate", "Flow", 0, 1, 0.557, kLog, 0.1, 10, "Hz", nullptr, 0,
     "How fast the surges wander. Low values give long swells of a large river, high values the quick "
     "flutter of a small fast one."},
    {7, "flow_grain", "Grain", "Flow", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Roughens the bed in segments of a few milliseconds, most in the top bands, without changing its "
     "average level. Measured water is smooth here; the factory presets leave it at 0."},
    {8, "dabble_rate", "Dabble Rate", "Stones", 0, 1, 0.626, kLog, 0.2, 40, "/s", nullptr, 0,
     "Average number of dabbles per second: water folding over a stone and trapping a few pockets of "
     "air. Distance raises the rate as more of the river is heard at once."},
    {9, "dabble_level", "Dabble Level", "Stones", -60, 6, -28, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the dabbles. At the bottom none are started."},
    {10, "dabble_size", "Dabble Size", "Stones", 0, 1, 0.48, kLog, 1, 12, "mm", nullptr, 0,
     "Mean radius of the air pockets a dabble traps. A pocket rings at 3260 Hz divided by its radius in "
     "millimetres, so larger pockets ring lower."},
    {11, "dabble_spread", "Dabble Spread", "Stones", 0, 3, 0.9, kLin, 0, 0, "oct", nullptr, 0,
     "How far the size of one dabble's pockets scatters from dabble to dabble, in octaves."},
    {12, "dabble_cluster", "Cluster", "Stones", 1, 12, 4, kInt, 0, 0, "", nullptr, 0,
     "Number of pockets in one dabble. Their levels share the dabble's loudness, so a large cluster is "
     "busier but not louder."},
    {13, "dabble_spill", "Spill", "Stones", 0, 1, 0.617, kLog, 2, 120, "ms", nullptr, 0,
     "Time over which the pockets of one dabble fall after the first. Distance stretches it."},
    {14, "dabble_damping", "Damping", "Stones", 0.25, 4, 1, kLin, 0, 0, "x", nullptr, 0,
     "Multiplies the damping a pocket physically has. At 1 it is the radiative and thermal loss of a "
     "bubble of that size; below 1 the pocket rings longer, above 1 it is deader."},
    {15, "dabble_glug", "Glug", "Stones", 0, 1, 0.35, kPct, 0, 0, "%", nullptr, 0,
     "Noise of the displaced water riding on each pocket's ring. At 0 a pocket is a pure decaying tone "
     "with a faint strike."},
    {16, "trickle_rate", "Trickle Rate", "Trickle", 0, 1, 0.578, kLog, 0.5, 200, "/s", nullptr, 0,
     "Average number of single drops per second striking stone or standing water."},
    {17, "trickle_level", "Trickle Level", "Trickle", -60, 6, -24, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the single drops. At the bottom none are started."},
    {18, "trickle_size", "Trickle Size", "Trickle", 0, 1, 0.705, kLog, 0.15, 3, "mm", nullptr, 0,
     "Mean radius of the air a drop traps as it lands; smaller drops ring higher."},
    {19, "trickle_spread", "Trickle Spread", "Trickle", 0, 3, 1.2, kLin, 0, 0, "oct", nullptr, 0,
     "How far single drops scatter around the trickle size, in octaves."},
    {20, "trickle_decay", "Trickle Decay", "Trickle", 0, 1, 0.407, kLog, 2, 200, "ms", nullptr, 0,
     "Ring time of a drop's trapped air. Distance stretches it."},
    {21, "trickle_impact", "Impact", "Trickle", 0, 1, 0.45, kPct, 0, 0, "%", nullptr, 0,
     "Share of a drop's energy in the strike against stone rather than in its ring."},
    {22, "stone_tone", "Stone", "Trickle", 0, 1, 0.545, kLog, 800, 12000, "Hz", nullptr, 0,
     "Centre of a drop's strike band, before the banks colour it and each drop scatters it by up to a "
     "fifth either way."},
    {23, "splash", "Splash", "Trickle", 0, 1, 0.25, kPct, 0, 0, "%", nullptr, 0,
     "Level and length of the wash of noise after each drop."},
    {24, "plunge_level", "Plunge Level", "Plunge", -80, 6, -42, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the plunge pool: the low resonance of the bubble cloud that falling water holds under "
     "the surface. Off at the bottom."},
    {25, "plunge_tone", "Plunge Tone", "Plunge", 0, 1, 0.555, kLog, 40, 600, "Hz", nullptr, 0,
     "The plunge pool's lowest collective mode. Three modes sound, at 1.00, 1.53 and 1.90 times this, "
     "the ratios measured for a pour."},
    {26, "plunge_depth", "Plunge Depth", "Plunge", 0, 1, 0.4, kPct, 0, 0, "%", nullptr, 0,
     "How strongly the pool's excitation swells and sags with the slow churn of the water."},
    {27, "plunge_q", "Plunge Q", "Plunge", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Sharpness of the pool's modes, from a dull thud to a hollow boom."},
    {28, "bank_type", "Banks", "Reach", 0, 5, 1, kChc, 0, 0, "", kBankNames, kBankCount,
     "What surrounds the water. The banks set the early reflections, lift or soften the bed's top and "
     "bottom and colour the strike of the drops."},
    {29, "distance", "Distance", "Reach", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "How far away the water is heard. Farther off, more events are heard at once but each is quieter "
     "and smeared, and the top darkens."},
    {30, "air", "Air", "Reach", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How strongly the air on the way takes away the highs with distance. Cold, still air absorbs less."},
    {31, "width", "Width", "Reach", 0, 1, 0.55, kPct, 0, 0, "%", nullptr, 0,
     "How widely dabbles and drops spread across the stereo field."},
    {32, "flow_width", "Flow Width", "Reach", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "Decorrelation of the bed between left and right. At 0 both sides are the same noise; at 100 % they "
     "are independent."},
    {33, "space_amount", "Space Amount", "Reach", 0, 1, 0.22, kPct, 0, 0, "%", nullptr, 0,
     "Level of the reflections from the surroundings added to the dry water."},
    {34, "space_size", "Space Size", "Reach", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Dimension of the space around the water. Reflections and decay time follow from it."},
    {35, "space_damping", "Space Damping", "Reach", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How quickly the space's highs die away: foliage and soft ground high, bare rock low."},
    {36, "filter_type", "Filter Type", "Filter", 0, 3, 0, kChc, 0, 0, "", kFilterNames, 4,
     "Response of the output filter."},
    {37, "highpass", "Highpass", "Filter", 0, 1, 0.2385, kLog, 20, 2000, "Hz", nullptr, 0,
     "Corner of the gentle high-pass at the output that takes out rumble below the water."},
    {38, "filter_cutoff", "Filter Cutoff", "Filter", 0, 1, 1, kLog, 30, 20000, "Hz", nullptr, 0,
     "Corner frequency of the output filter. A low-pass at the top is fully open and switched off."},
    {39, "filter_reso", "Filter Resonance", "Filter", 0, 1, 0.1, kPct, 0, 0, "%", nullptr, 0,
     "Emphasis at the output filter's corner."},
    {40, "filter_keytrack", "Filter Key Track", "Filter", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Kept so presets and the filter panel match the other instruments. The river is played as one "
     "steady note, so this control changes nothing: the cutoff is the Filter Cutoff alone."},
    {41, "attack", "Attack", "Envelope", 0, 1, 0.675, kLog, 1, 20000, "ms", nullptr, 0,
     "Time for the water to swell in when the layer starts."},
    {42, "decay", "Decay", "Envelope", 0, 1, 0.555, kLog, 5, 20000, "ms", nullptr, 0,
     "Time to settle from the peak to the sustain level."},
    {43, "sustain", "Sustain", "Envelope", 0, 1, 1, kPct, 0, 0, "%", nullptr, 0,
     "Level held while the layer plays."},
    {44, "release", "Release", "Envelope", 0, 1, 0.656, kLog, 5, 30000, "ms", nullptr, 0,
     "Time for the water to fade out when the layer stops. Pockets already ringing finish on their own."},
    {45, "vel_to_level", "Velocity To Level", "Envelope", 0, 1, 0.4, kPct, 0, 0, "%", nullptr, 0,
     "How far the velocity moves the level of the bed and the pool."},
    {46, "vel_to_flow", "Velocity To Flow", "Envelope", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "How far the velocity moves the amount of water: the event rates and their levels."},
    {47, "gain", "Output Gain", "Output", -60, 12, 0, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the whole instrument after the room, ahead of the soft clipper. At the bottom it is "
     "silent."},
    {48, "max_events", "Max Events", "Output", 16, 2048, 512, kInt, 0, 0, "", nullptr, 0,
     "Ceiling on pockets and drops alive at once, so the cost is bounded."},
    {49, "seed", "Random Seed", "Output", 0, 999, 0, kInt, 0, 0, "", nullptr, 0,
     "Non-zero gives the same river every time. Zero is always different."},
};

// Expects real values, not control positions: surge_rate arrives as about 1.3, not 0.557. The
// array must reach index 49, since the last id is read too. No range limits are applied in this
// body, so values should already lie within their table rows. Percent rows stay fractions, so 50 %
// is 0.5.
EngineParams engineParams(const double* real) {
    EngineParams p;
    // Levels become amplitude factors here, so the default of 0 dB gives 1.0 and the top of the
    // range, 12 dB, about 3.98.
    p.gain = lumbra::dbToGain(real[kParamGain]);
    // Stays a whole index because it selects a row of kBedShapes; water_blend carries the
    // fractional part of the choice separately.
    p.water_type = i32(real[kParamWaterType]);
    p.water_blend = f32(real[kParamWaterBlend]);
    p.flow_level = lumbra::dbToGain(real[kParamFlowLevel]);
    // The one fraction that can be negative: -1 is fully dark, 0 leaves the measured shape alone
    // and 1 is fully bright.
    p.flow_tilt = f32(real[kParamFlowTilt]);
    p.flow_body = f32(real[kParamFlowBody]);
    p.turbulence = f32(real[kParamTurbulence]);
    p.surge_rate = f32(real[kParamSurgeRate]);
    p.flow_grain = f32(real[kParamFlowGrain]);
    p.dabble_rate = f32(real[kParamDabbleRate]);
    p.dabble_level = lumbra::dbToGain(real[kParamDabbleLevel]);
    // Stays in millimetres, which the pitch rule in the table text relies on: 3260 / 3.3 puts the
    // default pocket near 988 Hz.
    p.dabble_size = f32(real[kParamDabbleSize]);
    p.dabble_spread = f32(real[kParamDabbleSpread]);
    // A count per dabble, so it multiplies the event load: 5.5 dabbles a second with 4 pockets
    // each average 22 pockets a second before distance adds more.
    p.dabble_cluster = i32(real[kParamDabbleCluster]);
    // The table works in milliseconds and the record in seconds, so the default of about 25 ms is
    // stored as 0.025. Omitting the factor would stretch the spill a thousandfold.
    p.dabble_spill = f32(real[kParamDabbleSpill]) * 0.001f;
    p.dabble_damping = f32(real[kParamDabbleDamping]);
    p.dabble_glug = f32(real[kParamDabbleGlug]);
    p.trickle_rate = f32(real[kParamTrickleRate]);
    p.trickle_level = lumbra::dbToGain(real[kParamTrickleLevel]);
    p.trickle_size = f32(real[kParamTrickleSize]);
    p.trickle_spread = f32(real[kParamTrickleSpread]);
    // Milliseconds to seconds again: the default of about 13 ms becomes 0.013.
    p.trickle_decay = f32(real[kParamTrickleDecay]) * 0.001f;
    p.trickle_impact = f32(real[kParamTrickleImpact]);
    p.stone_tone = f32(real[kParamStoneTone]);
    p.splash = f32(real[kParamSplash]);
    p.plunge_level = lumbra::dbToGain(real[kParamPlungeLevel]);
    // Only the lowest mode is stored; by the ratios in the table text, 180 Hz implies further
    // modes near 275 and 342 Hz.
    p.plunge_tone = f32(real[kParamPlungeTone]);
    p.plunge_depth = f32(real[kParamPlungeDepth]);
    p.plunge_q = f32(real[kParamPlungeQ]);
    p.bank_type = i32(real[kParamBankType]);
    p.distance = f32(real[kParamDistance]);
    p.air = f32(real[kParamAir]);
    p.width = f32(real[kParamWidth]);
    p.flow_width = f32(real[kParamFlowWidth]);
    // Covers ids 33 to 44, from space_amount to release, which fill p.roomFilter and p.envelope.
    // The template arguments name the first and last of these rows, so the twelve must stay
    // adjacent and in this order; a parameter inserted among them would break the run. The
    // converter passed in takes the envelope times from milliseconds to seconds, so an attack of
    // 800 ms becomes 0.8.
    readRoomFilterEnvelope<kParamSpaceAmount, kParamRelease>(p, real, msToSecondsF32);
    p.vel_to_level = f32(real[kParamVelToLevel]);
    p.vel_to_flow = f32(real[kParamVelToFlow]);
    p.max_events = i32(real[kParamMaxEvents]);
    // Zero is handed on unchanged, as it is the value that asks for a different river each time.
    p.seed = i32(real[kParamSeed]);
    return p;
}

// Passing engineParams as the converter keeps the defaults in the same units as live values. The
// result is not the same as a plain EngineParams{}, whose members carry their own starting values:
// flow_level comes out of the table as -24 dB, about 0.063, while the member initialiser holds
// 0.501.
EngineParams defaultEngineParams() { return lumbra::defaultRecord(kParams, engineParams); }

}  // namespace eddywend
