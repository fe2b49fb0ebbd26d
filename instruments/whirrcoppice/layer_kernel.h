// The layers of a voice beside its individuals: the flyby passes, the
// stridulating callers and the noise bed, rendered for one segment.
//
// Included by swarm_engine_layers.cpp (the baseline instruction set: callers
// four side by side or one at a time) and by swarm_kernel_avx2.cpp (compiled
// for AVX2, renderLayersAvx2: callers eight side by side): the same
// operations in the same order either way, so both give the same samples.
// The callers' width is a template argument, so each unit builds only the
// widths it runs. The callers' lane groups are
// caller_kernel.h's; everything here has internal linkage so the two
// translation units never share a compiled copy. In the AVX2 unit, include
// the standard headers and swarm_engine_internal.h before
// framework/dsp/avx2_begin.h.
//
// Everything here runs on the rendering thread and allocates nothing.
#pragma once

#include <cmath>
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/dsp/filters.h"
#include "framework/dsp/lane_kernels.h"
#include "framework/simd/lanes.h"
#include "framework/dsp/noise.h"
#include "whirrcoppice/caller_kernel.h"
#include "whirrcoppice/swarm_engine.h"
#include "whirrcoppice/swarm_engine_internal.h"

namespace whirrcoppice {

// What a voice's layers take for a segment beside the voice itself.
struct LayerRun {
    const float* sine;        // the shared sine table
    float invSr;              // 1 / the sample rate
    float flybyGain;
    bool callersOn, bedOn;
    float callerGain, scrape, stridNorm;
    float bedGain, bedMix;
};

// layerlanes::renderLayers<8> (below) compiled for AVX2, in swarm_kernel_avx2.cpp;
// to be called only when the processor has it.
void renderLayersAvx2(Voice& v, const LayerRun& run, float* sumL, float* sumR, uint32_t n);

namespace {
namespace layerlanes {

// Raised-cosine edge of a chirp or a pass: 0.5 - 0.5 cos(pi * y) for y in 0..1.
inline float raisedCosineEdge(const float* table, float y) {
    return 0.5f - 0.5f * lumbra::sineLookupInCycle(table, y * 0.5f + 0.25f);
}

// The bed's filter states and settings for a run. Both channels step in one
// vector, left in lane 0 and right in lane 1, with the steps of Svf::tick and
// OnePole::lowpass in their order. Loops step a local copy, which keeps the
// states in registers (the sums could alias them).
struct BedLanes {
    using F4 = lumbra::Lanes<4>::F;
    uint32_t noise = 1;
    lumbra::SvfLanes<F4> filter;
    lumbra::OnePoleLanes<F4> lowpass;
    float gain = 0.0f, mix = 0.0f, dryMix = 1.0f;

    // A voice's bed filters, lane k from the side pairs' element k, in the
    // order they are copied.
    using Fields = lumbra::LaneFields<lumbra::LanePart<&BedLanes::filter, &Voice::bedFilter, lumbra::Element<>>,
                                      lumbra::LanePart<&BedLanes::lowpass, &Voice::bedLowpass, lumbra::Element<>>>;

    // One sample: left in lane 0, right in lane 1.
    [[gnu::always_inline]] F4 step() {
        const float nl = uniformBipolar(xorshift(noise));
        const float nr = uniformBipolar(xorshift(noise));
        const F4 bp = 1.703f * filter.band(F4{nl, nr, 0.0f, 0.0f});
        return (lowpass.lowpass(bp) * mix + bp * dryMix) * gain;
    }
};

struct BedRun {
    BedLanes lanes;
    alignas(16) float left[kControlInterval], right[kControlInterval];

