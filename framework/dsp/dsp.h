// Shared DSP for every engine and effect. What lives where (framework/
// README.md names the rooms, each room's README.md every file):
//
//   framework/dsp/dsp.h       this file: the random generator (lumbra::Rng),
//                             the envelope with bendable stages (Adsr), the
//                             shared sine table and its lookups; includes
//                             filters.h, so the one-pole rule is here too
//   framework/dsp/filters.h   one-pole rule and stage, state-variable filter
//                             and its damping rule, soft clip, the distance
//                             stage (level, air, tilt) and the output stage
//                             (output filter with its type switch, two-stage
//                             highpass, gain, clip)
//   framework/dsp/channel_pair.h
//                             the left and the right side by side in one
//                             register: the one-pole and state-variable
//                             filter steps on both channels at once
//   framework/dsp/noise.h     the xorshift noise streams and their uniform and
//                             non-zero values
//   framework/engine/engine_frame.h
//                             the engine frame: dB to gain, note matching,
//                             voice choice, envelope stop, seeding, the
//                             silence timer, equal-power pan, the room blend
//   framework/engine/space.h  the stereo room reverb (lumbra::Space)
//
// Everything here is safe for the audio thread: no allocation, no locks, no
// system calls. The only one-time work is the sine table, which is built on
// the first call of sinTable(); engines call it from prepare (main thread) so
// the audio thread only ever reads it.
#pragma once

#include <cmath>
#include <cstdint>

#include "framework/dsp/filters.h"
#include "framework/dsp/record_parts.h"

namespace lumbra {

// ---------------------------------------------------------------------------
// Random generator: xoshiro128+ seeded through the MurmurHash3 finaliser.
// A plain record with no constructor logic: call reseed() before the first
// draw. Each draw advances the state by one step per u32 it consumes.
struct Rng {
    uint32_t s[4] = {0, 0, 0, 0};  // never all zero once seeded
    float spare = 0.0f;            // the second value of the last polar pair
    bool hasSpare = false;         // spare holds a value not yet returned

    // Seeds the state from `seed` and drops any cached Gaussian value.
    void reseed(uint32_t seed);

    // One xoshiro128 state step.
    void step() {
        const uint32_t t = s[1] << 9;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = (s[3] << 11) | (s[3] >> 21);
    }

    // u32 result s0 + s3, then one state step.
    uint32_t next() {
        const uint32_t result = s[0] + s[3];
        step();
        return result;
    }

    // [0, 1) with 24-bit resolution; never 1.
    float uniform() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); }

    // [-1, 1).
    float bipolar() { return uniform() * 2.0f - 1.0f; }

    // Exponentially distributed waiting time with the given rate; always finite
    // because the argument of the logarithm is never 0.
    float exponential(float rate) {
        const float u = static_cast<float>((next() >> 8) + 1u) * (1.0f / 16777216.0f);
        return -std::log(u) / rate;
    }

    // Standard normal value by the polar method; every second call returns the
    // cached partner of the previous pair.
    float gaussian() {
        if (hasSpare) {
            hasSpare = false;
            return spare;
        }
        float u, v, q;
        do {
            u = bipolar();
            v = bipolar();
            q = u * u + v * v;
        } while (!(q > 0.0f && q < 1.0f));
        const float f = std::sqrt(-2.0f * std::log(q) / q);
        spare = v * f;
        hasSpare = true;
        return u * f;
    }
};

// ---------------------------------------------------------------------------
// Envelope with one-pole stages whose shape can be bent per stage.
// Starts idle with every field zero.
struct Adsr {
    enum Stage : int32_t { Idle = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };

    float level = 0.0f;        // current output, 0..1 (briefly outside during a stage)
    float sustain = 0.0f;      // sustain level, 0..1
    float attackCoef = 0.0f;   // one-pole coefficients of the unbent stages
    float decayCoef = 0.0f;
    float releaseCoef = 0.0f;
    int32_t stage = Idle;      // 0 idle, 1 attack, 2 decay, 3 sustain, 4 release
    float tau[3] = {0, 0, 0};    // natural time constants of attack, decay, release (steps)
    float curve[3] = {0, 0, 0};  // bends of attack, decay, release, -1..1 (0 = natural)
    uint8_t bendActive = 0;    // a bent stage is in progress
    float bendSustain = 0.0f;  // sustain when the current bent stage began
    float bendStart = 0.0f;    // level at the start of the bent stage
    float bendEnd = 0.0f;      // level that ends the bent stage
    float bendShape = 0.0f;    // shape value m of the bent stage
    float bendPhase = 0.0f;    // progress 0..1 through the bent stage
    float bendInc = 0.0f;      // progress per step

