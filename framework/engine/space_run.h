// The room's runs of samples, for framework/engine/space.cpp (the baseline build)
// and framework/engine/space_run_avx2.cpp (the same stages compiled for AVX2, used
// where the processor has it). Internal: include it only there, after every
// other header, so that no shared inline code is compiled for AVX2.
//
// Runs of samples. A run computes exactly what the same number of tick()
// calls would, stage by stage over the whole run: the early lines take the
// run's input first (so that taps may be short), the tap sums and the delay
// lines' outputs are read for the whole run, the mixing matrix works on
// blocks of samples while the loop filters and the early tone step sample by
// sample, the outputs are summed, each side's feed goes through its two
// diffusers, and the feedback goes into the line rings last. This is only
// valid while no sample of the run reads what the same run writes: every
// line delay must reach back past the run's length, and every tap and the
// pre-delay stay within the early ring less the run (diffusers shorter than
// a run go sample by sample). runFits() checks that; runs that do not fit go
// through tick().
//
// runStages calls the stages in that order, one function each, handing
// rows on through the room's scratch record (Space::RunScratch) and the
// run's place (RunPlace):
//   writeEarly      the input into the early lines
//   sumTaps         the tap sums and the pre-delayed rows
//   readFixedLines  the unmodulated lines' rows; readModulated the others,
//                   four at a time (modDelays, then readSteady or
//                   readStretches)
//   filterLoop      mixing matrix, loop filters and early tone
//   emitOutputs     the outputs (or the blend)
//   diffuseSide     each side's feed through its diffusers
//   feedLines       the feedback into the line rings
// The stages are inlined into runStages, so the split costs no calls.
//
// Threads: the audio thread's (process() and mixInto()); nothing here
// allocates.

#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/simd/lanes.h"
#include "framework/engine/space.h"