    void enter(const Voice& v, float bedGain, float bedMix) {
        lanes.noise = v.bedNoise;
        BedLanes::Fields::enter(lanes, 0, v);
        BedLanes::Fields::enter(lanes, 1, v);
        lanes.gain = bedGain;
        lanes.mix = bedMix;
        lanes.dryMix = 1.0f - bedMix;
    }
    void leave(Voice& v) const {
        v.bedNoise = lanes.noise;
        BedLanes::Fields::leave(lanes, 0, v);
        BedLanes::Fields::leave(lanes, 1, v);
    }
    // The bed's loop: for samples from..n, `beside(j)` (what a loop steps
    // beside the bed's recursions, which neither waits on), then the bed's
    // sample, handed to `take(j, out)`. The loop steps a local copy.
    template <class Beside, class Take>
    [[gnu::always_inline]] void steps(uint32_t from, uint32_t n, Beside beside, Take take) {
        BedLanes b = lanes;
        for (uint32_t j = from; j < n; ++j) {
            beside(j);
            take(j, b.step());
        }
        lanes = b;
    }
    // Samples from..n into left and right.
    void stepInto(uint32_t from, uint32_t n) {
        steps(from, n, [](uint32_t) {}, [this](uint32_t j, BedLanes::F4 out) {
            left[j] = out[0];
            right[j] = out[1];
        });
    }
    // n samples added into the sums.
    void render(float* sumL, float* sumR, uint32_t n) {
        steps(0, n, [](uint32_t) {}, [=](uint32_t j, BedLanes::F4 out) {
            sumL[j] += out[0];
            sumR[j] += out[1];
        });
    }
};

inline void renderPass(Flyer& p, float flybyGain, float invSr, const float* sine, float* sumL, float* sumR, uint32_t n,
                       BedRun* bed) {
    if (n == 0) return;
    // The trajectory depends on the pass time alone, so it is worked out for
    // the whole segment first, four samples at a time; the synthesis then
    // steps sample by sample. The pass ends after the sample whose time
    // reaches its end.
    using F4 = lumbra::Lanes<4>::F;
    alignas(16) float time[kControlInterval + 4];
    uint32_t live = 0;
    {
        float t = p.passTime;
        while (live < n) {
            time[live++] = t;
            t += invSr;
            if (t >= p.passEnd) break;
        }
        for (uint32_t j = live; j < ((live + 3) & ~3u); ++j) time[j] = t;
    }
    alignas(16) float inc[kControlInterval + 4], nearness[kControlInterval + 4];
    alignas(16) float panL[kControlInterval + 4], panR[kControlInterval + 4];
    const float baseRate = p.rate * p.rateMul;
    const float speed = p.speed, closest = p.closest, sweep = p.sweep;
    for (uint32_t j = 0; j < live; j += 4) {
        const F4 t = lumbra::loadLanes<4>(time + j);
        const F4 x = speed * t;
        const F4 dist = lumbra::sqrtLanes<4>(closest * closest + x * x);
        const F4 vr = speed * speed * t / dist;
        const F4 doppler = 343.0f + vr < 1.0f ? F4{} + 343.0f : 343.0f / (343.0f + vr);
        const F4 step = baseRate * doppler * invSr;
        const F4 ratio = closest / dist;
        // Bearing pan from the sine table: theta = (0.25 + 0.25 b) pi, in cycles
        // theta / 2pi; |b| <= 1 here since |x| <= dist and the sweep is 0..1.
        const F4 cyc = 0.125f + 0.125f * (x / dist * sweep);
        const F4 gl = lumbra::sineLanes<4>(sine, cyc + 0.25f);
        const F4 gr = lumbra::sineLanes<4>(sine, cyc);
        lumbra::storeLanes(inc + j, step);
        lumbra::storeLanes(nearness + j, ratio);
        lumbra::storeLanes(panL + j, gl);
        lumbra::storeLanes(panR + j, gr);
    }
    // The edge fades scale the level only inside the first and last fadeTime
    // seconds of the pass.
    const float fade = p.fadeTime;
    if (time[0] + p.passEnd < fade || p.passEnd - time[live - 1] < fade) {
        const float invFade = 1.0f / fade;
        for (uint32_t j = 0; j < live; ++j) {
            const float elapsed = time[j] + p.passEnd;
            const float remaining = p.passEnd - time[j];
            if (elapsed < fade) nearness[j] *= raisedCosineEdge(sine, elapsed * invFade);
            else if (remaining < fade) nearness[j] *= raisedCosineEdge(sine, remaining * invFade);
        }
    }
    // The synthesis runs in stages over the segment, each stage's recursions
    // on their own so that the processor overlaps their samples: phase and
    // noise; pulses and flutter (four samples at a time, no recursion); the
    // shaping filters and the level; the air. Every value is computed with
    // the operations of advancePhase and wingSample in their order. A local
    // copy keeps the states in registers (the sums could otherwise alias them).
    Flyer f = p;
    alignas(16) float phase[kControlInterval + 4], source[kControlInterval + 4], flutter[kControlInterval + 4];
    for (uint32_t j = 0; j < live; ++j) {
        advancePhase(f.phase, inc[j]);
        phase[j] = f.phase;
        const float u = uniformBipolar(xorshift(f.noise));
        f.noise1 += (u - f.noise1) * f.noiseCoef;
        f.noise2 += (f.noise1 - f.noise2) * f.noiseCoef;
        source[j] = f.noise2;
    }
    const uint32_t padded = (live + 3) & ~3u;
    for (uint32_t j = live; j < padded; ++j) phase[j] = source[j] = 0.0f;
    {
        const float invPw = 1.0f / f.pulseWidth;
        const float mean = f.pulseMean, stroke = f.strokeWeight, noiseGain = f.noiseGain, depth = f.flutter;
        const F4 zero = {}, one = zero + 1.0f;
        const auto bump4 = [&](F4 d) {
            F4 t = d * invPw;
            t = lumbra::minLanes<4>(t, one);
            const F4 q = one - t * t;
            return q * q;
        };
        // Without a second stroke its pulse is left out: b1 - mean is never
        // -0, so adding (b2 - mean) * 0 leaves it as it is.
        const auto pulses = [&]<bool Second>() {
            for (uint32_t j = 0; j < padded; j += 4) {
                const F4 ph = lumbra::loadLanes<4>(phase + j);
                const F4 src = lumbra::loadLanes<4>(source + j);
                const F4 rest = one - ph;
                const F4 b1 = bump4(rest < ph ? rest : ph);
                F4 x;
                if constexpr (Second) {
                    const F4 centred = ph - 0.5f;
                    const F4 b2 = bump4(centred < zero ? -centred : centred);
                    x = src * noiseGain + ((b1 - mean) + (b2 - mean) * stroke);
                } else {
                    x = src * noiseGain + (b1 - mean);
                }
                const F4 g = one - (one + lumbra::sineLanes<4>(sine, ph)) * 0.5f * depth;
                lumbra::storeLanes(source + j, x);
                lumbra::storeLanes(flutter + j, g);
            }
        };
        if (stroke != 0.0f) pulses.template operator()<true>();
        else pulses.template operator()<false>();
    }
    float* level = source;  // each source sample is read before its level is written
    if (bed) {
        // The bed's recursions beside the shaping filters'.
        bed->steps(
            0, live, [&](uint32_t j) { level[j] = wingShape(f, source[j]) * flutter[j] * nearness[j] * flybyGain; },
            [bed](uint32_t j, BedLanes::F4 out) {
                bed->left[j] = out[0];
                bed->right[j] = out[1];
            });
        bed->stepInto(live, n);
    } else {
        for (uint32_t j = 0; j < live; ++j) level[j] = wingShape(f, source[j]) * flutter[j] * nearness[j] * flybyGain;
    }
    // The air's two stages run left and right side by side, one lane each.
    lumbra::OnePoleLanes<F4> air0, air1;
    air0.enter(0, f.airLeft[0]);
    air0.enter(1, f.airRight[0]);
    air1.enter(0, f.airLeft[1]);
    air1.enter(1, f.airRight[1]);
    for (uint32_t j = 0; j < live; ++j) {
        const F4 out = air1.lowpass(air0.lowpass(F4{panL[j], panR[j], 0.0f, 0.0f} * level[j]));
        sumL[j] += out[0];
        sumR[j] += out[1];
    }
    air0.leave(0, f.airLeft[0]);
    air0.leave(1, f.airRight[0]);
    air1.leave(0, f.airLeft[1]);
    air1.leave(1, f.airRight[1]);
    f.passTime = time[live - 1] + invSr;
    if (f.passTime >= f.passEnd) f.active = 0;
    p = f;
}


// A caller's click phase and noise for one sample; gives the click drive.
[[gnu::always_inline]] inline float clickDrive(Stridulator& c, float scrape, float stridNorm) {
    c.clickPhase += c.clickStep;
    if (c.clickPhase >= 1.0f) {
        c.clickPhase -= 1.0f;
        c.clickLevel = (0.5f + 0.5f * uniformOpen(xorshift(c.noise))) * stridNorm;
        return 0.2f * c.clickLevel * uniformBipolar(xorshift(c.noise));
    }
    if (c.clickPhase < scrape) return 0.2f * c.clickLevel * uniformBipolar(xorshift(c.noise));
    return 0.0f;
}

// One sample of a caller: its chirp and click phases, envelope, click noise
// and body. Gives false, leaving the body as it was, for a closed chirp over
// a body that has rung down (which costs nothing more); else the body's band
// output.
[[gnu::always_inline]] inline bool callerSample(Stridulator& c, float scrape, float stridNorm, const float* sine,
                                                float& band) {
    c.chirpPhase += c.chirpStep;
    if (c.chirpPhase >= 1.0f) c.chirpPhase -= 1.0f;
    float env = 0.0f;
    if (c.chirpPhase < c.duty) {
        const float x = c.chirpPhase / c.duty;
        if (x < 0.12f) env = raisedCosineEdge(sine, x / 0.12f);
        else if (x > 0.88f) env = raisedCosineEdge(sine, (1.0f - x) / 0.12f);
        else env = 1.0f;
    }
    const float drive = clickDrive(c, scrape, stridNorm);
    if (env <= 0.0f && std::fabs(c.resonator.ic1) <= 1e-6f && std::fabs(c.resonator.ic2) <= 1e-6f) return false;
    float low;
    c.resonator.tick(drive * env, band, low);
    return true;
}

// Whether callerSample gives false for each of the next n (<= 64) samples of
// c: its chirp is closed and its body has rung down, and the chirp cannot
// open before the last of them. A closed chirp opens only when its phase
// wraps; n steps that end more than 1e-5 short of 1 cannot reach it (the
// roundings of 64 steps below 1 add up to less than 2e-6), and each step
// only raises a phase at or above the duty. A NaN step or phase is never
// taken for resting.
inline bool restsThrough(const Stridulator& c, uint32_t n) {
    return c.chirpPhase >= c.duty &&
           static_cast<double>(c.chirpPhase) + static_cast<double>(c.chirpStep) * n < 1.0 - 1e-5 &&
           std::fabs(c.resonator.ic1) <= 1e-6f && std::fabs(c.resonator.ic2) <= 1e-6f;
}

// n samples of a caller that rests through them: its phases and click noise
// move as callerSample moves them; the body keeps still and nothing sounds.
inline void restCaller(Stridulator& caller, float scrape, float stridNorm, uint32_t n) {
    Stridulator c = caller;
    for (uint32_t j = 0; j < n; ++j) {
        c.chirpPhase += c.chirpStep;
        if (c.chirpPhase >= 1.0f) c.chirpPhase -= 1.0f;
        clickDrive(c, scrape, stridNorm);
    }
    caller = c;
}


inline void renderCaller(Stridulator& caller, float callerGain, float scrape, float stridNorm, const float* sine,
                         float* sumL, float* sumR, uint32_t n) {
    Stridulator c = caller;  // a local copy keeps the caller's state in registers (the sums could alias it)
    const float gl = c.loudness * callerGain * c.panLeft;
    const float gr = c.loudness * callerGain * c.panRight;
    for (uint32_t j = 0; j < n; ++j) {
        float band;
        if (!callerSample(c, scrape, stridNorm, sine, band)) continue;
        sumL[j] += band * gl;
        sumR[j] += band * gr;
    }
    caller = c;
}

inline void renderCallerPair(Stridulator& first, Stridulator& second, float callerGain, float scrape, float stridNorm,
                             const float* sine, float* sumL, float* sumR, uint32_t n) {
    // The two callers' steps are independent, so in one loop the processor
    // overlaps them; each sample adds the first, then the second, as two
    // renderCaller calls would.
    Stridulator c = first, d = second;
    const float cl = c.loudness * callerGain * c.panLeft, cr = c.loudness * callerGain * c.panRight;
    const float dl = d.loudness * callerGain * d.panLeft, dr = d.loudness * callerGain * d.panRight;
    for (uint32_t j = 0; j < n; ++j) {
        float band;
        if (callerSample(c, scrape, stridNorm, sine, band)) {
            sumL[j] += band * cl;
            sumR[j] += band * cr;
        }
        if (callerSample(d, scrape, stridNorm, sine, band)) {
            sumL[j] += band * dl;
            sumR[j] += band * dr;
        }
    }
    first = c;
    second = d;
}

// Width callers side by side (8 or 4; 0 for one at a time).
template <int Width>
void renderCallers(Voice& v, const LayerRun& r, float* sumL, float* sumR, uint32_t n) {
    // A caller that rests through the segment (restsThrough) adds nothing:
    // it only moves its phases and noise, apart, and the others go side by
    // side, in caller order. One at a time keeps every caller on the plain
    // path, which the lane forms are held to. A group's step costs the same
    // however few of its lanes are callers: the one or two callers a group
    // would leave over run one at a time (two side by side in one loop),
    // which costs less. Every path adds the callers in order.
    Stridulator* members[Voice::kMaxCallers];
    Stridulator* resting[Voice::kMaxCallers];
    int32_t count = 0, restCount = 0;
    for (int32_t s = 0; s < v.callerCount; ++s) {
        Stridulator& c = v.callers[s];
        if (Width > 0 && restsThrough(c, n)) resting[restCount++] = &c;
        else members[count++] = &c;
    }
    // The resting ones side by side too, but one on its own.
    int32_t s = 0;
    if constexpr (Width > 0) {
        if (restCount == 1) restCaller(*resting[0], r.scrape, r.stridNorm, n);
        else callerlanes::restGroups<Width>(resting, restCount, r.scrape, r.stridNorm, n);
        s = callerlanes::renderGroups<Width>(members, count, r.callerGain, r.scrape, r.stridNorm, r.sine, sumL, sumR, n);
        if (count - s == 2) {
            renderCallerPair(*members[s], *members[s + 1], r.callerGain, r.scrape, r.stridNorm, r.sine, sumL, sumR,
                             n);
            return;
        }
    }
    for (; s < count; ++s) renderCaller(*members[s], r.callerGain, r.scrape, r.stridNorm, r.sine, sumL, sumR, n);
}

// The callers Width side by side, as for renderCallers.
template <int Width>
void renderLayers(Voice& v, const LayerRun& r, float* sumL, float* sumR, uint32_t n) {
    // The bed adds after the callers; while a pass plays it is stepped in the
    // first pass's loop and added from there.
    BedRun bed;
    bool bedStepped = false;
    if (r.bedOn) bed.enter(v, r.bedGain, r.bedMix);
    for (Flyer& p : v.passes) {
        if (!p.active) continue;
        const bool withBed = r.bedOn && !bedStepped;
        renderPass(p, r.flybyGain, r.invSr, r.sine, sumL, sumR, n, withBed ? &bed : nullptr);
        bedStepped = bedStepped || withBed;
    }
    if (r.callersOn) renderCallers<Width>(v, r, sumL, sumR, n);
    if (!r.bedOn) return;
    if (bedStepped) {
        uint32_t j = 0;
        for (; j + 4 <= n; j += 4) {
            lumbra::storeLanes(sumL + j, lumbra::loadLanes<4>(sumL + j) + lumbra::loadLanes<4>(bed.left + j));
            lumbra::storeLanes(sumR + j, lumbra::loadLanes<4>(sumR + j) + lumbra::loadLanes<4>(bed.right + j));
        }
        for (; j < n; ++j) {
            sumL[j] += bed.left[j];
            sumR[j] += bed.right[j];
        }
    } else {
        bed.render(sumL, sumR, n);
    }
    bed.leave(v);
}

}  // namespace layerlanes
}  // namespace

}  // namespace whirrcoppice
