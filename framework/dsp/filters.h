// Filters shared by every engine and effect.
//
// Holds:
//   clampHz                a frequency between a fixed floor and a ceiling
//                          that follows the sample rate; the ceiling wins
//                          where it falls below the floor
//   onePoleCoef, OnePole   the one-pole rule and a one-pole stage (low-pass,
//                          and the matching high-pass x - state)
//   svfDamping             damping k of a state-variable filter for a
//                          resonance 0..1
//   outputFilterDamping    damping k of an output filter for a resonance
//                          0..1, held short of ringing (0.119 at the top)
//   Svf                    the two-state (state-variable) filter: low-pass,
//                          band-pass, normalised band-pass, high-pass, notch
//   softClip               the output clipper: unchanged to +-0.8, a tanh knee
//                          above, never past +-1 (softClipWith: another knee
//                          and room)
//   DistanceStage          the start of an engine's output chain: distance
//                          level, two-stage air low-pass, tilt blend
//   OutputStage            the end of an engine's output chain: output filter
//                          with its type switch, two-stage highpass, gain, clip
//   TrackedOutputFilter    the key-tracked output filter of the rain and
//                          thunder engines: low, band and high outputs mixed
//                          by weights, bypassed where it would do nothing
//   DcBlocker              two one-pole high-pass stages per channel at
//                          5 Hz: removes the mean of one-signed impulses
//
// Usage:
//   OnePole p;  p.coef = onePoleCoef(hz, sampleRate);   // any hz; clamped rule
//   y = p.lowpass(x);  or  y = p.highpass(x);            // per sample
//   p.state = 0;                                         // clear
//
//   Svf f;  f.set(hz, svfDamping(resonance), sampleRate);  // hz any, k > 0
//   f.tick(x, band, low);       // per sample; outputs: low, band, k*band,
//                               // x - k*band - low (high), x - k*band (notch)
//   f.clear();                  // states to 0, coefficients kept
//
//   DistanceStage dist;         // per engine, both channels
//   dist.level = 1 - 0.45 d;  dist.airOn = d > 0.001;  dist.setAir(hz, rate);
//   dist.tiltOn = d > 0.001;  dist.tiltMix = d (0..1);  dist.setTilt(hz, rate);
//   dist.process(left, right, frames);  dist.clear();   // in place; reset
//
//   OutputStage out;            // per engine, both channels
//   out.setFilter(cutoff, type, k, sampleRate);  // on every parameter change;
//                               // k from the engine's own damping rule
//   out.setHighpass(hz, sampleRate);  out.gain = linearGain;
//   out.process(left, right, frames);           // in place, per block
//   out.clear();                // states to 0 (engine reset)
//
//   TrackedOutputFilter tf;     // per engine, both channels
//   tf.update(cutoff, keyTrack, lastKey, resonance, type, sampleRate);
//                               // from setParams and every noteOn
//   if (!tf.bypass) tf.tick(l, r);   // per sample, in place
//   tf.clear();                 // states to 0 (engine reset)
//
// Threads: plain values; set-up and processing run on whichever thread owns
// the engine (set-up may call tan/exp). Nothing allocates.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace lumbra {

// ---------------------------------------------------------------------------
// A frequency held within floor..ceiling, where the ceiling is the bound
// that keeps a filter below the Nyquist frequency (a share of the rate) and
// the floor a fixed value: as std::clamp wherever floor <= ceiling, and at
// rates low enough for the ceiling to fall below the floor, the ceiling.
inline float clampHz(float hz, float floor, float ceiling) {
    const float a = hz < floor ? floor : hz;
    return ceiling < a ? ceiling : a;
}

// ---------------------------------------------------------------------------
// One-pole rule: the coefficient a of y += a * (x - y) for a corner of `freq`
// Hz at `sampleRate`, with fixed values below and above the usable range.
inline constexpr float kOnePoleMinCoef = 0.000062823296f;  // the rule's value at w = 1e-5
inline constexpr float kOnePoleMaxCoef = 0.9539838f;       // the rule's value at w = 0.49

inline float onePoleCoef(float freq, float sampleRate) {
    const float w = freq / sampleRate;
    if (w < 1e-5f) return kOnePoleMinCoef;
    if (w > 0.49f) return kOnePoleMaxCoef;
    return 1.0f - std::exp(-6.2831855f * w);
}

// A one-pole stage: its state with its coefficient.
struct OnePole {
    float state = 0.0f;
    float coef = 0.0f;

    // Low-pass: state += (x - state) * coef; returns the new state.
    float lowpass(float x) {
        state += (x - state) * coef;
        return state;
    }
    // The matching high-pass: x minus the low-pass state after its update.
    float highpass(float x) { return x - lowpass(x); }
};

// ---------------------------------------------------------------------------
// A DC blocker for a stereo pair: two one-pole high-pass stages per channel
// at kCornerHz, far below anything audible. Two stages, so that a change in
// the mean (a shower of one-signed drops starting) leaves no lasting offset
// of either sign behind it: their step response integrates to zero.
//   DcBlocker d;  d.prepare(sampleRate);      // coefficients set, states 0
//   d.process(left, right, frames);           // in place, any frames
//   d.clear();                                // states 0
struct DcBlocker {
    static constexpr float kCornerHz = 5.0f;
    OnePole stage[4];  // left 1, left 2, right 1, right 2

