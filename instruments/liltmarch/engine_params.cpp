/*
 * Describes the instrument's parameters in one table and converts a set of their real values into
 * the EngineParams record that the voice code reads. Values arrive as doubles in the units of the
 * table, such as Hz, ms, dB or a 0 to 1 share, and engineParams changes their type and, where the
 * engine wants another unit, their scale. The defaults take the same route through
 * defaultEngineParams. A species number links three tables, the names and traits here and the
 * contour ranges used by chooseContour, so their row orders must agree.
 */
#include "liltmarch/engine_params.h"

#include <algorithm>

#include "framework/engine/engine_frame.h"

namespace liltmarch {

// The position in this list is the stored species number, so reordering the names would change
// what a saved number means. The species row in kParams runs from 0 to 9 to match these ten
// entries.
const char* const kSpeciesNames[kSpeciesCount] = {"Whistler",   "Sparrow", "Warbler", "Budgie", "Woodpecker",
                                                  "Crane",      "Goose",   "Screech", "Piper",  "Cuckoo"};

// Rows follow the order of kSpeciesNames. chooseContour uses the same number to index
// kContourRange, so a species moved here has to move there too, or a bird would sing another one's
// syllables with its own traits.
const SpeciesTraits kSpecies[kSpeciesCount] = {
    {3728.0f, 0.094f, 1.0f, -34.0f, 218.0f},  // Whistler
    {3491.0f, 0.071f, 1.0f, -32.0f, 303.0f},  // Sparrow
    {2812.0f, 0.078f, 1.0f, -30.0f, 321.0f},  // Warbler
    {1353.0f, 0.066f, 3.0f, -27.0f, 293.0f},  // Budgie
    {2550.0f, 0.129f, 2.0f, -30.0f, 344.0f},  // Woodpecker
    {821.0f, 0.137f, 5.0f, -25.0f, 233.0f},   // Crane
    {528.0f, 0.178f, 6.0f, -25.0f, 182.0f},   // Goose
    {1800.0f, 0.208f, 6.0f, -16.0f, 150.0f},  // Screech
    {2559.0f, 0.059f, 2.0f, -33.0f, 527.0f},  // Piper
    {665.0f, 0.119f, 1.0f, -37.0f, 100.0f},   // Cuckoo
};

// Gives a species' traits by the number that engineParams stores in species.
const SpeciesTraits& speciesTraits(int species) {
    // The lookup goes through clampedRow instead of a bare subscript; chooseContour likewise
    // clamps the number to 0..9 before it indexes its own table.
    return lumbra::clampedRow(kSpecies, species);
}

using namespace lumbra::rows;

// Log rows store 0..1 between the real range in the log columns.
const lumbra::ParamDesc kParams[kParamCount] = {
    {0, "pitch", "Pitch", "Syllable", 0, 1, 0.6953, kLog, 200, 8000, "Hz", nullptr, 0,
     "Where the syllable sits. The fundamental across the library runs 292 Hz to 5.9 kHz with a median of 2580, which is the default: corvids at the bottom, a robin's whistle at the top. The contour is measured about its own centre, so this transposes it -- and because the default is the library median, every species at the default sings in its own register."},
    {1, "sweep", "Sweep", "Syllable", 0, 300, 100, kLin, 0, 0, "%", nullptr, 0,
     "Scales how far the contour travels. 100 % is the measured curve exactly; below that it flattens towards a held note, above it exaggerates. A multiplier rather than a width, because the contour already carries the real excursion -- the archetypes travel 0.16 to 1.16 octaves of span and up to 3.2 octaves of path. It goes past 100 % on purpose: the range is wanted, and a percentage that stops at 100 cannot reach it."},
    {2, "contour", "Contour", "Syllable", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Which syllable. Each species carries up to eight contours measured off real recordings -- the medoids of its clustered syllables -- and this walks across them, lowest-sitting first (for Cuckoo, across each of its two notes). It is the most important control in the plugin: a syllable's identity is its frequency contour, and these are measured curves rather than a shape derived from summary statistics."},
    {3, "detail", "Detail", "Syllable", 0, 1, 1, kPct, 0, 0, "%", nullptr, 0,
     "How much of the contour's fine motion survives. A real syllable changes direction 2 to 40 times and slews at up to 440 octaves a second, and that scribble is most of what makes it a bird rather than a whistle. At 100 % the measured curve passes through; lower it and the contour smooths towards the glide that a summary statistic would have given -- which is exactly what the first version of this plugin could only do, and why it did not work."},
    {4, "length", "Length", "Syllable", 0, 1, 0.4668, kLog, 15, 800, "ms", nullptr, 0,
     "How long one syllable lasts. Measured 27 to 481 ms, median 96."},
    {5, "skew", "Skew", "Syllable", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Bends the syllable's own time axis: below a half it crowds the contour towards the start, above it towards the end. 0.5 plays the measured curve at its measured pace, and the asymmetry the library shows -- a 24 ms rise against a 41 ms fall -- is already in it."},
    {6, "jitter", "Jitter", "Syllable", 0, 1, 0.12, kPct, 0, 0, "%", nullptr, 0,
     "How much the pitch wanders off its own contour. A syrinx is not a synthesiser: without this every syllable of a phrase is identical, which no recording in the library is."},
    {7, "pulse_rate", "Pulse Rate", "Syllable", 0, 1, 0.3294, kLog, 4, 150, "Hz", nullptr, 0,
     "Rate of the amplitude pulsing inside a syllable -- the flutter of a trill held on one breath. Measured 8.5 to 66 Hz, median 13.2."},
    {8, "pulse_depth", "Pulse Depth", "Syllable", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "How deep that pulsing is, added on top of whatever the measured level contour already does. Defaults to nothing: the contours carry the real amplitude modulation, so this is for pushing further rather than for supplying what is missing."},
    {9, "species", "Species", "Timbre", 0, 9, 1, kChc, 0, 0, "", kSpeciesNames, kSpeciesCount,
     "What kind of bird. Each entry biases pitch, sweep, length, harmonic richness, roughness and syllable rate together, because in the references they move together. Every one is the median of the recordings of that bird; only Screech is invented. Cuckoo is the one whose call is two different notes: a phrase plays its measured \"cu\" and \"coo\" in turn, and Motif sets the fall between them -- measured at 4.2 semitones."},
    {10, "voice", "Voice", "Timbre", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "How much of each cycle the syrinx is shut. Air passes only while the labia are apart, so this is not a filter: at the bottom the valve never closes and a pure sine comes out, which is what 59 % of the library's syllables are, and closing it makes the airflow a one-sided pulse with the harmonic stack a goose has -- evens as well as odds, which a symmetric oscillator cannot produce at all. 16 % of the library has six harmonics or more, so both ends are real."},
    {11, "breath", "Breath", "Timbre", 0, 1, 0.05, kPct, 0, 0, "%", nullptr, 0,
     "Turbulent air past the labia. It is also what starts the oscillation: the noise is injected into the oscillator rather than added to its output, which is why a syllable's onset is never twice the same. Calibrated against the library: rendering a whistle at a sweep of this and measuring its spectral flatness gives 13 dB per decade, and 5 % is where a sparrow lands on the library's median roughness of -28 dB. The chosen species scales it, from 0.42 for the cleanest to 2.8 for the roughest."},
    {12, "tract", "Tract Length", "Timbre", 0, 1, 0.5001, kLog, 1, 24, "cm", nullptr, 0,
     "Length of the trachea above the syrinx, which resonates at c/4L like any closed tube. In the library's harmonic syllables the loudest harmonic is not the first in 81 % of cases, and it sits at a median 1741 Hz -- a 4.9 cm trachea, which is the default."},
    {13, "beak", "Beak", "Timbre", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How far the beak is open. An open beak shortens the effective tube and damps it, so the resonance rises and broadens."},
    {14, "formant", "Formant", "Timbre", 0, 1, 0.55, kPct, 0, 0, "%", nullptr, 0,
     "How strongly the tract colours the source. At zero the syrinx is heard raw."},
    {15, "rasp", "Rasp", "Timbre", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "How irregular the closure is from one cycle to the next. A corvid's rasp is not extra harmonics, it is a contact that is never the same twice, and that is broadband in a way no harmonic stack is. The roughest recordings in the library measure 9 dB flatter in the spectrum than the cleanest."},
    {16, "radiate", "Radiate", "Timbre", 0, 1, 0.35, kPct, 0, 0, "%", nullptr, 0,
     "How much of the output is the labial velocity rather than its displacement. The radiated pressure of a small source follows the rate of change of the airflow rather than the flow, and this is the balance between the two: the derivative term tilts the harmonics up by 6 dB an octave, referenced to the library's median pitch so it stays a tilt and not a gain that changes with the note. It is what makes a small source sound small."},
    {17, "syllables", "Syllables", "Phrase", 1, 24, 3, kInt, 0, 0, "", nullptr, 0,
     "Syllables in one phrase. Measured 1 to 22, median 3."},
    {18, "syllable_rate", "Syllable Rate", "Phrase", 0, 1, 0.618, kLog, 0.5, 40, "/s", nullptr, 0,
     "How fast they come inside the phrase. Measured 2.0 to 21.6 a second, median 7.5. Past about 15 the ear stops counting them and hears a trill."},
    {19, "rate_drift", "Rate Drift", "Phrase", -1, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Whether the phrase speeds up or slows down as it goes. Positive accelerates."},
    {20, "legato", "Legato", "Phrase", 0, 1, 0.7, kPct, 0, 0, "%", nullptr, 0,
     "How much syllables run into each other rather than being separated by silence. 70 % of the library's syllable pairs have no silence between them at all, which is why this defaults high: a phrase of separated notes is the exception."},
    {21, "motif", "Motif", "Phrase", -12, 12, 0, kLin, 0, 0, "st", nullptr, 0,
     "How far the pitch steps from one syllable to the next. Zero repeats one syllable; a few semitones makes the phrase a figure that goes somewhere."},
    {22, "variation", "Variation", "Phrase", 0, 1, 0.35, kPct, 0, 0, "%", nullptr, 0,
     "How much each syllable of a phrase differs from the last in pitch, length and contour. This is the difference between a bird and a sequencer."},
    {23, "phrase_gap", "Phrase Gap", "Phrase", 0, 1, 0.3968, kLog, 0.02, 20, "s", nullptr, 0,
     "Silence after a phrase before the next repeat. Measured 0.11 to 1.63 s, median 0.31 -- and it is 5.9 times the gap inside a phrase, which is what makes the phrase audible as a unit."},
    {24, "repeats", "Repeats", "Phrase", 1, 8, 1, kInt, 0, 0, "", nullptr, 0,
     "How many times a phrase is repeated before the bird stops."},
    {25, "shot_level", "Shot Level", "Flock", -60, 6, 0, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the phrase a note fires. This is the one-shot half of the plugin: play a note and one bird sings once, where you asked for it. Turn it right down for a flock with nothing deliberate in it."},
    {26, "flock_level", "Flock Level", "Flock", -60, 6, -12, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the birds that sing unprompted while a note is held. This is the drone half: at -60 dB there are none and every sound is one you played."},
    {27, "flock_rate", "Flock Rate", "Flock", 0, 1, 0.7685, kLog, 2, 1200, "/min", nullptr, 0,
     "How often somebody in the flock says something, as a Poisson process rather than a clock. Measured 87 to 711 syllables a minute across the library, median 273."},
    {28, "birds", "Birds", "Flock", 1, 16, 5, kInt, 0, 0, "", nullptr, 0,
     "How many birds there are. Each keeps its own pitch, position, distance and voice for as long as the note lasts, so a flock has individuals in it rather than one bird moving about."},
    {29, "pitch_spread", "Pitch Spread", "Flock", 0, 3, 0.8, kLin, 0, 0, "oct", nullptr, 0,
     "How far apart in pitch the birds are. Zero is a flock of clones."},
    {30, "voice_spread", "Voice Spread", "Flock", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "How far apart their voices are: length, contour, richness and roughness."},
    {31, "answer", "Answer", "Flock", 0, 1, 0.35, kPct, 0, 0, "%", nullptr, 0,
     "How often one bird's phrase provokes a reply from another, shortly after and from somewhere else. Real birds do this and it is most of what makes a flock sound like a conversation instead of a random process."},
    {32, "restless", "Restless", "Flock", 0, 1, 0.4, kPct, 0, 0, "%", nullptr, 0,
     "How much the flock's rate drifts. At zero the density is constant, which no dawn chorus is."},
    {33, "max_voices", "Max Voices", "Flock", 4, 64, 24, kInt, 0, 0, "", nullptr, 0,
     "Ceiling on syllables and drum strikes sounding at once, so the cost is bounded."},
    {34, "drum_level", "Drum Level", "Drum", -60, 6, -60, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the woodpecker layer. Off by default: 9 of the 58 references hold drumming and the other 49 do not."},
    {35, "drum_rate", "Drum Rate", "Drum", 0, 120, 6, kLin, 0, 0, "/min", nullptr, 0,
     "Rolls a minute from the flock. At zero the woodpecker only answers a note, which is how to place a single roll exactly where it is wanted."},
    {36, "strikes", "Strikes", "Drum", 2, 32, 10, kInt, 0, 0, "", nullptr, 0,
     "Strikes in one roll. Measured 4 to 21, median 10."},
    {37, "strike_rate", "Strike Rate", "Drum", 0, 1, 0.626, kLog, 2, 50, "/s", nullptr, 0,
     "How fast they come. Measured 8.1 to 20.8 a second, median 15."},
    {38, "drum_accel", "Accelerate", "Drum", -1, 1, 0.23, kPct, 0, 0, "%", nullptr, 0,
     "Whether the roll speeds up as it goes. A woodpecker's roll is usually described as slowing down; the library says the opposite, and clearly -- 22 of 35 rolls accelerate, and the last third of a roll runs at 0.79 of the interval of the first. Positive is faster."},
    {39, "knock", "Knock", "Drum", 0, 1, 0.4771, kLog, 150, 8000, "Hz", nullptr, 0,
     "The wood's first mode. There is a second above it, so the spectral centroid of a strike lands about a quarter higher than this: the library measures centroids of 654 Hz to 5.9 kHz with a median of 1251 over a bandwidth of 935, and 1 kHz here is what produces that."},
    {40, "ring", "Ring", "Drum", 0, 1, 0.5093, kLog, 0.5, 300, "ms", nullptr, 0,
     "How long the contact lasts. The body itself is broad -- 935 Hz of bandwidth is a Q near 1.3, which has rung out in a fifth of a millisecond -- so what makes a strike last is the contact, not the resonance. Measured strikes fall 20 dB in 2 to 51 ms with a median of 8, which is 13 ms here."},
    {41, "distance", "Distance", "Place", 0, 1, 0.35, kPct, 0, 0, "%", nullptr, 0,
     "How far away the birds are. Distance takes the top off a call and drops its level, and it is the single most effective control here for putting birds behind a mix rather than in it."},
    {42, "distance_spread", "Depth", "Place", 0, 1, 0.4, kPct, 0, 0, "%", nullptr, 0,
     "How much the birds differ in distance. A wood has near birds and far ones, and that spread is most of its depth."},
    {43, "air", "Air", "Place", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How much of the high end survives the distance. Cold dry air keeps more."},
    {44, "width", "Width", "Place", 0, 1, 0.6, kPct, 0, 0, "%", nullptr, 0,
     "Stereo spread of the flock. The library's median L/R correlation is 0.71, which is noticeably more correlated than wind or surf: birds are point sources, so they sit somewhere rather than being everywhere."},
    {45, "space_amount", "Space Amount", "Place", 0, 1, 0.25, kPct, 0, 0, "%", nullptr, 0,
     "How much of the surroundings you hear: a wood, a courtyard, a hall."},
    {46, "space_size", "Space Size", "Place", 0, 1, 0.55, kPct, 0, 0, "%", nullptr, 0,
     "Size of that space, in metres of it."},
    {47, "space_damping", "Space Damping", "Place", 0, 1, 0.6, kPct, 0, 0, "%", nullptr, 0,
     "How absorbent its surfaces are. A wood full of leaves is very absorbent; a stone courtyard is not."},
    {48, "filter_type", "Filter Type", "Filter", 0, 3, 0, kChc, 0, 0, "", kFilterNames, kFilterTypeCount,
     "Shape of the output filter."},
    {49, "highpass", "Highpass", "Filter", 0, 1, 0, kLog, 20, 2000, "Hz", nullptr, 0,
     "Permanent highpass. Birds have almost nothing below 250 Hz, so this can go high without losing any of them."},
    {50, "filter_cutoff", "Filter Cutoff", "Filter", 0, 1, 1, kLog, 30, 20000, "Hz", nullptr, 0,
     "Corner of the output filter."},
    {51, "filter_reso", "Filter Resonance", "Filter", 0, 1, 0.1, kPct, 0, 0, "%", nullptr, 0,
     "Resonance of the output filter."},
    {52, "filter_keytrack", "Filter Key Track", "Filter", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "How far the filter follows the played note."},
    {53, "attack", "Attack", "Envelope", 0, 1, 0.14, kLog, 0.5, 10000, "ms", nullptr, 0,
     "How long the flock takes to come up when a note starts. Short, unlike the rest of the suite: a bird does not fade in, and the syllable envelopes are inside the syllables."},
    {54, "decay", "Decay", "Envelope", 0, 1, 0.5283, kLog, 5, 20000, "ms", nullptr, 0,
     "Fall from the initial level to the sustain."},
    {55, "sustain", "Sustain", "Envelope", 0, 1, 1, kPct, 0, 0, "%", nullptr, 0,
     "Level held while the note is down."},
    {56, "release", "Release", "Envelope", 0, 1, 0.5503, kLog, 5, 30000, "ms", nullptr, 0,
     "How long the flock takes to stop after the note is let go. Syllables already in flight always finish, so a short release thins the flock rather than cutting anything off."},
    {57, "vel_to_level", "Velocity To Level", "Envelope", 0, 1, 0.6, kPct, 0, 0, "%", nullptr, 0,
     "How much velocity sets the level."},
    {58, "vel_to_pitch", "Velocity To Pitch", "Envelope", 0, 1, 0.2, kPct, 0, 0, "%", nullptr, 0,
     "How much velocity raises the pitch, which is not the same thing: a bird calling harder pushes more air past a tighter syrinx, so it goes up as well as getting louder."},
    {59, "gain", "Output Gain", "Output", -60, 12, 0, kLin, 0, 0, "dB", nullptr, 0,
     "Output level."},
    {60, "seed", "Random Seed", "Output", 0, 999, 0, kInt, 0, 0, "", nullptr, 0,
     "Non-zero gives the same birds every time. Zero is always different."},
    {61, "partials", "Partials", "Timbre", 0, 1, 0.6, kPct, 0, 0, "%", nullptr, 0,
     "How much of the timbre is the archetype's own *measured* balance between its first six partials rather than the synthetic valve. This is the one control that reaches for the recording itself: across 1777 measured syllables the balance between the partials moves 4.4 dB over the course of a single syllable, and a fixed valve through a fixed tract cannot do that at all. At zero the voice is Voice, Breath, Rasp and the tract, all of which stay alterable; turning it up hands the spectral evolution back to the bird. Scaled by how much of that syllable's energy the measurement actually accounts for, so an archetype with a second bird in it does not pretend to know."},
};

// The array is indexed by parameter id and has to hold a value for each row up to partials, id 61,
// as nothing here checks its length. Log rows must already be mapped to their real range: ring,
// for example, is read as milliseconds and not as the stored 0 to 1. Most fields are assigned by
// name, while two template helpers fill the contour group and the run of room, filter and envelope
// rows.
EngineParams engineParams(const double* real) {
    EngineParams p;
    // Decibel rows become linear factors here, so audio code can multiply by them directly; 0 dB
    // is a factor of 1.
    p.gain = lumbra::dbToGain(real[kParamGain]);
    // This group needs unit changes as well as casts: spawnChirp uses sweep as a multiplier and
    // divides length by 0.096 s, while their rows are in percent and milliseconds. The ids are
    // template arguments, so their order has to match what the helper expects.
    readContourRows<kParamPitch, kParamContour, kParamDetail, kParamSweep, kParamLength, kParamSkew, kParamJitter>(
        p, real);
    // Stays in Hz; spawnChirp limits it to 0.1..400 and divides by the sample rate. The default
    // 13.2 Hz at 48 kHz becomes a step of 0.000275 cycles per sample.
    p.pulse_rate = f32(real[kParamPulseRate]);
    // The pulse swings the amplitude between 1 and 1 minus this depth, so 0.5 dips to half. At
    // exactly 0 the voice skips the sine lookup, though the pulse phase still advances.
    p.pulse_depth = f32(real[kParamPulseDepth]);
    // A whole number used as a table index, not as an amount. The default 1 is Sparrow, whose
    // syllables come from records 8 to 15.
    p.species = i32(real[kParamSpecies]);
    // spawnChirp maps this to a closure of (voice - 0.3) * 1.3, so the default 0.3 adds nothing
    // and 1 gives 0.91. At 0 it gives -0.39, which the species bias and the bird's share have to
    // outweigh before the valve starts to close.
    p.voice = f32(real[kParamVoice]);
    // Multiplied by the derived breath scale and clamped to 1, so with a rough species the top of
    // the range can saturate early.
    p.breath = f32(real[kParamBreath]);
    // In centimetres. spawnChirp does not read this field; it takes its resonance from
    // derived.tractHz and derived.tractQ.
    p.tract = f32(real[kParamTract]);
    // Acts as an exponent on the pitch's distance from the syllable's centre. At 0.5 a rise of one
    // octave lifts the tract resonance by half an octave, a factor of 1.41; at 0 the resonance
    // stands still.
    p.beak = f32(real[kParamBeak]);
    // Scales the resonance that is added to the source, which itself stays at full level: the
    // default 0.55 adds 0.66 of the damped band output.
    p.formant = f32(real[kParamFormant]);
    // Each new valve cycle moves its closure by a random amount of up to 0.45 times this, so 0.5
    // gives a swing of 0.225 either way, held within 0 to 0.93.
    p.rasp = f32(real[kParamRasp]);
    // A crossfade: the default 0.35 mixes 65 % of the airflow with 35 % of its scaled
    // sample-to-sample difference.
    p.radiate = f32(real[kParamRadiate]);
    // Multiplied by the record's explained share: 0.6 on a record with a share of 0.5 gives the
    // partials a weight of 0.3 and the valve 0.7. At a product of 0.0001 or less the partial sum
    // is not computed.
    p.partials = f32(real[kParamPartials]);
    p.syllables = i32(real[kParamSyllables]);
    // A rate and not an interval: 7.5 a second is one syllable per 133 ms. spawnChirp sets the
    // phrase's step to the larger of its interval and the syllable's natural length, so long
    // syllables can hold a phrase below this rate.
    p.syllable_rate = f32(real[kParamSyllableRate]);
    // Signed, from -1 to 1, so code that uses it has to cope with both directions.
    p.rate_drift = f32(real[kParamRateDrift]);
    // Blends the natural length towards the step to the next syllable. With a natural length of
    // 100 ms, a step of 140 ms and legato 0.7 the syllable sounds for 128 ms. The last syllable of
    // a phrase keeps its natural length.
    p.legato = f32(real[kParamLegato]);
    // Semitones multiplied by the syllable's index, so the steps accumulate: at -4 the third
    // syllable, index 2, sits 8 semitones down, at 0.63 of the phrase's pitch.
    p.motif = f32(real[kParamMotif]);
    // One amount scales four separate draws in spawnChirp: pitch, length, sweep and contour
    // choice. At 0.35 the pitch moves by up to 1.4 semitones either way and the length by a factor
    // between about 0.84 and 1.19.
    p.variation = f32(real[kParamVariation]);
    // Its row is already in seconds, so it needs no conversion, unlike ring below.
    p.phrase_gap = f32(real[kParamPhraseGap]);
    p.repeats = i32(real[kParamRepeats]);
    // The two levels here are linear factors from separate rows, which lets played phrases and the
    // flock be balanced independently.
    p.shot_level = lumbra::dbToGain(real[kParamShotLevel]);
    p.flock_level = lumbra::dbToGain(real[kParamFlockLevel]);
    // Remains a rate per minute, so code working in seconds has to divide by 60: the default 273
    // is about 4.6 a second.
    p.flock_rate = f32(real[kParamFlockRate]);
    // The row stops at 16. spawnChirp clamps the bird's index to the voice's own array,
    // independently of this count.
    p.birds = i32(real[kParamBirds]);
    p.pitch_spread = f32(real[kParamPitchSpread]);
    // Scales the bird's own closure offset by half: the default 0.3 shifts the valve closure by
    // 0.15 times the bird's value.
    p.voice_spread = f32(real[kParamVoiceSpread]);
    p.answer = f32(real[kParamAnswer]);
    p.restless = f32(real[kParamRestless]);
    // allocateChirp clamps this to 1..kChirps and leaves chirps already fading out of the count.
    // At the limit the chirp nearest its end gets a 1.5 ms fade, so for that moment more chirps
    // than this can sound.
    p.max_voices = i32(real[kParamMaxVoices]);
    p.drum_level = lumbra::dbToGain(real[kParamDrumLevel]);
    // Also per minute, but on a linear row that reaches a true 0, where the flock rate's log range
    // begins at 2.
    p.drum_rate = f32(real[kParamDrumRate]);
    p.strikes = i32(real[kParamStrikes]);
    // Strikes per second: the default 15 puts them about 67 ms apart.
    p.strike_rate = f32(real[kParamStrikeRate]);
    p.drum_accel = f32(real[kParamDrumAccel]);
    p.knock = f32(real[kParamKnock]);
    // Converted from milliseconds to seconds, so the default 13 ms is stored as 0.013.
    p.ring = msToSeconds(real[kParamRing]);
    // The chirp's gain is divided by 5 d + 1, where d is this value after the bird's own offset:
    // 0.35 divides by 2.75 and 1 by 6. The same d goes into the distance lowpass.
    p.distance = f32(real[kParamDistance]);
    // Adds half of this times the bird's depth to the distance, and the sum is clamped to 0..1.
    // Near either end of the distance range, birds can therefore bunch up at the limit.
    p.distance_spread = f32(real[kParamDistanceSpread]);
    // Goes into the distance lowpass coefficient and leaves the distance's drop in level as it is.
    p.air = f32(real[kParamAir]);
    // Multiplies the bird's pan. At 0.6 a bird panned fully right ends at 0.6, with gains of about
    // 0.31 left and 0.95 right; at 0 both sides get 0.71.
    p.width = f32(real[kParamWidth]);
    // The two arguments name the ends of a run in the table, from space_amount at 45 to release at
    // 56. Keep those twelve rows together and in order when adding parameters.
    readRoomFilterEnvelope<kParamSpaceAmount, kParamRelease>(p, real);
    // The level factor is 1 - (1 - velocity) * amount: velocity 0.5 at the default 0.6 gives 0.7,
    // and full velocity gives 1 whatever the amount.
    p.vel_to_level = f32(real[kParamVelToLevel]);
    p.vel_to_pitch = f32(real[kParamVelToPitch]);
    // A cast to a whole number keeps 0 exact, which matters because the row gives 0 a meaning of
    // its own.
    p.seed = i32(real[kParamSeed]);
    return p;
}

// The table's defaults pass through engineParams like live values, so a changed default or unit
// conversion needs no second edit here.
EngineParams defaultEngineParams() { return lumbra::defaultRecord(kParams, engineParams); }

}  // namespace liltmarch
