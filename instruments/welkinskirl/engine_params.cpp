/*
 * Describes the wind instrument's 53 parameters in one table and turns a set of their values into
 * the record the engine works from. Each row carries its id, key, range, default, unit and help
 * text; engineParams then reads the values by parameter index and converts the few whose unit
 * differs in the record. defaultEngineParams sends the table's own defaults down the same path, so
 * both ways of getting a record share one conversion. Rows, indices and the reads below have to
 * stay in step.
 */
#include "welkinskirl/engine_params.h"

#include <cmath>

#include "framework/engine/engine_frame.h"
#include "welkinskirl/traits.h"

namespace welkinskirl {

using namespace lumbra::rows;

// Log rows store 0..1 between logMin and logMax. "turbulence" is a linear row
// in percentage points (0..50), not a percent row.
const lumbra::ParamDesc kParams[kParamCount] = {
    {0, "wind_speed", "Wind Speed", "Wind", 0, 1, 0.6327, kLog, 0.5, 40, "m/s", nullptr, 0,
     "The mean wind speed, and the master control of the whole plugin: it sets the level, the "
     "brightness, the pitch of the howl and how fast the foliage rustles. 5 m/s is a breeze, "
     "12 a strong wind, 25 a storm."},
    {1, "turbulence", "Turbulence", "Wind", 0, 50, 10, kLin, 0, 0, "%", nullptr, 0,
     "Turbulence intensity: the standard deviation of the wind speed over its mean, which is "
     "what a met station reports. Measured 4-27 % across the library, median 10 %."},
    {2, "gust_rate", "Gust Rate", "Wind", 0, 1, 0.5018, kLog, 0.2, 60, "/min", nullptr, 0,
     "How often a coherent gust arrives. This is the turbulence length scale seen from the "
     "other end -- a gust every L/U seconds. Measured 0.6-33 a minute, median 3.5."},
    {3, "gust_depth", "Gust Depth", "Wind", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How much faster a gust is than the mean. Sets the gust factor U_max/U_mean, measured "
     "1.04-1.54 across the library."},
    {4, "gust_length", "Gust Length", "Wind", 0, 1, 0.5625, kLog, 300, 30000, "ms", nullptr, 0,
     "How long a gust takes to pass. Short ones slap, long ones swell."},
    {5, "gust_shape", "Gust Shape", "Wind", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Whether a gust arrives faster than it leaves. At 50 % it is symmetric, which is what the "
     "references measure: the median rise/fall ratio is 1.01, so unlike a wave a gust is not a "
     "transient."},
    {6, "squall", "Squall", "Wind", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "A much slower drift on top of the gusting: sets of gusts rather than gusts. Not a detail "
     "-- a median 43 % of the envelope variance in the library sits below 0.1 Hz."},
    {7, "squall_rate", "Squall Rate", "Wind", 0, 1, 0.4376, kLog, 0.2, 12, "/min", nullptr, 0,
     "How often those sets come round. Minutes rather than seconds."},
    {8, "flow_level", "Flow Level", "Airflow", -60, 6, -18, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the broadband bed: the sound of turbulent air going past whatever is there. "
     "Most of what wind is."},
    {9, "flow_tone", "Flow Tone", "Airflow", 0, 1, 0.5049, kLog, 60, 4000, "Hz", nullptr, 0,
     "Where the bed's slope begins. Below this it is flat, above it falls at Flow Tilt."},
    {10, "flow_tilt", "Flow Tilt", "Airflow", -24, 0, -8.7, kLin, 0, 0, "dB/oct", nullptr, 0,
     "The slope above Flow Tone. Kolmogorov's inertial subrange gives a velocity spectrum "
     "going as f^-5/3, which is -5 dB/octave; the library measures -22 to -2 with a median of "
     "-8.7, because radiation from a rigid surface steepens it further."},
    {11, "buffet", "Buffet", "Airflow", -80, 6, -16, kLin, 0, 0, "dB", nullptr, 0,
     "The low-frequency pressure buffeting under everything: the thump of moving air rather "
     "than its hiss. Measured -58 to 0 dB relative to the whole, median -15.5."},
    {12, "buffet_tone", "Buffet Tone", "Airflow", 0, 1, 0.4626, kLog, 20, 300, "Hz", nullptr, 0,
     "Where the buffeting sits. Low enough to be felt more than heard."},
    {13, "hiss", "Hiss", "Airflow", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "The top end: fine-scale turbulence, above where the tilt has taken everything else away. "
     "Part of the bed rather than a layer of its own, so it follows Flow Level and disappears "
     "with it."},
    {14, "speed_law", "Speed Law", "Airflow", 0, 1, 1, kPct, 0, 0, "%", nullptr, 0,
     "How hard the level follows the wind speed. At 100 % it is the physical law: aerodynamic "
     "sound power from flow over a rigid surface goes as U^6 (Curle), so amplitude goes as U^3 "
     "and doubling the wind is +18 dB. Lower it to keep a gusty wind inside a mix."},
    {15, "howl_amount", "Howl Amount", "Howl", 0, 1, 0.4, kPct, 0, 0, "%", nullptr, 0,
     "How much of the sound is aeolian tone rather than broadband flow. Zero is legitimate: "
     "only 17 of the library's 63 recordings hold a tone steadily enough to count as one."},
    {16, "obstacle", "Obstacle", "Howl", 0, 8, 3, kChc, 0, 0, "", kObstacleNames, kObstacleCount,
     "What the wind is shedding off. Bluff bodies -- grass, twigs, wires -- track the wind "
     "speed; a gap or a cave is a cavity whose pitch its own geometry fixes, so it barely "
     "moves."},
    {17, "howl_size", "Howl Size", "Howl", 0, 1, 0.4002, kLog, 0.3, 60, "mm", nullptr, 0,
     "The obstacle's diameter, which is what its pitch actually is: Strouhal gives f = 0.2 U / "
     "d, so a 2.5 mm twig in an 8 m/s wind sheds at 640 Hz -- which is the median tone "
     "frequency across the library's tonal recordings. They imply diameters of 1.5 to 11.8 mm."},
    {18, "howl_spread", "Howl Spread", "Howl", 0, 4, 0.4, kLin, 0, 0, "oct", nullptr, 0,
     "Spread of obstacle sizes either side of that. A single wire is one diameter; a hedge is "
     "every diameter at once."},
    {19, "howl_voices", "Howl Voices", "Howl", 1, 12, 3, kInt, 0, 0, "", nullptr, 0,
     "How many obstacles are shedding. One is a whistle, a dozen is a chorus."},
    {20, "howl_reso", "Howl Resonance", "Howl", 0, 1, 0.68, kPct, 0, 0, "%", nullptr, 0,
     "How narrow each tone is, as a Q from 0.8 to 12. Measured 1.1-16.5 with a median of 5.1: "
     "a howl is a narrow band of noise rather than a whistle, and taking this to the top of "
     "its range stops sounding like wind at all."},
    {21, "howl_track", "Howl Track", "Howl", 0, 1, 0.8, kPct, 0, 0, "%", nullptr, 0,
     "How much the pitch follows the wind speed. This is the one prediction of the model the "
     "references can falsify, and they confirm it: the tone's pitch rises with the level in 12 "
     "of the 17 tonal recordings, reaching 0.87 in the ones actually named howling. It swoops "
     "a median 0.72 of an octave as it does so."},
    {22, "howl_threshold", "Howl Onset", "Howl", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "The share of the mean wind speed below which nothing sheds. Above it the tone comes up "
     "steeply, which is why a howl arrives with the gust rather than fading in."},
    {23, "warble", "Warble", "Howl", 0, 1, 0.25, kPct, 0, 0, "%", nullptr, 0,
     "How much each tone wanders around its own pitch. Vortex shedding is not a metronome: the "
     "local velocity drifts and the tone drifts with it. This is most of what makes a howl "
     "eerie rather than electronic."},
    {24, "rustle_amount", "Rustle Amount", "Rustle", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "How much foliage there is to hear. The bonus layer: wind in the open is one sound, wind "
     "in a tree is another."},
    {25, "foliage", "Foliage", "Rustle", 0, 7, 1, kChc, 0, 0, "", kFoliageNames, kFoliageCount,
     "What is rustling. Sets the pitch, the decay and how separately audible the individual "
     "leaves are."},
    {26, "rustle_size", "Leaf Size", "Rustle", 0, 1, 0.5139, kLog, 5, 300, "mm", nullptr, 0,
     "The size of one leaf, which sets what it radiates: roughly c/2L, so a 40 mm leaf clicks "
     "around 4.2 kHz. The library's rustle onsets measure a median centroid of 4.2 kHz over a "
     "2.8-6.6 kHz range."},
    {27, "rustle_density", "Rustle Density", "Rustle", 0, 1, 0.4216, kLog, 2, 800, "/s", nullptr, 0,
     "Leaves heard per second at full wind. Keep it near the references' 15-40: any faster and "
     "the clicks overlap into a wash instead of being separately audible, which is the "
     "difference between a rustle and a hiss."},
    {28, "rustle_spread", "Rustle Spread", "Rustle", 0, 3, 1, kLin, 0, 0, "oct", nullptr, 0,
     "Spread of leaf sizes. No tree has one leaf size, and a mix of sizes is what stops a "
     "rustle sounding tuned."},
    {29, "rustle_decay", "Rustle Decay", "Rustle", 0, 1, 0.4147, kLog, 2, 400, "ms", nullptr, 0,
     "How long one leaf rings. Short and dead for a soft summer leaf, longer and harder for a "
     "dry one."},
    {30, "rustle_threshold", "Rustle Onset", "Rustle", 0, 1, 0.25, kPct, 0, 0, "%", nullptr, 0,
     "The share of the mean wind speed at which leaves start moving at all. At the default and "
     "an 8 m/s wind that is 2 m/s, which is about where real foliage starts."},
    {31, "clatter", "Clatter", "Rustle", 0, 1, 0.4, kPct, 0, 0, "%", nullptr, 0,
     "How impulsive each leaf is: a soft brush at zero, a dry clatter at one. Measured as the "
     "variation of the onset flux, 0.20 for a merged hiss against 0.80 for dry leaves."},
    {32, "terrain", "Terrain", "Place", 0, 7, 0, kChc, 0, 0, "", kTerrainNames, kTerrainCount,
     "What the wind is crossing. Roughness is what makes turbulence in the first place, so "
     "this biases the gusting as well as the spectrum and the space."},
    {33, "distance", "Distance", "Place", 0, 1, 0.2, kPct, 0, 0, "%", nullptr, 0,
     "How far away the wind is. Distance takes the top off it: the library's most distant "
     "recording is 117 dB down at 16 kHz and peaks at 63 Hz."},
    {34, "air", "Air", "Place", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How much of the high end survives that distance. Cold dry air keeps more of it."},
    {35, "width", "Width", "Place", 0, 1, 0.75, kPct, 0, 0, "%", nullptr, 0,
     "Stereo spread. Measured L/R correlation across the library is 0.49 in the median, so "
     "wind is wide but not decorrelated."},
    {36, "space_amount", "Space Amount", "Place", 0, 1, 0.2, kPct, 0, 0, "%", nullptr, 0,
     "How much of the surroundings you hear: a street, a valley, a cave mouth."},
    {37, "space_size", "Space Size", "Place", 0, 1, 0.6, kPct, 0, 0, "%", nullptr, 0,
     "Size of that space, in metres of it."},
    {38, "space_damping", "Space Damping", "Place", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How absorbent its surfaces are: bare rock rings, a forest does not."},
    {39, "filter_type", "Filter Type", "Filter", 0, 3, 0, kChc, 0, 0, "", kFilterNames, kFilterTypeCount,
     "Shape of the output filter."},
    {40, "highpass", "Highpass", "Filter", 0, 1, 0, kLog, 20, 2000, "Hz", nullptr, 0,
     "Permanent highpass, for keeping the buffeting out of a small speaker."},
    {41, "filter_cutoff", "Filter Cutoff", "Filter", 0, 1, 1, kLog, 30, 20000, "Hz", nullptr, 0,
     "Corner of the output filter."},
    {42, "filter_reso", "Filter Resonance", "Filter", 0, 1, 0.1, kPct, 0, 0, "%", nullptr, 0,
     "Resonance of the output filter."},
    {43, "filter_keytrack", "Filter Key Track", "Filter", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "How far the filter follows the played note."},
    {44, "attack", "Attack", "Envelope", 0, 1, 0.79, kLog, 1, 20000, "ms", nullptr, 0,
     "How long the wind takes to get up when a note starts."},
    {45, "decay", "Decay", "Envelope", 0, 1, 0.6119, kLog, 5, 20000, "ms", nullptr, 0,
     "Fall from the initial level to the sustain."},
    {46, "sustain", "Sustain", "Envelope", 0, 1, 1, kPct, 0, 0, "%", nullptr, 0,
     "Level held while the note is down."},
    {47, "release", "Release", "Envelope", 0, 1, 0.7684, kLog, 5, 30000, "ms", nullptr, 0,
     "How long it takes to drop after the note is let go. Wind does not stop at once."},
    {48, "vel_to_level", "Velocity To Level", "Envelope", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How much velocity sets the level."},
    {49, "vel_to_speed", "Velocity To Speed", "Envelope", 0, 1, 0.4, kPct, 0, 0, "%", nullptr, 0,
     "How much velocity sets the wind speed itself, which is not the same thing: a faster wind "
     "is brighter and higher as well as louder."},
    {50, "gain", "Output Gain", "Output", -60, 12, 0, kLin, 0, 0, "dB", nullptr, 0,
     "Output level."},
    {51, "max_gusts", "Max Gusts", "Output", 4, 256, 64, kInt, 0, 0, "", nullptr, 0,
     "Ceiling on gusts and rustling leaves alive at once, so the cost is bounded."},
    {52, "seed", "Random Seed", "Output", 0, 999, 0, kInt, 0, 0, "", nullptr, 0,
     "Non-zero gives the same wind every time. Zero is always different."},
};

// real holds one value per parameter, indexed by kParam constants up to kParamSeed, and must not
// be null. The values are in the units the rows show: a log row arrives as metres per second,
// hertz or milliseconds, not as its stored 0..1 position. That is why the time rows below can go
// straight through msToSeconds. No range check is written here; the limits are those of the table.
EngineParams engineParams(const double* real) {
    // A new parameter needs its own read below as well as a row in the table, or its value does
    // not get into the record.
    EngineParams p;
    // Decibels become a linear factor here, so the record's levels multiply a signal directly. The
    // default of 0 dB gives 1, which leaves the level alone.
    p.gain = lumbra::dbToGain(real[kParamGain]);
    // The stored default 0.6327 on the log scale from 0.5 to 40 is 0.5 * 80^0.6327, about 8 m/s.
    // The examples below use that wind.
    p.wind_speed = f32(real[kParamWindSpeed]);
    // This row counts percentage points from 0 to 50, unlike the percent rows, which already run 0
    // to 1. The factor turns the default 10 into the ratio 0.1; without it the value would be a
    // hundred times too large.
    p.turbulence = f32(real[kParamTurbulence] * 0.01);
    // Stays in gusts per minute. The default is about 3.5, or one gust every 17 seconds, so a
    // per-second rate needs a division by 60.
    p.gust_rate = f32(real[kParamGustRate]);
    p.gust_depth = f32(real[kParamGustDepth]);
    // Milliseconds in the table, seconds in the record: the default 300 * 100^0.5625 is about 4000
    // ms and arrives as 4.
    p.gust_length = msToSeconds(real[kParamGustLength]);
    // 0.5 is the symmetric middle of this range, not a half-strength effect.
    p.gust_shape = f32(real[kParamGustShape]);
    p.squall = f32(real[kParamSquall]);
    // Also per minute: the default of about 1.2 puts the sets some 50 seconds apart.
    p.squall_rate = f32(real[kParamSquallRate]);
    // By the usual 20 log10 rule the default -18 dB becomes about 0.126.
    p.flow_level = lumbra::dbToGain(real[kParamFlowLevel]);
    p.flow_tone = f32(real[kParamFlowTone]);
    // A slope, not a level, so it stays in dB per octave and must not go through dbToGain. It is
    // zero or negative: at -8.7, two octaves above Flow Tone is 17.4 dB down.
    p.flow_tilt = f32(real[kParamFlowTilt]);
    // The range reaches down to -80 dB, which is a factor of 0.0001 and not zero.
    p.buffet = lumbra::dbToGain(real[kParamBuffet]);
    p.buffet_tone = f32(real[kParamBuffetTone]);
    p.hiss = f32(real[kParamHiss]);
    p.speed_law = f32(real[kParamSpeedLaw]);
    p.howl_amount = f32(real[kParamHowlAmount]);
    // A choice row: the value is an index from 0 to 8 into kObstacleNames, so reordering those
    // names changes what a saved number means.
    p.obstacle = i32(real[kParamObstacle]);
    // Kept in millimetres. The shedding formula in the help text wants metres: 0.2 * 8 / 0.0025
    // gives 640 Hz for the default 2.5 mm, while putting in 2.5 would give 0.64.
    p.howl_size = f32(real[kParamHowlSize]);
    // Octaves, so it acts as a ratio: 0.4 is a factor of 2^0.4, about 1.32, which takes 2.5 mm to
    // roughly 1.9 and 3.3 mm.
    p.howl_spread = f32(real[kParamHowlSpread]);
    p.howl_voices = i32(real[kParamHowlVoices]);
    // Still the 0 to 1 position of the control. The Q of 0.8 to 12 named in the help text is not
    // worked out here.
    p.howl_reso = f32(real[kParamHowlReso]);
    p.howl_track = f32(real[kParamHowlTrack]);
    // A share of the mean wind speed, not a speed: 0.3 in an 8 m/s wind means 2.4 m/s, and the
    // onset moves with the Wind Speed control.
    p.howl_threshold = f32(real[kParamHowlThreshold]);
    p.warble = f32(real[kParamWarble]);
    p.rustle_amount = f32(real[kParamRustleAmount]);
    // An index from 0 to 7 into kFoliageNames, with 1 as the default.
    p.foliage = i32(real[kParamFoliage]);
    // Millimetres again. The default is about 41 mm, and c/2L with L = 0.041 m gives close to 4.2
    // kHz.
    p.rustle_size = f32(real[kParamRustleSize]);
    // Per second, unlike the gust and squall rates, which are per minute. The default comes to
    // about 25.
    p.rustle_density = f32(real[kParamRustleDensity]);
    p.rustle_spread = f32(real[kParamRustleSpread]);
    // In seconds like gust_length: the default 2 * 200^0.4147 is about 18 ms, so 0.018.
    p.rustle_decay = msToSeconds(real[kParamRustleDecay]);
    // A share of the mean wind like howl_threshold. Its default of 0.25 is lower, so in a rising
    // wind the leaves start before the howl does.
    p.rustle_threshold = f32(real[kParamRustleThreshold]);
    p.clatter = f32(real[kParamClatter]);
    // An index from 0 to 7 into kTerrainNames; 0 is a real choice and the default, not a sign for
    // none.
    p.terrain = i32(real[kParamTerrain]);
    p.distance = f32(real[kParamDistance]);
    p.air = f32(real[kParamAir]);
    p.width = f32(real[kParamWidth]);
    // Takes the run of rows from Space Amount to Release, ids 36 to 47: the space, the output
    // filter and the envelope. No other line here reads those twelve, so a row added or moved
    // inside the run affects this call. The envelope times among them are in milliseconds in the
    // table, about 2500 for the default attack and 4000 for the release.
    readRoomFilterEnvelope<kParamSpaceAmount, kParamRelease>(p, real);
    p.vel_to_level = f32(real[kParamVelToLevel]);
    // Separate from vel_to_level because it acts on the wind speed, and with it on brightness and
    // pitch as well as loudness.
    p.vel_to_speed = f32(real[kParamVelToSpeed]);
    // One ceiling shared by gusts and leaves, from 4 to 256, so a dense rustle and the gusting
    // draw on the same allowance.
    p.max_gusts = i32(real[kParamMaxGusts]);
    // Zero is passed on unchanged. It asks for a different wind each time, so code that uses the
    // seed has to treat it apart from 1 to 999.
    p.seed = i32(real[kParamSeed]);
    return p;
}

// Builds the record from the defaults in kParams through engineParams, so a default is changed in
// the table alone and gets the same unit conversions as a live value.
EngineParams defaultEngineParams() { return lumbra::defaultRecord(kParams, engineParams); }

}  // namespace welkinskirl
