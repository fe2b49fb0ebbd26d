// Lane types and helpers for kernels that run several voices, events or
// bubbles side by side, one per lane of a GCC vector.
//
// Holds:
//   Lanes<W>          float, int32, uint32 and int64 vectors of 2, 4, 8 or 16
//                     lanes (Lanes<W>::L holds W / 2 int64 lanes, a float pair each)
//   xorshiftLanes     one xorshift (13, 17, 5) step per lane (noise.h's)
//   bipolarLanes      [-1, 1) per lane, as lumbra::uniformBipolar
//   openLanes         (0, 1] per lane, as lumbra::uniformOpen
//   anyLane           is any lane of a comparison mask set
//   laneBits          a comparison mask's lanes as the bits of a number
//   sqrtLanes         the square root per lane, as std::sqrt
//   minLanes          a < b ? a : b per lane, in one instruction
//   gatherLanes       table[index] per lane, built in registers
//   loadLanes         W floats from memory into a vector, or a vector of any
//                     lane type from fields of that type (any alignment)
//   storeLanes        a vector's lanes into memory (any alignment)
//   laneAt, setLane   lane j of a vector, or the float itself (so one kernel
//                     template serves the float form and the lane forms)
//   addInLaneOrder    a float plus a vector's lanes, one after the other
//   turnLanes         W vectors of W lanes turned: rows[r][k] becomes rows[k][r]
//   turnHalves        turnLanes<4> on both halves of four eight-lane vectors
//   addTileInLaneOrder  up to W samples' sums plus their lanes, in lane
//                     order, a full tile W samples at a time
//   addRowsInLaneOrder  the same for a run of samples, tile by tile
//   addPannedTile     up to W samples' lane sounds, each lane weighted by its
//                     pan, into left and right in lane order, a full tile W
//                     samples at a time
//   PannedTile        a kernel's fill-and-flush of those tiles: hold one
//                     sample's lane sounds, add each tile as it fills, add
//                     the rest on flush
//   LaneTile          PannedTile's unpanned sibling: hold one sample's lane
//                     rows, hand each tile on as it fills (to be added in
//                     lane order, or stored a lane to a row), the rest on flush
//   LaneFields        a record's lane fields, listed once as (lane member,
//                     record member) pairs: enter copies lane k from a
//                     record, leave back into it (LaneField, LaneSetting,
//                     LanePart), each from the member itself (Whole) or
//                     from array elements: Element<Stride, Offset> (element
//                     Stride * k + Offset), Each (element i into lane k of
//                     lane array i), Rows<W, Offset> (lanes spread over rows
//                     of W); LaneKinds gives a record of lanes the kinds
//                     by short names (Kept, Read, Part)
//   addInPairedFours  a float plus a vector's lanes, four at a time, each four
//                     as (0 + 2) + (1 + 3)
//   pairedFourShares  those shares of four samples, in one vector (or of two
//                     vectors, in lanes 0 and 1)
//   addPairedFourShares  four sums plus those shares
//   addRowsInPairedFours  sum[j] plus the lanes of rows[j] in that order, for
//                     a run of samples, four samples at a time
//   addPannedFours    four samples' lane sounds times the pans, into left and
//                     right in that order, the four at once
//
// Usage: a kernel header includes this one, loads its records' fields into
// lane vectors, runs the per-sample steps on whole vectors (a ? b : c selects
// per lane), and stores the fields back. With no fused multiply-adds the
// lanes compute exactly what the one-at-a-time code computes.
//
// Everything here has internal linkage: a kernel compiled for AVX2 in one
// translation unit and for the baseline in another must never share a
// compiled copy. Include the standard headers first.
//
// Threads: plain functions on plain values, safe anywhere; nothing allocates.
#pragma once

#include <cstdint>

