// Pieces shared by the swarm engine's source files (swarm_engine.cpp,
// swarm_engine_voices.cpp, swarm_engine_layers.cpp): the control interval,
// the clamp, and the wing synthesizer's per-sample steps, which both the
// individuals and the flyby passes run and the calibration measures.
//
// Only the engine's own sources include this header. Everything here runs on
// the rendering thread and allocates nothing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/engine/engine_frame.h"
#include "framework/dsp/filters.h"
#include "framework/dsp/noise.h"
#include "whirrcoppice/swarm_engine.h"

namespace whirrcoppice {

using lumbra::nonZero;
using lumbra::svfDamping;
using lumbra::uniformBipolar;
using lumbra::uniformOpen;
using lumbra::xorshift;

// The control clock: a step every 64 samples at 48 kHz and as many steps a
// second at every rate (lumbra::stepLength), so the drifts and the flyby
// schedule walk alike in time whatever the rate. Coefficients of what runs
// once a step are set for its rate, kControlRate steps a second.
inline constexpr int kControlInterval = 64;
inline constexpr double kControlRate = 48000.0 / kControlInterval;
// The rate the wing and the stridulation are measured at (calibrate,
// calibrateStrid), whatever the rate they play at.
inline constexpr double kCalibrationRate = 48000.0;

// max(lo, min(hi, x)): a not-a-number input gives hi, and -0 below a +0 lo
// gives +0. Kept over std::clamp, which passes both through: a record set
// beside the parameter table (a scene, a test) may hold either.
inline float clampf(float x, float lo, float hi) { return std::max(lo, std::min(hi, x)); }

inline float onePole(float freq, double sampleRate) {
    return lumbra::onePoleCoef(freq, static_cast<float>(sampleRate));
}

// Advances a phase by one increment and wraps it back into 0..1.
inline void advancePhase(float& phase, float inc) {
    phase += inc;
    if (phase >= 1.0f) {
        phase -= 1.0f;
        if (phase >= 1.0f) phase -= std::floor(phase);  // increments above a whole cycle
    }
}

// One pressure pulse at distance d from its centre: (1 - (d/width)^2)^2 inside
// the pulse, 0 outside.
inline float bump(float d, float invWidth) {
    const float t = std::min(d * invWidth, 1.0f);
    const float q = 1.0f - t * t;
    return q * q;
}

// Both pressure pulses of a wing-beat period, free of DC.
[[gnu::always_inline]] inline float wingPulses(const Flyer& f) {
    const float invPw = 1.0f / f.pulseWidth;
    const float b1 = bump(std::min(f.phase, 1.0f - f.phase), invPw);
    const float b2 = bump(std::fabs(f.phase - 0.5f), invPw);
    return (b1 - f.pulseMean) + (b2 - f.pulseMean) * f.strokeWeight;
}

// The wing's shaping of its source signal x: tilt shelf, resonance and DC
// block, with the flyer's own filter states.
[[gnu::always_inline]] inline float wingShape(Flyer& f, float x) {
    f.shelfState += (x - f.shelfState) * f.shelfCoef;
    x = (x - f.shelfState) * f.highGain + f.shelfState * f.lowGain;
    float band, low;
    f.formantFilter.tick(x, band, low);
    const float y = f.formantFilter.k * band * f.formantMix + x * (1.0f - f.formantMix);
    f.dcState += (y - f.dcState) * f.dcCoef;
    return y - f.dcState;
}

// The flutter factor at a phase: 1 - (1 + sin 2 pi phase) * flutter / 2.
[[gnu::always_inline]] inline float flutterGain(const float* sine, float phase, float flutter) {
    return 1.0f - (1.0f + lumbra::sineLookupInCycle(sine, phase)) * 0.5f * flutter;
}

// One sample of the wing synthesizer after the phase has advanced: noise,
// pulses, shaping and flutter. Gives the fluttered signal.
[[gnu::always_inline]] inline float wingSample(Flyer& f, const float* sine) {
    const float n = uniformBipolar(xorshift(f.noise));
    f.noise1 += (n - f.noise1) * f.noiseCoef;
    f.noise2 += (f.noise1 - f.noise2) * f.noiseCoef;
    const float y = wingShape(f, f.noise2 * f.noiseGain + wingPulses(f));
    return y * flutterGain(sine, f.phase, f.flutter);
}

// Not-a-number always differs, so an unset calibration key always calibrates.
inline bool differs(float a, float b) { return !(a == b); }

// A chirp's edges by phase for a duty in 0.02 .. 0.98: riseBelow, the least
// phase whose x = phase / duty reaches 0.12, and fallAbove, the greatest
// whose x stays at or under 0.88. A float quotient never falls as its
// numerator grows, so for every phase p >= 0, x < 0.12 exactly where p <
// riseBelow and x > 0.88 exactly where p > fallAbove: a test of the phase
// tells what the quotient would. Each search starts one rounding away.
inline void chirpEdges(float duty, float& riseBelow, float& fallAbove) {
    float c = 0.12f * duty;
    while (c > 0.0f && std::nextafter(c, 0.0f) / duty >= 0.12f) c = std::nextafter(c, 0.0f);
    while (c / duty < 0.12f) c = std::nextafter(c, 1.0f);
    riseBelow = c;
    c = 0.88f * duty;
    while (std::nextafter(c, 1.0f) / duty <= 0.88f) c = std::nextafter(c, 1.0f);
    while (c / duty > 0.88f) c = std::nextafter(c, 0.0f);
    fallAbove = c;
}

}  // namespace whirrcoppice
