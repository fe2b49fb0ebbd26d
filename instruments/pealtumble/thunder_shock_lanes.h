// N-wave shocks rendered several side by side, one per lane.
//
// Each lane runs exactly the steps ThunderEngine::renderShock runs for one
// N-wave, with the same operations in the same order (the build uses no
// fused multiply-adds), and the lanes add into the bus in record order, so
// every bus sample is the one the records rendered one after another give,
// for four lanes and for eight alike. The front noise is drawn before the
// group renders, each record from its own stream, into one column per lane.
//
// Lanes start from a record's position minus its delay: before a fresh
// record's first sample the lane feeds zeros into filters at rest, which
// leaves them at rest, and adds -0 into the bus, which changes nothing.
//
// Included by thunder_shocks.cpp (four lanes, the baseline instruction set)
// and by thunder_shock_lanes_avx2.cpp (eight lanes, compiled for AVX2 and
// only called when the processor has it). Everything here has internal
// linkage so the two translation units never share a compiled copy. Include
// the standard headers before this one.
#pragma once

#include <cstdint>

#include "framework/simd/lanes.h"
#include "framework/dsp/noise.h"
#include "pealtumble/thunder_engine.h"

namespace pealtumble {
namespace shocklanes {

// Eight records side by side, to be called only when the processor has
// AVX2 (thunder_shock_lanes_avx2.cpp); `noiseColumns` holds 8 * n floats.
void renderShocksAvx2(Shock* const* group, int count, float* noiseColumns, float* left, float* right,
                      uint32_t n);

namespace {

using lumbra::Lanes;

// One lane's column of front-noise values for the samples of the record's
// crack phase in this sub-block, drawn as renderShock draws them; returns
// the sample after the phase's last one here (0 outside the phase).
template <int W>
uint32_t drawCrackColumn(Shock& s, float* column, uint32_t n) {
    uint32_t i = s.delay;
    uint32_t pos = s.pos;
    const uint32_t crackEnd = s.crackLen < s.length ? s.crackLen : s.length;
    if (pos >= crackEnd) return 0;
    const uint32_t stop = crackEnd - pos < n - i ? i + (crackEnd - pos) : n;
    uint32_t left = s.crackLeft;
    float value = s.crackValue;
    while (i < stop) {
        if (left == 0) {
            value = lumbra::uniformBipolar(lumbra::xorshift(s.crackNoise));
            left = s.crackHold;
        }
        const uint32_t run = left < stop - i ? left : stop - i;
        for (uint32_t k = 0; k < run; ++k) column[(i + k) * W] = value;
        i += run;
        left -= run;
    }
    s.crackLeft = left;
    s.crackValue = value;
    return stop;
}

// The lane fields of a group, loaded from the records and stored back.
// Fields lists what a lane copies as it is: the settings and the air
// filter's stages (stage j in lane k of coef[j] and state[j]). The
// positions and the crack length, converted to the lanes' types on the way
// in, are written by hand.
template <int W>
struct ShockLanes : lumbra::LaneKinds {
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    F amp{}, invRise{}, invLength{}, crackAmp{}, crackLen{}, gl{}, gr{};
    F coef[3]{}, state[3]{};  // the air filter's stages
    I base{}, length{}, crackEnd{}, end{};

