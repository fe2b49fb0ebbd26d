// The roar's per-sample rendering for one voice: three noise streams into
// eight octave band-passes a side, the band limits and the draught.
//
// The four-lane form holds the left and the right band filters in separate
// vectors, four bands each; the eight-lane form holds the left and right
// filters of four bands in one vector. Both run the same operations in the
// same order on every filter and every noise stream (no fused
// multiply-adds), so they give the same samples; the tests hold them to it.
//
// Included by fire_roar.cpp (four lanes, the baseline instruction set) and by
// fire_roar_kernel_avx2.cpp (eight lanes, compiled for AVX2 and only called when the
// processor has it). Everything here has internal linkage so the two
// translation units never share a compiled copy. Include the standard
// headers before this one.
#pragma once

#include <cstdint>

#include "framework/dsp/filters.h"
#include "framework/dsp/lane_kernels.h"
#include "framework/simd/lanes.h"
#include "framework/dsp/svf_columns.h"
#include "kindleflicker/fire_shapes.h"

namespace kindleflicker {
namespace roarlanes {

// A voice's roar state while it renders, unpacked from the voice at the start
// of a block and packed back at its end. Band k sits at index k. Both sides'
// bands are set alike: the kernels take the left coefficients for both.
struct Lanes {
    lumbra::SvfColumns<kBedBands> left, right;
    float gainL[kBedBands], gainR[kBedBands];  // fitted band gain times the flare gain
    uint32_t streams[3];                       // left, right, common
    float own, shared;                         // weights of a side's own stream and the common one
    // The voice's band limits and draught stages (Voice::limits, ::draught),
    // read and written in place.
    lumbra::OnePole* limits;
    lumbra::OnePole* draught;
    float levelNorm;
    float draughtGain;  // this stretch's draught gain; the draught is off when draughtOn is false
    bool draughtOn;
};

// Adds `n` samples of roar times level[i] into left and right; defined in
// fire_roar_kernel_avx2.cpp, to be called only when the processor has AVX2.
void renderAvx2(Lanes& s, const float* level, float* left, float* right, uint32_t n);

namespace {

using F4 = lumbra::Lanes<4>::F;
using U4 = lumbra::Lanes<4>::U;

inline F4 load4(const float* p) { return lumbra::loadLanes<4>(p); }
inline void store4(float* p, F4 v) { lumbra::storeLanes(p, v); }

// Band inputs of four bands: the next four steps of every stream, a side's
// own stream weighted by `own` plus the common one by `shared`.
inline void bandInputs(U4& streams, F4 mix, F4& inL, F4& inR) {
    F4 g[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        streams = lumbra::xorshiftLanes(streams);
        g[j] = lumbra::bipolarLanes<4>(streams) * mix;
    }
    const F4 t0 = __builtin_shuffle(g[0], g[1], U4{0, 4, 1, 5});
    const F4 t1 = __builtin_shuffle(g[2], g[3], U4{0, 4, 1, 5});
    const F4 t2 = __builtin_shuffle(g[0], g[1], U4{2, 6, 3, 7});
    const F4 t3 = __builtin_shuffle(g[2], g[3], U4{2, 6, 3, 7});
    const F4 m = __builtin_shuffle(t2, t3, U4{0, 1, 4, 5});
    inL = __builtin_shuffle(t0, t1, U4{0, 1, 4, 5}) + m;
    inR = __builtin_shuffle(t0, t1, U4{2, 3, 6, 7}) + m;
}

// One trapezoidal band-pass step for every lane; returns the band output.
template <class F>
inline F bandStep(F in, F& ic1, F& ic2, F a1, F a2, F a3) {
    lumbra::SvfStep<F> n;
    lumbra::svfStep(in, ic1, ic2, a1, a2, a3, n);
    ic1 = n.ic1;
    ic2 = n.ic2;
    return n.band;
}

// The part after the band filters, shared by both forms: the band limits,
// the level, the draught and the sum into the output. It keeps its own
// copies of what it reads, since the output buffers could alias the state.
struct Tail {
    // Lane 0 the left stage, lane 1 the right.
    lumbra::OnePoleLanes<F4> hp1, hp2, lp1, lp2, dr1, dr2;
    float levelNorm, draughtGain;
    bool draughtOn;
    U4 sideLanes = {~0u, ~0u, 0u, 0u};

    // Side c's stages: limits[2c] and [2c + 1] (the high-passes), [4 + 2c]
    // and [5 + 2c] (the low-passes), draught[2c] and [2c + 1].
    template <auto Lane, auto Stages, int Offset>
    using Stage = lumbra::LanePart<Lane, Stages, lumbra::Element<2, Offset>>;
    using Fields = lumbra::LaneFields<Stage<&Tail::hp1, &Lanes::limits, 0>, Stage<&Tail::hp2, &Lanes::limits, 1>,
                                      Stage<&Tail::lp1, &Lanes::limits, 4>, Stage<&Tail::lp2, &Lanes::limits, 5>,
                                      Stage<&Tail::dr1, &Lanes::draught, 0>, Stage<&Tail::dr2, &Lanes::draught, 1>>;

