/*
 * Turns the rain instrument's host-facing parameters into the record its engine runs on. One table
 * describes each parameter's range, default, unit and help text, and a second one biases the
 * droplets by surface. engineParams takes an array of real values indexed by parameter id and
 * returns a fresh record, converting decibels to linear gain and milliseconds to seconds on the
 * way. defaultEngineParams sends the table's defaults through that same conversion. Nothing here
 * is changed after start-up, so the functions depend only on their input and the constant tables.
 */
#include "pitterglade/engine_params.h"

#include "framework/engine/engine_frame.h"

namespace pitterglade {

using namespace lumbra::rows;

// The order is shared: an index here is the Surface value, the row of kSurfaces and the number
// stored for the surface parameter. Preset texts name a surface by its label, for example Puddle,
// so renaming an entry means changing those texts as well. An entry left out would still compile
// and leave a null pointer at the end.
const char* const kSurfaceNames[kSurfaceCount] = {"Water", "Puddle", "Leaves", "Wood",
                                                  "Metal", "Glass",  "Concrete", "Fabric"};

// A row gives id, key, label, group, then the stored minimum, maximum and default, the kind, the
// real range of a log row, the unit, the choice labels with their count, and the help text. Log
// rows store a 0..1 position and map it by ratio: drop_pitch at 0.5 over 40..9000 Hz is 40 x
// 225^0.5 = 600 Hz. Percent rows stay fractions, so 0.35 reads as 35 %. Too many rows fail to
// compile, but too few leave zeroed rows at the end, so kParamCount must move with the table.
const lumbra::ParamDesc kParams[kParamCount] = {
    {0, "gain", "Output Gain", "Output", -60, 12, 0, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the whole instrument after the room, ahead of the soft clipper. At the bottom it is "
     "silent."},
    {1, "density", "Density", "Rain", 0, 1, 0.62, kLog, 0.2, 5000, "drops/s", nullptr, 0,
     "Average droplet arrival rate. Loudness is compensated, so this is texture, not volume."},
    {2, "clumping", "Clumping", "Rain", 0, 1, 0.25, kPct, 0, 0, "%", nullptr, 0,
     "How much the arrivals bunch into gusts and lulls. At zero the drops fall at an even random "
     "rate."},
    {3, "drop_pitch", "Drop Pitch", "Rain", 0, 1, 0.5, kLog, 40, 9000, "Hz", nullptr, 0,
     "Ring pitch of an average drop. Big drops land below it, small ones above."},
    {4, "pitch_spread", "Pitch Spread", "Rain", 0, 5, 1.6, kLin, 0, 0, "oct", nullptr, 0,
     "How far single drops scatter around the drop pitch, in octaves."},
    {5, "drop_decay", "Drop Decay", "Rain", 0, 1, 0.54, kLog, 1, 1200, "ms", nullptr, 0,
     "Ring time of an average drop. The surface stretches or shortens it."},
    {6, "decay_spread", "Decay Spread", "Rain", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How much the ring time varies from drop to drop."},
    {7, "tonality", "Tonality", "Rain", 0, 1, 0.35, kPct, 0, 0, "%", nullptr, 0,
     "Balance of the ringing bubble against the noisy click of each drop. Higher values also "
     "sharpen the click around the drop's pitch."},
    {8, "impact", "Impact", "Rain", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Level of the short tick a drop makes as it hits, and of the surface's body resonance it "
     "excites."},
    {9, "splash", "Splash", "Rain", 0, 1, 0.35, kPct, 0, 0, "%", nullptr, 0,
     "Length and level of the noisy splash after each impact."},
    {10, "slosh", "Slosh", "Rain", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Chance and length of the trains of secondary droplets thrown up by a hit. Only wood, glass "
     "and concrete throw them."},
    {11, "level_spread", "Level Spread", "Rain", 0, 1, 0.6, kPct, 0, 0, "%", nullptr, 0,
     "Spread of drop sizes. At zero every drop is the same size; higher values mix in a few large, "
     "loud drops among many small ones."},
    {12, "chirp", "Chirp", "Rain", -1, 1, 0.35, kPct, 0, 0, "%", nullptr, 0,
     "Pitch movement of the ringing bubble: a quick dip at the impact and, on water, a rising "
     "glide. Negative values turn the dip upward and leave out the glide."},
    {13, "surface", "Surface", "Rain", 0, 7, 0, kChc, 0, 0, "", kSurfaceNames, kSurfaceCount,
     "What the rain lands on. Each surface sets how drops ring, click, resonate and splash."},
    {14, "note_tracking", "Note Tracking", "Rain", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How far the played note moves the drop pitch. At 100 % an octave up the keyboard is an "
     "octave up in pitch."},
    {15, "bed_level", "Bed Level", "Distant", -60, 6, -12, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the distant rain, the steady hiss of drops too far away to hear one by one. At the "
     "bottom it is off."},
    {16, "bed_tone", "Bed Tone", "Distant", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Brightness of the distant rain, from a dull roar to a bright hiss. Distance and air "
     "absorption darken it further."},
    {17, "bed_body", "Bed Body", "Distant", 0, 1, 0.2, kPct, 0, 0, "%", nullptr, 0,
     "Resonance at the top of the distant rain's band, giving it a more focused colour."},
    {18, "bed_drift", "Bed Drift", "Distant", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "Slow swells of the whole shower over a second or so, in the bed's level and in the droplet "
     "rate together."},
    {19, "width", "Drop Width", "Close", 0, 1, 0.85, kPct, 0, 0, "%", nullptr, 0,
     "How widely close droplets and trickle drops spread across the stereo field."},
    {20, "distance", "Distance", "Space", 0, 1, 0.3, kPct, 0, 0, "%", nullptr, 0,
     "How far away the rain falls. Farther drops are quieter, later and duller, and the bed "
     "darkens."},
    {21, "air", "Air Absorption", "Space", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How strongly distance takes away the highs."},
    {22, "space_amount", "Space Amount", "Space", 0, 1, 0.2, kPct, 0, 0, "%", nullptr, 0,
     "Level of the room reflections added to the dry rain."},
    {23, "space_size", "Space Size", "Space", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "Dimension of that room, 3 m to 90 m. Reflections and decay time follow from it."},
    {24, "space_damping", "Space Damping", "Space", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How quickly the room's highs die away: soft walls and foliage high, bare stone low."},
    {25, "filter_type", "Filter Type", "Filter", 0, 3, 0, kChc, 0, 0, "", kFilterNames, 4,
     "Response of the output filter."},
    {26, "filter_cutoff", "Filter Cutoff", "Filter", 0, 1, 1, kLog, 20, 20000, "Hz", nullptr, 0,
     "Corner frequency of the output filter. Fully open at 20 kHz."},
    {27, "filter_reso", "Filter Resonance", "Filter", 0, 1, 0.1, kPct, 0, 0, "%", nullptr, 0,
     "Emphasis at the cutoff of the output filter."},
    {28, "filter_key_track", "Filter Key Track", "Filter", 0, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "How far the played note moves the cutoff. Follows the most recent note."},
    {29, "attack", "Attack", "Envelope", 0, 1, 0.551, kLog, 1, 15000, "ms", nullptr, 0,
     "How long the rain takes to build up after a note starts."},
    {30, "decay", "Decay", "Envelope", 0, 1, 0.665, kLog, 1, 15000, "ms", nullptr, 0,
     "How long the rain takes to settle from its peak to the sustain level."},
    {31, "sustain", "Sustain", "Envelope", 0, 1, 1, kPct, 0, 0, "%", nullptr, 0,
     "Strength of the rain while the note is held. At zero the shower dies away after the decay."},
    {32, "release", "Release", "Envelope", 0, 1, 0.716, kLog, 1, 20000, "ms", nullptr, 0,
     "How long the rain takes to stop after the note ends. Drops already falling ring out."},
    {33, "vel_to_level", "Velocity to Level", "Envelope", 0, 1, 0.5, kPct, 0, 0, "%", nullptr, 0,
     "How much a soft note lowers the level of the bed and the drops."},
    {34, "vel_to_density", "Velocity to Density", "Envelope", 0, 1, 0.3, kPct, 0, 0, "%", nullptr,
     0, "How much velocity sets the droplet rate: soft notes bring a sparse shower, hard ones a "
     "downpour."},
    {35, "max_droplets", "Max Droplets", "System", 32, 2048, 512, kInt, 0, 0, "", nullptr, 0,
     "Ceiling on simultaneously sounding droplets. Trade CPU against detail."},
    {36, "seed", "Random Seed", "System", 0, 999, 0, kInt, 0, 0, "", nullptr, 0,
     "Starting point of the random sequence, for a repeatable rain."},
    {37, "bubble", "Bubble Chance", "Rain", 0, 1, 1, kPct, 0, 0, "%", nullptr, 0,
     "Fraction of droplets that ring at all. The rest are only splash and click."},
    {38, "drop_pan", "Drop Pan", "Close", -1, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Moves the close droplets toward the left or the right."},
    {39, "bed_width", "Bed Width", "Distant", 0, 1, 0.85, kPct, 0, 0, "%", nullptr, 0,
     "Stereo width of the distant rain. At zero both sides hear the same hiss."},
    {40, "bed_pan", "Bed Pan", "Distant", -1, 1, 0, kPct, 0, 0, "%", nullptr, 0,
     "Moves the distant rain toward the left or the right."},
    {41, "highpass", "Highpass", "Filter", 0, 1, 0, kLog, 20, 2000, "Hz", nullptr, 0,
     "Rolls off the bottom at 12 dB/oct. Off at the far left."},
    {42, "trickle_level", "Trickle Level", "Trickle", -60, 6, -30, kLin, 0, 0, "dB", nullptr, 0,
     "Level of the drops-on-a-surface layer. At minimum it is off and the plugin is droplets and "
     "bed alone."},
    {43, "trickle_rate", "Trickle Rate", "Trickle", 0, 1, 0.578, kLog, 0.5, 200, "/s", nullptr, 0,
     "Average number of trickle drops per second. Distance brings more of them, each quieter."},
    {44, "trickle_size", "Trickle Size", "Trickle", 0, 1, 0.705, kLog, 0.15, 3, "mm", nullptr, 0,
     "Size of the air pocket a trickle drop traps; its ring pitch is 3.26 kHz divided by the size "
     "in millimetres."},
    {45, "trickle_spread", "Trickle Spread", "Trickle", 0, 3, 1.2, kLin, 0, 0, "oct", nullptr, 0,
     "How far the trickle drops' pitches scatter, in octaves."},
    {46, "trickle_decay", "Trickle Decay", "Trickle", 0, 1, 0.407, kLog, 2, 200, "ms", nullptr, 0,
     "Ring time of a trickle drop; the wash after it lasts three times as long."},
    {47, "trickle_impact", "Trickle Impact", "Trickle", 0, 1, 0.45, kPct, 0, 0, "%", nullptr, 0,
     "Balance of the hard strike against the ringing tone of a trickle drop."},
    {48, "stone_tone", "Stone", "Trickle", 0, 1, 0.545, kLog, 800, 12000, "Hz", nullptr, 0,
     "Colour of the strike: the centre of its noise band, low for soft ground, high for stone."},
    {49, "trickle_splash", "Trickle Splash", "Trickle", 0, 1, 0.25, kPct, 0, 0, "%", nullptr, 0,
     "Level of the wash that follows each trickle drop's strike."},
};

// Columns as in SurfaceColumn; one row per surface, in label order. Only
// wood, glass and concrete throw slosh bursts; water and puddle have no body.
const float kSurfaces[kSurfaceCount][kSurfaceColumns] = {
    {1.0f, 0.55f, 0.5f, 1.2f, 1.3f, 1.0f, 1.0f, 1.0f, 0.11f, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0},
    {1.6f, 0.75f, 0.35f, 1.4f, 1.45f, 0.85f, 1.15f, 1.3f, 0.11f, 0.15f, 0, 0, 0, 0, 0, 0, 0, 0},
    {0.35f, 0.15f, 1.2f, 0.7f, 0.02f, 0.7f, 0.35f, 0.35f, 0.0f, 0.5f, 280, 0.6f, 0.02f, 0.35f, 0, 0, 0, 0},
    {0.6f, 0.45f, 1.1f, 0.5f, 0.03f, 0.9f, 0.8f, 0.25f, 0.0f, 0.9f, 300, 0.4f, 0.05f, 0.35f, 4200, 0.028f, 4.2f,
     0.07f},
    {3.0f, 0.9f, 1.3f, 0.45f, 0.015f, 1.6f, 1.3f, 0.12f, 0.06f, 1.0f, 320, 0.5f, 0.15f, 0.35f, 0, 0, 0, 0},
    {1.2f, 0.8f, 1.25f, 0.4f, 0.02f, 1.9f, 1.1f, 0.12f, 0.06f, 1.0f, 450, 0.4f, 0.06f, 0.2f, 6500, 0.018f, 3.2f,
     0.055f},
    {0.3f, 0.2f, 1.15f, 0.6f, 0.015f, 0.8f, 0.4f, 0.25f, 0.0f, 1.0f, 400, 0.4f, 0.015f, 0.08f, 5000, 0.03f, 6.5f,
     0.095f},
    {0.4f, 0.22f, 1.45f, 0.65f, 0.02f, 0.85f, 0.5f, 0.18f, 0.0f, 0.9f, 240, 0.4f, 0.04f, 0.6f, 0, 0, 0, 0},
};

// Expects values already in real units, not stored positions: drop_pitch must arrive as 600, not
// 0.5. The highest index read is 49, so the array needs all kParamCount entries, and values are
// not clamped on the way through. Every field of the record is assigned once; a parameter added to
// the table without a line here would leave its field at the member's initial value, whatever the
// user sets.
EngineParams engineParams(const double* real) {
    EngineParams p;
    // Decibels become a linear factor here, once, so the engine can multiply by it directly: 0 dB
    // gives 1, -6 dB about 0.5 and +12 dB about 4.
    p.gain = lumbra::dbToGain(real[kParamGain]);
    p.density = f32(real[kParamDensity]);
    // Percent parameters are passed on as fractions; the % in the table is for display only, so
    // there is no division by 100.
    p.clumping = f32(real[kParamClumping]);
    p.dropPitch = f32(real[kParamDropPitch]);
    p.pitchSpread = f32(real[kParamPitchSpread]);
    // The table speaks in milliseconds and the record in seconds. A 60 ms drop becomes 0.06;
    // without the factor it would ring a thousand times too long.
    p.dropDecay = f32(real[kParamDropDecay]) * 0.001f;
    p.decaySpread = f32(real[kParamDecaySpread]);
    p.tonality = f32(real[kParamTonality]);
    p.impact = f32(real[kParamImpact]);
    p.splash = f32(real[kParamSplash]);
    p.slosh = f32(real[kParamSlosh]);
    p.levelSpread = f32(real[kParamLevelSpread]);
    // Signed, unlike most of the neighbouring amounts: the range is -1..1, and the sign carries
    // meaning, since a negative value turns the pitch dip upward.
    p.chirp = f32(real[kParamChirp]);
    // Read by id 37, far from the other rain rows. Lookups go by id and not by position, so the
    // order of these lines is free.
    p.bubble = f32(real[kParamBubble]);
    // A choice arrives as its index in a double and leaves as an integer, 0 for water up to 7 for
    // fabric. It must stay in that range to match a row of kSurfaces.
    p.surface = i32(real[kParamSurface]);
    // Same conversion as the output gain: the default of -30 dB becomes 0.0316, the value the
    // record's member also starts with.
    p.trickleLevel = lumbra::dbToGain(real[kParamTrickleLevel]);
    p.trickleRate = f32(real[kParamTrickleRate]);
    // Stays in millimetres, because the ring pitch is stated as 3.26 kHz divided by the size in
    // millimetres: 1.24 mm rings near 2.6 kHz. Converting to metres here would break that
    // relation.
    p.trickleSize = f32(real[kParamTrickleSize]);
    p.trickleSpread = f32(real[kParamTrickleSpread]);
    // Milliseconds to seconds again, 13 ms to 0.013. The wash after the drop is described as three
    // times this long, so it scales with the same value.
    p.trickleDecay = f32(real[kParamTrickleDecay]) * 0.001f;
    p.trickleImpact = f32(real[kParamTrickleImpact]);
    p.stoneTone = f32(real[kParamStoneTone]);
    p.trickleSplash = f32(real[kParamTrickleSplash]);
    p.noteTracking = f32(real[kParamNoteTracking]);
    p.bedLevel = lumbra::dbToGain(real[kParamBedLevel]);
    p.bedTone = f32(real[kParamBedTone]);
    p.bedBody = f32(real[kParamBedBody]);
    p.bedDrift = f32(real[kParamBedDrift]);
    p.bedWidth = f32(real[kParamBedWidth]);
    p.bedPan = f32(real[kParamBedPan]);
    p.width = f32(real[kParamWidth]);
    // Signed position from -1 for left to 1 for right, with 0 in the centre. It moves the close
    // droplets only; the distant bed has its own pan.
    p.dropPan = f32(real[kParamDropPan]);
    p.distance = f32(real[kParamDistance]);
    p.air = f32(real[kParamAir]);
    p.roomFilter.space_amount = f32(real[kParamSpaceAmount]);
    p.roomFilter.space_size = f32(real[kParamSpaceSize]);
    p.roomFilter.space_damping = f32(real[kParamSpaceDamping]);
    p.roomFilter.filter_type = i32(real[kParamFilterType]);
    // The far left of the control arrives as 20 Hz, not 0, and counts as off because the record
    // treats 25 Hz and below that way. On the 20..2000 Hz log scale that covers about the lowest 5
    // % of the travel.
    p.roomFilter.highpass = f32(real[kParamHighpass]);  // its row stands apart from the other seven
    // Kept in Hz and not scaled by a sample rate, so the record does not depend on the rate the
    // engine runs at.
    p.roomFilter.filter_cutoff = f32(real[kParamFilterCutoff]);
    p.roomFilter.filter_reso = f32(real[kParamFilterReso]);
    p.roomFilter.filter_keytrack = f32(real[kParamFilterKeyTrack]);
    // Only the attack id is given, so decay, sustain and release are found by their place after
    // it, ids 30 to 32. Those four rows must stay adjacent and in this order. The converter turns
    // the times into seconds, so an attack of 200 ms becomes 0.2.
    readEnvelope<kParamAttack>(p.envelope, real, msToSecondsF32);
    p.velToLevel = f32(real[kParamVelToLevel]);
    p.velToDensity = f32(real[kParamVelToDensity]);
    // A count from 32 to 2048, held as an integer because it limits how many droplets sound at
    // once.
    p.maxDroplets = i32(real[kParamMaxDroplets]);
    p.seed = i32(real[kParamSeed]);
    return p;
}

// Using the same converter as live values keeps units and rounding alike. The result is not the
// same as a plain EngineParams{}: the density default of 0.62 maps to 0.2 x 25000^0.62, about 107
// drops/s, while the member starts at 500.
EngineParams defaultEngineParams() { return lumbra::defaultRecord(kParams, engineParams); }

}  // namespace pitterglade