namespace lumbra {

namespace linelanes {

constexpr uint32_t kRun = Space::kRun;  // the longest run; shorter ones where the room's lines are short

// run() compiled for AVX2; call only where wideLanesAvailable().
void runAvx2(Space& r, const float* inL, const float* inR, float* outL, float* outR, uint32_t n,
             const Space::Blend* blend = nullptr);

}  // namespace linelanes

namespace {

using linelanes::kRun;

// Helpers for the runs below. Every value is computed with the same
// operations in the same order as tick(), so the result does not depend on
// the layout: rows (one line's samples side by side), columns (one sample's
// lines side by side, all eight in one vector where Wide, else lines 0..3 and
// 4..7), or the modulated lines (up to four) for one or two samples.

using F4 = Lanes<4>::F;
using I4 = Lanes<4>::I;

// floor() for the lanes of a vector whose values lie well inside the int32 range.
template <typename V, typename IV>
inline V floorLanes(V x) {
    const V t = __builtin_convertvector(__builtin_convertvector(x, IV), V);
    return t > x ? t - 1.0f : t;
}
inline F4 floorF4(F4 x) { return floorLanes<F4, I4>(x); }

// floor() for eight lanes (AVX2 builds only), as std::floor: one rounding
// instruction on x86. A template, so that only code built for AVX2 makes it.
template <typename V>
inline V floorWide(V x) {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_ia32_roundps256(x, 0x09);  // towards minus infinity, no exceptions
#else
    return floorLanes<V, Lanes<8>::I>(x);
#endif
}

// A modulation phase one step on, wrapped below 1.
template <typename V>
inline V nextPhase(V phase, V inc) {
    const V next = phase + inc;
    return next >= 1.0f ? next - 1.0f : next;
}

// sin(2*pi*f) for f in [0, 1) per lane, by folding into a quarter cycle and
// a short odd polynomial.
template <typename V, typename IV>
inline V modSineLanes(V f) {
    const IV upper = f >= 0.5f;
    V q = upper ? f - 0.5f : f;
    q = q > 0.25f ? 0.5f - q : q;
    const V x = 6.2831855f * q;
    const V x2 = x * x;
    const V p =
        x * (1.0f + x2 * (-0.16666667f + x2 * (0.008333334f + x2 * (-0.0001984127f + x2 * 2.7557319e-6f))));
    return upper ? -p : p;
}

// The states (even entries) and coefficients (odd entries) of four one-pole
// records, split into two vectors, and joined back.
inline void splitPoles(const OnePole* p, F4& state, F4& coef) {
    const F4 lo = loadLanes<4>(&p[0].state);
    const F4 hi = loadLanes<4>(&p[2].state);
    state = __builtin_shuffle(lo, hi, I4{0, 2, 4, 6});
    coef = __builtin_shuffle(lo, hi, I4{1, 3, 5, 7});
}
inline void storeStates(OnePole* p, F4 state, F4 coef) {
    storeLanes(&p[0].state, __builtin_shuffle(state, coef, I4{0, 4, 1, 5}));
    storeLanes(&p[2].state, __builtin_shuffle(state, coef, I4{2, 6, 3, 7}));
}

static_assert(sizeof(OnePole) == 2 * sizeof(float), "one-pole records are two packed floats");

// tick()'s mixing matrix with its operations in its order, on vectors of any
// width: y[i] holds outputs of line i and becomes the network's input i.
template <typename V>
inline void mixRows(V (&y)[Space::kLines]) {
    constexpr float z = 0.35355338f;
    const V S = y[0] + y[1], T = y[2] + y[3], U = y[4] + y[5], W = y[6] + y[7];
    const V P = y[0] - y[1], Q = y[2] - y[3], R = y[4] - y[5], X = y[6] - y[7];
    y[0] = (S + T + U + W) * z;
    y[1] = (P + Q + R + X) * z;
    y[2] = (S - T + U - W) * z;
    y[3] = (P - Q + R - X) * z;
    y[4] = (S + T - U - W) * z;
    y[5] = (P + Q - R - X) * z;
    y[6] = (S - T - U + W) * z;
    y[7] = (P - Q - R + X) * z;
}

// Calls step.template operator()<V>(j) for whole blocks of V samples from 0
// up to count: eight lanes at a time where Wide, then four. Returns where
// the blocks end (count less what is left below four). The position is a
// size_t, so that it indexes memory without a widening step each block.
template <bool Wide, typename Step>
inline uint32_t laneSteps(uint32_t count, Step&& step) {
    size_t j = 0;
    if constexpr (Wide)
        for (; j + 8 <= count; j += 8) step.template operator()<8>(j);
    for (; j + 4 <= count; j += 4) step.template operator()<4>(j);
    return count & ~3u;  // where j ends, in a form the compiler can follow
}

// Calls body(position, offset, count) for the contiguous pieces of `count`
// entries of a ring of `length` entries starting at `start` (below
// `length`), in order.
template <typename Body>
inline void ringPieces(uint64_t start, uint32_t count, uint64_t length, Body&& body) {
    uint64_t pos = start;
    uint32_t offset = 0;
    while (offset < count) {
        const uint64_t room = length - pos;
        const uint32_t len = room < count - offset ? static_cast<uint32_t>(room) : count - offset;
        body(pos, offset, len);
        offset += len;
        pos = 0;
    }
}

// One side's feed, 0.6 * direct + 0.5 * tone, through its two diffusers in
// turn into out[0..n). Where both delays reach back at least the run's
// length, no sample reads what the run writes, so the run goes through both
// a block at a time, in pieces split where one of the four rows (each ring's
// reads and writes) crosses its ring's end; otherwise sample by sample. Both
// give Allpass::process's values.
template <bool Wide>
inline void diffuseSide(Space::Allpass& first, Space::Allpass& second, const float* direct, const float* tone,
                        float* out, uint32_t n) {
    if (first.delay < n || second.delay < n) {
        for (uint32_t j = 0; j < n; ++j) out[j] = second.process(first.process(0.6f * direct[j] + 0.5f * tone[j]));
        return;
    }
    Space::Ring& ringA = first.ring;
    Space::Ring& ringB = second.ring;
    const uint64_t readA = ringA.before(ringA.writeIndex, first.delay), writeA = ringA.writeIndex;
    const uint64_t readB = ringB.before(ringB.writeIndex, second.delay), writeB = ringB.writeIndex;
    // The piece ends, in order: the crossings, then the run's end.
    uint32_t ends[5];
    int count = 0;
    const auto crossing = [&](uint64_t start, uint64_t length) {
        const uint64_t left = length - start;
        if (left >= n) return;
        int k = count++;
        for (; k > 0 && ends[k - 1] > left; --k) ends[k] = ends[k - 1];
        ends[k] = static_cast<uint32_t>(left);
    };
    crossing(readA, ringA.size);
    crossing(writeA, ringA.size);
    crossing(readB, ringB.size);
    crossing(writeB, ringB.size);
    ends[count++] = n;
    const float ca = first.coef, cb = second.coef;
    float* bufA = ringA.buffer.data();
    float* bufB = ringB.buffer.data();
    uint32_t from = 0;
    for (int piece = 0; piece < count; ++piece) {
        const uint32_t len = ends[piece] - from;
        const float* wa = bufA + ringA.after(readA, from);
        float* va = bufA + ringA.after(writeA, from);
        const float* wb = bufB + ringB.after(readB, from);
        float* vb = bufB + ringB.after(writeB, from);
        const float* d = direct + from;
        const float* t = tone + from;
        float* o = out + from;
        const uint32_t done = laneSteps<Wide>(len, [&]<int V>(size_t i) {
            const auto x = 0.6f * loadLanes<V>(d + i) + 0.5f * loadLanes<V>(t + i);
            const auto w1 = loadLanes<V>(wa + i);
            const auto v1 = x + ca * w1;
            storeLanes(va + i, v1);
            const auto x1 = w1 - ca * v1;
            const auto w2 = loadLanes<V>(wb + i);
            const auto v2 = x1 + cb * w2;
            storeLanes(vb + i, v2);
            storeLanes(o + i, w2 - cb * v2);
        });
        for (uint32_t i = done; i < len; ++i) {
            const float x = 0.6f * d[i] + 0.5f * t[i];
            const float w1 = wa[i];
            const float v1 = x + ca * w1;
            va[i] = v1;
            const float x1 = w1 - ca * v1;
            const float w2 = wb[i];
            const float v2 = x1 + cb * w2;
            vb[i] = v2;
            o[i] = w2 - cb * v2;
        }
        from = ends[piece];
    }
    ringA.writeIndex = ringA.after(writeA, n);
    ringB.writeIndex = ringB.after(writeB, n);
}

// Where one run stands: its buffers and length, the rings' positions at its
// start and the rows the later stages read. Set by startRun and the early
// stages; the stages below take it with the room's scratch record.
struct RunPlace {
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
    const Space::Blend* blend;
    uint32_t n;       // samples, 1 .. kRun
    uint32_t padded;  // n up to whole blocks of the row stages; rows are read in whole blocks
    uint64_t earlyLength, earlyWrite;  // the early rings' length and write index
    uint64_t lineLength[Space::kLines], lineWrite[Space::kLines];  // each line's

