/*
 * Holds the night instrument's constant tables and turns a set of parameter values into the record
 * the engine runs on. Values arrive as doubles in the units the table shows, indexed by parameter
 * id, and leave as typed fields in the engine's units, with levels as linear gains and times in
 * seconds. The defaults take the same conversion, fed from the table's default column. The caller
 * choice crosses as a bare index, and its traits are looked up separately through a clamped
 * accessor. Nothing here keeps mutable state, so calls can come in any order.
 */
#include "vesperhymn/engine_params.h"

#include <algorithm>

#include "framework/engine/engine_frame.h"

namespace vesperhymn {

// A caller is known only by its position, so this order must match the rows of kCallerTable, the
// number in EngineParams::caller and the 0 to 5 range written out in the caller row of kParams.
// Saved states hold that number too, so reordering would turn one animal into another. With too
// few names the array still compiles and ends in null pointers.
const char* const kCallerNames[kCallerCount] = {"Wolf", "Owl", "Screech", "Scops", "Fox", "Loon"};

// Columns follow the member order of CallerTraits: pitch, length, richness, roughness, rate. The
// Owl row therefore reads 497 Hz, 0.181 s, 1 harmonic, -34 dB and 67 calls a minute. The
// initialisers are positional and nearly all plain floats, so two swapped columns would still
// compile. A missing last row would be filled with zeros, giving that caller a pitch of 0 Hz. The
// help texts of pitch (484 and 1272 Hz) and pack_rate (22 to 82 a minute) quote extremes of this
// table and need updating along with it.
const CallerTraits kCallerTable[kCallerCount] = {
    {484.0f, 1.29f, 2.0f, -33.0f, 24.0f},   // Wolf
    {497.0f, 0.181f, 1.0f, -34.0f, 67.0f},  // Owl
    {1256.0f, 0.456f, 1.0f, -33.0f, 22.0f}, // Screech
    {1272.0f, 0.907f, 1.0f, -32.0f, 56.0f}, // Scops
    {1053.0f, 0.949f, 3.0f, -23.0f, 43.0f}, // Fox
    {1132.0f, 0.268f, 1.0f, -34.0f, 82.0f}, // Loon
};

// The clamp matters because engineParams passes the caller index on unchecked: -1 gives the Wolf
// row and 9 the Loon row instead of a read outside the table. The result refers to a row of the
// constant table, so it can be kept without copying.
const CallerTraits& callerTraits(int caller) {
    return lumbra::clampedRow(kCallerTable, caller);
}

using namespace lumbra::rows;

// Log rows store 0..1 between the real range in the log columns.
const lumbra::ParamDesc kParams[kParamCount] = {
    {0, "pitch", "Pitch", "Call", 0, 1, 0.5864, kLog, 60, 6000, "Hz", nullptr, 0,
     "Where the calls sit. The default, 893 Hz, is the middle of the library; every caller is drawn towards its own register from here, from a wolf's 484 Hz to a scops owl's 1272. The contour is measured about its own centre, so this transposes it."},
    {1, "contour", "Contour", "Call", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Which call. Each caller carries eight archetypes and this walks across them from the lowest-centred to the highest: for a wolf from a low moan to a high, long howl."},
    {2, "detail", "Detail", "Call", 0, 1, 1, kPct, 0, 0, "%", nullptr, 0,
     "How much of the contour's fine motion survives. At 100 % the archetype passes through untouched; lower it and the pitch curve is smoothed towards a plain glide."},
    {3, "sweep", "Sweep", "Call", 0, 300, 100, kLin, 0, 0, "%", nullptr, 0,
     "Scales how far the contour travels. 100 % is the archetype's own excursion; below that it flattens towards a held note, above it exaggerates."},
    {4, "length", "Length", "Call", 0, 1, 0.5, kLog, 40, 6000, "ms", nullptr, 0,
     "How long one call lasts, as a scale on the archetype's own length: 490 ms plays every archetype at its own duration, from a 75 ms screech owl chip to a three-second howl."},
    {5, "skew", "Skew", "Call", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Bends the call's own time axis: below a half it crowds the contour towards the start, above it towards the end. 0.5 plays the archetype at its own pace."},
    {6, "jitter", "Jitter", "Call", 0, 1, 0.1, kPct, 0, 0, "%", nullptr, 0,
     "How much the pitch wanders off its own contour, so that no two calls of a phrase are identical."},
    {7, "vibrato", "Vibrato", "Call", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Depth of a regular pitch wobble on top of the contour. Off by default: the archetypes carry their own."},
    {8, "vibrato_rate", "Vibrato Rate", "Call", 0, 1, 0.5196, kLog, 0.5, 20, "Hz", nullptr, 0,
     "How fast that wobble goes. 3.4 Hz by default, a slow quaver; the fast end turns it into a tremolo like a loon's."},
    {9, "caller", "Caller", "Voice", 0, 5, 0, kChc, 0, 0, "", kCallerNames, kCallerCount,
     "What calls. Each entry picks its eight archetypes and biases pitch, harmonic richness, roughness and call rate together, as the medians of that caller's recordings: Wolf, Owl, Screech owl, Scops owl, Fox and Loon."},
    {10, "voice", "Voice", "Voice", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "How much of each cycle the larynx is shut. At the bottom a near-pure tone comes out, as most owls give; closing it adds the harmonic stack of a bark."},
    {11, "breath", "Breath", "Voice", 0, 1, 0.06, kPct, 0, 0, "%", nullptr, 0,
     "Turbulent air in the voice. A little makes a howl breathe; a lot turns a call into a hiss."},
    {12, "throat", "Throat", "Voice", 1, 60, 19, kLin, 0, 0, "cm", nullptr, 0,
     "Length of the vocal tract, which resonates like a tube a quarter of a wavelength long. 19 cm is a wolf-sized animal; an owl's is a few centimetres."},
    {13, "muzzle", "Muzzle", "Voice", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How far the mouth is open. An open muzzle shortens and damps the tube, so the resonance rises and broadens."},
    {14, "formant", "Formant", "Voice", 0, 1, 0.55, kPct, 0, 0, "%", nullptr, 0,
     "How strongly the throat colours the source. At zero the voice is heard raw."},
    {15, "rasp", "Rasp", "Voice", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "How irregular the voice is from one cycle to the next: the grit of a fox's bark or a vixen's scream, which no harmonic stack gives."},
    {16, "radiate", "Radiate", "Voice", 0, 1, 0.35, kPct, 0, 0, "%", nullptr, 0,
     "Balance between the airflow and its rate of change at the mouth. Turning it up tilts the harmonics upwards, which makes a small animal sound small."},
    {17, "partials", "Partials", "Voice", 0, 1, 0.6, kPct, 0, 0, "%", nullptr, 0,
     "How much of the timbre is the archetype's own balance between its first six partials, which moves over the course of a call, rather than the fixed voice. Scaled by how much of that call's energy the balance accounts for."},
    {18, "calls", "Calls", "Phrase", 1, 32, 3, kInt, 0, 0, "", nullptr, 0,
     "Calls in one phrase. Three by default: a howl is rarely alone, an owl's hoots come in twos and threes."},
    {19, "call_rate", "Call Rate", "Phrase", 0, 1, 0.4966, kLog, 0.05, 20, "Hz", nullptr, 0,
     "How fast the calls of one phrase follow each other, onset to onset. Measured across the library at 0.98 Hz -- a call about every second -- and from 0.32 Hz for a screech owl's spaced whinnies to 2.85 for an owl's paired hoots. A call longer than the interval pushes the next one out rather than being cut short: one animal cannot overlap itself."},
    {20, "rate_drift", "Rate Drift", "Phrase", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "How much the phrase speeds up as it goes, as a screech owl's whinny or a loon's tremolo does."},
    {21, "legato", "Legato", "Phrase", 0, 1, 0.32, kPct, 0, 0, "%", nullptr, 0,
     "How much calls run into each other rather than being separated by silence. 32 % by default: night callers mostly leave a gap, and a wolf takes a breath between howls."},
    {22, "motif", "Motif", "Phrase", -12, 12, 0, kLin, 0, 0, "st", nullptr, 0,
     "How far the pitch steps from one call to the next. Zero repeats one call; a few semitones make a phrase that goes somewhere, like a loon's yodel."},
    {23, "variation", "Variation", "Phrase", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "How much each call of a phrase differs from the last in pitch, length and contour. This is the difference between an animal and a loop."},
    {24, "phrase_gap", "Phrase Gap", "Phrase", 0, 1, 0.607, kLog, 0.05, 60, "s", nullptr, 0,
     "Silence after a phrase before it repeats. 3.7 s by default: night animals leave long pauses, and the pause is part of the call."},
    {25, "repeats", "Repeats", "Phrase", 1, 16, 1, kInt, 0, 0, "", nullptr, 0,
     "How many times a phrase repeats before the animal stops."},
    {26, "shot_level", "Shot Level", "Pack", -60, 6, 0, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the phrase a note fires. At -60 dB a note brings up the night without anything calling on it."},
    {27, "pack_level", "Pack Level", "Pack", -60, 6, -6, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the animals that call unprompted while a note is held. This is the drone half: at -60 dB every call is one you played."},
    {28, "pack_rate", "Pack Rate", "Pack", 0, 1, 0.5317, kLog, 1, 600, "/min", nullptr, 0,
     "How often somebody in the pack starts a phrase, as a random process rather than a clock. 30 a minute by default; the callers' own medians run 22 to 82 calls a minute."},
    {29, "animals", "Animals", "Pack", 1, 16, 3, kInt, 0, 0, "", nullptr, 0,
     "How many animals there are. Each keeps its own pitch, position, distance and voice for as long as the note lasts, so a pack has individuals in it."},
    {30, "pitch_spread", "Pitch Spread", "Pack", 0, 2, 0.5, kLin, 0, 0, "oct", nullptr, 0,
     "How far apart in pitch the animals are. Zero is a pack of clones."},
    {31, "voice_spread", "Voice Spread", "Pack", 0, 1, 0.35, kPct, 0, 0, "%", nullptr, 0,
     "How far apart their voices are: length, contour, richness and roughness."},
    {32, "answer", "Answer", "Pack", 0, 1, 0.45, kPct, 0, 0, "%", nullptr, 0,
     "How often one animal's phrase draws a reply from another, a moment later and from somewhere else. It is what makes a pack of wolves or a pair of owls a conversation."},
    {33, "restless", "Restless", "Pack", 0, 1, 0.4, kPct, 0, 0, "%", nullptr, 0,
     "How much the pack's rate drifts. At zero the density is constant, which no night is."},
    {34, "max_voices", "Max Voices", "Pack", 4, 64, 24, kInt, 0, 0, "", nullptr, 0,
     "Ceiling on the calls sounding at once, which is the plugin's CPU cost."},
    {35, "chorus_level", "Chorus Level", "Chorus", -60, 6, -8, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the frog chorus, which croaks while a note is held."},
    {36, "croak", "Croak", "Chorus", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Character of one croak, from a clean peep to a rough, buzzing rattle."},
    {37, "croak_pitch", "Croak Pitch", "Chorus", 0, 1, 0.6436, kLog, 300, 6000, "Hz", nullptr, 0,
     "Where the croaks sit. 2063 Hz by default, a tree frog's; a bullfrog sits far below."},
    {38, "pulse_rate", "Pulse Rate", "Chorus", 0, 1, 0.4881, kLog, 4, 200, "Hz", nullptr, 0,
     "Rate of the pulses inside one croak. 27 Hz by default. This is the species: a slow train is a bullfrog's, a fast one a cricket frog's."},
    {39, "pulses", "Pulses", "Chorus", 1, 64, 10, kInt, 0, 0, "", nullptr, 0,
     "Pulses in a croak at its measured length, ten by default. Croak Length scales it."},
    {40, "croak_length", "Croak Length", "Chorus", 0, 1, 0.6054, kLog, 20, 2000, "ms", nullptr, 0,
     "How long one croak lasts. Measured 43 to 608 ms, median 325. It works by scaling how many pulses the croak holds rather than by slowing the train down: a long croak and a slow one are different animals, and the pulse rate is the species."},
    {41, "frogs", "Frogs", "Chorus", 1, 48, 12, kInt, 0, 0, "", nullptr, 0,
     "How many frogs are on the pond, each at its own pitch and place."},
    {42, "croak_rate", "Croak Rate", "Chorus", 0, 1, 0.7193, kLog, 2, 600, "/min", nullptr, 0,
     "How often each frog croaks. 121 a minute by default, about two a second."},
    {43, "regularity", "Regularity", "Chorus", 0, 1, 0.95, kPct, 0, 0, "%", nullptr, 0,
     "How strictly each frog keeps its own beat. At 100 % it croaks like a clock; at zero its croaks come at random."},
    {44, "chorus_spread", "Chorus Spread", "Chorus", 0, 2, 0.7, kLin, 0, 0, "oct", nullptr, 0,
     "How far apart in pitch the frogs are."},
    {45, "chorus_width", "Chorus Width", "Chorus", 0, 1, 0.85, kPct, 0, 0, "%", nullptr, 0,
     "Stereo spread of the pond. A chorus surrounds the listener, so this defaults wide."},
    {46, "insect_level", "Insect Level", "Insects", -60, 6, -14, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the insect band, the crickets under everything while a note is held."},
    {47, "insect_pitch", "Insect Pitch", "Insects", 0, 1, 0.5436, kLog, 800, 9000, "Hz", nullptr, 0,
     "Where the band sits. 2982 Hz by default, a field cricket's song."},
    {48, "insect_width", "Insect Band", "Insects", 0, 1, 0.35, kPct, 0, 0, "%", nullptr, 0,
     "How wide the band is, from one singer's pure tone to a field full of them."},
    {49, "trill_rate", "Trill Rate", "Insects", 0, 1, 0.7822, kLog, 2, 120, "Hz", nullptr, 0,
     "How fast the insects' chirps pulse. 49 Hz by default."},
    {50, "trill_depth", "Trill Depth", "Insects", 0, 1, 0.7, kPct, 0, 0, "%", nullptr, 0,
     "How deeply that pulsing cuts. At zero the band is a steady hum."},
    {51, "shimmer", "Shimmer", "Insects", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How much the insects drift against each other in level, so the band moves like a field rather than a drone."},
    {52, "bed_level", "Bed Level", "Bed", -60, 6, -18, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the night bed, the quiet air of the place with nothing calling in it, while a note is held."},
    {53, "bed_tilt", "Bed Tilt", "Bed", -1, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Tilts the bed's spectrum: negative is darker and more distant, positive brighter and closer."},
    {54, "bed_motion", "Bed Motion", "Bed", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "How much the bed's level drifts, as a breeze comes and goes."},
    {55, "distance", "Distance", "Place", 0, 1, 0.45, kPct, 0, 0, "%", nullptr, 0,
     "How far away the animals are. Distance takes the top off a call and drops its level; night calls carry far, so it defaults further than by day."},
    {56, "distance_spread", "Depth", "Place", 0, 1, 0.45, kPct, 0, 0, "%", nullptr, 0,
     "How much the animals differ in distance. A near owl and a far wolf are most of a night's depth."},
    {57, "air", "Air", "Place", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How much of the high end survives the distance. Cold, still night air keeps more."},
    {58, "width", "Width", "Place", 0, 1, 0.7, kPct, 0, 0, "%", nullptr, 0,
     "Stereo spread of the pack and the beds."},
    {59, "space_amount", "Space Amount", "Place", 0, 1, 0.35, kPct, 0, 0, "%", nullptr, 0,
     "How much of the surroundings you hear: a valley, a wood, a lake shore."},
    {60, "space_size", "Space Size", "Place", 0, 1, 0.7, kPct, 0, 0, "%", nullptr, 0,
     "Size of that space. A howl across a valley wants it large."},
    {61, "space_damping", "Space Damping", "Place", 0, 1, 0.55, kPct, 0, 0, "%", nullptr, 0,
     "How absorbent its surfaces are. A wood is very absorbent; still water and rock are not."},
    {62, "filter_type", "Filter Type", "Filter", 0, 3, 0, kChc, 0, 0, "", kFilterNames, kFilterTypeCount,
     "Shape of the output filter."},
    {63, "highpass", "Highpass", "Filter", 0, 1, 0, kLog, 20, 2000, "Hz", nullptr, 0,
     "Permanent highpass on the whole night."},
    {64, "filter_cutoff", "Filter Cutoff", "Filter", 0, 1, 1, kLog, 30, 20000, "Hz", nullptr, 0,
     "Corner of the output filter."},
    {65, "filter_reso", "Filter Resonance", "Filter", 0, 1, 0.1, kPct, 0, 0, "%", nullptr, 0,
     "Resonance of the output filter."},
    {66, "filter_keytrack", "Filter Key Track", "Filter", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "How far the filter follows the played note."},
    {67, "attack", "Attack", "Envelope", 0, 1, 0.3, kLog, 0.5, 10000, "ms", nullptr, 0,
     "How long the night takes to come up when a note starts."},
    {68, "decay", "Decay", "Envelope", 0, 1, 0.5283, kLog, 5, 20000, "ms", nullptr, 0,
     "Fall from the initial level to the sustain."},
    {69, "sustain", "Sustain", "Envelope", 0, 1, 1, kPct, 0, 0, "%", nullptr, 0,
     "Level held while the note is down."},
    {70, "release", "Release", "Envelope", 0, 1, 0.65, kLog, 5, 30000, "ms", nullptr, 0,
     "How long the night takes to stop after the note is let go. Calls already in flight always finish, so a short release thins the pack rather than cutting a howl in half."},
    {71, "vel_to_level", "Velocity To Level", "Envelope", 0, 1, 0.6, kPct, 0, 0, "%", nullptr, 0,
     "How much velocity sets the level."},
    {72, "vel_to_pitch", "Velocity To Pitch", "Envelope", 0, 1, 0.15, kPct, 0, 0, "%", nullptr, 0,
     "How much velocity raises the pitch: an animal calling harder goes up as well as getting louder."},
    {73, "gain", "Output Gain", "Output", -60, 12, 0, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the whole night, after the room and the filter."},
    {74, "seed", "Random Seed", "Output", 0, 999, 0, kInt, 0, 0, "", nullptr, 0,
     "Non-zero gives the same night every time. Zero is always different."},
};

EngineParams engineParams(const double* real) {
    EngineParams p;
    // Decibels become an amplitude factor, 10^(dB / 20), so the row's top of 12 dB is a gain of
    // about 3.98. The row's bottom of -60 dB lies under the cut-off for exact zero, so the lowest
    // setting mutes fully instead of leaving a gain of 0.001.
    p.gain = lumbra::dbToGain(real[kParamGain]);
    // The ids are template arguments matched by position, so two swapped ids would still compile
    // and cross two controls. Two of these rows change unit on the way into the record: sweep goes
    // from percent to a factor (100 to 1.0) and length from milliseconds to seconds (490 to 0.49).
    readContourRows<kParamPitch, kParamContour, kParamDetail, kParamSweep, kParamLength, kParamSkew, kParamJitter>(
        p, real);
    // Rows of kind kPct already hold fractions despite their percent label, so they are copied
    // without dividing by 100. Sweep is the exception, a kLin row that runs from 0 to 300.
    p.vibrato = f32(real[kParamVibrato]);
    p.vibratoRate = f32(real[kParamVibratoRate]);
    // Truncation picks the entry below a fractional value, so 4.9 selects 4, the Fox. The range is
    // not checked here; callerTraits does that at the lookup.
    p.caller = i32(real[kParamCaller]);
    p.voice = f32(real[kParamVoice]);
    p.breath = f32(real[kParamBreath]);
    // Stays in centimetres, so code that works with the speed of sound has to convert it. As a
    // quarter-wave tube, 19 cm resonates near 343 / (4 * 0.19), about 451 Hz.
    p.throat = f32(real[kParamThroat]);
    p.muzzle = f32(real[kParamMuzzle]);
    p.formant = f32(real[kParamFormant]);
    p.rasp = f32(real[kParamRasp]);
    p.radiate = f32(real[kParamRadiate]);
    p.partials = f32(real[kParamPartials]);
    p.calls = i32(real[kParamCalls]);
    // Calls per second, whereas packRate and croakRate below count per minute. The default 0.98 Hz
    // puts about 1.02 s between onsets.
    p.callRate = f32(real[kParamCallRate]);
    p.rateDrift = f32(real[kParamRateDrift]);
    p.legato = f32(real[kParamLegato]);
    // Signed, from -12 to 12 semitones, so a phrase can step down as well as up; a step of 12 is
    // an octave, a doubling of frequency.
    p.motif = f32(real[kParamMotif]);
    p.variation = f32(real[kParamVariation]);
    // This row is already in seconds, unlike the other times, so it takes no millisecond
    // conversion. Its default of 0.607 maps to 0.05 * (60 / 0.05)^0.607, about 3.7 s.
    p.phraseGap = f32(real[kParamPhraseGap]);
    p.repeats = i32(real[kParamRepeats]);
    // The exact zero at -60 dB is what lets a note bring up the night with no phrase of its own,
    // as the row's help text promises.
    p.shotLevel = lumbra::dbToGain(real[kParamShotLevel]);
    // The table default of -6 dB converts to about 0.501, while the member default is a rounded
    // 0.5. A record built from the table therefore differs slightly from a freshly constructed
    // one.
    p.packLevel = lumbra::dbToGain(real[kParamPackLevel]);
    // Kept per minute as the table shows it; 30 means one phrase start every 2 s on average. Using
    // it as a rate in Hz would be 60 times too fast.
    p.packRate = f32(real[kParamPackRate]);
    p.animals = i32(real[kParamAnimals]);
    // An interval in octaves from 0 to 2, not a fraction like voiceSpread on the next line;
    // chorusSpread uses octaves as well.
    p.pitchSpread = f32(real[kParamPitchSpread]);
    p.voiceSpread = f32(real[kParamVoiceSpread]);
    p.answer = f32(real[kParamAnswer]);
    p.restless = f32(real[kParamRestless]);
    // The limits of 4 and 64 exist only in the table row. A value from outside that range passes
    // through unchanged, so code that sizes storage by this count cannot rely on this conversion
    // for a bound.
    p.maxVoices = i32(real[kParamMaxVoices]);
    p.chorusLevel = lumbra::dbToGain(real[kParamChorusLevel]);
    p.croak = f32(real[kParamCroak]);
    p.croakPitch = f32(real[kParamCroakPitch]);
    p.pulseRate = f32(real[kParamPulseRate]);
    // A whole number because pulses are counted one by one: the croak kernel takes one off
    // pulsesLeft at each phase wrap and starts the release at the first wrap that finds none left.
    p.pulses = i32(real[kParamPulses]);
    // Milliseconds to seconds: the stored default 0.6054 maps to 20 * (2000 / 20)^0.6054, about
    // 325 ms, and is kept as 0.325. The help text has this length scale the number of pulses and
    // leave pulseRate alone, so the two must stay independent fields.
    p.croakLength = msToSeconds(real[kParamCroakLength]);
    p.frogs = i32(real[kParamFrogs]);
    // Per minute and for each frog, not for the pond: 121 is about one croak every 0.5 s from
    // every frog, so the total density grows with frogs.
    p.croakRate = f32(real[kParamCroakRate]);
    p.regularity = f32(real[kParamRegularity]);
    p.chorusSpread = f32(real[kParamChorusSpread]);
    // Separate from width further down, which spreads the pack and the beds; the frogs have their
    // own control so that they can sit wider than the rest.
    p.chorusWidth = f32(real[kParamChorusWidth]);
    p.insectLevel = lumbra::dbToGain(real[kParamInsectLevel]);
    p.insectPitch = f32(real[kParamInsectPitch]);
    p.insectWidth = f32(real[kParamInsectWidth]);
    p.trillRate = f32(real[kParamTrillRate]);
    p.trillDepth = f32(real[kParamTrillDepth]);
    p.shimmer = f32(real[kParamShimmer]);
    p.bedLevel = lumbra::dbToGain(real[kParamBedLevel]);
    // The one kPct row with a negative side, -1 to 1, so it must not be treated as a 0 to 1
    // amount; zero is the neutral middle.
    p.bedTilt = f32(real[kParamBedTilt]);
    p.bedMotion = f32(real[kParamBedMotion]);
    p.distance = f32(real[kParamDistance]);
    p.distanceSpread = f32(real[kParamDistanceSpread]);
    p.air = f32(real[kParamAir]);
    p.width = f32(real[kParamWidth]);
    // Takes a first and a last id and covers the run between them, ids 59 to 70: three room rows,
    // five filter rows and four envelope rows, which match the eight fields of roomFilter and the
    // four times and levels of envelope. These rows must stay adjacent and in this order, since a
    // row inserted among them would shift what the later fields receive.
    readRoomFilterEnvelope<kParamSpaceAmount, kParamRelease>(p, real);
    p.velToLevel = f32(real[kParamVelToLevel]);
    p.velToPitch = f32(real[kParamVelToPitch]);
    // Zero is a special value, a different night each time, and truncation makes any fraction
    // below 1 count as zero. Seeds from 1 to 999 repeat the same night.
    p.seed = i32(real[kParamSeed]);
    return p;
}

// Sends the table's default column through engineParams, so a default edited in kParams arrives
// here with the same unit changes as a host value. The member defaults in EngineParams are written
// out separately and do not follow such an edit, so both places need changing.
EngineParams defaultEngineParams() { return lumbra::defaultRecord(kParams, engineParams); }

}  // namespace vesperhymn
