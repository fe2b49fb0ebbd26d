/*
 * Turns the fire instrument's 47 parameters into the record its engine runs on. The table declares
 * each parameter once, with its id, range, default, scale, unit and help text. engineParams reads
 * an array indexed by those ids, turning levels from decibels into linear gains and decay times
 * from milliseconds into seconds. defaultEngineParams sends the table's own defaults through that
 * same function, so a default changed in the table needs no second edit. No state is kept between
 * calls: the tables are constants and each call builds a fresh record.
 */
#include "kindleflicker/engine_params.h"

#include "framework/engine/engine_frame.h"

namespace kindleflicker {

// The position in this list is the value of fire_type: 0 is Deep Blaze, 4 is Stove Draught, and
// the table's default of 1 is Log Fire. The record carries only the number, so reordering the
// names relabels values already stored. A name too many fails to compile, but one too few leaves a
// null pointer at the end; the list, kFireTypeCount and the row's maximum of 4 have to change
// together.
const char* const kFireNames[kFireTypeCount] = {"Deep Blaze", "Log Fire", "Camp Fire", "Open Flame",
                                                "Stove Draught"};
// The same rule holds with six entries: hearth_type runs from 0 to 5, one below the count, and its
// default of 3 shows as Fireplace.
const char* const kHearthNames[kHearthTypeCount] = {"Open",      "Fire Ring", "Stone Hearth",
                                                    "Fireplace", "Stove",     "Cavern"};

using namespace lumbra::rows;

// Help texts of several lines keep their line breaks: each join is a newline
// and seven blanks, and a paragraph break is one more bare newline.
const lumbra::ParamDesc kParams[kParamCount] = {
    {0, "fire_type", "Fire", "Blaze", 0, 4, 1, kChc, 0, 0, "", kFireNames, kFireTypeCount,
     "Which measured colour the roar has. The five choices are the five clusters\n"
     "       the reference library's *beds* fall into, each shipped as its cluster's\n"
     "       measured octave-band centroid -- from Deep Blaze, which peaks at 125 Hz\n"
     "       and falls 15 dB by 8 kHz, to Stove Draught, which is 22 dB down at 1 kHz\n"
     "       and peaks at the very top.\n"
     "\n"
     "       Gating the crackles out before clustering is what makes these five\n"
     "       shapes mean anything. The library's median crest factor is 31.7 dB, so\n"
     "       the ungated spectrum of a fire is largely the spectrum of its crackles,\n"
     "       and clustering on that sorts recordings by how close the microphone was\n"
     "       rather than by what kind of fire it was."},
    {1, "fire_blend", "Blend", "Blaze", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Crossfades from the chosen colour towards the next one, so the five measured shapes are a "
     "continuum rather than five settings. At 0 the roar is exactly the measured centroid."},
    {2, "roar_level", "Roar Level", "Blaze", -60, 6, -31, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the combustion roar, and it reads as exactly that: the roar is\n"
     "       normalised to unit RMS before this is applied, whichever colour is\n"
     "       selected, so -26 dB is a roar at -26 dBFS and changing colour is not\n"
     "       also a level change.\n"
     "\n"
     "       A fire is much less bed than a river is. The library's crest factor is\n"
     "       31.7 dB against a river's 19.6 -- so where a river is mostly its bed\n"
     "       with events on top, a fire is a quiet roar with very loud, very short\n"
     "       things happening over it."},
    {3, "roar_tilt", "Tilt", "Blaze", -1, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Tilts the whole measured shape brighter or darker, +/-6 dB/octave about 1 kHz. Moves a "
     "colour off its measured centre without discarding its shape."},
    {4, "roar_body", "Body", "Blaze", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Weight of the roar's lowest two bands, 125 and 250 Hz. This is where a fire's\n"
     "       size lives: the library's bed measures a median of -4.0 dB at 125 Hz\n"
     "       against -14.9 dB at 2 kHz, so the roar is a low-frequency phenomenon\n"
     "       whatever the crackles on top of it are doing."},
    {5, "flare", "Flare", "Blaze", 0, 1, 0.55, kPct, 0, 0, "%", nullptr, 0,
     "How much the fire surges -- and it surges as *one fire*, which is the measured\n"
     "       difference between this plugin's bed and EddyWend's. The correlation\n"
     "       between one octave band's 100 ms envelope and its neighbour's is 0.54 to\n"
     "       0.91, median 0.85, where a river measures 0.07 to 0.25. So a single\n"
     "       common walk drives every band, with only a small independent part on\n"
     "       each; a river needs eight separate ones.\n"
     "\n"
     "       Fitted to the bed's low bands, where the measured CV is 0.39 at 125 Hz\n"
     "       and 0.45 at 250. The upper-band figures run to 1.28, but those still\n"
     "       carry crackle and sizzle leakage that no gate removes cleanly, so they\n"
     "       are not what this was set from.\n"
     "\n"
     "       It moves the crackle rate as well as the roar's level, because in a real\n"
     "       fire a flare-up is both -- see Crackle Rate."},
    {6, "flare_rate", "Flare Rate", "Blaze", 0, 1, 0.5207, kLog, 0.05, 5, "Hz", nullptr, 0,
     "How fast that surging is. It is a filtered random walk rather than an\n"
     "       oscillator: the envelope spectrum of every reference falls smoothly at\n"
     "       about -5.7 dB per decade over 0.1-10 Hz, and the strongest frequency in\n"
     "       it ranges from 0.12 to 2.54 Hz with no peak that survives from one\n"
     "       recording to the next. A fire has no rhythm. This sets the corner of the\n"
     "       noise that drives it."},
    {7, "draught", "Draught", "Blaze", 0, 1, 0.15, kPct, 0, 0, "%", nullptr, 0,
     "Air being pulled into the fire: a high-frequency hiss added over the roar, steadier than "
     "the roar itself. It is what separates a stove with its lid open from the same fire in a "
     "room, and Stove Draught is the shape fitted to that reference."},
    {8, "crackle_rate", "Crackle Rate", "Crackle", 0, 1, 0.7409, kLog, 0.5, 120, "/s", nullptr, 0,
     "Crackles a second, averaged. Measured 11.5 to 51.0 across the library, median\n"
     "       29.\n"
     "\n"
     "       Averaged, because the rate does not hold still. The variance of the\n"
     "       count in a one-second window is 3.9 times its mean across the library and\n"
     "       up to 20 times in places, where a Poisson process would give exactly 1.\n"
     "       That whole excess is the rate itself wandering on a seconds-long\n"
     "       timescale -- the same walk that drives Flare -- and not the crackles\n"
     "       clustering: at 50 ms the arrivals are Poisson to within 3%, and the\n"
     "       branching ratio is 0.02, which rules out one crackle provoking the next."},
    {9, "crackle_level", "Crackle Level", "Crackle", -60, 6, -16, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the crackles. Measured as prominence over the bed they sit on: 6.5 to 20.2 dB, "
     "median 13.2."},
    {10, "crackle_decay", "Decay", "Crackle", 0, 1, 0.3662, kLog, 0.3, 40, "ms", nullptr, 0,
     "How long one crackle takes to fall 10 dB. Measured median 2.5 ms, from 1.0 to 5.5 -- these "
     "are clicks, and at the short end of the range a crackle is over before the ear can hear a "
     "pitch in it."},
    {11, "crackle_tone", "Tone", "Crackle", 0, 1, 0.677, kLog, 400, 12000, "Hz", nullptr, 0,
     "Where the crackle's energy sits. The measured spectrum, with the roar\n"
     "       underneath subtracted, falls about 2 dB per octave from 250 Hz and then\n"
     "       drops away above 8 kHz; the crackles add +5.9 dB to the library's median\n"
     "       spectrum at 4 kHz, +4.0 at 2 kHz and +3.8 at 8 kHz. This moves that whole\n"
     "       shape."},
    {12, "crackle_spread", "Spread", "Crackle", 0, 18, 6, kLin, 0, 0, "dB", nullptr, 0,
     "How unequal the crackles are. Their amplitudes are log-normal with a measured\n"
     "       standard deviation of 0.30 decades, which is 6 dB -- so the loudest\n"
     "       crackle in a few seconds is some 15 dB over the quietest, and a fire with\n"
     "       this at zero sounds mechanical immediately."},
    {13, "burst", "Burst", "Crackle", 1, 4, 2, kLin, 0, 0, "", nullptr, 0,
     "Pulses per crackle, averaged. A crackle is not one impulse: below 10 ms the\n"
     "       references carry 1.97 times as many intervals as a Poisson process\n"
     "       allows, and up to 4 times in places, while at 50 ms they carry exactly\n"
     "       as many. Something happens two or three times inside ten milliseconds\n"
     "       and then does not happen again -- a pocket of gas breaking out of the\n"
     "       wood in stages rather than at once."},
    {14, "snap", "Snap", "Crackle", 0, 1, 0.6, kPct, 0, 0, "%", nullptr, 0,
     "How sharp the front of a crackle is. At the top it is an impulse with the decay hung off "
     "it; lower, the energy is spread into the first milliseconds and the crackle reads as a thud "
     "rather than a tick."},
    {15, "crackle_body", "Body", "Crackle", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "How much low end each crackle carries, below its Tone. The measured crackle spectrum does "
     "not stop at the bottom -- it is still within 8 dB of its peak at 250 Hz -- and without this "
     "a crackle is all fizz and no wood."},
    {16, "sap", "Sap", "Sizzle", 0, 1, 0.21, kPct, 0, 0, "%", nullptr, 0,
     "What fraction of the events are sizzles rather than crackles -- wet wood\n"
     "       rather than dry. This is the widest per-recording variable in the whole\n"
     "       library: measured from 0.03 in the big open blaze to 0.57 in\n"
     "       `fire_near_open_close`, median 0.21.\n"
     "\n"
     "       The two populations are the same event held open for different lengths\n"
     "       of time. Their measured spectra agree to within 2 dB per octave; what\n"
     "       differs is that a sizzle takes 19 ms to fall 10 dB where a crackle takes\n"
     "       2.5. Steam has to leave the wood, and that takes time a bursting gas\n"
     "       pocket does not need."},
    {17, "sizzle_level", "Sizzle Level", "Sizzle", -60, 6, -23, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the sizzles."},
    {18, "sizzle_decay", "Decay", "Sizzle", 0, 1, 0.3619, kLog, 5, 200, "ms", nullptr, 0,
     "How long a sizzle takes to fall 10 dB. Measured median 19 ms, from 11 to 30 -- seven to "
     "eight times a crackle's."},
    {19, "sizzle_tone", "Tone", "Sizzle", 0, 1, 0.7116, kLog, 400, 12000, "Hz", nullptr, 0,
     "Where a sizzle's energy sits. Defaults slightly above Crackle Tone because the measured "
     "sizzle spectrum is a little flatter across the upper middle, but the two are close on "
     "purpose: the measurement says these events differ in duration, not in colour."},
    {20, "steam", "Steam", "Sizzle", 0, 1, 0.25, kPct, 0, 0, "%", nullptr, 0,
     "How much of a sizzle is a narrow jet rather than broadband noise. Steam leaving a split in "
     "the wood whistles; this decides how much of that is in the sound."},
    {21, "settle_rate", "Settle Rate", "Settle", 0, 1, 0.5, kLog, 0.005, 2, "/s", nullptr, 0,
     "How often a log gives way. Rare on purpose: measured a median of six a minute\n"
     "       across the library, and zero in two of the seventeen recordings. Finding\n"
     "       them at all needs an onset detector run on 80-300 Hz with anything that\n"
     "       also jumps in the top thrown away, because a loud crackle leaks into\n"
     "       every band and would otherwise be counted twice."},
    {22, "settle_level", "Settle Level", "Settle", -60, 6, -25, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the settles. Measured 13.9 to 25.7 dB over the low bed, median 16.1."},
    {23, "settle_tone", "Tone", "Settle", 0, 1, 0.574, kLog, 40, 400, "Hz", nullptr, 0,
     "Where the thump sits. The population was measured in the 80-300 Hz band and has no top end "
     "at all -- that is what distinguishes it from a loud crackle."},
    {24, "settle_decay", "Decay", "Settle", 0, 1, 0.213, kLog, 3, 300, "ms", nullptr, 0,
     "How long a settle takes to fall 10 dB. Measured 6 to 10 ms -- a thump, not a boom. Longer "
     "than that and it stops being wood and starts being a drum."},
    {25, "hearth_type", "Hearth", "Hearth", 0, 5, 3, kChc, 0, 0, "", kHearthNames, kHearthTypeCount,
     "What the fire is burning in, which sets how much early reflected field there\n"
     "       is. Open has almost none -- a fire in a field has nothing close enough\n"
     "       to reflect off, and eight discrete early reflections outdoors is exactly\n"
     "       what makes a reverb sound like a bathroom. A fireplace and a stove have\n"
     "       a great deal, and the two references recorded inside one measure as the\n"
     "       most reverberant in the library."},
    {26, "distance", "Distance", "Hearth", 0, 1, 0.15, kPct, 0, 0, "%", nullptr, 0,
     "How far away the fire is. Air absorption plus a downward tilt, with the events multiplied "
     "and their edges smeared -- and bypassed outright at zero, because no distance means no air "
     "to absorb."},
    {27, "air", "Air", "Hearth", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How much of the top end that distance costs. Humid air absorbs less than dry."},
    {28, "width", "Width", "Hearth", 0, 1, 0.7, kPct, 0, 0, "%", nullptr, 0,
     "How widely the crackles, sizzles and settles are spread across the stereo field. The "
     "library measures an L/R correlation from -0.52 to 1.00, median 0.69."},
    {29, "roar_width", "Roar Width", "Hearth", 0, 1, 0.45, kPct, 0, 0, "%", nullptr, 0,
     "The same for the roar, separately. A fire's roar is one turbulent source and decorrelates "
     "less than the discrete events around it."},
    {30, "space_amount", "Space", "Hearth", 0, 1, 0.25, kPct, 0, 0, "%", nullptr, 0,
     "How much reverberant field there is beyond the early reflections."},
    {31, "space_size", "Size", "Hearth", 0, 1, 0.4, kPct, 0, 0, "%", nullptr, 0,
     "How big that space is."},
    {32, "space_damping", "Damping", "Hearth", 0, 1, 0.6, kPct, 0, 0, "%", nullptr, 0,
     "How quickly the space eats the top end. Brick and stone eat a great deal."},
    {33, "filter_type", "Filter Type", "Filter", 0, 3, 0, kChc, 0, 0, "", kFilterNames, kFilterTypeCount,
     "Shape of the output filter."},
    {34, "highpass", "Highpass", "Filter", 0, 1, 0.2385, kLog, 20, 2000, "Hz", nullptr, 0,
     "Permanent highpass. The default of 60 Hz is measured, not cautious: eight of\n"
     "       the twenty-five references carry between 27 and 60 per cent of their\n"
     "       energy below 60 Hz, and in twenty-four of the twenty-five that energy's\n"
     "       envelope is uncorrelated with the fire above it (|r| < 0.2). It is\n"
     "       traffic, ventilation and handling noise on the microphone, not fire, so\n"
     "       the engine does not synthesise it."},
    {35, "filter_cutoff", "Filter Cutoff", "Filter", 0, 1, 1, kLog, 30, 20000, "Hz", nullptr, 0,
     "Corner of the output filter."},
    {36, "filter_reso", "Filter Resonance", "Filter", 0, 1, 0.1, kPct, 0, 0, "%", nullptr, 0,
     "Resonance of the output filter."},
    {37, "filter_keytrack", "Filter Key Track", "Filter", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "How far the filter follows the played note."},
    {38, "attack", "Attack", "Envelope", 0, 1, 0.675, kLog, 1, 20000, "ms", nullptr, 0,
     "Fade-in of the whole fire when a note starts."},
    {39, "decay", "Decay", "Envelope", 0, 1, 0.555, kLog, 5, 20000, "ms", nullptr, 0,
     "Fall from the initial level to the sustain."},
    {40, "sustain", "Sustain", "Envelope", 0, 1, 1, kPct, 0, 0, "%", nullptr, 0,
     "Level held while the note is down."},
    {41, "release", "Release", "Envelope", 0, 1, 0.656, kLog, 5, 30000, "ms", nullptr, 0,
     "Fade-out after the note is let go."},
    {42, "vel_to_level", "Velocity To Level", "Envelope", 0, 1, 0.4, kPct, 0, 0, "%", nullptr, 0,
     "How much velocity sets the level."},
    {43, "vel_to_fire", "Velocity To Fire", "Envelope", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "How much velocity sets how much fire there is: the event rates and the roar's brightness "
     "together, which is what a bigger fire actually does."},
    {44, "gain", "Output Gain", "Output", -60, 12, -3, kLin, 0, 0, "dB", nullptr, 0,
     "Output level. The default leaves 3 dB of headroom, which a fire needs more\n"
     "       than a river does: its amplitudes are log-normal with a measured 6 dB\n"
     "       spread, so the loudest crackle in a minute stands far above the one the\n"
     "       meter usually shows."},
    {45, "max_events", "Max Events", "Output", 16, 2048, 1024, kInt, 0, 0, "", nullptr, 0,
     "Ceiling on crackles, sizzles and settles alive at once, so the cost is bounded. Higher here "
     "than in the suite's other plugins because a fire spawns far more events a second than a "
     "river does."},
    {46, "seed", "Random Seed", "Output", 0, 999, 0, kInt, 0, 0, "", nullptr, 0,
     "Non-zero gives the same fire every time. Zero is always different."},
};

// Expects one value per parameter id, in the units the table names (dB, ms, Hz, events a second)
// and not as knob positions. For a logarithmic row the two differ: crackle_rate's default of
// 0.7409 is a position between 0.5 and 120, and 0.5 * 240^0.7409 gives the 29 a second that
// belongs in the array.
EngineParams engineParams(const double* real) {
    EngineParams p;
    // An amplitude gain, 10^(dB/20): the default of -3 dB becomes about 0.708. It is read first
    // although its id is 44; each assignment looks up its own id, so their order carries no
    // meaning.
    p.gain = lumbra::dbToGain(real[kParamGain]);
    p.fire_type = i32(real[kParamFireType]);
    // Works together with the index above: fire_type 1 with a blend above 0 moves from Log Fire
    // towards Camp Fire.
    p.fire_blend = f32(real[kParamFireBlend]);
    // The default of -31 dB becomes a factor of about 0.028.
    p.roar_level = lumbra::dbToGain(real[kParamRoarLevel]);
    // The one percent row with a sign: it runs from -1 to 1 with 0 as neutral, where the others
    // start at 0. Handling it like those would lose half its range.
    p.roar_tilt = f32(real[kParamRoarTilt]);
    p.roar_body = f32(real[kParamRoarBody]);
    p.flare = f32(real[kParamFlare]);
    // Stays in Hz. The default position of 0.5207 on the 0.05 to 5 Hz scale is 0.05 * 100^0.5207,
    // about 0.55 Hz.
    p.flare_rate = f32(real[kParamFlareRate]);
    p.draught = f32(real[kParamDraught]);
    // Rates stay in events a second and still have to be combined with the sample rate: at 48000
    // Hz, 29 a second is one event about every 1655 samples on average.
    p.crackle_rate = f32(real[kParamCrackleRate]);
    // The default of -16 dB gives about 0.158. That is 15 dB over the roar's default, or 5.6 times
    // its factor.
    p.crackle_level = lumbra::dbToGain(real[kParamCrackleLevel]);
    // The default position of 0.3662 is 0.3 * (40 / 0.3)^0.3662 = 1.8 ms and arrives as 0.0018. By
    // the help text this is the time to fall 10 dB, not an exponential time constant; for
    // amplitude that constant is shorter by a factor of ln(10) / 2, about 1.15, so here some 1.56
    // ms.
    p.crackle_decay = msToSeconds(real[kParamCrackleDecay]);
    // The default is 400 * 30^0.677, about 4000 Hz. The sample rate is not known to this function,
    // so it cannot hold the tone below half of it.
    p.crackle_tone = f32(real[kParamCrackleTone]);
    // Left in dB, unlike the levels, because it is the width of a distribution and not a gain.
    // Through dbToGain a spread of 0 would become 1 and the default of 6 about 2.
    p.crackle_spread = f32(real[kParamCrackleSpread]);
    // A mean and not a count, hence a float: 2.5 pulses per crackle is a valid setting that an
    // integer would lose.
    p.burst = f32(real[kParamBurst]);
    p.snap = f32(real[kParamSnap]);
    // Labels repeat between groups (Body twice, Tone three times, Decay four times), so the id
    // constant and the field name, not the label, tell which row a value comes from.
    p.crackle_body = f32(real[kParamCrackleBody]);
    // A share of the number of events and not a level: at the default of 0.21 about one event in
    // five is a sizzle, however loud sizzle_level makes it.
    p.sap = f32(real[kParamSap]);
    // The default of -23 dB gives about 0.071, a little under half the crackles' default factor.
    p.sizzle_level = lumbra::dbToGain(real[kParamSizzleLevel]);
    // The default of 19 ms becomes 0.019, roughly ten times the crackles' 0.0018. Length is the
    // main difference between the two kinds of event, and since every entry of `real` is a plain
    // double, a swapped id would compile without a word.
    p.sizzle_decay = msToSeconds(real[kParamSizzleDecay]);
    // Uses the same 400 to 12000 Hz scale as crackle_tone, so the positions compare directly:
    // 0.7116 is about 4500 Hz against the crackles' 4000.
    p.sizzle_tone = f32(real[kParamSizzleTone]);
    p.steam = f32(real[kParamSteam]);
    // The default position of 0.5 is the geometric middle of 0.005 and 2, sqrt(0.005 * 2) = 0.1 a
    // second, or one settle every ten seconds on average. Values well below 1 are normal here, so
    // the rate must never be rounded to a whole number.
    p.settle_rate = f32(real[kParamSettleRate]);
    // The default of -25 dB gives about 0.056.
    p.settle_level = lumbra::dbToGain(real[kParamSettleLevel]);
    // The default is 40 * 10^0.574, about 150 Hz.
    p.settle_tone = f32(real[kParamSettleTone]);
    // The default of 8 ms becomes 0.008. One cycle at the default tone of 150 Hz lasts 6.7 ms, so
    // the thump has fallen 10 dB after little more than a single cycle.
    p.settle_decay = msToSeconds(real[kParamSettleDecay]);
    // An index into kHearthNames. It is independent of the space_ settings, so changing the hearth
    // leaves those fields of the record as they were.
    p.hearth_type = i32(real[kParamHearthType]);
    // The help text gives exactly zero a meaning of its own, a full bypass. Zero survives the
    // narrowing to float unchanged, so a comparison with 0 still works on the record.
    p.distance = f32(real[kParamDistance]);
    p.air = f32(real[kParamAir]);
    p.width = f32(real[kParamWidth]);
    // Held apart from `width` so that the roar can stay narrower than the events; the defaults are
    // 0.45 and 0.7.
    p.roar_width = f32(real[kParamRoarWidth]);
    // Covers the twelve ids from space_amount (30) to release (41): the space, filter and envelope
    // fields that have no line of their own here. The two template arguments are the ends of that
    // run, so a parameter inserted between them, or a change of order, affects this call as well
    // as the table. The lines after it resume at id 42.
    readRoomFilterEnvelope<kParamSpaceAmount, kParamRelease>(p, real);
    p.vel_to_level = f32(real[kParamVelToLevel]);
    p.vel_to_fire = f32(real[kParamVelToFire]);
    // One ceiling shared by crackles, sizzles and settles, so once it is reached a high rate of
    // one kind takes room from the others.
    p.max_events = i32(real[kParamMaxEvents]);
    // Zero asks for a different fire every time instead of naming a seed. It is passed on as it
    // stands and no random value is drawn here.
    p.seed = i32(real[kParamSeed]);
    return p;
}

// Going through engineParams gives the defaults the same unit conversions as live values, so a
// record built before any parameter arrives matches one built from untouched controls. Logarithmic
// rows keep their default as a position: highpass's 0.2385 stands for 20 * 100^0.2385, about 60
// Hz.
EngineParams defaultEngineParams() { return lumbra::defaultRecord(kParams, engineParams); }

}  // namespace kindleflicker