    float* lineBuf[Space::kLines];
    const float* yRow[Space::kLines];  // line i's outputs: in its ring, or in the scratch's y[i]
    const float* directL;              // the pre-delayed input, in the early ring or the scratch
    const float* directR;
};

using F8 = Lanes<8>::F;

// Samples per block in the row stages.
template <bool Wide>
inline constexpr uint32_t kStep = Wide ? 8 : 4;

template <bool Wide>
[[gnu::always_inline]] inline RunPlace startRun(Space& r, const float* inL, const float* inR, float* outL,
                                                float* outR, uint32_t n, const Space::Blend* blend) {
    RunPlace run;
    run.inL = inL;
    run.inR = inR;
    run.outL = outL;
    run.outR = outR;
    run.blend = blend;
    run.n = n;
    run.padded = (n + kStep<Wide> - 1) & ~(kStep<Wide> - 1);
    run.earlyLength = r.earlyL.size;
    run.earlyWrite = r.earlyL.writeIndex;
    for (int i = 0; i < Space::kLines; ++i) {
        run.lineLength[i] = r.lines[i].size;
        run.lineWrite[i] = r.lines[i].writeIndex;
        run.lineBuf[i] = r.lines[i].buffer.data();
    }
    return run;
}

// Early lines: this run's input first, so that short taps find it.
template <bool Wide>
[[gnu::always_inline]] inline void writeEarly(Space& r, const RunPlace& run) {
    float* bufL = r.earlyL.buffer.data();
    float* bufR = r.earlyR.buffer.data();
    ringPieces(run.earlyWrite, run.n, run.earlyLength, [&](uint64_t pos, uint32_t j0, uint32_t len) {
        const float* fromL = run.inL + j0;
        const float* fromR = run.inR + j0;
        float* toL = bufL + pos;
        float* toR = bufR + pos;
        const uint32_t done = laneSteps<Wide>(len, [&]<int V>(size_t i) {
            const auto l = loadLanes<V>(fromL + i), rr = loadLanes<V>(fromR + i);
            storeLanes(toL + i, 0.85f * l + 0.15f * rr);
            storeLanes(toR + i, 0.15f * l + 0.85f * rr);
        });
        for (uint32_t i = done; i < len; ++i) {
            const float l = fromL[i], rr = fromR[i];
            toL[i] = 0.85f * l + 0.15f * rr;
            toR[i] = 0.15f * l + 0.85f * rr;
        }
    });
}

// The `padded` early-line entries read `delay` back from this run's
// samples: in place where they do not cross the ring's end, else copied
// into `spare`. Entries past the run's end fill lanes that are never used.
[[gnu::always_inline]] inline const float* earlyRow(const RunPlace& run, const float* buf, uint64_t delay,
                                                    float* spare) {
    const uint64_t at = run.earlyWrite >= delay ? run.earlyWrite - delay : run.earlyWrite + run.earlyLength - delay;
    if (at + run.padded <= run.earlyLength) return buf + at;
    ringPieces(at, run.padded, run.earlyLength, [&](uint64_t pos, uint32_t j0, uint32_t len) {
        __builtin_memcpy(spare + j0, buf + pos, len * sizeof(float));
    });
    return spare;
}

// Tap sums, tap by tap in the order of a single sample's sum, a block of
// samples in a register; one side, then the other. Then the pre-delayed
// rows, and the early lines move on by the run.
template <bool Wide>
[[gnu::always_inline]] inline void sumTaps(Space& r, Space::RunScratch& s, RunPlace& run) {
    const float* bufL = r.earlyL.buffer.data();
    const float* bufR = r.earlyR.buffer.data();
    for (int side = 0; side < 2; ++side) {
        const float* buf = side == 0 ? bufL : bufR;
        const uint64_t* tap = side == 0 ? r.tapL : r.tapR;
        const float* gains = side == 0 ? r.gainTapL : r.gainTapR;
        float* sum = side == 0 ? s.sumL : s.sumR;
        const float* src[Space::kTaps];
        float gain[Space::kTaps];  // a copy the sums' stores cannot touch, so its lanes stay in registers
        __builtin_memcpy(gain, gains, sizeof gain);
        // Where the taps' rows are, and whether any crosses the ring's end:
        // as a rule none does, and then every row is read in place.
        // Four taps at a time, with Ring::before's arithmetic.
        using U64x4 = uint64_t __attribute__((vector_size(32)));
        const U64x4 write = U64x4{} + run.earlyWrite, length = U64x4{} + run.earlyLength;
        uint64_t at[Space::kTaps];
        U64x4 crossing = {};
        for (int k = 0; k < Space::kTaps; k += 4) {
            U64x4 d;
            __builtin_memcpy(&d, tap + k, sizeof d);
            const U64x4 a = write - d + (reinterpret_cast<U64x4>(d > write) & length);
            crossing |= reinterpret_cast<U64x4>(a + run.padded > length);
            __builtin_memcpy(at + k, &a, sizeof a);
        }
        if ((crossing[0] | crossing[1] | crossing[2] | crossing[3]) != 0)
            for (int k = 0; k < Space::kTaps; ++k) src[k] = earlyRow(run, buf, tap[k], s.tapSpare[k]);
        else
            for (int k = 0; k < Space::kTaps; ++k) src[k] = buf + at[k];
        laneSteps<Wide>(run.padded, [&]<int V>(size_t j) {
            typename Lanes<V>::F acc = {};
            #pragma GCC unroll 8
            for (int k = 0; k < Space::kTaps; ++k) acc = acc + loadLanes<V>(src[k] + j) * gain[k];
            storeLanes(sum + j, acc);
        });
    }
    run.directL = earlyRow(run, bufL, r.preDelay, s.directL);
    run.directR = earlyRow(run, bufR, r.preDelay, s.directR);
    r.earlyL.writeIndex = r.earlyR.writeIndex = r.earlyL.after(run.earlyWrite, run.n);
}

// Delay line outputs for the whole run (none of them reaches into the run),
// one row per line: the unmodulated lines here, in place where they do not
// cross the ring's end; the modulated ones are listed in modLine for
// readModulated. Returns how many it listed.
[[gnu::always_inline]] inline int readFixedLines(const Space& r, Space::RunScratch& s, RunPlace& run,
                                                 int (&modLine)[Space::kLines]) {
    if (run.n != run.padded)
        for (int i = 0; i < Space::kLines; ++i)
            for (uint32_t j = run.n; j < run.padded; ++j) s.y[i][j] = 0.0f;
    int modCount = 0;
    for (int i = 0; i < Space::kLines; ++i) {
        run.yRow[i] = s.y[i];
        if (r.modDepth[i] > 0.0f) {
            modLine[modCount++] = i;
        } else {
            const uint64_t delay = static_cast<uint64_t>(static_cast<int32_t>(r.lineDelay[i]));
            const float* buf = run.lineBuf[i];
            const uint64_t at = r.lines[i].before(run.lineWrite[i], delay);
            if (at + run.padded <= run.lineLength[i]) {
                // Read in place (the run's writes land elsewhere: delay > n);
                // entries past the run's end only fill lanes never used.
                run.yRow[i] = buf + at;
                continue;
            }
            float* row = s.y[i];
            ringPieces(at, run.n, run.lineLength[i], [&](uint64_t pos, uint32_t j0, uint32_t len) {
                __builtin_memcpy(row + j0, buf + pos, len * sizeof(float));
            });
        }
    }
    return modCount;
}

// Up to four modulated lines side by side (unused lanes stay idle): their
// phases, increments, depths and base delays, and the rows they fill.
struct ModGroup {
    F4 phase = {}, inc = {}, depth = {}, base = {};
    int lines[4] = {};
    int lanes = 0;
    // The smallest and largest whole delay per lane over the run.
    I4 wLo = I4{} + INT32_MAX, wHi = I4{} + INT32_MIN;
};

// The delays of a group's samples: whole samples into s.whole and
// fractions into s.frac, sample by sample, the extremes into the group and
// the phases a run on, into the room.
template <bool Wide>
[[gnu::always_inline]] inline void modDelays(Space& r, Space::RunScratch& s, const RunPlace& run, ModGroup& m) {
    const uint32_t n = run.n;
    F4 phase = m.phase;
    // The delay for the phases in f (one sample, or two side by side): its
    // whole samples, folded into lo and hi, and its fraction stored from
    // sample j on.
    const auto positions = [&]<typename V, typename IV>(V f, V base_, V depth_, IV& lo, IV& hi, size_t j) {
        const V delay = base_ + modSineLanes<V, IV>(f) * depth_;
        const IV w = __builtin_convertvector(delay, IV);
        lo = w < lo ? w : lo;
        hi = w > hi ? w : hi;
        __builtin_memcpy(s.whole[j], &w, sizeof w);
        storeLanes(s.frac[j], delay - __builtin_convertvector(w, V));
    };
    size_t j = 0;
    if constexpr (Wide) {
        // Two samples per step in eight lanes: the phases of samples j and
        // j + 1 side by side, each half stepped twice per step.
        using I8 = Lanes<8>::I;
        const F8 inc8 = __builtin_shufflevector(m.inc, m.inc, 0, 1, 2, 3, 0, 1, 2, 3);
        const F8 base8 = __builtin_shufflevector(m.base, m.base, 0, 1, 2, 3, 0, 1, 2, 3);
        const F8 depth8 = __builtin_shufflevector(m.depth, m.depth, 0, 1, 2, 3, 0, 1, 2, 3);
        I8 lo8 = I8{} + INT32_MAX, hi8 = I8{} + INT32_MIN;
        F8 pair = __builtin_shufflevector(phase, nextPhase(phase, m.inc), 0, 1, 2, 3, 4, 5, 6, 7);
        for (; j + 2 <= n; j += 2) {
            const F8 f = pair - floorWide(pair);
            pair = nextPhase(nextPhase(pair, inc8), inc8);
            positions(f, base8, depth8, lo8, hi8, j);
        }
        phase = __builtin_shufflevector(pair, pair, 0, 1, 2, 3);
        const I4 loA = __builtin_shufflevector(lo8, lo8, 0, 1, 2, 3), loB = __builtin_shufflevector(lo8, lo8, 4, 5, 6, 7);
        const I4 hiA = __builtin_shufflevector(hi8, hi8, 0, 1, 2, 3), hiB = __builtin_shufflevector(hi8, hi8, 4, 5, 6, 7);
        m.wLo = loA < loB ? loA : loB;
        m.wHi = hiA > hiB ? hiA : hiB;
    }
    for (; j < n; ++j) {
        const F4 f = phase - floorF4(phase);
        phase = nextPhase(phase, m.inc);
        positions(f, m.base, m.depth, m.wLo, m.wHi, j);
    }
    for (int l = 0; l < m.lanes; ++l) r.modPhase[m.lines[l]] = phase[l];
}

// The fractions of samples k .. k + V - 1 of the group's four lanes turned
// into one vector per lane.
template <int V>
[[gnu::always_inline]] inline void turnFracs(const Space::RunScratch& s, size_t k, typename Lanes<V>::F (&t)[4]) {
    if constexpr (V == 8) {
        #pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
            t[q] = __builtin_shufflevector(loadLanes<4>(s.frac[k + q]), loadLanes<4>(s.frac[k + 4 + q]), 0, 1, 2, 3,
                                           4, 5, 6, 7);
        turnHalves(t);
    } else {
        #pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) t[q] = loadLanes<4>(s.frac[k + q]);
        turnLanes<4>(t);
    }
}

// A group's rows where every lane's whole delay holds over the run, away
// from the ring's end (the usual case): sample j of lane l reads from[l][j]
// and the entry before, all four lanes at once, each block's fractions
// turned in registers.
template <bool Wide>
[[gnu::always_inline]] inline void readSteady(const Space::RunScratch& s, uint32_t n, const float* const (&from)[4],
                                              float* const (&row)[4]) {
    const uint32_t whole4 = n & ~3u;
    const uint32_t done = laneSteps<Wide>(whole4, [&]<int V>(size_t k) {
        typename Lanes<V>::F t[4];
        turnFracs<V>(s, k, t);
        #pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) {
            const auto y0 = loadLanes<V>(from[l] + k), y1 = loadLanes<V>(from[l] - 1 + k);
            storeLanes(row[l] + k, y0 + (y1 - y0) * t[l]);
        }
    });
    for (int l = 0; l < 4; ++l) {
        const float* p0 = from[l];
        const float* p1 = p0 - 1;
        for (uint32_t i = done; i < n; ++i) row[l][i] = p0[i] + (p1[i] - p0[i]) * s.frac[i][l];
    }
}

// A group's rows otherwise: each lane in stretches of one whole delay, split
// where its delay changes; a stretch reads neighbouring entries a block at a
// time, split again where its reads cross the ring's end.
template <bool Wide>
[[gnu::always_inline]] inline void readStretches(Space::RunScratch& s, const RunPlace& run, const ModGroup& m,
                                                 float* const (&row)[4]) {
    const uint32_t n = run.n;
    const uint32_t whole4 = n & ~3u;
    laneSteps<Wide>(whole4, [&]<int V>(size_t k) {
        typename Lanes<V>::F t[4];
        turnFracs<V>(s, k, t);
        #pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) storeLanes(&s.fracRow[l][k], t[l]);
    });
    for (size_t i = whole4; i < n; ++i)
        for (int l = 0; l < 4; ++l) s.fracRow[l][i] = s.frac[i][l];
    // The samples where each lane's whole delay differs from the sample
    // before, in order: all four lanes compared at once, two samples at a
    // time where Wide.
    uint32_t cuts[4] = {};
    const auto cutAt = [&](unsigned bits, size_t i) {
        for (; bits != 0; bits &= bits - 1) {
            const int bit = __builtin_ctz(bits);
            s.cut[bit & 3][cuts[bit & 3]++] = static_cast<uint32_t>(i) + static_cast<uint32_t>(bit >> 2);
        }
    };
    if (anyLane<4>(m.wLo != m.wHi)) {
        size_t i = 1;
        if constexpr (Wide) {
            using I8 = Lanes<8>::I;
            for (; i + 2 <= n; i += 2) {
                const unsigned bits = laneBits<8>(loadLanes<I8>(s.whole[i - 1]) != loadLanes<I8>(s.whole[i]));
                if (bits != 0) cutAt(bits, i);
            }
        }
        for (; i < n; ++i) {
            const unsigned bits = laneBits<4>(loadLanes<I4>(s.whole[i - 1]) != loadLanes<I4>(s.whole[i]));
            if (bits != 0) cutAt(bits, i);
        }
    }
    for (int l = 0; l < m.lanes; ++l) {
        const float* buf = run.lineBuf[m.lines[l]];
        const uint32_t now = static_cast<uint32_t>(run.lineWrite[m.lines[l]]);
        const uint32_t length = static_cast<uint32_t>(run.lineLength[m.lines[l]]);
        size_t from = 0;
        for (uint32_t c = 0; c <= cuts[l]; ++c) {
            const size_t end = c < cuts[l] ? s.cut[l][c] : n;
            // Sample from + k reads at pos + k, wrapped, and the entry before
            // (from is below the run's length and the delay within the ring).
            uint32_t pos = now + static_cast<uint32_t>(from);
            if (pos >= length) pos -= length;
            const uint32_t delay = static_cast<uint32_t>(s.whole[from][l]);
            pos = pos >= delay ? pos - delay : pos + length - delay;
            const float* f = s.fracRow[l] + from;
            float* t = row[l] + from;
            const uint32_t count = static_cast<uint32_t>(end - from);
            uint32_t k = 0;
            while (k < count) {
                if (pos == 0) {
                    // The entry before is the ring's last.
                    t[k] = buf[0] + (buf[length - 1] - buf[0]) * f[k];
                    ++k;
                    pos = 1;
                    continue;
                }
                const uint32_t len = count - k < length - pos ? count - k : length - pos;
                const float* p0 = buf + pos;
                const float* p1 = p0 - 1;
                const float* fk = f + k;
                float* tk = t + k;
                const uint32_t done = laneSteps<Wide>(len, [&]<int V>(size_t i) {
                    const auto y0 = loadLanes<V>(p0 + i), y1 = loadLanes<V>(p1 + i);
                    storeLanes(tk + i, y0 + (y1 - y0) * loadLanes<V>(fk + i));
                });
                for (uint32_t i = done; i < len; ++i) tk[i] = p0[i] + (p1[i] - p0[i]) * fk[i];
                k += len;
                pos = pos + len == length ? 0 : pos + len;
            }
            from = end;
        }
    }
}

// The rows of the modulated lines lines[0 .. lanes), lanes <= 4, into the
// scratch's y: sample j of a lane reads the entries (delay w) and (w + 1)
// back, at (write + j - w) and the one before, wrapped. While a lane's whole
// delay holds, away from the ring's end, it reads two runs of neighbouring
// entries, a block at a time with its fractions turned into a row (the same
// samples).
template <bool Wide>
[[gnu::always_inline]] inline void readModulated(Space& r, Space::RunScratch& s, const RunPlace& run,
                                                 const int* lines, int lanes) {
    ModGroup m;
    m.lanes = lanes;
    for (int l = 0; l < lanes; ++l) {
        const int i = lines[l];
        m.lines[l] = i;
        m.phase[l] = r.modPhase[i];
        m.inc[l] = r.modInc[i];
        m.depth[l] = r.modDepth[i];
        m.base[l] = r.lineDelay[i];
    }
    modDelays<Wide>(r, s, run, m);
    const float* from[4] = {};
    float* row[4] = {};
    int steady = 0;  // lanes whose whole delay holds, away from the ring's end
    for (int l = 0; l < lanes; ++l) {
        const int i = m.lines[l];
        row[l] = s.y[i];
        const uint64_t start = r.lines[i].before(run.lineWrite[i], static_cast<uint64_t>(static_cast<int64_t>(m.wLo[l])));
        steady += m.wLo[l] == m.wHi[l] && start >= 1 && start + run.n <= run.lineLength[i];
        from[l] = run.lineBuf[i] + start;
    }
    if (steady == 4)
        readSteady<Wide>(s, run.n, from, row);
    else
        readStretches<Wide>(s, run, m, row);
}

// The loop filters' states and gains: lines 0..3 and 4..7 in two vectors
// each, states (and their coefficients) split out of the one-pole records.
struct LoopFilters {
    F4 cutState[2], cutCoef[2], crossState[2], crossCoef[2], dampState[2], dampCoef[2], high[2], lowMinusHigh[2];