    void prepare(float sampleRate) {
        for (OnePole& s : stage) s = OnePole{0.0f, onePoleCoef(kCornerHz, sampleRate)};
    }
    void clear() {
        for (OnePole& s : stage) s.state = 0.0f;
    }
    void process(float* left, float* right, uint32_t frames) {
        OnePole a = stage[0], b = stage[1], c = stage[2], d = stage[3];
        for (uint32_t i = 0; i < frames; ++i) {
            left[i] = b.highpass(a.highpass(left[i]));
            right[i] = d.highpass(c.highpass(right[i]));
        }
        stage[0] = a;
        stage[1] = b;
        stage[2] = c;
        stage[3] = d;
    }
};

// ---------------------------------------------------------------------------
// Damping k of a state-variable filter for a resonance r (0 none, 1 sharpest):
// 2 - 1.98 r, clamped to 0.02..2.
inline float svfDamping(float resonance) {
    const float k = 2.0f - 1.98f * resonance;
    return k < 0.02f ? 0.02f : (k > 2.0f ? 2.0f : k);
}

// Damping k of an output filter for a resonance 0..1 that stays short of
// ringing: r = 0.9 resonance + 0.05, k = 2 - 1.98 r, with k = 2 for r < 0 and
// 0.0596 for r > 0.98 (so 1.901 at resonance 0 and 0.119 at 1).
inline float outputFilterDamping(float resonance) {
    const float r = 0.9f * resonance + 0.05f;
    if (r < 0.0f) return 2.0f;
    if (r > 0.98f) return 0.0596f;
    return 2.0f - 1.98f * r;
}

// Two-state (state-variable) filter with its coefficients.
struct Svf {
    float ic1 = 0.0f, ic2 = 0.0f;
    float k = 2.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;

    // Coefficients for a corner or centre of `freq` Hz and damping k; the
    // prewarped gain is held at pi * 1e-5 below w = 1e-5 and at tan(0.49 pi)
    // above w = 0.49 (w = freq / sampleRate). States are kept.
    void set(float freq, float damping, float sampleRate);
    // One sample; writes the band and low outputs.
    void tick(float x, float& band, float& low) {
        const float u = x - ic2;
        band = a1 * ic1 + a2 * u;
        low = ic2 + a2 * ic1 + a3 * u;
        ic1 = 2.0f * band - ic1;
        ic2 = 2.0f * low - ic2;
    }
    void clear() { ic1 = ic2 = 0.0f; }
};

// ---------------------------------------------------------------------------
// The one-pole and the state-variable filter over any value type: a float,
// or a lane vector holding one filter per lane (framework/simd/lanes.h). Each
// performs the operations of OnePole and Svf::tick in their order, so with no
// fused multiply-adds every lane gives the float form's result to the bit.
//   lowpassStep(s, x, coef)               OnePole::lowpass on the state s
//   svfStep(x, ic1, ic2, a1, a2, a3, n)   n.band, n.low the outputs, n.ic1,
//                                         n.ic2 the new states (the given
//                                         states are left alone)
//   svfBandWhere(on, x, ic1, ic2, a1, a2, a3, band)   the states moved
//                                         where `on`
// Always inlined and by reference: a lane kernel compiled for AVX2 takes them
// into its own code, though this header is read before its target switch.
template <class V, class C>
[[gnu::always_inline]] inline void lowpassStep(V& state, const V& x, const C& coef) {
    state = state + (x - state) * coef;
}

template <class V>
struct SvfStep {
    V band, low, ic1, ic2;
};
template <class V, class C>
[[gnu::always_inline]] inline void svfStep(const V& x, const V& ic1, const V& ic2, const C& a1, const C& a2,
                                           const C& a3, SvfStep<V>& n) {
    const V u = x - ic2;
    n.band = a1 * ic1 + a2 * u;
    n.low = ic2 + a2 * ic1 + a3 * u;
    n.ic1 = 2.0f * n.band - ic1;
    n.ic2 = 2.0f * n.low - ic2;
}
// svfStep with the states moved only where `on` (a lane mask, or a bool
// beside a float); band is the band output.
template <class M, class V, class C>
[[gnu::always_inline]] inline void svfBandWhere(const M& on, const V& x, V& ic1, V& ic2, const C& a1, const C& a2,
                                                const C& a3, V& band) {
    SvfStep<V> n;
    svfStep(x, ic1, ic2, a1, a2, a3, n);
    ic1 = on ? n.ic1 : ic1;
    ic2 = on ? n.ic2 : ic2;
    band = n.band;
}

