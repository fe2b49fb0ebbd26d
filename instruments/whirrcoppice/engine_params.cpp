/*
 * Describes the insect instrument's parameters in one table and turns a set of their values into
 * the record the engine works from. The table holds the ranges, defaults, units and help texts;
 * the conversion picks values out of an array by parameter index and gives each field its type,
 * turning levels from decibels into gains on the way. The defaults go through that same
 * conversion, so a default is written once, in its table row. The table, the parameter indices and
 * the conversion have to change together.
 */
#include "whirrcoppice/engine_params.h"

#include <cmath>

#include "framework/engine/engine_frame.h"
#include "whirrcoppice/species.h"

namespace whirrcoppice {

using namespace lumbra::rows;

// A row reads: index, key, label, group, lowest, highest and default value, kind, the two ends of
// a logarithmic scale, unit, choice names and their count, help text. A kLog row runs from 0 to 1
// and its default is a position on that scale, not a value in the unit: Highpass at 0.301 is 20 *
// 100^0.301, about 80 Hz. Other kinds leave the two ends at 0. The first number equals the row's
// place in the array, so rows can't be reordered freely. Roam, Roam Rate and Scrape stand last,
// apart from the rest of their groups, because the group comes from the string.
const lumbra::ParamDesc kParams[kParamCount] = {
    {0, "species", "Species", "Swarm", 0, 6, 4, kChc, 0, 0, "", kSpeciesNames, kSpeciesCount,
     "Which insect the swarm is made of. Each species brings its own wing-beat rate, spectral tilt, "
     "wing resonance and balance of buzz against breath noise."},
    {1, "rate_shift", "Rate", "Swarm", -24, 24, 0, kLin, 0, 0, "st", nullptr, 0,
     "Moves the wing-beat rate away from the species rate, in semitones. The played key moves it "
     "further: key 60 plays the species rate, an octave up doubles it."},
    {2, "count", "Count", "Swarm", 1, 64, 12, kInt, 0, 0, "", nullptr, 0,
     "How many individuals each held note brings. More individuals thicken the buzz without making "
     "it louder; soft notes bring fewer when Velocity To Swarm is up, and Max Individuals caps the "
     "total."},
    {3, "swarm_level", "Swarm Level", "Swarm", -60, 6, -14, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the swarm of individuals. Every individual is normalised to the same loudness, so "
     "this level holds whatever the species, the pulse shape or the count."},
    {4, "spread", "Spread", "Swarm", 0, 400, 150, kLin, 0, 0, "ct", nullptr, 0,
     "How far the individuals' wing-beat rates scatter around the swarm rate, in cents. Zero makes "
     "every individual beat at the same rate."},
    {5, "wander", "Wander", "Swarm", 0, 200, 18, kLin, 0, 0, "ct", nullptr, 0,
     "Depth of each individual's slow random drift of wing-beat rate, in cents. It also sets how far "
     "the callers' chirp rhythms drift apart."},
    {6, "wander_rate", "Wander Rate", "Swarm", 0, 1, 0.6419, kLog, 0.1, 20, "Hz", nullptr, 0,
     "How quickly the rate drift moves: the corner of the noise that drives it."},
    {7, "rasp", "Rasp", "Swarm", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Balance of breath noise against the clean wing pulses. At 50 % the species' own "
     "harmonic-to-noise ratio holds; 0 % makes the buzz 6 dB cleaner, 100 % 6 dB noisier."},
    {8, "tilt", "Tilt", "Wing", -1, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Tilts the wing spectrum around 300 Hz: positive values raise the low part against the high "
     "part by up to 18 dB, negative values do the opposite."},
    {9, "formant", "Formant", "Wing", -24, 24, 0, kLin, 0, 0, "st", nullptr, 0,
     "Moves the wing resonance away from the species formant, in semitones."},
    {10, "resonance", "Resonance", "Wing", -1, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Sharpens or softens the wing resonance around the species value."},
    {11, "stroke", "Stroke", "Wing", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Weight of the second pressure pulse half a wing-beat after the first. At 100 % the two "
     "strokes are equal and the buzz sits an octave higher."},
    {12, "bite", "Bite", "Wing", 0, 1, 0.45, kPct, 0, 0, "%", nullptr, 0,
     "Narrows the pressure pulses of each wing beat: more bite gives a brighter, harder buzz."},
    {13, "flutter", "Flutter", "Wing", 0, 1, 0.25, kPct, 0, 0, "%", nullptr, 0,
     "Amplitude modulation at the wing-beat rate; at 100 % the level dips to nothing once per beat."},
    {14, "flyby_rate", "Flyby Rate", "Flyby", 0, 1, 0.417, kLog, 0.02, 5, "/s", nullptr, 0,
     "Mean number of flyby passes per second for each held note. Passes arrive at random times, "
     "at most four at once."},
    {15, "flyby_level", "Flyby Level", "Flyby", -60, 6, -18, kLin, 0, 0, "dB", nullptr, 0,
     "Level of a passing insect at its closest point. At the bottom no passes start."},
    {16, "flyby_rise", "Rise", "Flyby", 0, 36, 13.3, kLin, 0, 0, "dB", nullptr, 0,
     "How far a pass rises above the level it starts and ends at."},
    {17, "flyby_pass", "Pass Time", "Flyby", 0, 1, 0.5973, kLog, 0.1, 8, "s", nullptr, 0,
     "How long a pass stays within 6 dB of its peak."},
    {18, "flyby_speed", "Speed", "Flyby", 0.2, 20, 3.2, kLin, 0, 0, "m/s", nullptr, 0,
     "Flight speed of a passing insect. Faster passes fly further away and bend the pitch more "
     "(Doppler shift)."},
    {19, "flyby_sweep", "Sweep", "Flyby", 0, 1, 0.8, kPct, 0, 0, "%", nullptr, 0,
     "How far across the stereo field a pass travels, always from left to right."},
    {20, "strid_level", "Stridulate Level", "Stridulate", -60, 6, -60, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the stridulating callers (cicada and cricket song). Off at the bottom, which is the "
     "default."},
    {21, "carrier", "Carrier", "Stridulate", 0, 1, 0.6465, kLog, 800, 16000, "Hz", nullptr, 0,
     "Resonant frequency of a caller's body at key 60; it follows the played key."},
    {22, "carrier_q", "Carrier Q", "Stridulate", 0, 1, 0.4098, kLog, 2, 200, "", nullptr, 0,
     "Sharpness of the body resonance. Values above 50 act like 50."},
    {23, "pulse_rate", "Pulse Rate", "Stridulate", 0, 1, 0.832, kLog, 5, 600, "Hz", nullptr, 0,
     "Clicks per second inside a chirp: the rate at which the file is struck."},
    {24, "echeme_rate", "Echeme Rate", "Stridulate", 0, 1, 0.7811, kLog, 0.2, 40, "Hz", nullptr, 0,
     "Chirps (echemes) per second."},
    {25, "duty", "Duty", "Stridulate", 0, 1, 0.48, kPct, 0, 0, "%", nullptr, 0,
     "Share of each chirp period that sounds."},
    {26, "chorus", "Chorus", "Stridulate", 1, 32, 6, kInt, 0, 0, "", nullptr, 0,
     "Number of callers per held note. The chorus keeps its loudness as callers are added."},
    {27, "strid_spread", "Scatter", "Stridulate", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How unalike the callers are: at the top their carriers differ by up to 3 %, their click "
     "rates by 30 %, their chirp rates by 45 % and their duties by 35 %."},
    {28, "distance", "Distance", "Air", 0, 1, 0.2, kPct, 0, 0, "%", nullptr, 0,
     "Moves the whole scene away: lower level, air absorption of the top end and a darker tilt. "
     "At 0 % the distance stage is bypassed."},
    {29, "air", "Air", "Air", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How much top end the distance costs."},
    {30, "width", "Width", "Air", 0, 1, 0.75, kPct, 0, 0, "%", nullptr, 0,
     "Stereo spread of the individuals and the callers."},
    {31, "space_amount", "Space", "Air", 0, 1, 0.12, kPct, 0, 0, "%", nullptr, 0,
     "Amount of room reverb mixed into the output."},
    {32, "space_size", "Size", "Air", 0, 1, 0.55, kPct, 0, 0, "%", nullptr, 0,
     "Size of the room, from a small chamber to a large hall."},
    {33, "space_damping", "Damping", "Air", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Absorption of the room's surfaces: low values ring long and bright, high values short and "
     "soft."},
    {34, "bed_level", "Bed Level", "Bed", -60, 6, -60, kLin, 0, 0, "dB", nullptr, 0,
     "Level of a broadband noise bed under everything, the hum of a whole field. Off at the "
     "bottom, which is the default."},
    {35, "bed_tone", "Bed Tone", "Bed", 0, 1, 0.519, kLog, 100, 12000, "Hz", nullptr, 0,
     "Centre of the bed's band."},
    {36, "bed_tilt", "Bed Tilt", "Bed", -1, 1, -0.2, kPct, 0, 0, "%", nullptr, 0,
     "Crossfade between the bed's band (-100 %) and the band low-passed at half the tone "
     "(+100 %)."},
    {37, "filter_type", "Filter Type", "Filter", 0, 3, 0, kChc, 0, 0, "", kFilterNames,
     kFilterTypeCount,
     "Mode of the output filter. A lowpass at 19 kHz or more is taken out of the chain."},
    {38, "highpass", "Highpass", "Filter", 0, 1, 0.301, kLog, 20, 2000, "Hz", nullptr, 0,
     "Corner of the permanent output highpass."},
    {39, "filter_cutoff", "Filter Cutoff", "Filter", 0, 1, 1, kLog, 30, 20000, "Hz", nullptr, 0,
     "Corner of the output filter."},
    {40, "filter_reso", "Filter Resonance", "Filter", 0, 1, 0.1, kPct, 0, 0, "%", nullptr, 0,
     "Resonance of the output filter."},
    {41, "filter_keytrack", "Filter Key Track", "Filter", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Kept with presets for other instruments of the family; the insect engine does not use it."},
    {42, "attack", "Attack", "Envelope", 0, 1, 0.5759, kLog, 1, 20000, "ms", nullptr, 0,
     "Time for a note to swell in."},
    {43, "decay", "Decay", "Envelope", 0, 1, 0.5283, kLog, 5, 20000, "ms", nullptr, 0,
     "Time for a note to settle from its peak to the sustain level."},
    {44, "sustain", "Sustain", "Envelope", 0, 1, 1, kPct, 0, 0, "%", nullptr, 0,
     "Level held while the note is down. At 0 % a note ends after its decay."},
    {45, "release", "Release", "Envelope", 0, 1, 0.5969, kLog, 5, 30000, "ms", nullptr, 0,
     "Time for a note to fade out after it is let go."},
    {46, "vel_to_level", "Velocity To Level", "Envelope", 0, 1, 0.4, kPct, 0, 0, "%", nullptr, 0,
     "How much velocity sets a note's level. At 0 % every note plays at full level."},
    {47, "vel_to_swarm", "Velocity To Swarm", "Envelope", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "How much velocity sets the size of the swarm and its wing-beat rate: soft notes bring up to "
     "60 % fewer individuals beating up to 25 % slower."},
    {48, "gain", "Output Gain", "Output", -60, 12, -3, kLin, 0, 0, "dB", nullptr, 0,
     "Output level before the soft clipper."},
    {49, "max_voices", "Max Individuals", "Output", 8, 256, 128, kInt, 0, 0, "", nullptr, 0,
     "Ceiling on individuals across all held notes. A note always gets at least one."},
    {50, "seed", "Random Seed", "Output", 0, 999, 0, kInt, 0, 0, "", nullptr, 0,
     "A non-zero seed makes the flyby passes repeat exactly from one render to the next; 0 gives "
     "a different stream every time. The swarm, the callers and the bed never depend on the seed: "
     "the same key landing in the same voice always sounds the same."},
    {51, "roam", "Roam", "Swarm", 0, 12, 4, kLin, 0, 0, "dB", nullptr, 0,
     "Depth of each individual's slow level drift, as insects come closer and move away."},
    {52, "roam_rate", "Roam Rate", "Swarm", 0, 1, 0.5654, kLog, 0.02, 4, "Hz", nullptr, 0,
     "How quickly the level drift moves: the corner of the noise that drives it."},
    {53, "scrape", "Scrape", "Stridulate", 0, 1, 0.45, kPct, 0, 0, "%", nullptr, 0,
     "Share of each click period during which a caller's body is driven. At 0 % every click is a "
     "single tick; higher values scrape longer."},
};

// Takes values in the parameters' own units, such as dB, Hz or semitones, rather than 0 to 1
// positions for the logarithmic rows. The array must hold an entry for every index read here, as
// neither the pointer nor the length is tested. There is no range check either: limits are those
// of whoever filled the array. The order of the statements doesn't matter, since each reads by its
// own index.
EngineParams engineParams(const double* real) {
    // A field added to EngineParams needs a line below; without one it keeps whatever its
    // declaration gives it, whatever the user sets.
    EngineParams p;
    // Levels become linear factors here, so that the engine can multiply by them: 0 dB gives 1 and
    // the default of -3 dB about 0.71.
    p.gain = lumbra::dbToGain(real[kParamGain]);
    // Choice and whole-number rows (kChc and kInt) go through i32, here and below; the species
    // arrives as an index into the list of names, 4 by default.
    p.species = i32(real[kParamSpecies]);
    // Stays in semitones. Whoever uses it has to turn it into a frequency ratio, where +12 doubles
    // the rate.
    p.rateShift = f32(real[kParamRateShift]);
    // The index is kParamSwarmCount because kParamCount is the size of the table.
    p.count = i32(real[kParamSwarmCount]);
    p.swarmLevel = lumbra::dbToGain(real[kParamSwarmLevel]);
    // Spread and wander stay in cents: the default spread of 150 is one and a half semitones, a
    // ratio of about 1.09.
    p.spread = f32(real[kParamSpread]);
    p.wander = f32(real[kParamWander]);
    p.wanderRate = f32(real[kParamWanderRate]);
    // Roam is a depth in dB and is passed on as such, unlike the levels, which become gains.
    p.roam = f32(real[kParamRoam]);
    p.roamRate = f32(real[kParamRoamRate]);
    p.rasp = f32(real[kParamRasp]);
    p.tilt = f32(real[kParamTilt]);
    p.formant = f32(real[kParamFormant]);
    p.resonance = f32(real[kParamResonance]);
    p.stroke = f32(real[kParamStroke]);
    p.bite = f32(real[kParamBite]);
    p.flutter = f32(real[kParamFlutter]);
    p.flybyRate = f32(real[kParamFlybyRate]);
    p.flybyLevel = lumbra::dbToGain(real[kParamFlybyLevel]);
    // Also left in dB, as it is a distance between two levels and not a level: the default 13.3
    // arrives as 13.3, while the flyby level of -18 dB above becomes about 0.13.
    p.flybyRise = f32(real[kParamFlybyRise]);
    p.flybyPass = f32(real[kParamFlybyPass]);
    p.flybySpeed = f32(real[kParamFlybySpeed]);
    p.flybySweep = f32(real[kParamFlybySweep]);
    p.stridLevel = lumbra::dbToGain(real[kParamStridLevel]);
    p.carrier = f32(real[kParamCarrier]);
    // Passed on over the row's full range, up to 200; the ceiling of 50 that the help text
    // mentions is not applied at this point.
    p.carrierQ = f32(real[kParamCarrierQ]);
    p.pulseRate = f32(real[kParamPulseRate]);
    p.echemeRate = f32(real[kParamEchemeRate]);
    p.duty = f32(real[kParamDuty]);
    // A share of the click period, not a time. The caller lanes drive a body while the click
    // phase, which runs from 0 to 1, is below their scrape value, so 0.45 covers 45 % of each
    // period and 0 leaves just the sample on which the phase wraps.
    p.scrape = f32(real[kParamScrape]);
    p.chorus = i32(real[kParamChorus]);
    p.stridSpread = f32(real[kParamStridSpread]);
    p.distance = f32(real[kParamDistance]);
    p.air = f32(real[kParamAir]);
    p.width = f32(real[kParamWidth]);
    p.spaceAmount = f32(real[kParamSpaceAmount]);
    p.spaceSize = f32(real[kParamSpaceSize]);
    p.spaceDamping = f32(real[kParamSpaceDamping]);
    p.bedLevel = lumbra::dbToGain(real[kParamBedLevel]);
    p.bedTone = f32(real[kParamBedTone]);
    p.bedTilt = f32(real[kParamBedTilt]);
    p.filterType = i32(real[kParamFilterType]);
    p.highpass = f32(real[kParamHighpass]);
    p.filterCutoff = f32(real[kParamFilterCutoff]);
    p.filterReso = f32(real[kParamFilterReso]);
    // Carried over so that the record mirrors the table, although the row's help text says the
    // insect engine doesn't use it.
    p.filterKeytrack = f32(real[kParamFilterKeytrack]);
    // Only the attack's index is handed over, so the decay, sustain and release have to follow it
    // directly, as rows 42 to 45 do. Putting another parameter between them would feed the
    // envelope wrong values.
    readEnvelope<kParamAttack>(p.envelope, real);
    p.velToLevel = f32(real[kParamVelToLevel]);
    p.velToSwarm = f32(real[kParamVelToSwarm]);
    // Counts individuals, not held notes: the default of 128 has room for ten notes of 12
    // individuals each, and for just two at the highest count of 64.
    p.maxVoices = i32(real[kParamMaxVoices]);
    // A seed of 0 is handed on as 0. No random seed is drawn here, so the code that starts the
    // noise streams has to treat 0 as its special case.
    p.seed = i32(real[kParamSeed]);
    return p;
}

// Runs the table's defaults through engineParams, so the result has the same units as any other
// record, with levels already as gains. Changing a default in kParams is enough to change it here.
EngineParams defaultEngineParams() { return lumbra::defaultRecord(kParams, engineParams); }

}  // namespace whirrcoppice