    explicit LoopFilters(const Space& r) {
        for (int g = 0; g < 2; ++g) {
            splitPoles(r.lowCut + 4 * g, cutState[g], cutCoef[g]);
            splitPoles(r.crossover + 4 * g, crossState[g], crossCoef[g]);
            splitPoles(r.damp + 4 * g, dampState[g], dampCoef[g]);
            high[g] = loadLanes<4>(r.gainHigh + 4 * g);
            lowMinusHigh[g] = loadLanes<4>(r.gainLow + 4 * g) - high[g];
        }
    }
    void store(Space& r) const {
        for (int g = 0; g < 2; ++g) {
            storeStates(r.lowCut + 4 * g, cutState[g], cutCoef[g]);
            storeStates(r.crossover + 4 * g, crossState[g], crossCoef[g]);
            storeStates(r.damp + 4 * g, dampState[g], dampCoef[g]);
        }
    }
};

// The early tone: a recursion, sample by sample, both sides in two lanes.
// It steps inside the loop filters' loop, whose work (and whose own
// recursion) hides its latency.
struct EarlyTone {
    using F2 = Lanes<2>::F;
    F2 tone, coef;
    Space::RunScratch& s;  // the tap sums in, the tone out

    EarlyTone(const Space& r, Space::RunScratch& scratch)
        : tone{r.earlyToneL.state, r.earlyToneR.state}, coef{r.earlyToneL.coef, r.earlyToneR.coef}, s(scratch) {}
    // Sample q of the block from j0 on.
    [[gnu::always_inline]] void step(size_t j0, int q) {
        const F2 sum = {(s.sumL + j0)[q], (s.sumR + j0)[q]};
        tone += (sum - tone) * coef;
        storeLanes(s.toneLR[j0 + q], tone);
    }
};

// The mixing matrix and the loop filters, a block of samples at a time into
// the scratch's filtered columns; the early tone steps beside them.
template <bool Wide>
[[gnu::always_inline]] inline void filterColumns(LoopFilters& lf, EarlyTone& tone, Space::RunScratch& s,
                                                 const RunPlace& run) {
    const uint32_t n = run.n;
    if constexpr (Wide) {
        // All eight lines in one vector, a block of eight samples.
        F8 cut8 = __builtin_shufflevector(lf.cutState[0], lf.cutState[1], 0, 1, 2, 3, 4, 5, 6, 7);
        F8 cross8 = __builtin_shufflevector(lf.crossState[0], lf.crossState[1], 0, 1, 2, 3, 4, 5, 6, 7);
        F8 damp8 = __builtin_shufflevector(lf.dampState[0], lf.dampState[1], 0, 1, 2, 3, 4, 5, 6, 7);
        const F8 cutCoef8 = __builtin_shufflevector(lf.cutCoef[0], lf.cutCoef[1], 0, 1, 2, 3, 4, 5, 6, 7);
        const F8 crossCoef8 = __builtin_shufflevector(lf.crossCoef[0], lf.crossCoef[1], 0, 1, 2, 3, 4, 5, 6, 7);
        const F8 dampCoef8 = __builtin_shufflevector(lf.dampCoef[0], lf.dampCoef[1], 0, 1, 2, 3, 4, 5, 6, 7);
        const F8 high8 = __builtin_shufflevector(lf.high[0], lf.high[1], 0, 1, 2, 3, 4, 5, 6, 7);
        const F8 lowMinusHigh8 = __builtin_shufflevector(lf.lowMinusHigh[0], lf.lowMinusHigh[1], 0, 1, 2, 3, 4, 5, 6, 7);
        const auto filter = [&](F8 x, float* to) {
            cut8 += (x - cut8) * cutCoef8;
            const F8 hp = x - cut8;
            cross8 += (hp - cross8) * crossCoef8;
            const F8 gained = high8 * hp + lowMinusHigh8 * cross8;
            damp8 += (gained - damp8) * dampCoef8;
            storeLanes(to, damp8);
        };
        for (size_t j0 = 0; j0 < n; j0 += 8) {
            F8 col[Space::kLines];
            #pragma GCC unroll 8
            for (int i = 0; i < Space::kLines; ++i) col[i] = loadLanes<8>(run.yRow[i] + j0);
            mixRows(col);
            turnLanes<8>(col);
            float* to = s.filtered[j0];
            // Unrolled in both cases, so that the columns stay in registers.
            if (n - j0 >= 8) {
                #pragma GCC unroll 8
                for (int q = 0; q < 8; ++q) {
                    filter(col[q], to + 8 * q);
                    tone.step(j0, q);
                }
            } else {
                #pragma GCC unroll 8
                for (int q = 0; q < 8; ++q) {
                    if (static_cast<size_t>(q) < n - j0) {
                        filter(col[q], to + 8 * q);
                        tone.step(j0, q);
                    } else {
                        storeLanes(to + 8 * q, F8{});
                    }
                }
            }
        }
        lf.cutState[0] = __builtin_shufflevector(cut8, cut8, 0, 1, 2, 3);
        lf.cutState[1] = __builtin_shufflevector(cut8, cut8, 4, 5, 6, 7);
        lf.crossState[0] = __builtin_shufflevector(cross8, cross8, 0, 1, 2, 3);
        lf.crossState[1] = __builtin_shufflevector(cross8, cross8, 4, 5, 6, 7);
        lf.dampState[0] = __builtin_shufflevector(damp8, damp8, 0, 1, 2, 3);
        lf.dampState[1] = __builtin_shufflevector(damp8, damp8, 4, 5, 6, 7);
    } else {
        // Lines 0..3 and 4..7 in two vectors, a block of four samples.
        const auto filter = [&](F4 x, int g, float* to) {
            lf.cutState[g] += (x - lf.cutState[g]) * lf.cutCoef[g];
            const F4 hp = x - lf.cutState[g];
            lf.crossState[g] += (hp - lf.crossState[g]) * lf.crossCoef[g];
            const F4 gained = lf.high[g] * hp + lf.lowMinusHigh[g] * lf.crossState[g];
            lf.dampState[g] += (gained - lf.dampState[g]) * lf.dampCoef[g];
            storeLanes(to, lf.dampState[g]);
        };
        for (size_t j0 = 0; j0 < n; j0 += 4) {
            F4 rows[Space::kLines];
            #pragma GCC unroll 8
            for (int i = 0; i < Space::kLines; ++i) rows[i] = loadLanes<4>(run.yRow[i] + j0);
            mixRows(rows);
            F4 col[2][4] = {{rows[0], rows[1], rows[2], rows[3]}, {rows[4], rows[5], rows[6], rows[7]}};
            turnLanes<4>(col[0]);
            turnLanes<4>(col[1]);
            const size_t count = n - j0 < 4 ? n - j0 : 4;
            float* to = s.filtered[j0];
            #pragma GCC unroll 4
            for (int q = 0; q < 4; ++q) {
                if (static_cast<size_t>(q) < count) {
                    filter(col[0][q], 0, to + 8 * q);
                    filter(col[1][q], 1, to + 8 * q + 4);
                    tone.step(j0, q);
                } else {
                    storeLanes(to + 8 * q, F4{});
                    storeLanes(to + 8 * q + 4, F4{});
                }
            }
        }
    }
}

// Mixing matrix and loop filters. The matrix works on rows (one per line, a
// block of samples at a time, no shuffles), the filters on columns (one per
// sample, every line side by side) into the scratch's filtered; the early
// tone steps beside them and is then split into a row per side.
template <bool Wide>
[[gnu::always_inline]] inline void filterLoop(Space& r, Space::RunScratch& s, const RunPlace& run) {
    LoopFilters lf(r);
    EarlyTone tone(r, s);
    filterColumns<Wide>(lf, tone, s, run);
    lf.store(r);
    for (uint32_t j = run.n; j < run.padded; ++j) s.toneLR[j][0] = s.toneLR[j][1] = 0.0f;
    laneSteps<Wide>(run.padded, [&]<int V>(size_t j) {
        const auto a = loadLanes<V>(s.toneLR[j]), b = loadLanes<V>(s.toneLR[j] + V);
        if constexpr (V == 8) {
            storeLanes(s.toneOutL + j, __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14));
            storeLanes(s.toneOutR + j, __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15));
        } else {
            storeLanes(s.toneOutL + j, __builtin_shufflevector(a, b, 0, 2, 4, 6));
            storeLanes(s.toneOutR + j, __builtin_shufflevector(a, b, 1, 3, 5, 7));
        }
    });
    r.earlyToneL.state = tone.tone[0];
    r.earlyToneR.state = tone.tone[1];
}

