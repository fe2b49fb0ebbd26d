// The night bed's eight bands a side and the six insects, side by side in
// vector lanes.
//
// Every lane runs the one-band or one-insect form's steps in its order; the
// sums fold the lanes pairwise (band or insect b with b + 4, then those two
// apart, then the last two), where the one-at-a-time form adds them in order,
// so the two agree up to rounding. Four lanes (two vectors a side) and eight
// (one) fold alike and give the same samples.
//
// Included by night_chorus.cpp (four lanes, the baseline instruction set) and
// by bed_kernel_avx2.cpp (eight lanes, compiled for AVX2 and only called when
// the processor has it). Everything here but BedLanes has internal linkage so
// the two translation units never share a compiled copy. Include the standard
// headers and night_engine.h before this one.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <immintrin.h>

#include "framework/dsp/lane_kernels.h"
#include "framework/simd/lanes.h"
#include "framework/dsp/noise.h"
#include "vesperhymn/night_engine.h"

namespace vesperhymn {

// The lanes' states and coefficients: band b of side c in element b of the
// side's arrays (both sides' bands are set alike: the kernel takes the left
// coefficients for both), insect j in element j (6 and 7 idle, all zero but
// the noise); the tone stages' states and coefficients as left, right, 0, 0
// each.
struct alignas(32) BedLanes {
    lumbra::SvfColumns<8> bed[2];
    float gain[8];
    float bugPhase[8], bugStep[8], bugLeft[8], bugRight[8], bugLevel[8];
    lumbra::SvfColumns<8> bug;
    uint32_t bugNoise[8];
    float tone[4][4], toneCoef[4][4];  // low-pass 1, 2, then high-pass 1, 2
};

// One run of at most kBedRun samples of the beds and insects, added into
// `left` and `right`. The shared noise stream (`noise`) gives each sample the
// motion tick's draw (every kMotionPeriod samples, `countdown` to the next)
// before the bed's two, left then right; the run carries the stream and the
// motion on to the next.
struct BedRun {
    float* left;
    float* right;
    uint32_t frames;
    bool bed, insects;
    float bedAmp, insectAmp, depth;
    float motion, motionCoef;  // bed motion 0..1 and the motion's smoothing
    uint32_t noise, countdown;
    float motionState, motionValue;
};
inline constexpr uint32_t kBedRun = 32;

// Eight lanes; defined in bed_kernel_avx2.cpp, to be called only when the
// processor has AVX2.
void renderBedsAvx2(BedLanes& s, const float* sine, BedRun& run);

namespace {
namespace bedlanes {

using lumbra::Lanes;
typedef Lanes<4>::F F4;

// The eight lanes of `v` (NV vectors of W) folded to four: lane j plus lane j + 4.
template <int W, int NV>
[[gnu::always_inline]] inline F4 fold(const typename Lanes<W>::F (&v)[NV]) {
    if constexpr (W == 4) {
        return v[0] + v[1];
    } else {
        return __builtin_shufflevector(v[0], v[0], 0, 1, 2, 3) + __builtin_shufflevector(v[0], v[0], 4, 5, 6, 7);
    }
}

// sineLookup of phase + 0.25 in every lane, for phases in [0, 1): the phase is
// never negative, so the truncation is its floor.
template <int W>
[[gnu::always_inline]] inline typename Lanes<W>::F trillSine(const float* sine, typename Lanes<W>::F phase) {
    typedef typename Lanes<W>::F F;
    typedef typename Lanes<W>::I I;
    const F p = phase + 0.25f;
    const F whole = __builtin_convertvector(__builtin_convertvector(p, I), F);
    // Eight lanes read each lane's two neighbouring entries in one 64-bit
    // gather (only ever compiled for AVX2).
    constexpr lumbra::SineLoad load = W == 8 ? lumbra::SineLoad::PairGather : lumbra::SineLoad::Single;
    return lumbra::sineLanes<W, load>(sine, p - whole);
}

// One loop over the run for whichever of the bed and the insects sound, so
// that their recursions overlap.
template <int W, bool kBed, bool kBugs>
[[gnu::always_inline]] inline void renderRun(BedLanes& s, const float* sine, BedRun& run) {
    typedef typename Lanes<W>::F F;
    typedef typename Lanes<W>::U U;
    constexpr int NV = 8 / W;
    const F one = F{} + 1.0f;
    const uint32_t m = run.frames;
    float* l = run.left;
    float* r = run.right;
    // The noise stream's steps run inside the loop, where their chain overlaps
    // the lanes' work.
    uint32_t stream = run.noise, countdown = run.countdown;
    float state = run.motionState, value = run.motionValue;
    const float h = run.motion, motionCoef = run.motionCoef;
    float breathe = std::exp2(1.2f * h * value);

    lumbra::SvfLanes<F> band[2][NV];
    F gain[NV];
    lumbra::OnePoleLanes<F4> tone[4];  // low-pass 1, 2, then high-pass 1, 2
    if constexpr (kBed) {
        for (int v = 0; v < NV; ++v) {
            for (int c = 0; c < 2; ++c) {
                // Both sides on the left coefficients (one set of registers).
                band[c][v].load(s.bed[0], W * v);
                band[c][v].ic1 = lumbra::loadLanes<F>(s.bed[c].ic1 + W * v);
                band[c][v].ic2 = lumbra::loadLanes<F>(s.bed[c].ic2 + W * v);
            }
            gain[v] = lumbra::loadLanes<F>(s.gain + W * v);
        }
        for (int k = 0; k < 4; ++k) {
            tone[k].state = lumbra::loadLanes<4>(s.tone[k]);
            tone[k].coef = lumbra::loadLanes<4>(s.toneCoef[k]);
        }
    }
    // Insect lanes 6 and 7 are idle (zero gains) and add 0.
    F phase[NV], step[NV], gainLeft[NV], gainRight[NV], level[NV];
    lumbra::SvfLanes<F> bug[NV];
    U noise[NV];
    if constexpr (kBugs) {
        for (int v = 0; v < NV; ++v) {
            phase[v] = lumbra::loadLanes<F>(s.bugPhase + W * v);
            step[v] = lumbra::loadLanes<F>(s.bugStep + W * v);
            gainLeft[v] = lumbra::loadLanes<F>(s.bugLeft + W * v);
            gainRight[v] = lumbra::loadLanes<F>(s.bugRight + W * v);
            level[v] = lumbra::loadLanes<F>(s.bugLevel + W * v);
            bug[v].load(s.bug, W * v);
            noise[v] = lumbra::loadLanes<U>(s.bugNoise + W * v);
        }
    }

    for (uint32_t i = 0; i < m; ++i) {
        if (countdown == 0) {
            state += (lumbra::uniformBipolar(lumbra::xorshift(stream)) - state) * motionCoef;
            value = state;
            breathe = std::exp2(1.2f * h * value);
            countdown = kMotionPeriod;
        }
        countdown -= 1;
        if constexpr (kBed) {
            // Both sides' bands, then the tone stages of both sides side by
            // side, left in lane 0 and right in lane 1: two low-passes, then
            // two high-passes (each the input less its low-pass). A side's
            // draw in every lane is draw - 0, which is the draw to the bit.
            const float noiseLeft = lumbra::uniformBipolar(lumbra::xorshift(stream));
            const F in[2] = {noiseLeft - F{}, lumbra::uniformBipolar(lumbra::xorshift(stream)) - F{}};
            F part[2][NV];
            _Pragma("GCC unroll 2") for (int c = 0; c < 2; ++c) {
                _Pragma("GCC unroll 2") for (int v = 0; v < NV; ++v) part[c][v] = band[c][v].band(in[c]) * gain[v];
            }
            const F4 bandSum = lumbra::pairedFourShares(fold<W, NV>(part[0]), fold<W, NV>(part[1]));
            const F4 low = tone[1].lowpass(tone[0].lowpass(bandSum));
            const F4 y = tone[3].highpass(tone[2].highpass(low)) * run.bedAmp * breathe * 1.09f;
            l[i] += y[0];
            r[i] += y[1];
        }
        if constexpr (kBugs) {
            F outL[NV], outR[NV];
            _Pragma("GCC unroll 2") for (int v = 0; v < NV; ++v) {
                phase[v] += step[v];
                phase[v] = phase[v] >= one ? phase[v] - one : phase[v];
                const F cs = trillSine<W>(sine, phase[v]);
                noise[v] = lumbra::xorshiftLanes(noise[v]);
                const F d = bug[v].band(lumbra::bipolarLanes<W>(noise[v])) * bug[v].k * level[v];
                const F trill = one - (one - cs) * 0.5f * run.depth;
                outL[v] = gainLeft[v] * d * trill;
                outR[v] = gainRight[v] * d * trill;
            }
            const F4 sum =
                lumbra::pairedFourShares(fold<W, NV>(outL), fold<W, NV>(outR)) * breathe * run.insectAmp * 4.4f;
            l[i] += sum[0];
            r[i] += sum[1];
        }
    }

    run.noise = stream;
    run.countdown = countdown;
    run.motionState = state;
    run.motionValue = value;
    if constexpr (kBed) {
        for (int v = 0; v < NV; ++v)
            for (int c = 0; c < 2; ++c) band[c][v].store(s.bed[c], W * v);
        for (int k = 0; k < 4; ++k) lumbra::storeLanes(s.tone[k], tone[k].state);
    }
    if constexpr (kBugs) {
        for (int v = 0; v < NV; ++v) {
            lumbra::storeLanes(s.bugPhase + W * v, phase[v]);
            bug[v].store(s.bug, W * v);
            lumbra::storeLanes(s.bugNoise + W * v, noise[v]);
        }
    }
}

template <int W>
[[gnu::always_inline]] inline void render(BedLanes& s, const float* sine, BedRun& run) {
    if (run.bed && run.insects) {
        renderRun<W, true, true>(s, sine, run);
    } else if (run.bed) {
        renderRun<W, true, false>(s, sine, run);
    } else if (run.insects) {
        renderRun<W, false, true>(s, sine, run);
    }
}

}  // namespace bedlanes
}  // namespace
}  // namespace vesperhymn
