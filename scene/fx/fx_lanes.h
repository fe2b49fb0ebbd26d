// Lane forms of the delay-line reads for the effects' vector paths: four
// lines (one per lane, or a stereo pair twice over) of one mask, write
// position and fill count read at once, each lane exactly as Delay::readCubic
// and Delay::tap read its line.
//
// Everything here has internal linkage (see framework/simd/lanes.h): include it
// where the kernel is compiled, after the standard headers.
//
// Threads: plain functions on plain values; nothing allocates.
#pragma once

#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/simd/lanes.h"

namespace lumbrascene::fx {
namespace {

using F4 = lumbra::Lanes<4>::F;
using I4 = lumbra::Lanes<4>::I;
using U4 = lumbra::Lanes<4>::U;
// The four points Delay::readCubic interpolates between, for four lines
// (one per lane) of the same mask, write position and fill count: xm1 is the
// newest, x2 the oldest.
struct Taps {
    F4 xm1, x0, x1, x2;
};

// The points `whole` samples behind `write` in each lane's line. A line's
// four points lie side by side in its buffer unless they wrap round its end,
// so they come in one load per line and a transpose. Unless Full, a point
// written before the last clear reads 0, as Delay::tap gives.
template <bool Full>
[[gnu::always_inline]] inline Taps lineTaps(float* const* buf, uint32_t mask, uint32_t write, uint32_t filled,
                                            I4 whole) {
    const U4 i = reinterpret_cast<U4>(whole);
    if constexpr (!Full) {
        // After a clear every lane's four points are all written since (once
        // the lines hold more than i + 2 samples) or all before it (while
        // they hold fewer than i): then they are read as such at once. The
        // counts stay far below 2^31, so signed compares serve.
        const I4 w = whole, f = I4{} + static_cast<int32_t>(filled);
        const I4 inside = (w >= 1) & (w + 2 <= static_cast<int32_t>(mask));
        if (!lumbra::anyLane<4>(~(inside & (w + 2 < f)))) return lineTaps<true>(buf, mask, write, filled, whole);
        if (!lumbra::anyLane<4>(~(inside & (w - 1 >= f)))) return Taps{};
    }
    const U4 oldest = (write - i - 2u) & mask;
    Taps t;
    if (!lumbra::anyLane<4>(oldest > mask - 3u)) {
        F4 q[4] = {lumbra::loadLanes<4>(buf[0] + oldest[0]), lumbra::loadLanes<4>(buf[1] + oldest[1]),
                   lumbra::loadLanes<4>(buf[2] + oldest[2]), lumbra::loadLanes<4>(buf[3] + oldest[3])};
        lumbra::turnLanes<4>(q);
        t.x2 = q[0];
        t.x1 = q[1];
        t.x0 = q[2];
        t.xm1 = q[3];
    } else {
        const auto at = [&](U4 idx) {
            idx &= mask;
            return F4{buf[0][idx[0]], buf[1][idx[1]], buf[2][idx[2]], buf[3][idx[3]]};
        };
        t.x2 = at(oldest);
        t.x1 = at(oldest + 1u);
        t.x0 = at(oldest + 2u);
        t.xm1 = at(oldest + 3u);
    }
    if constexpr (!Full) {
        const F4 zero = {};
        t.xm1 = ((i - 1u) & mask) < filled ? t.xm1 : zero;
        t.x0 = (i & mask) < filled ? t.x0 : zero;
        t.x1 = ((i + 1u) & mask) < filled ? t.x1 : zero;
        t.x2 = ((i + 2u) & mask) < filled ? t.x2 : zero;
    }
    return t;
}

// Delay::readCubic's Catmull-Rom step per lane, in its order of operations,
// on any record of four points (xm1, x0, x1, x2) of vectors like t.
template <class T, class V>
[[gnu::always_inline]] inline V cubicLanes(const T& x, V t) {
    const V c1 = 0.5f * (x.x1 - x.xm1);
    const V c2 = x.xm1 - 2.5f * x.x0 + 2.0f * x.x1 - 0.5f * x.x2;
    const V c3 = 0.5f * (x.x2 - x.xm1) + 1.5f * (x.x0 - x.x1);
    return ((c3 * t + c2) * t + c1) * t + x.x0;
}

// Delay::readCubic(d) per lane.
[[gnu::always_inline]] inline F4 readCubicLanes(float* const* buf, uint32_t mask, uint32_t write, uint32_t filled,
                                                F4 d) {
    const I4 whole = __builtin_convertvector(d, I4);
    const F4 t = d - __builtin_convertvector(whole, F4);
    return cubicLanes(filled > mask ? lineTaps<true>(buf, mask, write, filled, whole)
                                    : lineTaps<false>(buf, mask, write, filled, whole),
                      t);
}

// Delay::tap(1) per lane: the sample before the newest.
[[gnu::always_inline]] inline F4 newestLanes(float* const* buf, uint32_t mask, uint32_t write, uint32_t filled) {
    const uint32_t last = (write - 1u) & mask;
    if (filled <= 1u) return F4{};
    return F4{buf[0][last], buf[1][last], buf[2][last], buf[3][last]};
}

// p > 2 ? readCubic(p - 1) : tap(1) per lane, the read of a line before
// this sample's write.
[[gnu::always_inline]] inline F4 readBeforeWriteLanes(float* const* buf, uint32_t mask, uint32_t write,
                                                      uint32_t filled, F4 p) {
    const I4 far = p > 2.0f;
    if (!lumbra::anyLane<4>(far)) return newestLanes(buf, mask, write, filled);
    F4 y = readCubicLanes(buf, mask, write, filled, p - 1.0f);
    if (lumbra::anyLane<4>(~far)) y = far ? y : newestLanes(buf, mask, write, filled);
    return y;
}

// lumbra::sineLookup per lane for phases of 0 or more (cycles): the whole
// cycles go by truncation, which is the floor there.
[[gnu::always_inline]] inline F4 sineWrapLanes(const float* table, F4 phase) {
    const F4 f = phase - __builtin_convertvector(__builtin_convertvector(phase, I4), F4);
    const F4 x = f * static_cast<float>(lumbra::kSinTableSize);
    const I4 whole = __builtin_convertvector(x, I4);
    const F4 frac = x - __builtin_convertvector(whole, F4);
    const I4 j = whole & (lumbra::kSinTableSize - 1);
    const F4 a = lumbra::gatherLanes<4>(table, j);
    const F4 b = lumbra::gatherLanes<4>(table + 1, j);
    return a + (b - a) * frac;
}

}  // namespace
}  // namespace lumbrascene::fx