// The outputs, before the feedback goes into the rings, so that the lines
// read in place still hold what they held at the run's start: even lines
// left, odd lines right, plus the early tone; with a blend, joined to the
// input, each input read before its output is written (they may be the
// same buffers).
template <bool Wide>
[[gnu::always_inline]] inline void emitOutputs(const Space::RunScratch& s, const RunPlace& run) {
    const float* const* yRow = run.yRow;
    const auto out = [&](const auto& y0, const auto& y1, const auto& y2, const auto& y3, const auto& early) {
        return 0.35f * (((y0 + y1) + y2) + y3) + early;
    };
    const auto emit = [&](auto wetL, auto wetR, size_t j) {
        using V = decltype(wetL);
        if (run.blend) {
            wetL = wetL * run.blend->wet + loadLanes<V>(run.inL + j) * run.blend->dry;
            wetR = wetR * run.blend->wet + loadLanes<V>(run.inR + j) * run.blend->dry;
        }
        storeLanes(run.outL + j, wetL);
        storeLanes(run.outR + j, wetR);
    };
    const uint32_t done = laneSteps<Wide>(run.n, [&]<int V>(size_t j) {
        const auto y = [&](int i) { return loadLanes<V>(yRow[i] + j); };
        emit(out(y(0), y(2), y(4), y(6), loadLanes<V>(s.toneOutL + j)),
             out(y(1), y(3), y(5), y(7), loadLanes<V>(s.toneOutR + j)), j);
    });
    for (uint32_t j = done; j < run.n; ++j) {
        emit(out(yRow[0][j], yRow[2][j], yRow[4][j], yRow[6][j], s.toneOutL[j]),
             out(yRow[1][j], yRow[3][j], yRow[5][j], yRow[7][j], s.toneOutR[j]), j);
    }
}

