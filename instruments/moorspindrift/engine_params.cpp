/*
 * Defines the surf instrument's parameter table and converts a set of real parameter values into
 * the record its engine reads. A row's position, its first column and its ParamId value are the
 * same number, and the conversion indexes its input by that number, so moving or inserting a row
 * means renumbering all three together. The table describes ranges, defaults, units and help
 * texts, while engineParams settles the units the engine gets. The default record takes the same
 * route, starting from the table's default column. Nothing here keeps state between calls.
 */
#include "moorspindrift/engine_params.h"

#include "framework/engine/engine_frame.h"

namespace moorspindrift {

// The position of a label is the integer that ends up in breaker_type, so 2 means Collapsing and
// reordering the names changes what a number means. A new label also needs a higher
// kBreakerTypeCount and a higher maximum in the breaker_type row, which is written out there as 3.
const char* const kBreakerNames[kBreakerTypeCount] = {"Spilling", "Plunging", "Collapsing", "Surging"};
// Indexed by shore_type in the same way, from 0 for Sand to 5 for Harbour; the shore_type row
// repeats that 5 as its maximum. If the count grew without a new name here, the last entry would
// be a null pointer.
const char* const kShoreNames[kShoreTypeCount] = {"Sand", "Shingle", "Pebbles", "Rock", "Reef", "Harbour"};

using namespace lumbra::rows;

// Log rows store 0..1 between logMin and logMax. Help texts of several lines
// keep their line breaks: each join is a newline and seven blanks.
const lumbra::ParamDesc kParams[kParamCount] = {
    {0, "wave_period", "Wave Period", "Surf", 0, 1, 0.33, kLog, 1000, 12000, "ms", nullptr, 0,
     "Seconds between breaking waves. Measured 2.6-4.2 s on open coast."},
    {1, "set_variation", "Set Variation", "Surf", 0, 1, 0.35, kPct, 0, 0, "%", nullptr, 0,
     "How unevenly the waves arrive. At 0 they are metronomic; high values group them into sets."},
    {2, "wave_size", "Wave Size", "Surf", 0, 1, 0.55, kPct, 0, 0, "%", nullptr, 0,
     "How big each break is: its level, its body and how far its tone reaches down."},
    {3, "size_variation", "Size Variation", "Surf", 0, 1, 0.45, kPct, 0, 0, "%", nullptr, 0,
     "Spread of size from wave to wave. Real sets are never even."},
    {4, "break_attack", "Break Attack", "Surf", 0, 1, 0.35, kLog, 30, 2500, "ms", nullptr, 0,
     "How long the crest takes to build. A wave rises, it does not strike."},
    {5, "break_decay", "Break Decay", "Surf", 0, 1, 0.4, kLog, 100, 4000, "ms", nullptr, 0,
     "How long the break itself lasts once the crest has collapsed."},
    {6, "break_tone", "Break Tone", "Surf", 0, 1, 0.5, kLog, 150, 2500, "Hz", nullptr, 0,
     "Centre of the bubble cloud a breaking wave makes. Measured 400-1600 Hz."},
    {7, "break_body", "Break Body", "Surf", 0, 1, 0.4, kPct, 0, 0, "%", nullptr, 0,
     "Low weight under the break: the surf rumble you feel more than hear."},
    {8, "crest_sweep", "Crest Open", "Surf", 0, 1, 0.2, kPct, 0, 0, "%", nullptr, 0,
     "How much darker a wave is coming in than it is breaking. An approaching wave is the deep sound of "
     "moving water; the top of the spectrum arrives with the collapse, like a filter opening -- though "
     "never all the way."},
    {9, "breaker_type", "Breaker", "Surf", 0, 3, 1, kChc, 0, 0, "", kBreakerNames, kBreakerTypeCount,
     "How the crest collapses. Sets the slope above 1.5 kHz: -10 dB/oct for a plunger, -8.3 for a spiller."},
    {10, "precursor", "Precursor", "Surf", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "The crest of an incipient breaker already bubbles before it collapses. This is how much of that you "
     "hear."},
    {11, "bubble_mix", "Bubble Mix", "Surf", 0, 1, 0.15, kPct, 0, 0, "%", nullptr, 0,
     "How much of the break is separately audible bubbles rather than moving water. Bubbles are a detail: "
     "a break is mostly water, with them heard under it and just after it. Zero is legitimate -- distant "
     "surf has none."},
    {12, "foam_level", "Foam Level", "Foam", -60, 6, -8, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the foam a break leaves. It outlives the crest by up to three times."},
    {13, "foam_decay", "Foam Decay", "Foam", 0, 1, 0.49, kLog, 200, 12000, "ms", nullptr, 0,
     "How long the foam hisses on. This is what fills the gap between waves."},
    {14, "foam_tone", "Foam Tone", "Foam", 0, 1, 0.5, kLog, 400, 8000, "Hz", nullptr, 0,
     "Where the foam starts. Foam has no low end at all: measured -82 dB at 50 Hz."},
    {15, "foam_delay", "Foam Delay", "Foam", 0, 1, 0.79, kLog, 1, 2500, "ms", nullptr, 0,
     "How long after the break the foam arrives. Zero on waves breaking right on the shore, later off a "
     "bar."},
    {16, "fizz", "Fizz", "Foam", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "Fineness of the foam. Foam bubbles are smaller than the ones a break makes, so they ring higher: "
     "this is how much higher."},
    {17, "foam_bubbles", "Foam Bubbles", "Foam", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "How much of the foam is separately audible bubbles rather than a bed of hiss. This is where they "
     "belong: the fizzle after a break measures 29 onsets a second at 2.2 kHz against the break's own 9."},
    {18, "swell_level", "Swell Level", "Swell", -80, 6, -18, kLin, 0, 0, "dB", nullptr, 0,
     "The continuous bed under everything: water moving without breaking."},
    {19, "swell_tone", "Swell Tone", "Swell", 0, 1, 0.45, kLog, 80, 3000, "Hz", nullptr, 0,
     "Centre of the swell bed. Low and dark for distant surf, higher up close."},
    {20, "swell_depth", "Swell Depth", "Swell", 0, 1, 0.45, kPct, 0, 0, "%", nullptr, 0,
     "How much the bed breathes with the swell. Measured 0.10 (steady roar) to 1.86."},
    {21, "swell_rate", "Swell Rate", "Swell", 0, 1, 0.4, kLog, 1, 30, "/min", nullptr, 0,
     "How often the bed rises and falls, independently of the breaking waves."},
    {22, "swell_width", "Swell Width", "Swell", 0, 1, 0.9, kPct, 0, 0, "%", nullptr, 0,
     "Stereo spread of the bed. The open sea is wide and barely correlated."},
    {23, "bubble_rate", "Bubble Rate", "Bubbles", 0, 1, 0.5, kLog, 2, 600, "/s", nullptr, 0,
     "Bubbles formed per second at the peak of a break. Keep it near the\n"
     "       references' 15-30: any faster and they overlap into noise instead of\n"
     "       being separately audible, which is the difference between a cascade and\n"
     "       a whoosh."},
    {24, "bubble_radius", "Bubble Size", "Bubbles", 0, 1, 0.55, kLog, 0.25, 12, "mm", nullptr, 0,
     "Radius of a typical bubble, which is what its pitch actually is: Minnaert gives f0 = 3.26/r, so 3 mm "
     "rings at about a kilohertz. The references' audible bubbles measure 1.7-5 mm."},
    {25, "bubble_spread", "Bubble Spread", "Bubbles", 0, 4, 1.1, kLin, 0, 0, "oct", nullptr, 0,
     "Spread of sizes either side of that. The references' onset pitches span about an octave each way."},
    {26, "bubble_damping", "Bubble Damping", "Bubbles", 0.25, 4, 1, kLin, 0, 0, "x", nullptr, 0,
     "Multiplies the damping a bubble actually has. At 1 it is physical: radiative\n"
     "       plus thermal loss, which gives Q 20-46 and ring times of\n"
     "       2-124 ms across the size range. Below 1 rings longer, above 1 is deader."},
    {27, "wash_level", "Wash Level", "Wash", -80, 6, -14, kLin, 0, 0, "dB", nullptr, 0,
     "The sheet of water running up the shore and back down it."},
    {28, "wash_decay", "Wash Decay", "Wash", 0, 1, 0.45, kLog, 200, 8000, "ms", nullptr, 0,
     "How long the wash takes to run out. Long on a flat beach, short against rock."},
    {29, "wash_tone", "Wash Tone", "Wash", 0, 1, 0.5, kLog, 200, 6000, "Hz", nullptr, 0,
     "Brightness of the wash, which is really how coarse the shore is."},
    {30, "sand", "Sand", "Wash", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Grain of the shore under the wash: a smooth sheet, or water draining through shingle."},
    {31, "shore_type", "Shore", "Shore", 0, 5, 0, kChc, 0, 0, "", kShoreNames, kShoreTypeCount,
     "What the water runs over. Biases the foam, the wash and the whole brightness."},
    {32, "distance", "Distance", "Shore", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "How far away the surf is. Distance takes the top off it, as air absorption does."},
    {33, "air", "Air", "Shore", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How much of the high end survives the distance. Damp sea air eats it faster."},
    {34, "width", "Width", "Shore", 0, 1, 0.85, kPct, 0, 0, "%", nullptr, 0,
     "Stereo spread of the breaks. Measured L/R correlation on open coast is 0.26-0.50."},
    {35, "space_amount", "Space Amount", "Shore", 0, 1, 0.34, kPct, 0, 0, "%", nullptr, 0,
     "How much of the bay, the cove or the harbour wall you hear."},
    {36, "space_size", "Space Size", "Shore", 0, 1, 0.72, kPct, 0, 0, "%", nullptr, 0,
     "Size of that space, in metres of it."},
    {37, "space_damping", "Space Damping", "Shore", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How absorbent its surfaces are: bare rock rings, a sandy cove does not."},
    {38, "filter_type", "Filter Type", "Filter", 0, 3, 0, kChc, 0, 0, "", kFilterNames, kFilterTypeCount,
     "Shape of the output filter."},
    {39, "highpass", "Highpass", "Filter", 0, 1, 0, kLog, 20, 2000, "Hz", nullptr, 0,
     "Permanent highpass, for keeping the surf rumble out of a small speaker."},
    {40, "filter_cutoff", "Filter Cutoff", "Filter", 0, 1, 1, kLog, 30, 20000, "Hz", nullptr, 0,
     "Corner of the output filter."},
    {41, "filter_reso", "Filter Resonance", "Filter", 0, 1, 0.1, kPct, 0, 0, "%", nullptr, 0,
     "Resonance of the output filter."},
    {42, "filter_keytrack", "Filter Key Track", "Filter", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "How far the filter follows the played note."},
    {43, "attack", "Attack", "Envelope", 0, 1, 0.738, kLog, 1, 20000, "ms", nullptr, 0,
     "Fade-in of the whole scene when a note starts."},
    {44, "decay", "Decay", "Envelope", 0, 1, 0.4, kLog, 5, 20000, "ms", nullptr, 0,
     "Fall from the initial level to the sustain."},
    {45, "sustain", "Sustain", "Envelope", 0, 1, 1, kPct, 0, 0, "%", nullptr, 0,
     "Level held while the note is down."},
    {46, "release", "Release", "Envelope", 0, 1, 0.775, kLog, 5, 30000, "ms", nullptr, 0,
     "Fade-out after the note is let go. The sea does not stop at once."},
    {47, "vel_to_level", "Velocity To Level", "Envelope", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How much velocity sets the level."},
    {48, "vel_to_size", "Velocity To Size", "Envelope", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "How much velocity sets the size of the waves."},
    {49, "gain", "Output Gain", "Output", -60, 12, 0, kLin, 0, 0, "dB", nullptr, 0,
     "Output level."},
    {50, "max_waves", "Max Waves", "Output", 8, 512, 128, kInt, 0, 0, "", nullptr, 0,
     "Ceiling on breaks, foam patches and bubbles alive at once, so the cost is bounded."},
    {51, "seed", "Random Seed", "Output", 0, 999, 0, kInt, 0, 0, "", nullptr, 0,
     "Non-zero gives the same sea every time. Zero is always different."},
};

// Expects real values, not the 0 to 1 positions that log rows store: a wave period passed as its
// stored 0.33 would be taken as 0.33 ms instead of a time between 1 and 12 s. The array must reach
// up to index 51, as the seed is read from there. Every field of the record is assigned below; a
// field added without its own line would silently stay at its initial 0.
EngineParams engineParams(const double* real) {
    EngineParams p;
    // Each assignment reads its own id and depends on no other, so it does not matter that gain
    // comes first although its id is 49. The default of 0 dB gives 1.0, the top of 12 dB about
    // 3.98, and the bottom of -60 dB falls under the silence floor and gives 0.
    p.gain = lumbra::dbToGain(real[kParamGain]);
    // The row spans 1000 to 12000 ms, so an in-range value arrives as 1 to 12 s and never as zero.
    p.wave_period = msToSeconds(real[kParamWavePeriod]);
    // Percent rows have a real range of 0 to 1 and are passed on as fractions: a setting of 35 %
    // arrives as 0.35, with no division by 100 here.
    p.set_variation = f32(real[kParamSetVariation]);
    p.wave_size = f32(real[kParamWaveSize]);
    p.size_variation = f32(real[kParamSizeVariation]);
    // In-range attacks run from 0.03 to 2.5 s, and the decay on the next line from 0.1 to 4 s.
    p.break_attack = msToSeconds(real[kParamBreakAttack]);
    p.break_decay = msToSeconds(real[kParamBreakDecay]);
    // Tones stay in Hz, here 150 to 2500, so any conversion to a filter coefficient is left to the
    // reader of the record.
    p.break_tone = f32(real[kParamBreakTone]);
    p.break_body = f32(real[kParamBreakBody]);
    p.crest_sweep = f32(real[kParamCrestSweep]);
    // A choice travels as its label index; the row's default of 1 selects Plunging.
    p.breaker_type = i32(real[kParamBreakerType]);
    p.precursor = f32(real[kParamPrecursor]);
    p.bubble_mix = f32(real[kParamBubbleMix]);
    // The default of -8 dB becomes an amplitude of about 0.4. This row ends at -60 dB, so its
    // lowest setting is true silence rather than a very quiet foam.
    p.foam_level = lumbra::dbToGain(real[kParamFoamLevel]);
    p.foam_decay = msToSeconds(real[kParamFoamDecay]);
    p.foam_tone = f32(real[kParamFoamTone]);
    // The row's lower end is 1 ms, so the shortest delay is 0.001 s and not exactly zero.
    p.foam_delay = msToSeconds(real[kParamFoamDelay]);
    p.fizz = f32(real[kParamFizz]);
    p.foam_bubbles = f32(real[kParamFoamBubbles]);
    // The default of -18 dB gives about 0.126. The row goes on down to -80 dB, but everything from
    // the floor downwards yields the same 0, so the last 20 dB of its travel make no difference.
    p.swell_level = lumbra::dbToGain(real[kParamSwellLevel]);
    p.swell_tone = f32(real[kParamSwellTone]);
    p.swell_depth = f32(real[kParamSwellDepth]);
    // Kept per minute, unlike the times above that become seconds: 30 means one rise and fall
    // every 2 s, and 1 means one a minute. Code that needs Hz has to divide by 60.
    p.swell_rate = f32(real[kParamSwellRate]);
    p.swell_width = f32(real[kParamSwellWidth]);
    // This rate is already per second, 2 to 600, so it must not get the per-minute treatment of
    // swell_rate.
    p.bubble_rate = f32(real[kParamBubbleRate]);
    // Kept in millimetres. With the relation in the row's help text, 3.26 / r for r in metres, a
    // value of 3 has to be read as 0.003 m to give about 1087 Hz.
    p.bubble_radius = f32(real[kParamBubbleRadius]);
    // A linear row, so the stored value is the real one: 1.1 octaves by default, 0 for no spread
    // and 4 at most.
    p.bubble_spread = f32(real[kParamBubbleSpread]);
    p.bubble_damping = f32(real[kParamBubbleDamping]);
    // The default of -14 dB gives an amplitude of about 0.2.
    p.wash_level = lumbra::dbToGain(real[kParamWashLevel]);
    p.wash_decay = msToSeconds(real[kParamWashDecay]);
    p.wash_tone = f32(real[kParamWashTone]);
    p.sand = f32(real[kParamSand]);
    // An index into kShoreNames; the default 0 is Sand, so a zeroed record also names a valid
    // shore.
    p.shore_type = i32(real[kParamShoreType]);
    p.distance = f32(real[kParamDistance]);
    p.air = f32(real[kParamAir]);
    p.width = f32(real[kParamWidth]);
    // Covers the twelve rows from space_amount (35) to release (46) and fills p.roomFilter and
    // p.envelope. Only the first and last ids are given, so the room, filter and envelope rows
    // must stay together and in this order; a row inserted among them would shift what is read.
    readRoomFilterEnvelope<kParamSpaceAmount, kParamRelease>(p, real);
    p.vel_to_level = f32(real[kParamVelToLevel]);
    p.vel_to_size = f32(real[kParamVelToSize]);
    // A count from 8 to 512, so an in-range value leaves room for at least eight.
    p.max_waves = i32(real[kParamMaxWaves]);
    // Zero is handed on as it is. The row's help text gives it the meaning of a different sea each
    // time, so picking a varying seed is left to whoever reads the record.
    p.seed = i32(real[kParamSeed]);
    return p;
}

// Passing engineParams as the converter keeps the defaults in step with the table: a changed
// default or unit needs no second edit here. The default breaker_type, for example, comes out as 1
// and the default gain as 1.0, unlike the zeros of a plain EngineParams.
EngineParams defaultEngineParams() { return lumbra::defaultRecord(kParams, engineParams); }

}  // namespace moorspindrift
