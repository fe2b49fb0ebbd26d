// Lane forms of the delay-line reads for the effects' vector paths: four
// lines (one per lane, or a stereo pair twice over) read at once, each lane
// exactly as Delay::readCubic and Delay::tap read its line. Each lane has
// its line's size and position; the lines of one call share a fill count.
//
// Positions: `pos` indexes a line's newest sample. A block form runs in
// stretches in which no line's write crosses its end, so that its pushes
// go to pos + 1, pos + 2, ... as they are; a line whose newest sample is its
// last entry starts a stretch at -1, the same place counted from the front.
// A read behind a position below the line's first entry wraps by its size.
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
// (one per lane): xm1 is the newest, x2 the oldest.
struct Taps {
    F4 xm1, x0, x1, x2;
};

// Indices from -size .. size - 1 per lane brought into 0 .. size - 1.
[[gnu::always_inline]] inline I4 wrapLanes(I4 at, I4 size) { return at + ((at < 0) & size); }

// A stretch's start for a position of a line of `size` entries: its last
// entry counts as -1 (see above).
[[gnu::always_inline]] inline int32_t stretchStart(int32_t pos, int32_t size) { return pos == size - 1 ? -1 : pos; }

// The pushes from a stretch's start `pos` before the line's write reaches
// its end.
[[gnu::always_inline]] inline uint32_t pushesLeft(int32_t pos, int32_t size) {
    return static_cast<uint32_t>(size - 1 - pos);
}

// The four points from entry oldest[l] on in each lane's line, read as
// they lie side by side: one load per line and a transpose. (The entries
// are taken as unsigned, which widen to an address for free.)
[[gnu::always_inline]] inline Taps tapsFrom(float* const* buf, I4 oldest) {
    const U4 at = reinterpret_cast<U4>(oldest);
    F4 q[4] = {lumbra::loadLanes<4>(buf[0] + at[0]), lumbra::loadLanes<4>(buf[1] + at[1]),
               lumbra::loadLanes<4>(buf[2] + at[2]), lumbra::loadLanes<4>(buf[3] + at[3])};
    lumbra::turnLanes<4>(q);
    return Taps{q[3], q[2], q[1], q[0]};
}

// The points `whole` samples behind `pos` in each lane's line (whole + 2
// below its size). A line's four points lie side by side in its buffer
// unless they wrap round its end, so they come in one load per line and a
// transpose. Unless Full (every lane's line full), a point written before
// the last clear reads 0, as Delay::tap gives.
template <bool Full>
[[gnu::always_inline]] inline Taps lineTaps(float* const* buf, I4 size, I4 pos, uint32_t filled, I4 whole) {
    if constexpr (!Full) {
        // After a clear every lane's four points are all written since (once
        // the lines hold more than i + 2 samples) or all before it (while
        // they hold fewer than i): then they are read as such at once. The
        // counts stay far below 2^31, so signed compares serve.
        const I4 w = whole, f = I4{} + static_cast<int32_t>(filled);
        const I4 inside = (w >= 1) & (w + 2 < size);
        if (!lumbra::anyLane<4>(~(inside & (w + 2 < f)))) return lineTaps<true>(buf, size, pos, filled, whole);
        if (!lumbra::anyLane<4>(~(inside & (w - 1 >= f)))) return Taps{};
    }
    const I4 oldest = wrapLanes(pos - whole - 2, size);
    Taps t;
    if (!lumbra::anyLane<4>(oldest > size - 4)) {
        t = tapsFrom(buf, oldest);
    } else {
        const auto at = [&](I4 idx) {
            const U4 e = reinterpret_cast<U4>(idx - ((idx >= size) & size));
            return F4{buf[0][e[0]], buf[1][e[1]], buf[2][e[2]], buf[3][e[3]]};
        };
        t.x2 = at(oldest);
        t.x1 = at(oldest + 1);
        t.x0 = at(oldest + 2);
        t.xm1 = at(oldest + 3);
    }
    if constexpr (!Full) {
        // A whole delay of 0 has its newest point after the newest sample:
        // the line's oldest entry, written since the clear once it is full.
        const F4 zero = {};
        const U4 i = reinterpret_cast<U4>(whole);
        const I4 newestKept = whole >= 1 ? reinterpret_cast<I4>(i - 1u < filled) : (I4{} + static_cast<int32_t>(filled) >= size);
        t.xm1 = newestKept ? t.xm1 : zero;
        t.x0 = i < filled ? t.x0 : zero;
        t.x1 = i + 1u < filled ? t.x1 : zero;
        t.x2 = i + 2u < filled ? t.x2 : zero;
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

// Delay::readCubic(d) per lane; `full` when every lane's line is full.
[[gnu::always_inline]] inline F4 readCubicLanes(float* const* buf, I4 size, I4 pos, uint32_t filled, bool full,
                                                F4 d) {
    const I4 whole = __builtin_convertvector(d, I4);
    const F4 t = d - __builtin_convertvector(whole, F4);
    return cubicLanes(full ? lineTaps<true>(buf, size, pos, filled, whole)
                           : lineTaps<false>(buf, size, pos, filled, whole),
                      t);
}

// Delay::tap(1) per lane for four lines of one size and position: the
// sample before the newest.
[[gnu::always_inline]] inline F4 newestLanes(float* const* buf, int32_t size, int32_t pos, uint32_t filled) {
    if (filled <= 1u) return F4{};
    const uint32_t last = static_cast<uint32_t>(pos >= 1 ? pos - 1 : pos - 1 + size);
    return F4{buf[0][last], buf[1][last], buf[2][last], buf[3][last]};
}

// p > 2 ? readCubic(p - 1) : tap(1) per lane, the read of a line before
// this sample's write, for four lines of one size and position.
[[gnu::always_inline]] inline F4 readBeforeWriteLanes(float* const* buf, int32_t size, int32_t pos, uint32_t filled,
                                                      bool full, F4 p) {
    const I4 far = p > 2.0f;
    if (!lumbra::anyLane<4>(far)) return newestLanes(buf, size, pos, filled);
    F4 y = readCubicLanes(buf, I4{} + size, I4{} + pos, filled, full, p - 1.0f);
    if (lumbra::anyLane<4>(~far)) y = far ? y : newestLanes(buf, size, pos, filled);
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