// The filtered columns back into rows plus the diffused feed (A on even
// lines, B on odd ones) into the line rings; a run of whole steps that
// stays inside the rings goes straight in. The lines move on by the run.
template <bool Wide>
[[gnu::always_inline]] inline void feedLines(Space& r, Space::RunScratch& s, const RunPlace& run) {
    const uint32_t n = run.n;
    // Bit i: line i takes the feed in place (as a rule every line does).
    constexpr unsigned kEvery = (1u << Space::kLines) - 1;
    unsigned inPlace = n == run.padded ? kEvery : 0u;
    for (int i = 0; i < Space::kLines; ++i)
        inPlace &= ~(static_cast<unsigned>(run.lineWrite[i] + n > run.lineLength[i]) << i);
    float* feedTo[Space::kLines];
    if (inPlace == kEvery)
        for (int i = 0; i < Space::kLines; ++i) feedTo[i] = run.lineBuf[i] + run.lineWrite[i];
    else
        for (int i = 0; i < Space::kLines; ++i)
            feedTo[i] = inPlace >> i & 1u ? run.lineBuf[i] + run.lineWrite[i] : s.feedRow[i];
    for (size_t j0 = 0; j0 < n; j0 += kStep<Wide>) {
        if constexpr (Wide) {
            F8 row[Space::kLines];
            const float* from = s.filtered[j0];
            #pragma GCC unroll 8
            for (int q = 0; q < 8; ++q) row[q] = loadLanes<8>(from + 8 * q);
            turnLanes<8>(row);
            const F8 a = loadLanes<8>(s.feedA + j0), b = loadLanes<8>(s.feedB + j0);
            #pragma GCC unroll 8
            for (int i = 0; i < Space::kLines; i += 2) {
                storeLanes(feedTo[i] + j0, row[i] + a);
                storeLanes(feedTo[i + 1] + j0, row[i + 1] + b);
            }
        } else {
            F4 row[2][4];
            #pragma GCC unroll 8
            for (int g = 0; g < 2; ++g) {
                #pragma GCC unroll 4
                for (uint32_t q = 0; q < 4; ++q) row[g][q] = loadLanes<4>(s.filtered[j0 + q] + 4 * g);
                turnLanes<4>(row[g]);
            }
            const F4 a = loadLanes<4>(s.feedA + j0), b = loadLanes<4>(s.feedB + j0);
            #pragma GCC unroll 8
            for (int g = 0; g < 2; ++g) {
                #pragma GCC unroll 2
                for (int l = 0; l < 4; l += 2) {
                    storeLanes(feedTo[4 * g + l] + j0, row[g][l] + a);
                    storeLanes(feedTo[4 * g + l + 1] + j0, row[g][l + 1] + b);
                }
            }
        }
    }
    if (inPlace != kEvery)
        for (int i = 0; i < Space::kLines; ++i) {
            if (inPlace >> i & 1u) continue;
            float* buf = run.lineBuf[i];
            const float* row = s.feedRow[i];
            ringPieces(run.lineWrite[i], n, run.lineLength[i], [&](uint64_t pos, uint32_t j0, uint32_t len) {
                __builtin_memcpy(buf + pos, row + j0, len * sizeof(float));
            });
        }
    for (int i = 0; i < Space::kLines; ++i) r.lines[i].writeIndex = r.lines[i].after(run.lineWrite[i], n);
}