// ---------------------------------------------------------------------------
// The output's soft clipper: unchanged up to +-0.8, then a tanh knee that
// never passes +-1 (the knee's room is the single-precision 1 - 0.8).
// softClipWith is the same curve for another knee and room: x unchanged
// within +-knee, knee + room tanh((x - knee) / room) above (the scene's
// master clips with room 0.2f, one single-precision step above 1 - 0.8).
inline float softClipWith(float x, float knee, float room) {
    if (x > knee) return knee + room * std::tanh((x - knee) / room);
    if (x < -knee) return -knee - room * std::tanh((-knee - x) / room);
    return x;
}
inline float softClip(float x) {
    constexpr float kKnee = 0.8f;
    constexpr float kRoom = 1.0f - kKnee;
    return softClipWith(x, kKnee, kRoom);
}

// ---------------------------------------------------------------------------
// The first stages of an engine's output chain, both channels: a level, two
// one-pole low-pass stages of air absorption and a tilt that blends in a
// one-pole low-pass by the distance: x = low(x) * tiltMix + x * (1 - tiltMix).
struct DistanceStage {
    float level = 1.0f;        // input scale
    uint8_t airOn = 0;         // the air stages run
    OnePole air[2][2];         // per channel, first and second stage
    uint8_t tiltOn = 0;        // the tilt runs
    float tiltMix = 0.0f;      // share of the tilt low-pass, 0..1
    OnePole tilt[2];           // per channel

    // All four air stages get one-pole(corner); both tilt stages likewise.
    void setAir(float corner, float sampleRate);
    void setTilt(float corner, float sampleRate);
    // States to 0; coefficients and switches kept.
    void clear();
    // Level, air and tilt over a block, in place.
    void process(float* left, float* right, uint32_t frames);
};

// ---------------------------------------------------------------------------
// The last stages of an engine's output chain, both channels: the output
// filter, a two-stage one-pole highpass, the output gain and the soft clip.
struct OutputStage {
    // Output filter types.
    enum : int32_t { kLowpass = 0, kBandpass = 1, kHighpass = 2, kNotch = 3 };
    // What a filter type outside 0..3 does.
    enum Other : uint8_t {
        kOtherPassThrough = 0,  // the sample passes, filter states unchanged
        kOtherLowpass = 1,      // the low-pass output
    };
    // A low-pass at or above this cutoff is left out by default.
    static constexpr float kLowpassOffFrom = 19000.0f;

    Svf filter[2];             // left, right
    OnePole highpass[2][2];    // per channel, first and second stage
    uint8_t filterOn = 0;
    int32_t type = kLowpass;
    uint8_t other = kOtherPassThrough;
    float gain = 1.0f;         // linear output gain, applied before the clip

    // Output filter set-up. A cutoff below `lowpassOffFrom` turns the filter
    // on and is clamped to 20 .. 0.45 sampleRate; at or above it the filter
    // runs only for a type other than low-pass, at min(cutoff, 0.45
    // sampleRate). Pass infinity for a filter that is always on. `damping` is
    // the k of the engine's own resonance rule (svfDamping or another); both
    // channels get the same coefficients, states are kept.
    void setFilter(float cutoff, int32_t filterType, float damping, float sampleRate,
                   float lowpassOffFrom = kLowpassOffFrom, Other otherType = kOtherPassThrough);
    // All four highpass stages get one-pole(corner) (the caller clamps).
    void setHighpass(float corner, float sampleRate);
    // Filter and highpass states to 0; coefficients, type and gain kept.
    void clear();
    // Filter, highpass, gain and clip over a block, in place.
    void process(float* left, float* right, uint32_t frames);
};

// ---------------------------------------------------------------------------
// The key-tracked output filter of the rain and thunder engines: one
// state-variable filter per channel whose output is
// lowWeight * low + bandWeight * band + highWeight * (x - k band - low), so
// one set of weights gives each type (the notch is low plus high).
struct TrackedOutputFilter {
    enum : int32_t { kLowpass = 0, kBandpass = 1, kHighpass = 2, kNotch = 3 };

    Svf filter[2];             // left, right
    float filterHz = 20000.0f; // cutoff after key tracking and clamping
    float lowWeight = 1.0f;
    float bandWeight = 0.0f;
    float highWeight = 0.0f;
    uint8_t bypass = 1;        // the filter would pass the signal: skip it

    // Set-up. The cutoff moves by 2^((lastKey - 60) keyTrack / 12) when
    // keyTrack > 0, then is held to 20 .. 0.49 sampleRate. A low-pass at or
    // above 0.45 sampleRate and a high-pass at or below 21 Hz are bypassed;
    // band-pass, notch and unknown types (which act as the notch) never are.
    // k = 2 - 1.98 resonance, clamped to 0.02..2. States are kept.
    void update(float cutoff, float keyTrack, int32_t lastKey, float resonance, int32_t type, float sampleRate);
    // One stereo sample in place (the caller skips it when bypassed).
    void tick(float& l, float& r) {
        float band, low;
        filter[0].tick(l, band, low);
        l = lowWeight * low + bandWeight * band + highWeight * (l - filter[0].k * band - low);
        filter[1].tick(r, band, low);
        r = lowWeight * low + bandWeight * band + highWeight * (r - filter[1].k * band - low);
    }
    void clear() {
        filter[0].clear();
        filter[1].clear();
    }
};

}  // namespace lumbra