    // One step of a bent stage (0 attack, 1 decay, 2 release): moves `level`
    // from where it stands toward `end` in the time a one-pole approach toward
    // `asym` would take. Returns true when the stage has finished.
    bool bentStep(float asym, float end, int stageIndex);

    // Set-up from stage times in seconds, a sustain level and three curves;
    // `rate` is the rate at which step() runs (steps per second). When called
    // while a stage runs, a bent stage whose shape inputs changed restarts from
    // the current level.
    void configure(float attack, float decay, float release, float sustainLevel,
                   float attackCurve, float decayCurve, float releaseCurve, float rate);
    // The same from a record's envelope fields.
    void configure(const EnvelopeFields& e, float rate) {
        configure(e.attack, e.decay, e.release, e.sustain, e.attackCurve, e.decayCurve, e.releaseCurve, rate);
    }

    // Gate on: attack from the current level. Gate off: release (unless idle).
    void gateOn() {
        stage = Attack;
        bendActive = 0;
    }
    void gateOff() {
        if (stage != Idle) stage = Release;
        bendActive = 0;
    }

    bool active() const { return stage != Idle; }

    // True while every step() gives `sustain` and stays in the sustain stage,
    // so a run of steps can be filled with it.
    bool holding() const { return stage == Sustain && sustain > 0.0f; }

    // One update step; returns the envelope value for this step.
    float step() {
        switch (stage) {
            case Attack:
                if (curve[0] == 0.0f) {
                    level += (1.2f - level) * attackCoef;
                    if (level >= 1.0f) {
                        level = 1.0f;
                        stage = Decay;
                    }
                } else if (bentStep(1.2f, 1.0f, 0)) {
                    level = 1.0f;
                    stage = Decay;
                }
                return level;
            case Decay:
                if (curve[1] == 0.0f) {
                    level += (sustain - level) * decayCoef;
                    if (level - sustain < 1e-4f) stage = Sustain;
                } else if (bentStep(sustain, sustain + 1e-4f, 1)) {
                    stage = Sustain;
                }
                return level;
            case Sustain:
                level = sustain;
                if (sustain <= 0.0f) stage = Idle;
                return level;
            case Release:
                if (curve[2] == 0.0f) {
                    level += (-0.02f - level) * releaseCoef;
                    if (level <= 1e-4f) {
                        level = 0.0f;
                        stage = Idle;
                    }
                } else if (bentStep(-0.02f, 1e-4f, 2)) {
                    level = 0.0f;
                    stage = Idle;
                }
                return level;
            default:
                return 0.0f;
        }
    }
};

// ---------------------------------------------------------------------------
// Shared sine table: kSinTableSize + 1 entries, entry j = sin(2*pi*j/4096),
// the last entry closing the cycle so interpolation needs no wrap. Built once
// under a thread-safe static guard on the first call and never freed; call it
// from a main-thread set-up (engine prepare) so the audio thread only reads.
inline constexpr int kSinTableSize = 4096;
const float* sinTable();

// Sine of `phase` given in cycles (any real value), by linear interpolation in
// `table` (the pointer returned by sinTable()).
inline float sineLookup(const float* table, float phase) {
    const float x = (phase - std::floor(phase)) * static_cast<float>(kSinTableSize);
    // A tiny negative phase can round up to a full cycle (x == 4096); wrapping
    // the index keeps the read inside the table (entry 4096 equals entry 0).
    const int i = static_cast<int>(x);
    const float frac = x - static_cast<float>(i);
    const int j = i & (kSinTableSize - 1);
    return table[j] + (table[j + 1] - table[j]) * frac;
}

// Same, through sinTable(). Prefer holding the table pointer in hot loops.
inline float sineLookup(float phase) { return sineLookup(sinTable(), phase); }

// Sine of a phase already in 0..1 (cycles), without the wrap: the same value
// as sineLookup for such phases, cheaper in per-sample loops.
inline float sineLookupInCycle(const float* table, float phase) {
    const float x = phase * static_cast<float>(kSinTableSize);
    const int i = static_cast<int>(x);
    const float frac = x - static_cast<float>(i);
    const int j = i & (kSinTableSize - 1);
    return table[j] + (table[j + 1] - table[j]) * frac;
}

}  // namespace lumbra