// One run of n <= kRun samples through room r, stage by stage in the room's
// scratch record; the caller has checked that it fits (Space::runFits) and
// the room is prepared. Wide: eight-lane steps where they fit (AVX2 builds
// only), the same operations in the same order per value. With a blend the
// outputs are the wet pair blended into the input (Space::mixInto).
template <bool Wide>
inline void runStages(Space& r, const float* inL, const float* inR, float* outL, float* outR, uint32_t n,
                      const Space::Blend* blend = nullptr) {
    if (n > kRun) __builtin_unreachable();  // the caller's promise, which keeps the rows' tails in bounds
    Space::RunScratch& s = r.scratch.front();
    RunPlace run = startRun<Wide>(r, inL, inR, outL, outR, n, blend);
    writeEarly<Wide>(r, run);
    sumTaps<Wide>(r, s, run);
    int modLine[Space::kLines];
    const int modCount = readFixedLines(r, s, run, modLine);
    for (int g = 0; g < modCount; g += 4)
        readModulated<Wide>(r, s, run, modLine + g, modCount - g < 4 ? modCount - g : 4);
    filterLoop<Wide>(r, s, run);
    emitOutputs<Wide>(s, run);
    // The feed of each side through its two diffusers: the feedback of each
    // sits in its own ring, so a diffuser's run depends only on its input
    // run and its own past. The last block starts zero: lanes past the
    // run's end add nothing.
    storeLanes(s.feedA + run.padded - kStep<Wide>, typename Lanes<kStep<Wide>>::F{});
    storeLanes(s.feedB + run.padded - kStep<Wide>, typename Lanes<kStep<Wide>>::F{});
    diffuseSide<Wide>(r.diffuseL1, r.diffuseL2, run.directL, s.toneOutL, s.feedA, n);
    diffuseSide<Wide>(r.diffuseR1, r.diffuseR2, run.directR, s.toneOutR, s.feedB, n);
    feedLines<Wide>(r, s, run);
}

}  // namespace
}  // namespace lumbra