    // The two sides written out: with constant lane indices the stages stay
    // in registers (as a loop, g++ builds them in memory).
    explicit Tail(const Lanes& s) : levelNorm(s.levelNorm), draughtGain(s.draughtGain), draughtOn(s.draughtOn) {
        Fields::enter(*this, 0, s);
        Fields::enter(*this, 1, s);
    }

    void store(Lanes& s) const {
        for (int c = 0; c < 2; ++c) Fields::leave(*this, c, s);
    }

    inline void run(U4& streams, F4 outL, F4 outR, float level, float& left, float& right) {
        // The left and right sums, (v0 + v2) + (v1 + v3) each, in lanes 0
        // and 1, and again in 2 and 3, whose filters are never read.
        const F4 sums = lumbra::pairedFourShares(outL, outR);
        const F4 limited = lp2.lowpass(lp1.lowpass(hp2.highpass(hp1.highpass(sums))));
        float roarL = limited[0] * levelNorm;
        float roarR = limited[1] * levelNorm;
        if (draughtOn) {
            // One more step of the left and right streams, not the common.
            streams = (lumbra::xorshiftLanes(streams) & sideLanes) | (streams & ~sideLanes);
            const F4 lr = lumbra::bipolarLanes<4>(streams);
            const F4 d = dr2.highpass(dr1.highpass(lr));
            roarL += d[0] * draughtGain;
            roarR += d[1] * draughtGain;
        }
        left += roarL * level;
        right += roarR * level;
    }
};

// Eight-lane values only ever pass through templates here (the helpers
// below take the width or `auto`), so the baseline unit builds none: the
// eight-lane form is compiled only where the target switch gives AVX2.

// Four floats from `low` and four from `high`, in one vector.
template <int W>
inline typename lumbra::Lanes<W>::F join(const float* low, const float* high) {
    return __builtin_shufflevector(load4(low), load4(high), 0, 1, 2, 3, 4, 5, 6, 7);
}
inline F4 lowHalf(auto v) { return __builtin_shufflevector(v, v, 0, 1, 2, 3); }
inline F4 highHalf(auto v) { return __builtin_shufflevector(v, v, 4, 5, 6, 7); }

// bandInputs for the eight-lane layout: the same four steps of every stream
// and the same products and sums, read out two steps to a vector, giving
// [left bands | right bands].
inline auto bandInputs8(U4& streams, auto mix2) {
    using F8 = decltype(mix2);
    const U4 s0 = lumbra::xorshiftLanes(streams);
    const U4 s1 = lumbra::xorshiftLanes(s0);
    const U4 s2 = lumbra::xorshiftLanes(s1);
    const U4 s3 = lumbra::xorshiftLanes(s2);
    streams = s3;
    const auto w01 = __builtin_shufflevector(s0, s1, 0, 1, 2, 3, 4, 5, 6, 7);
    const auto w23 = __builtin_shufflevector(s2, s3, 0, 1, 2, 3, 4, 5, 6, 7);
    const F8 v01 = lumbra::bipolarLanes<8>(w01) * mix2;
    const F8 v23 = lumbra::bipolarLanes<8>(w23) * mix2;
    // Lanes of v01: L0 R0 C0 - L1 R1 C1 -; of v23: L2 R2 C2 - L3 R3 C3 -.
    const F8 sides = __builtin_shufflevector(v01, v23, 0, 4, 8, 12, 1, 5, 9, 13);
    const F8 common = __builtin_shufflevector(v01, v23, 2, 6, 10, 14, 2, 6, 10, 14);
    return sides + common;
}

// Adds `n` samples of roar times level[i] into left and right, W lanes wide.
// The loops name every vector on its own (no arrays), so that the filter
// states stay in registers across samples instead of passing through the
// stack. Four lanes: left and right filters in separate vectors. Eight
// lanes: the left filters of four bands in the low half, the right ones in
// the high half. Bands 0-3 are in the first vector of each pair, 4-7 in the
// second.
template <int W>
void render(Lanes& s, const float* level, float* left, float* right, uint32_t n) {
    U4 streams = {s.streams[0], s.streams[1], s.streams[2], 0u};
    Tail tail(s);
    if constexpr (W == 8) {
        using F8 = typename lumbra::Lanes<W>::F;
        F8 ic10 = join<W>(s.left.ic1, s.right.ic1), ic11 = join<W>(s.left.ic1 + 4, s.right.ic1 + 4);
        F8 ic20 = join<W>(s.left.ic2, s.right.ic2), ic21 = join<W>(s.left.ic2 + 4, s.right.ic2 + 4);
        const F8 a10 = join<W>(s.left.a1, s.left.a1), a11 = join<W>(s.left.a1 + 4, s.left.a1 + 4);
        const F8 a20 = join<W>(s.left.a2, s.left.a2), a21 = join<W>(s.left.a2 + 4, s.left.a2 + 4);
        const F8 a30 = join<W>(s.left.a3, s.left.a3), a31 = join<W>(s.left.a3 + 4, s.left.a3 + 4);
        const F8 k0 = join<W>(s.left.k, s.left.k), k1 = join<W>(s.left.k + 4, s.left.k + 4);
        const F8 g0 = join<W>(s.gainL, s.gainR), g1 = join<W>(s.gainL + 4, s.gainR + 4);
        const F8 mix2 = {s.own, s.own, s.shared, 0.0f, s.own, s.own, s.shared, 0.0f};
        for (uint32_t i = 0; i < n; ++i) {
            const F8 in0 = bandInputs8(streams, mix2);
            const F8 in1 = bandInputs8(streams, mix2);
            F8 out = {0, 0, 0, 0, 0, 0, 0, 0};
            const F8 b0 = bandStep(in0, ic10, ic20, a10, a20, a30);
            out += k0 * b0 * g0;
            const F8 b1 = bandStep(in1, ic11, ic21, a11, a21, a31);
            out += k1 * b1 * g1;
            tail.run(streams, lowHalf(out), highHalf(out), level[i], left[i], right[i]);
        }
        store4(s.left.ic1, lowHalf(ic10)), store4(s.right.ic1, highHalf(ic10));
        store4(s.left.ic1 + 4, lowHalf(ic11)), store4(s.right.ic1 + 4, highHalf(ic11));
        store4(s.left.ic2, lowHalf(ic20)), store4(s.right.ic2, highHalf(ic20));
        store4(s.left.ic2 + 4, lowHalf(ic21)), store4(s.right.ic2 + 4, highHalf(ic21));
    } else {
        F4 ic1L0 = load4(s.left.ic1), ic1L1 = load4(s.left.ic1 + 4);
        F4 ic2L0 = load4(s.left.ic2), ic2L1 = load4(s.left.ic2 + 4);
        F4 ic1R0 = load4(s.right.ic1), ic1R1 = load4(s.right.ic1 + 4);
        F4 ic2R0 = load4(s.right.ic2), ic2R1 = load4(s.right.ic2 + 4);
        const F4 a10 = load4(s.left.a1), a11 = load4(s.left.a1 + 4), a20 = load4(s.left.a2), a21 = load4(s.left.a2 + 4);
        const F4 a30 = load4(s.left.a3), a31 = load4(s.left.a3 + 4), k0 = load4(s.left.k), k1 = load4(s.left.k + 4);
        const F4 gL0 = load4(s.gainL), gL1 = load4(s.gainL + 4), gR0 = load4(s.gainR), gR1 = load4(s.gainR + 4);
        const F4 mix = {s.own, s.own, s.shared, 0.0f};
        for (uint32_t i = 0; i < n; ++i) {
            F4 inL0, inR0, inL1, inR1;
            bandInputs(streams, mix, inL0, inR0);
            bandInputs(streams, mix, inL1, inR1);
            F4 outL = {0, 0, 0, 0}, outR = {0, 0, 0, 0};
            const F4 bL0 = bandStep(inL0, ic1L0, ic2L0, a10, a20, a30);
            const F4 bR0 = bandStep(inR0, ic1R0, ic2R0, a10, a20, a30);
            outL += k0 * bL0 * gL0;
            outR += k0 * bR0 * gR0;
            const F4 bL1 = bandStep(inL1, ic1L1, ic2L1, a11, a21, a31);
            const F4 bR1 = bandStep(inR1, ic1R1, ic2R1, a11, a21, a31);
            outL += k1 * bL1 * gL1;
            outR += k1 * bR1 * gR1;
            tail.run(streams, outL, outR, level[i], left[i], right[i]);
        }
        store4(s.left.ic1, ic1L0), store4(s.left.ic1 + 4, ic1L1), store4(s.left.ic2, ic2L0);
        store4(s.left.ic2 + 4, ic2L1), store4(s.right.ic1, ic1R0), store4(s.right.ic1 + 4, ic1R1);
        store4(s.right.ic2, ic2R0), store4(s.right.ic2 + 4, ic2R1);
    }
    for (int c = 0; c < 3; ++c) s.streams[c] = streams[c];
    tail.store(s);
}

}  // namespace
}  // namespace roarlanes
}  // namespace kindleflicker