    using Fields = lumbra::LaneFields<Read<&ShockLanes::amp, &Shock::amp>, Read<&ShockLanes::invRise, &Shock::invRise>,
                                      Read<&ShockLanes::invLength, &Shock::invLength>,
                                      Read<&ShockLanes::crackAmp, &Shock::crackAmp>,
                                      Read<&ShockLanes::gl, &Shock::gainL>, Read<&ShockLanes::gr, &Shock::gainR>,
                                      Read<&ShockLanes::coef, &Shock::coef, lumbra::Each>,
                                      lumbra::LaneField<&ShockLanes::state, &Shock::state, lumbra::Each>>;
};

// bus[k] += rows[k][0], then rows[k][1], ... for k < m: each sample adds
// its lanes in record order. Four samples at a time, four lanes at a time:
// each tile of four samples' four lanes is turned (one lane of the four
// samples in a vector) and its lanes added in order.
template <int W>
void addLanes(const typename Lanes<W>::F* rows, float* bus, uint32_t m) {
    using F4 = Lanes<4>::F;
    const float* row = reinterpret_cast<const float*>(rows);
    uint32_t k = 0;
    for (; k + 4 <= m; k += 4) {
        F4 sum = lumbra::loadLanes<4>(bus + k);
#pragma GCC unroll 2
        for (int h = 0; h < W; h += 4) {
            F4 tile[4];
#pragma GCC unroll 4
            for (int s = 0; s < 4; ++s) tile[s] = lumbra::loadLanes<4>(row + (k + s) * W + h);
            lumbra::turnLanes<4>(tile);
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) sum += tile[j];
        }
        lumbra::storeLanes(bus + k, sum);
    }
    for (; k < m; ++k) {
        float v = bus[k];
        for (int j = 0; j < W; ++j) v += rows[k][j];
        bus[k] = v;
    }
}

// Samples [from, to) of a group. Samples are worked out a chunk at a time
// into a small table and then added into the bus lane by lane, in record
// order.
template <int W, bool kNoise>
void runShockLanes(ShockLanes<W>& g, const float* noiseColumns, float* left, float* right, uint32_t from,
                   uint32_t to) {
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    constexpr uint32_t kChunk = 32;
    F outL[kChunk], outR[kChunk];
    const F zero{}, one = zero + 1.0f, minusZero = -zero;
    F s0 = g.state[0], s1 = g.state[1], s2 = g.state[2];
    // Positions as floats, counted up by 1: whole numbers below 2^24, so
    // each is the converted position and every comparison the integer one.
    // (2p) / length is p times 2 / length, both one rounding of the same
    // product.
    F p = __builtin_convertvector(g.base + static_cast<int32_t>(from), F);
    const F lengthF = __builtin_convertvector(g.length, F), crackEnd = __builtin_convertvector(g.crackEnd, F);
    const F end = __builtin_convertvector(g.end, F), twoInvLength = 2.0f * g.invLength;
    for (uint32_t c = from; c < to; c += kChunk) {
        const uint32_t m = to - c < kChunk ? to - c : kChunk;
        for (uint32_t k = 0; k < m; ++k, p += 1.0f) {
            const I started = p >= zero;
            const F back = lengthF - p;
            const F u = (back < p ? back : p) * g.invRise;
            const F front = u > one ? one : (3.0f - 2.0f * u) * u * u;
            F v = (1.0f - p * twoInvLength) * front * g.amp;
            if constexpr (kNoise) {
                const F value = lumbra::loadLanes<W>(noiseColumns + (c + k) * W);
                const F crack = value * g.crackAmp * (1.0f - p / g.crackLen);
                v = started & (p < crackEnd) ? v + crack : v;
            }
            v = started & (p < lengthF) ? v : zero;
            s0 += g.coef[0] * (v - s0);
            s1 += g.coef[1] * (s0 - s1);
            s2 += g.coef[2] * (s1 - s2);
            const I sounding = started & (p < end);
            outL[k] = sounding ? s2 * g.gl : minusZero;
            outR[k] = sounding ? s2 * g.gr : minusZero;
        }
        addLanes<W>(outL, left + c, m);
        addLanes<W>(outR, right + c, m);
    }
    g.state[0] = s0;
    g.state[1] = s1;
    g.state[2] = s2;
}

// Renders `count` (1..W) N-wave records, each with its delay below n, into
// the bus; `noiseColumns` holds W * n floats. Records that reach their end
// are left inactive.
template <int W>
void renderShocks(Shock* const* group, int count, float* noiseColumns, float* left, float* right,
                  uint32_t n) {
    ShockLanes<W> g;
    uint32_t from = n, to = 0;
    uint32_t crackStop = 0;  // no lane is in its crack phase from here on
    for (int l = 0; l < W; ++l) {
        if (l >= count) {
            g.base[l] = -(1 << 30);  // never reaches a sample of its own
            g.crackLen[l] = 1.0f;
            continue;
        }
        Shock& s = *group[l];
        const uint32_t stop = s.end - s.pos < n - s.delay ? s.delay + (s.end - s.pos) : n;
        from = s.delay < from ? s.delay : from;
        to = stop > to ? stop : to;
        g.base[l] = static_cast<int32_t>(s.pos) - static_cast<int32_t>(s.delay);
        g.length[l] = static_cast<int32_t>(s.length);
        g.crackEnd[l] = static_cast<int32_t>(s.crackLen < s.length ? s.crackLen : s.length);
        g.end[l] = static_cast<int32_t>(s.end);
        ShockLanes<W>::Fields::enter(g, l, s);
        g.crackLen[l] = s.crackLen > 0 ? static_cast<float>(s.crackLen) : 1.0f;
        const uint32_t crackOut = drawCrackColumn<W>(s, noiseColumns + l, n);
        crackStop = crackOut > crackStop ? crackOut : crackStop;
        // The lanes run from g alone: the record moves on now.
        s.pos += stop - s.delay;
        s.delay = 0;
    }
    // The front noise only where some lane has it; the same samples either
    // way, as a lane out of its crack phase takes the wave alone.
    if (crackStop > from) runShockLanes<W, true>(g, noiseColumns, left, right, from, crackStop);
    if (to > crackStop) runShockLanes<W, false>(g, noiseColumns, left, right, crackStop > from ? crackStop : from, to);

    for (int l = 0; l < count; ++l) {
        Shock& s = *group[l];
        ShockLanes<W>::Fields::leave(g, l, s);
        if (s.pos >= s.end) s.active = 0;
    }
}

}  // namespace

}  // namespace shocklanes
}  // namespace pealtumble