namespace lumbra {
namespace {

// The lane vector types of width W: F floats, I and U 32-bit integers, L
// 64-bit integers, and FU floats stored or loaded at any float's alignment.
template <int W>
struct Lanes;
template <>
struct Lanes<2> {  // floats only: the room's stereo pair (framework/engine/space_run.h)
    typedef float F __attribute__((vector_size(8)));
};
template <>
struct Lanes<4> {
    typedef float F __attribute__((vector_size(16)));
    typedef float FU __attribute__((vector_size(16), aligned(alignof(float))));
    typedef int32_t I __attribute__((vector_size(16)));
    typedef uint32_t U __attribute__((vector_size(16)));
    typedef int64_t L __attribute__((vector_size(16)));
};
template <>
struct Lanes<8> {
    typedef float F __attribute__((vector_size(32)));
    typedef float FU __attribute__((vector_size(32), aligned(alignof(float))));
    typedef int32_t I __attribute__((vector_size(32)));
    typedef uint32_t U __attribute__((vector_size(32)));
    typedef int64_t L __attribute__((vector_size(32)));
};
template <>
struct Lanes<16> {
    typedef float F __attribute__((vector_size(64)));
    typedef float FU __attribute__((vector_size(64), aligned(alignof(float))));
    typedef int32_t I __attribute__((vector_size(64)));
    typedef uint32_t U __attribute__((vector_size(64)));
    typedef int64_t L __attribute__((vector_size(64)));
};

template <class U>
inline U xorshiftLanes(U x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// The top 24 bits fit a signed lane, whose conversion is one instruction
// (an unsigned one takes several) and gives the same float.
template <int W>
inline typename Lanes<W>::F bipolarLanes(typename Lanes<W>::U x) {
    const auto top = reinterpret_cast<typename Lanes<W>::I>(x >> 8);
    return __builtin_convertvector(top, typename Lanes<W>::F) * (1.0f / 8388608.0f) - 1.0f;
}

template <int W>
inline typename Lanes<W>::F openLanes(typename Lanes<W>::U x) {
    const auto top = reinterpret_cast<typename Lanes<W>::I>((x >> 8) + 1u);
    return __builtin_convertvector(top, typename Lanes<W>::F) * (1.0f / 16777216.0f);
}

// A comparison mask has every bit of a lane set or none, so the sign bits
// answer; on x86 they are read in one instruction. Eight lanes are only ever
// used in code compiled for AVX2 (a GCC target pragma defines no __AVX__, so
// the eight-lane form cannot test for it); sixteen lanes fold to eight.
template <int W>
inline bool anyLane(typename Lanes<W>::I m) {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (W == 4) {
        return __builtin_ia32_movmskps(reinterpret_cast<typename Lanes<W>::F>(m)) != 0;
    } else if constexpr (W == 8) {
        return __builtin_ia32_movmskps256(reinterpret_cast<typename Lanes<W>::F>(m)) != 0;
    } else {
        const typename Lanes<8>::I lo = __builtin_shufflevector(m, m, 0, 1, 2, 3, 4, 5, 6, 7);
        const typename Lanes<8>::I hi = __builtin_shufflevector(m, m, 8, 9, 10, 11, 12, 13, 14, 15);
        return anyLane<8>(lo | hi);
    }
#else
    int32_t a = 0;
    for (int l = 0; l < W; ++l) a |= m[l];
    return a != 0;
#endif
}

// The lanes of a comparison mask of four or eight as bits, lane k in bit k
// (one instruction on x86; eight lanes only in code compiled for AVX2).
template <int W>
inline unsigned laneBits(typename Lanes<W>::I m) {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (W == 4)
        return static_cast<unsigned>(__builtin_ia32_movmskps(reinterpret_cast<typename Lanes<W>::F>(m)));
    else
        return static_cast<unsigned>(__builtin_ia32_movmskps256(reinterpret_cast<typename Lanes<W>::F>(m)));
#else
    unsigned bits = 0;
    for (int l = 0; l < W; ++l) bits |= (m[l] != 0 ? 1u : 0u) << l;
    return bits;
#endif
}

// Correctly rounded, so every lane equals std::sqrt of its value. Eight
// lanes only in code compiled for AVX2, as for anyLane; sixteen take two
// eight-lane roots.
template <int W>
inline typename Lanes<W>::F sqrtLanes(typename Lanes<W>::F x) {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (W == 4) {
        return __builtin_ia32_sqrtps(x);
    } else if constexpr (W == 8) {
        return __builtin_ia32_sqrtps256(x);
    } else {
        const typename Lanes<8>::F lo = sqrtLanes<8>(__builtin_shufflevector(x, x, 0, 1, 2, 3, 4, 5, 6, 7));
        const typename Lanes<8>::F hi = sqrtLanes<8>(__builtin_shufflevector(x, x, 8, 9, 10, 11, 12, 13, 14, 15));
        return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    }
#else
    for (int l = 0; l < W; ++l) x[l] = __builtin_sqrtf(x[l]);
    return x;
#endif
}

// a < b ? a : b per lane (b where either is NaN): the processor's minimum,
// which g++ does not always see in the select (four and eight lanes; eight
// only in code compiled for AVX2, as for anyLane). Sixteen lanes keep the
// select, which AVX-512 runs as a compare and a blend.
template <int W>
inline typename Lanes<W>::F minLanes(typename Lanes<W>::F a, typename Lanes<W>::F b) {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (W == 4) return __builtin_ia32_minps(a, b);
    else if constexpr (W == 8) return __builtin_ia32_minps256(a, b);
    else return a < b ? a : b;
#else
    return a < b ? a : b;
#endif
}

template <int W>
inline typename Lanes<W>::F loadLanes(const float* p) {
    typename Lanes<W>::F v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <class V, class T>
inline V loadLanes(const T* p) {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <class T, class V>
inline void storeLanes(T* p, V v) {
    __builtin_memcpy(p, &v, sizeof v);
}

// table[index[l]] in lane l. Built as one vector from scalar loads, so that
// no lane is written into a vector in memory (each such write would stall
// the next whole-vector load). With unsigned indices (Lanes<W>::U) the
// offsets need no sign extension: one instruction less per lane.
template <int W, class Index>
inline typename Lanes<W>::F gatherLanesBy(const float* table, Index index) {
    if constexpr (W == 4) {
        return typename Lanes<4>::F{table[index[0]], table[index[1]], table[index[2]], table[index[3]]};
    } else if constexpr (W == 8) {
        return typename Lanes<8>::F{table[index[0]], table[index[1]], table[index[2]], table[index[3]],
                                    table[index[4]], table[index[5]], table[index[6]], table[index[7]]};
    } else {
        return typename Lanes<16>::F{table[index[0]],  table[index[1]],  table[index[2]],  table[index[3]],
                                     table[index[4]],  table[index[5]],  table[index[6]],  table[index[7]],
                                     table[index[8]],  table[index[9]],  table[index[10]], table[index[11]],
                                     table[index[12]], table[index[13]], table[index[14]], table[index[15]]};
    }
}
template <int W>
inline typename Lanes<W>::F gatherLanes(const float* table, typename Lanes<W>::I index) {
    return gatherLanesBy<W>(table, index);
}
template <int W>
inline typename Lanes<W>::F gatherLanes(const float* table, typename Lanes<W>::U index) {
    return gatherLanesBy<W>(table, index);
}

inline float laneAt(float v, int) { return v; }
template <class V>
inline float laneAt(const V& v, int j) {
    return v[j];
}
inline void setLane(float& v, int, float x) { v = x; }
template <class V>
inline void setLane(V& v, int j, float x) {
    v[j] = x;
}

// acc plus lanes 0, 1, ... of v, one after the other: the sum that adding
// the lanes' members into acc one at a time gives.
template <class V>
[[gnu::always_inline]] inline float addInLaneOrder(float acc, const V& v) {
    for (int l = 0; l < static_cast<int>(sizeof v / sizeof v[0]); ++l) acc += v[l];
    return acc;
}

// rows[r][k] becomes rows[k][r] (W = 4 or 8): lane k of W samples in one
// register, so that whole registers add what lane by lane adds.
template <int W>
inline void turnLanes(typename Lanes<W>::F (&rows)[W]) {
    using F = typename Lanes<W>::F;
    if constexpr (W == 4) {
        const F t0 = __builtin_shufflevector(rows[0], rows[1], 0, 4, 1, 5);
        const F t1 = __builtin_shufflevector(rows[0], rows[1], 2, 6, 3, 7);
        const F t2 = __builtin_shufflevector(rows[2], rows[3], 0, 4, 1, 5);
        const F t3 = __builtin_shufflevector(rows[2], rows[3], 2, 6, 3, 7);
        rows[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
        rows[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
        rows[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
        rows[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
    } else {
        // Unrolled, the shuffles stay in registers (as loops, g++ runs the
        // tile through memory).
        F t[8], u[8];
        #pragma GCC unroll 4
        for (int r = 0; r < 8; r += 2) {
            t[r] = __builtin_shufflevector(rows[r], rows[r + 1], 0, 8, 1, 9, 4, 12, 5, 13);
            t[r + 1] = __builtin_shufflevector(rows[r], rows[r + 1], 2, 10, 3, 11, 6, 14, 7, 15);
        }
        #pragma GCC unroll 2
        for (int r = 0; r < 8; r += 4) {
            u[r] = __builtin_shufflevector(t[r], t[r + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[r + 1] = __builtin_shufflevector(t[r], t[r + 2], 2, 3, 10, 11, 6, 7, 14, 15);
            u[r + 2] = __builtin_shufflevector(t[r + 1], t[r + 3], 0, 1, 8, 9, 4, 5, 12, 13);
            u[r + 3] = __builtin_shufflevector(t[r + 1], t[r + 3], 2, 3, 10, 11, 6, 7, 14, 15);
        }
        #pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            rows[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
            rows[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        }
    }
}

// turnLanes<4> on both halves of four vectors of eight at once: lane k of
// rows[r] becomes lane r of rows[k], and lane 4 + k of rows[r] lane 4 + r of
// rows[k] (eight samples of four lanes turned, held as two blocks of four).
inline void turnHalves(Lanes<8>::F (&rows)[4]) {
    using F = Lanes<8>::F;
    const F t0 = __builtin_shufflevector(rows[0], rows[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const F t1 = __builtin_shufflevector(rows[0], rows[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const F t2 = __builtin_shufflevector(rows[2], rows[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const F t3 = __builtin_shufflevector(rows[2], rows[3], 2, 10, 3, 11, 6, 14, 7, 15);
    rows[0] = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
    rows[1] = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
    rows[2] = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    rows[3] = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
}

// sum[n] += rows[n][0], then rows[n][1], ... for the `filled` samples
// n < filled <= W (W = 4 or 8): the sums that adding each sample's lanes one
// after the other gives. A full tile is turned (rows is left turned) and
// adds W samples at once.
template <int W>
[[gnu::always_inline]] inline void addTileInLaneOrder(typename Lanes<W>::F (&rows)[W], uint32_t filled, float* sum) {
    using F = typename Lanes<W>::F;
    if (filled == W) {
        turnLanes<W>(rows);
        F acc = loadLanes<W>(sum);
        #pragma GCC unroll 8
        for (int k = 0; k < W; ++k) acc += rows[k];
        storeLanes(sum, acc);
        return;
    }
    for (uint32_t n = 0; n < filled; ++n) sum[n] = addInLaneOrder(sum[n], rows[n]);
}

// addTileInLaneOrder over a run of samples, sum[j] plus the lanes of rows[j]
// for j < frames: whole tiles of W samples are turned in place (rows is
// left turned) and add W samples at a time.
template <int W>
[[gnu::always_inline]] inline void addRowsInLaneOrder(typename Lanes<W>::F* rows, float* sum, uint32_t frames) {
    using F = typename Lanes<W>::F;
    uint32_t j = 0;
    for (; j + W <= frames; j += W) addTileInLaneOrder<W>(*reinterpret_cast<F (*)[W]>(rows + j), W, sum + j);
    for (; j < frames; ++j) sum[j] = addInLaneOrder(sum[j], rows[j]);
}

// Adds `filled` samples' lane sounds (rows[n], n < filled <= W, W = 4 or 8)
// into left[n] and right[n], the lanes one after the other in lane order,
// each weighted by its pan. A full tile is turned (rows is left turned) and
// adds W samples at a time: lane k of the turned rows times panL[k] is the
// product rows[n] * panL holds in lane k, so the sums are the same.
template <int W>
inline void addPannedTile(typename Lanes<W>::F (&rows)[W], uint32_t filled, typename Lanes<W>::F panL,
                          typename Lanes<W>::F panR, float* left, float* right) {
    using F = typename Lanes<W>::F;
    if (filled == W) {
        turnLanes<W>(rows);
        F l = loadLanes<W>(left), r = loadLanes<W>(right);
        const auto add = [&](int k) __attribute__((always_inline)) {
            l = l + rows[k] * panL[k];
            r = r + rows[k] * panR[k];
        };
        // Four lanes unrolled: GCC then spreads their pans over registers
        // once per loop that adds tiles, which costs less than the loop.
        // Eight stay a loop: spreading sixteen pans costs more than it saves
        // where lanes enter every few samples (the pockets).
        if constexpr (W == 4) {
            add(0), add(1), add(2), add(3);
        } else {
            for (int k = 0; k < W; ++k) add(k);
        }
        storeLanes(left, l);
        storeLanes(right, r);
        return;
    }
    for (uint32_t n = 0; n < filled; ++n) {
        const F outL = rows[n] * panL, outR = rows[n] * panR;
        float l = left[n], r = right[n];
        for (int k = 0; k < W; ++k) {
            l = l + outL[k];
            r = r + outR[k];
        }
        left[n] = l;
        right[n] = r;
    }
}

// The tile of up to W samples' lane sounds from sample `at` on, one
// register each, as a kernel fills it sample by sample: hold adds a full
// tile (addPannedTile) and moves on W samples; flush adds what is held and
// starts the next tile at `next`, the sample after the last held, where the
// kernel goes on. A kernel flushes at its end, and before a lane's pan
// changes, so that each sample is weighed by the pans it had.
//
//   typename Lanes<W>::F rows[W];
//   PannedTile<W> tile(rows, left, right, from);
//   for (i = from; i < to; ++i) tile.hold(sound, panL, panR);
//   tile.flush(panL, panR, to);
//
// The rows stand outside: an array read at a varying index keeps the whole
// aggregate holding it in memory, and the counters belong in registers. The
// pans are taken by reference, so that pans a kernel holds in memory are
// read only when a tile is added. How the tile keeps its place is a choice
// of registers, the same sums either way: TileAt::Pointers moves the two
// output pointers on, which costs the fewest instructions where general
// registers are free (the waves, bubbles, leaves and howls);
// TileAt::Index keeps one sample index over the fixed buffers, for a kernel
// short of them (the pockets, whose entering lanes hold several).
enum class TileAt { Pointers, Index };

template <int W, TileAt Place = TileAt::Pointers>
struct PannedTile {
    using F = typename Lanes<W>::F;
    static constexpr bool kIndex = Place == TileAt::Index;
    F (&rows)[W];
    float* left;   // with Pointers, at the tile's first sample
    float* right;
    uint32_t at, filled = 0;  // at: with Index, the tile's first sample

    PannedTile(F (&rows)[W], float* left, float* right, uint32_t at)
        : rows(rows), left(kIndex ? left : left + at), right(kIndex ? right : right + at), at(at) {}

    [[gnu::always_inline]] void hold(F sound, const F& panL, const F& panR) {
        rows[filled] = sound;
        if (++filled == W) {
            add(W, panL, panR);
            move(W);
            filled = 0;
        }
    }
    [[gnu::always_inline]] void flush(const F& panL, const F& panR, uint32_t next) {
        add(filled, panL, panR);
        if constexpr (kIndex) at = next;
        else move(filled);
        filled = 0;
    }

private:
    [[gnu::always_inline]] void add(uint32_t n, const F& panL, const F& panR) {
        if constexpr (kIndex) addPannedTile<W>(rows, n, panL, panR, left + at, right + at);
        else addPannedTile<W>(rows, n, panL, panR, left, right);
    }
    [[gnu::always_inline]] void move(uint32_t n) {
        if constexpr (kIndex) {
            at += n;
        } else {
            left += n;
            right += n;
        }
    }
};

// PannedTile's unpanned sibling: the tile of up to W samples' lane rows
// from sample `at` on, in Sets sets (rows[s][n]: set s, sample at + n), as a
// kernel fills it sample by sample. hold stores a sample's row of each set
// and hands a full tile on, take(rows, W, at), then moves on W samples; flush
// hands on what is held, take(rows, filled, at), and starts the next tile at
// `next`, where the kernel goes on. What take does with the rows is the
// kernel's: add each set into a buffer in lane order (addTileInLaneOrder),
// or turn the tile and store each lane's W samples in a row of its own. A
// kernel flushes at its end and where its samples skip ahead; no pan is
// applied here, so a lane's pan may change in mid-tile (a kernel that pans
// weighs each sample as it holds it).
//
//   typename Lanes<W>::F rows[2][W];
//   LaneTile<W, 2> tile(rows, from);
//   const auto take = [&](typename Lanes<W>::F (&r)[2][W], uint32_t n, uint32_t at) {
//       addTileInLaneOrder<W>(r[0], n, left + at);
//       addTileInLaneOrder<W>(r[1], n, right + at);
//   };
//   for (i = from; i < to; ++i) tile.hold(take, {panL * sound, panR * sound});
//   tile.flush(take, to);
//
// The rows stand outside, as PannedTile's. take comes with each call (an
// object holding the kernel's buffers, say), so that the tile holds only its
// place, in registers.
template <int W, int Sets = 1>
struct LaneTile {
    using F = typename Lanes<W>::F;
    F (&rows)[Sets][W];
    uint32_t at, filled = 0;

    LaneTile(F (&rows)[Sets][W], uint32_t at) : rows(rows), at(at) {}

    template <class Take>
    [[gnu::always_inline]] void hold(const Take& take, const F (&sample)[Sets]) {
        for (int s = 0; s < Sets; ++s) rows[s][filled] = sample[s];
        if (++filled == W) {
            take(rows, static_cast<uint32_t>(W), at);
            at += W;
            filled = 0;
        }
    }
    template <class Take>
    [[gnu::always_inline]] void flush(const Take& take, uint32_t next) {
        take(rows, filled, at);
        at = next;
        filled = 0;
    }
};

// A record's lane fields, listed once in the order they are copied:
// LaneField (lane k of the state's member Lane holds the record's member
// Field, in and back out), LaneSetting (in only: a setting the lanes read
// and never change) and LanePart (a lane group of its own, such as SvfLanes,
// with enter(k, part) and leave(k, part)). LaneFields copies them all:
//
//   using Fields = LaneFields<LaneField<&State::phase, &Record::phase>,
//                             LaneSetting<&State::decay, &Record::decay>,
//                             LanePart<&State::band, &Record::band>>;
//   Fields::enter(*this, k, record);   // phase[k] = record.phase; ...
//   Fields::leave(*this, k, record);   // record.phase = phase[k]; ...
//
// What a copy works out on its way in or out stays written by hand. The
// lane index keeps the caller's type, which the lane stores are addressed by.
//
// Where a lane's value sits is each kind's third parameter, At: Whole (the
// default) is the record's member itself. The others are for arrays:
// Element<Stride, Offset> is the record member's element Stride * k +
// Offset (an array or a pointer: lane k of a side-by-side pair of stages
// stored left, right); Each pairs every element i of a lane array with the
// record array's element i (lane k of state[i] holds record.state[i]); and
// Rows<W, Offset> spreads the lanes over an array of W-lane rows, lane k in
// lane k % W of row k / W, holding the record member's element k + Offset:
//
//   LanePart<&State::hp, &Record::stages, Element<2, 1>>  // hp.enter(k, stages[2k + 1])
//   LaneField<&State::state, &Record::state, Each>        // state[i][k] = state[i]
//   LanePart<&State::right, &Record::bands, Rows<W, 8>>   // right[k / W].enter(k % W, bands[k + 8])
struct Whole {
    template <class Move, auto Lane, auto Field, class S, class K, class R>
    [[gnu::always_inline]] static void enter(S& s, K k, const R& r) {
        Move::in(s.*Lane, k, r.*Field);
    }
    template <class Move, auto Lane, auto Field, class S, class K, class R>
    [[gnu::always_inline]] static void leave(const S& s, K k, R& r) {
        Move::out(s.*Lane, k, r.*Field);
    }
};
template <int Stride = 1, int Offset = 0>
struct Element {
    template <class Move, auto Lane, auto Field, class S, class K, class R>
    [[gnu::always_inline]] static void enter(S& s, K k, const R& r) {
        Move::in(s.*Lane, k, (r.*Field)[Stride * k + Offset]);
    }
    template <class Move, auto Lane, auto Field, class S, class K, class R>
    [[gnu::always_inline]] static void leave(const S& s, K k, R& r) {
        Move::out(s.*Lane, k, (r.*Field)[Stride * k + Offset]);
    }
};
struct Each {
    template <class Move, auto Lane, auto Field, class S, class K, class R>
    [[gnu::always_inline]] static void enter(S& s, K k, const R& r) {
        constexpr int n = Count<decltype(s.*Lane)>::value;
        static_assert(n == Count<decltype(r.*Field)>::value, "one record element for each lane element");
        for (int i = 0; i < n; ++i) Move::in((s.*Lane)[i], k, (r.*Field)[i]);
    }
    template <class Move, auto Lane, auto Field, class S, class K, class R>
    [[gnu::always_inline]] static void leave(const S& s, K k, R& r) {
        constexpr int n = Count<decltype(s.*Lane)>::value;
        static_assert(n == Count<decltype(r.*Field)>::value, "one record element for each lane element");
        for (int i = 0; i < n; ++i) Move::out((s.*Lane)[i], k, (r.*Field)[i]);
    }

private:
    template <class T>
    struct Count;
    template <class T, int N>
    struct Count<T (&)[N]> {
        static constexpr int value = N;
    };
};
template <int W, int Offset = 0>
struct Rows {
    template <class Move, auto Lane, auto Field, class S, class K, class R>
    [[gnu::always_inline]] static void enter(S& s, K k, const R& r) {
        Move::in((s.*Lane)[k / W], k % W, (r.*Field)[k + Offset]);
    }
    template <class Move, auto Lane, auto Field, class S, class K, class R>
    [[gnu::always_inline]] static void leave(const S& s, K k, R& r) {
        Move::out((s.*Lane)[k / W], k % W, (r.*Field)[k + Offset]);
    }
};

// How each kind moves one lane: both ways, in only, or by the part's own
// enter and leave.
namespace lanemove {
struct Both {
    template <class V, class K, class T>
    [[gnu::always_inline]] static void in(V& lanes, K k, const T& field) {
        lanes[k] = field;
    }
    template <class V, class K, class T>
    [[gnu::always_inline]] static void out(const V& lanes, K k, T& field) {
        field = lanes[k];
    }
};
struct In {
    template <class V, class K, class T>
    [[gnu::always_inline]] static void in(V& lanes, K k, const T& field) {
        lanes[k] = field;
    }
    template <class V, class K, class T>
    [[gnu::always_inline]] static void out(const V&, K, T&) {}
};
struct Part {
    template <class V, class K, class T>
    [[gnu::always_inline]] static void in(V& part, K k, const T& field) {
        part.enter(k, field);
    }
    template <class V, class K, class T>
    [[gnu::always_inline]] static void out(const V& part, K k, T& field) {
        part.leave(k, field);
    }
};
}  // namespace lanemove

template <class Move, auto Lane, auto Field, class At>
struct LaneKind {
    template <class S, class K, class R>
    [[gnu::always_inline]] static void enter(S& s, K k, const R& r) {
        At::template enter<Move, Lane, Field>(s, k, r);
    }
    template <class S, class K, class R>
    [[gnu::always_inline]] static void leave(const S& s, K k, R& r) {
        At::template leave<Move, Lane, Field>(s, k, r);
    }
};
template <auto Lane, auto Field, class At = Whole>
using LaneField = LaneKind<lanemove::Both, Lane, Field, At>;
template <auto Lane, auto Field, class At = Whole>
using LaneSetting = LaneKind<lanemove::In, Lane, Field, At>;
template <auto Lane, auto Field, class At = Whole>
using LanePart = LaneKind<lanemove::Part, Lane, Field, At>;

// The kinds by short names, for a record of lanes to take as its base and
// list its fields with: Kept (LaneField), Read (LaneSetting) and Part
// (LanePart). The base is empty and takes no room, unless the record's first
// member has it too (then list with the full names).
//
//   template <int W>
//   struct State : lumbra::LaneKinds {
//       using Fields = lumbra::LaneFields<Kept<&State::phase, &Record::phase>,
//                                         Read<&State::decay, &Record::decay>>;
//   };
struct LaneKinds {
    template <auto Lane, auto Field, class At = Whole>
    using Kept = LaneField<Lane, Field, At>;
    template <auto Lane, auto Field, class At = Whole>
    using Read = LaneSetting<Lane, Field, At>;
    template <auto Lane, auto Field, class At = Whole>
    using Part = LanePart<Lane, Field, At>;
};

template <class... Fields>
struct LaneFields {
    template <class S, class K, class R>
    [[gnu::always_inline]] static void enter(S& s, K k, const R& r) {
        (Fields::enter(s, k, r), ...);
    }
    template <class S, class K, class R>
    [[gnu::always_inline]] static void leave(const S& s, K k, R& r) {
        (Fields::leave(s, k, r), ...);
    }
};

// acc plus lanes 0 .. 3 of v, then lanes 4 .. 7, ..., each four added as
// (v[q] + v[q + 2]) + (v[q + 1] + v[q + 3]): what four-lane passes, one after
// the other, adding their lanes pairwise give.
template <class V>
[[gnu::always_inline]] inline float addInPairedFours(float acc, const V& v) {
    for (int q = 0; q < static_cast<int>(sizeof v / sizeof v[0]); q += 4)
        acc += (v[q] + v[q + 2]) + (v[q + 1] + v[q + 3]);
    return acc;
}

// Lane 4h + s of the result is addInPairedFours's share of lanes 4h .. 4h + 3
// of rows[s] (s < 4; W = 4 or 8), added in the same order: shuffles within
// each group of four lanes bring the pairs of four samples together, so the
// four samples' shares take six shuffles and three additions.
template <int W>
[[gnu::always_inline]] inline typename Lanes<W>::F pairedFourShares(const typename Lanes<W>::F (&rows)[4]) {
    using F = typename Lanes<W>::F;
    if constexpr (W == 4) {
        const F a = __builtin_shufflevector(rows[0], rows[1], 0, 1, 4, 5) +
                    __builtin_shufflevector(rows[0], rows[1], 2, 3, 6, 7);
        const F b = __builtin_shufflevector(rows[2], rows[3], 0, 1, 4, 5) +
                    __builtin_shufflevector(rows[2], rows[3], 2, 3, 6, 7);
        return __builtin_shufflevector(a, b, 0, 2, 4, 6) + __builtin_shufflevector(a, b, 1, 3, 5, 7);
    } else {
        static_assert(W == 8, "four or eight lanes");
        const F a = __builtin_shufflevector(rows[0], rows[1], 0, 1, 8, 9, 4, 5, 12, 13) +
                    __builtin_shufflevector(rows[0], rows[1], 2, 3, 10, 11, 6, 7, 14, 15);
        const F b = __builtin_shufflevector(rows[2], rows[3], 0, 1, 8, 9, 4, 5, 12, 13) +
                    __builtin_shufflevector(rows[2], rows[3], 2, 3, 10, 11, 6, 7, 14, 15);
        return __builtin_shufflevector(a, b, 0, 2, 8, 10, 4, 6, 12, 14) +
               __builtin_shufflevector(a, b, 1, 3, 9, 11, 5, 7, 13, 15);
    }
}

// pairedFourShares of the rows a, b, a, b: a's share in lanes 0 and 2, b's in
// lanes 1 and 3 (two vectors' sums, say a left and a right, in four
// shuffles and two additions).
[[gnu::always_inline]] inline Lanes<4>::F pairedFourShares(Lanes<4>::F a, Lanes<4>::F b) {
    const Lanes<4>::F rows[4] = {a, b, a, b};
    return pairedFourShares<4>(rows);
}

// sum[s] plus the shares q holds for sample s (lane s, then lane 4 + s), for
// s < 4: what addInPairedFours adds for the four samples of q's rows.
template <int W>
[[gnu::always_inline]] inline void addPairedFourShares(float* sum, typename Lanes<W>::F q) {
    using F4 = typename Lanes<4>::F;
    if constexpr (W == 4) {
        storeLanes(sum, loadLanes<4>(sum) + q);
    } else {
        const F4 first = __builtin_shufflevector(q, q, 0, 1, 2, 3);
        const F4 second = __builtin_shufflevector(q, q, 4, 5, 6, 7);
        storeLanes(sum, (loadLanes<4>(sum) + first) + second);
    }
}

// sum[j] = addInPairedFours(sum[j], rows[j]) for j < frames (W = 4 or 8),
// four samples at a time where four remain.
template <int W>
[[gnu::always_inline]] inline void addRowsInPairedFours(const typename Lanes<W>::F* rows, float* sum,
                                                        uint32_t frames) {
    using F = typename Lanes<W>::F;
    uint32_t j = 0;
    for (; j + 4 <= frames; j += 4) {
        const F four[4] = {rows[j], rows[j + 1], rows[j + 2], rows[j + 3]};
        addPairedFourShares<W>(sum + j, pairedFourShares<W>(four));
    }
    for (; j < frames; ++j) sum[j] = addInPairedFours(sum[j], rows[j]);
}

// left[n] = addInPairedFours(left[n], rows[n] * panL), and right[n] likewise
// with panR, for the four samples n < 4, each side's four added as one
// vector. Unlike addPannedTile no pan is spread over a register, which in a
// run of only a few samples would cost more than it saves.
template <int W>
[[gnu::always_inline]] inline void addPannedFours(const typename Lanes<W>::F (&rows)[4], typename Lanes<W>::F panL,
                                                  typename Lanes<W>::F panR, float* left, float* right) {
    using F = typename Lanes<W>::F;
    const F shareL[4] = {rows[0] * panL, rows[1] * panL, rows[2] * panL, rows[3] * panL};
    const F shareR[4] = {rows[0] * panR, rows[1] * panR, rows[2] * panR, rows[3] * panR};
    addPairedFourShares<W>(left, pairedFourShares<W>(shareL));
    addPairedFourShares<W>(right, pairedFourShares<W>(shareR));
}

}  // namespace
}  // namespace lumbra
