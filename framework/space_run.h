// The room's runs of samples, for framework/space.cpp (the baseline build)
// and framework/space_avx2.cpp (the same stages compiled for AVX2, used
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

#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/lanes.h"
#include "framework/space.h"

namespace lumbra {

namespace spacerun {

constexpr uint32_t kRun = 256;  // the longest run; shorter ones where the room's lines are short

// run() compiled for AVX2; call only where wideLanesAvailable().
void runAvx2(Space& r, const float* inL, const float* inR, float* outL, float* outR, uint32_t n,
             const Space::Blend* blend = nullptr);

}  // namespace spacerun

namespace {

using spacerun::kRun;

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
// ring entries starting at `start` (masked), in order.
template <typename Body>
inline void ringPieces(uint64_t start, uint32_t count, uint64_t mask, Body&& body) {
    uint64_t pos = start & mask;
    uint32_t offset = 0;
    while (offset < count) {
        const uint64_t room = mask + 1 - pos;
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
    const uint64_t readA = ringA.writeIndex - first.delay, writeA = ringA.writeIndex;
    const uint64_t readB = ringB.writeIndex - second.delay, writeB = ringB.writeIndex;
    // The piece ends, in order: the crossings, then the run's end.
    uint32_t ends[5];
    int count = 0;
    const auto crossing = [&](uint64_t start, uint64_t mask) {
        const uint64_t left = mask + 1 - (start & mask);
        if (left >= n) return;
        int k = count++;
        for (; k > 0 && ends[k - 1] > left; --k) ends[k] = ends[k - 1];
        ends[k] = static_cast<uint32_t>(left);
    };
    crossing(readA, ringA.mask);
    crossing(writeA, ringA.mask);
    crossing(readB, ringB.mask);
    crossing(writeB, ringB.mask);
    ends[count++] = n;
    const float ca = first.coef, cb = second.coef;
    float* bufA = ringA.buffer.data();
    float* bufB = ringB.buffer.data();
    uint32_t from = 0;
    for (int piece = 0; piece < count; ++piece) {
        const uint32_t len = ends[piece] - from;
        const float* wa = bufA + ((readA + from) & ringA.mask);
        float* va = bufA + ((writeA + from) & ringA.mask);
        const float* wb = bufB + ((readB + from) & ringB.mask);
        float* vb = bufB + ((writeB + from) & ringB.mask);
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
    ringA.writeIndex = (writeA + n) & ringA.mask;
    ringB.writeIndex = (writeB + n) & ringB.mask;
}

// One run of n <= kRun samples through room r; the caller has checked that
// it fits (Space::runFits). Wide: eight-lane steps where they fit (AVX2
// builds only), the same operations in the same order per value. With a
// blend the outputs are the wet pair blended into the input (Space::mixInto).
template <bool Wide>
inline void runStages(Space& r, const float* inL, const float* inR, float* outL, float* outR, uint32_t n,
                      const Space::Blend* blend = nullptr) {
    if (n > kRun) __builtin_unreachable();  // the caller's promise, which keeps the rows' tails in bounds
    using F8 = Lanes<8>::F;
    // Samples per block in the row stages; rows are read in whole blocks.
    constexpr uint32_t kStep = Wide ? 8 : 4;
    const uint32_t padded = (n + kStep - 1) & ~(kStep - 1);

    // Early lines: this run's input first, so that short taps find it.
    float* bufL = r.earlyL.buffer.data();
    float* bufR = r.earlyR.buffer.data();
    const uint64_t earlyMask = r.earlyL.mask;
    const uint64_t earlyWrite = r.earlyL.writeIndex;
    ringPieces(earlyWrite, n, earlyMask, [&](uint64_t pos, uint32_t j0, uint32_t len) {
        const float* fromL = inL + j0;
        const float* fromR = inR + j0;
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

    // The `padded` early-line entries read `delay` back from this run's
    // samples: in place where they do not cross the ring's end, else copied
    // into `spare`. Entries past the run's end fill lanes that are never used.
    const uint64_t earlyLength = earlyMask + 1;
    const auto earlyRow = [&](const float* buf, uint64_t delay, float* spare) -> const float* {
        const uint64_t at = (earlyWrite - delay) & earlyMask;
        if (at + padded <= earlyLength) return buf + at;
        ringPieces(at, padded, earlyMask, [&](uint64_t pos, uint32_t j0, uint32_t len) {
            __builtin_memcpy(spare + j0, buf + pos, len * sizeof(float));
        });
        return spare;
    };
    // Tap sums, tap by tap in the order of a single sample's sum, a block of
    // samples in a register; one side, then the other.
    alignas(32) float sumL[kRun], sumR[kRun];
    {
        alignas(32) float spare[Space::kTaps][kRun];
        for (int side = 0; side < 2; ++side) {
            const float* buf = side == 0 ? bufL : bufR;
            const uint64_t* tap = side == 0 ? r.tapL : r.tapR;
            const float* gains = side == 0 ? r.gainTapL : r.gainTapR;
            float* sum = side == 0 ? sumL : sumR;
            const float* src[Space::kTaps];
            float gain[Space::kTaps];  // a copy the sums' stores cannot touch, so its lanes stay in registers
            for (int k = 0; k < Space::kTaps; ++k) {
                src[k] = earlyRow(buf, tap[k], spare[k]);
                gain[k] = gains[k];
            }
            laneSteps<Wide>(padded, [&]<int V>(size_t j) {
                typename Lanes<V>::F acc = {};
                #pragma GCC unroll 8
                for (int k = 0; k < Space::kTaps; ++k) acc = acc + loadLanes<V>(src[k] + j) * gain[k];
                storeLanes(sum + j, acc);
            });
        }
    }
    alignas(32) float spareL[kRun], spareR[kRun];
    const float* directL = earlyRow(bufL, r.preDelay, spareL);
    const float* directR = earlyRow(bufR, r.preDelay, spareR);
    r.earlyL.writeIndex = r.earlyR.writeIndex = (earlyWrite + n) & earlyMask;

    // Delay line outputs for the whole run (none of them reaches into the
    // run), one row per line.
    const uint64_t lineMask = r.lines[0].mask;
    const uint64_t lineWrite = r.lines[0].writeIndex;
    float* lineBuf[Space::kLines];
    for (int i = 0; i < Space::kLines; ++i) lineBuf[i] = r.lines[i].buffer.data();
    alignas(16) float y[Space::kLines][kRun];
    for (int i = 0; i < Space::kLines; ++i)
        for (uint32_t j = n; j < padded; ++j) y[i][j] = 0.0f;

    // Early tone: a recursion, sample by sample, both sides in two lanes. It
    // steps inside the loop filters' loop below, whose work (and whose own
    // recursion) hides its latency.
    alignas(32) float toneLR[kRun][2];  // left and right side by side
    alignas(32) float toneOutL[kRun], toneOutR[kRun];
    using F2 = Lanes<2>::F;
    F2 tone = {r.earlyToneL.state, r.earlyToneR.state};
    const F2 toneCoef = {r.earlyToneL.coef, r.earlyToneR.coef};
    // Sample s of the block from j0 on.
    const auto toneStep = [&](size_t j0, int s) {
        const F2 sum = {(sumL + j0)[s], (sumR + j0)[s]};
        tone += (sum - tone) * toneCoef;
        storeLanes(toneLR[j0 + s], tone);
    };

    const float* yRow[Space::kLines];
    for (int i = 0; i < Space::kLines; ++i) yRow[i] = y[i];
    int modLine[Space::kLines];
    int modCount = 0;
    for (int i = 0; i < Space::kLines; ++i) {
        if (r.modDepth[i] > 0.0f) {
            modLine[modCount++] = i;
        } else {
            const uint64_t delay = static_cast<uint64_t>(static_cast<int32_t>(r.lineDelay[i]));
            const float* buf = lineBuf[i];
            const uint64_t at = (lineWrite - delay) & lineMask;
            if (at + padded <= lineMask + 1) {
                // Read in place (the run's writes land elsewhere: delay > n);
                // entries past the run's end only fill lanes never used.
                yRow[i] = buf + at;
                continue;
            }
            float* row = y[i];
            ringPieces(lineWrite - delay, n, lineMask, [&](uint64_t pos, uint32_t j0, uint32_t len) {
                __builtin_memcpy(row + j0, buf + pos, len * sizeof(float));
            });
        }
    }
    for (int g = 0; g < modCount; g += 4) {
        // Up to four modulated lines side by side; unused lanes stay idle.
        F4 phase = {}, inc = {}, depth = {}, base = {};
        const int lanes = modCount - g < 4 ? modCount - g : 4;
        for (int l = 0; l < lanes; ++l) {
            const int i = modLine[g + l];
            phase[l] = r.modPhase[i];
            inc[l] = r.modInc[i];
            depth[l] = r.modDepth[i];
            base[l] = r.lineDelay[i];
        }
        alignas(32) int32_t whole[kRun][4];
        alignas(32) float frac[kRun][4];
        // The smallest and largest whole delay per lane over the run.
        I4 wLo = I4{} + INT32_MAX, wHi = I4{} + INT32_MIN;
        // The delay for the phases in f (one sample, or two side by side):
        // its whole samples, folded into lo and hi, and its fraction stored
        // from sample j on.
        const auto positions = [&]<typename V, typename IV>(V f, V base_, V depth_, IV& lo, IV& hi, size_t j) {
            const V delay = base_ + modSineLanes<V, IV>(f) * depth_;
            const IV w = __builtin_convertvector(delay, IV);
            lo = w < lo ? w : lo;
            hi = w > hi ? w : hi;
            __builtin_memcpy(whole[j], &w, sizeof w);
            storeLanes(frac[j], delay - __builtin_convertvector(w, V));
        };
        size_t j = 0;
        if constexpr (Wide) {
            // Two samples per step in eight lanes: the phases of samples j
            // and j + 1 side by side, each half stepped twice per step.
            using I8 = Lanes<8>::I;
            const F8 inc8 = __builtin_shufflevector(inc, inc, 0, 1, 2, 3, 0, 1, 2, 3);
            const F8 base8 = __builtin_shufflevector(base, base, 0, 1, 2, 3, 0, 1, 2, 3);
            const F8 depth8 = __builtin_shufflevector(depth, depth, 0, 1, 2, 3, 0, 1, 2, 3);
            I8 lo8 = I8{} + INT32_MAX, hi8 = I8{} + INT32_MIN;
            F8 pair = __builtin_shufflevector(phase, nextPhase(phase, inc), 0, 1, 2, 3, 4, 5, 6, 7);
            for (; j + 2 <= n; j += 2) {
                const F8 f = pair - floorWide(pair);
                pair = nextPhase(nextPhase(pair, inc8), inc8);
                positions(f, base8, depth8, lo8, hi8, j);
            }
            phase = __builtin_shufflevector(pair, pair, 0, 1, 2, 3);
            const I4 loA = __builtin_shufflevector(lo8, lo8, 0, 1, 2, 3), loB = __builtin_shufflevector(lo8, lo8, 4, 5, 6, 7);
            const I4 hiA = __builtin_shufflevector(hi8, hi8, 0, 1, 2, 3), hiB = __builtin_shufflevector(hi8, hi8, 4, 5, 6, 7);
            wLo = loA < loB ? loA : loB;
            wHi = hiA > hiB ? hiA : hiB;
        }
        for (; j < n; ++j) {
            const F4 f = phase - floorF4(phase);
            phase = nextPhase(phase, inc);
            positions(f, base, depth, wLo, wHi, j);
        }
        // Sample j of a lane reads the entries (delay w) and (w + 1) back:
        // at (write + j - w) and the one before, masked. While a lane's whole
        // delay holds, away from the ring's end, it reads two runs of
        // neighbouring entries, a block at a time with its fractions turned
        // into a row (the same samples).
        const uint32_t mask = static_cast<uint32_t>(lineMask);
        const uint32_t whole4 = n & ~3u;
        const auto turnFracs = [&]<int V>(size_t k, typename Lanes<V>::F(&t)[4]) {
            if constexpr (V == 8) {
                #pragma GCC unroll 4
                for (int s = 0; s < 4; ++s)
                    t[s] = __builtin_shufflevector(loadLanes<4>(frac[k + s]), loadLanes<4>(frac[k + 4 + s]), 0, 1, 2,
                                                   3, 4, 5, 6, 7);
                turnHalves(t);
            } else {
                #pragma GCC unroll 4
                for (int s = 0; s < 4; ++s) t[s] = loadLanes<4>(frac[k + s]);
                turnLanes<4>(t);
            }
        };
        const float* from[4] = {};
        float* row[4] = {};
        int steady = 0;  // lanes whose whole delay holds, away from the ring's end
        for (int l = 0; l < lanes; ++l) {
            const int i = modLine[g + l];
            r.modPhase[i] = phase[l];
            row[l] = y[i];
            const uint64_t start = (lineWrite - static_cast<uint64_t>(static_cast<int64_t>(wLo[l]))) & lineMask;
            steady += wLo[l] == wHi[l] && start >= 1 && start + n - 1 <= lineMask;
            from[l] = lineBuf[i] + start;
        }
        const auto steadyTail = [&](int l, uint32_t done) {
            const float* p0 = from[l];
            const float* p1 = p0 - 1;
            for (uint32_t i = done; i < n; ++i) row[l][i] = p0[i] + (p1[i] - p0[i]) * frac[i][l];
        };
        if (steady == 4) {
            // The usual case: all four at once, each block's fractions turned
            // in registers.
            const uint32_t done = laneSteps<Wide>(whole4, [&]<int V>(size_t k) {
                typename Lanes<V>::F t[4];
                turnFracs.template operator()<V>(k, t);
                #pragma GCC unroll 4
                for (int l = 0; l < 4; ++l) {
                    const auto y0 = loadLanes<V>(from[l] + k), y1 = loadLanes<V>(from[l] - 1 + k);
                    storeLanes(row[l] + k, y0 + (y1 - y0) * t[l]);
                }
            });
            for (int l = 0; l < 4; ++l) steadyTail(l, done);
            continue;
        }
        // The other runs: each lane in stretches of one whole delay, split
        // where its delay changes; a stretch reads neighbouring entries a
        // block at a time, split again where its reads cross the ring's end.
        alignas(32) float fracRow[4][kRun];
        laneSteps<Wide>(whole4, [&]<int V>(size_t k) {
            typename Lanes<V>::F t[4];
            turnFracs.template operator()<V>(k, t);
            #pragma GCC unroll 4
            for (int l = 0; l < 4; ++l) storeLanes(&fracRow[l][k], t[l]);
        });
        for (size_t i = whole4; i < n; ++i)
            for (int l = 0; l < 4; ++l) fracRow[l][i] = frac[i][l];
        // The samples where each lane's whole delay differs from the sample
        // before, in order: all four lanes compared at once, two samples at a
        // time where Wide.
        uint32_t cut[4][kRun];
        uint32_t cuts[4] = {};
        const auto cutAt = [&](unsigned bits, size_t i) {
            for (; bits != 0; bits &= bits - 1) {
                const int bit = __builtin_ctz(bits);
                cut[bit & 3][cuts[bit & 3]++] = static_cast<uint32_t>(i) + static_cast<uint32_t>(bit >> 2);
            }
        };
        if (anyLane<4>(wLo != wHi)) {
            size_t i = 1;
            if constexpr (Wide) {
                using I8 = Lanes<8>::I;
                for (; i + 2 <= n; i += 2) {
                    const unsigned bits = laneBits<8>(loadLanes<I8>(whole[i - 1]) != loadLanes<I8>(whole[i]));
                    if (bits != 0) cutAt(bits, i);
                }
            }
            for (; i < n; ++i) {
                const unsigned bits = laneBits<4>(loadLanes<I4>(whole[i - 1]) != loadLanes<I4>(whole[i]));
                if (bits != 0) cutAt(bits, i);
            }
        }
        const uint32_t now = static_cast<uint32_t>(lineWrite);
        for (int l = 0; l < lanes; ++l) {
            const float* buf = lineBuf[modLine[g + l]];
            size_t from = 0;
            for (uint32_t c = 0; c <= cuts[l]; ++c) {
                const size_t end = c < cuts[l] ? cut[l][c] : n;
                // Sample from + k reads at pos + k, masked, and the entry before.
                uint32_t pos = (now + static_cast<uint32_t>(from) - static_cast<uint32_t>(whole[from][l])) & mask;
                const float* f = fracRow[l] + from;
                float* t = row[l] + from;
                const uint32_t count = static_cast<uint32_t>(end - from);
                uint32_t k = 0;
                while (k < count) {
                    if (pos == 0) {
                        // The entry before is the ring's last.
                        t[k] = buf[0] + (buf[mask] - buf[0]) * f[k];
                        ++k;
                        pos = 1;
                        continue;
                    }
                    const uint32_t len = count - k < mask + 1 - pos ? count - k : mask + 1 - pos;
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
                    pos = (pos + len) & mask;
                }
                from = end;
            }
        }
    }

    // Mixing matrix, loop filters and the feedback writes. The matrix works
    // on rows (one per line, a block of samples at a time, no shuffles), the
    // filters on columns (one per sample, every line side by side), and the
    // feedback is added back on rows as they go into the rings.
    {
        alignas(32) float filtered[kRun][Space::kLines];
        F4 cutState[2], cutCoef[2], crossState[2], crossCoef[2], dampState[2], dampCoef[2], high[2], lowMinusHigh[2];
        for (int g = 0; g < 2; ++g) {
            splitPoles(r.lowCut + 4 * g, cutState[g], cutCoef[g]);
            splitPoles(r.crossover + 4 * g, crossState[g], crossCoef[g]);
            splitPoles(r.damp + 4 * g, dampState[g], dampCoef[g]);
            high[g] = loadLanes<4>(r.gainHigh + 4 * g);
            lowMinusHigh[g] = loadLanes<4>(r.gainLow + 4 * g) - high[g];
        }
        if constexpr (Wide) {
            // All eight lines in one vector, a block of eight samples.
            F8 cut8 = __builtin_shufflevector(cutState[0], cutState[1], 0, 1, 2, 3, 4, 5, 6, 7);
            F8 cross8 = __builtin_shufflevector(crossState[0], crossState[1], 0, 1, 2, 3, 4, 5, 6, 7);
            F8 damp8 = __builtin_shufflevector(dampState[0], dampState[1], 0, 1, 2, 3, 4, 5, 6, 7);
            const F8 cutCoef8 = __builtin_shufflevector(cutCoef[0], cutCoef[1], 0, 1, 2, 3, 4, 5, 6, 7);
            const F8 crossCoef8 = __builtin_shufflevector(crossCoef[0], crossCoef[1], 0, 1, 2, 3, 4, 5, 6, 7);
            const F8 dampCoef8 = __builtin_shufflevector(dampCoef[0], dampCoef[1], 0, 1, 2, 3, 4, 5, 6, 7);
            const F8 high8 = __builtin_shufflevector(high[0], high[1], 0, 1, 2, 3, 4, 5, 6, 7);
            const F8 lowMinusHigh8 = __builtin_shufflevector(lowMinusHigh[0], lowMinusHigh[1], 0, 1, 2, 3, 4, 5, 6, 7);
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
                for (int i = 0; i < Space::kLines; ++i) col[i] = loadLanes<8>(yRow[i] + j0);
                mixRows(col);
                turnLanes<8>(col);
                float* to = filtered[j0];
                // Unrolled in both cases, so that the columns stay in registers.
                if (n - j0 >= 8) {
                    #pragma GCC unroll 8
                    for (int s = 0; s < 8; ++s) {
                        filter(col[s], to + 8 * s);
                        toneStep(j0, s);
                    }
                } else {
                    #pragma GCC unroll 8
                    for (int s = 0; s < 8; ++s) {
                        if (static_cast<size_t>(s) < n - j0) {
                            filter(col[s], to + 8 * s);
                            toneStep(j0, s);
                        } else {
                            storeLanes(to + 8 * s, F8{});
                        }
                    }
                }
            }
            cutState[0] = __builtin_shufflevector(cut8, cut8, 0, 1, 2, 3);
            cutState[1] = __builtin_shufflevector(cut8, cut8, 4, 5, 6, 7);
            crossState[0] = __builtin_shufflevector(cross8, cross8, 0, 1, 2, 3);
            crossState[1] = __builtin_shufflevector(cross8, cross8, 4, 5, 6, 7);
            dampState[0] = __builtin_shufflevector(damp8, damp8, 0, 1, 2, 3);
            dampState[1] = __builtin_shufflevector(damp8, damp8, 4, 5, 6, 7);
        } else {
            // Lines 0..3 and 4..7 in two vectors, a block of four samples.
            const auto filter = [&](F4 x, int g, float* to) {
                cutState[g] += (x - cutState[g]) * cutCoef[g];
                const F4 hp = x - cutState[g];
                crossState[g] += (hp - crossState[g]) * crossCoef[g];
                const F4 gained = high[g] * hp + lowMinusHigh[g] * crossState[g];
                dampState[g] += (gained - dampState[g]) * dampCoef[g];
                storeLanes(to, dampState[g]);
            };
            for (size_t j0 = 0; j0 < n; j0 += 4) {
                F4 rows[Space::kLines];
                #pragma GCC unroll 8
                for (int i = 0; i < Space::kLines; ++i) rows[i] = loadLanes<4>(yRow[i] + j0);
                mixRows(rows);
                F4 col[2][4] = {{rows[0], rows[1], rows[2], rows[3]}, {rows[4], rows[5], rows[6], rows[7]}};
                turnLanes<4>(col[0]);
                turnLanes<4>(col[1]);
                const size_t count = n - j0 < 4 ? n - j0 : 4;
                float* to = filtered[j0];
                #pragma GCC unroll 4
                for (int s = 0; s < 4; ++s) {
                    if (static_cast<size_t>(s) < count) {
                        filter(col[0][s], 0, to + 8 * s);
                        filter(col[1][s], 1, to + 8 * s + 4);
                        toneStep(j0, s);
                    } else {
                        storeLanes(to + 8 * s, F4{});
                        storeLanes(to + 8 * s + 4, F4{});
                    }
                }
            }
        }
        for (int g = 0; g < 2; ++g) {
            storeStates(r.lowCut + 4 * g, cutState[g], cutCoef[g]);
            storeStates(r.crossover + 4 * g, crossState[g], crossCoef[g]);
            storeStates(r.damp + 4 * g, dampState[g], dampCoef[g]);
        }
        for (uint32_t j = n; j < padded; ++j) toneLR[j][0] = toneLR[j][1] = 0.0f;
        laneSteps<Wide>(padded, [&]<int V>(size_t j) {
            const auto a = loadLanes<V>(toneLR[j]), b = loadLanes<V>(toneLR[j] + V);
            if constexpr (V == 8) {
                storeLanes(toneOutL + j, __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14));
                storeLanes(toneOutR + j, __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15));
            } else {
                storeLanes(toneOutL + j, __builtin_shufflevector(a, b, 0, 2, 4, 6));
                storeLanes(toneOutR + j, __builtin_shufflevector(a, b, 1, 3, 5, 7));
            }
        });
        r.earlyToneL.state = tone[0];
        r.earlyToneR.state = tone[1];

        // The outputs, before the feedback goes into the rings, so that the
        // lines read in place still hold what they held at the run's start:
        // even lines left, odd lines right, plus the early tone; with a
        // blend, joined to the input, each input read before its output is
        // written (they may be the same buffers).
        const auto out = [&](const auto& y0, const auto& y1, const auto& y2, const auto& y3, const auto& early) {
            return 0.35f * (((y0 + y1) + y2) + y3) + early;
        };
        const auto emit = [&](auto wetL, auto wetR, size_t j) {
            using V = decltype(wetL);
            if (blend) {
                wetL = wetL * blend->wet + loadLanes<V>(inL + j) * blend->dry;
                wetR = wetR * blend->wet + loadLanes<V>(inR + j) * blend->dry;
            }
            storeLanes(outL + j, wetL);
            storeLanes(outR + j, wetR);
        };
        const uint32_t done = laneSteps<Wide>(n, [&]<int V>(size_t j) {
            const auto y = [&](int i) { return loadLanes<V>(yRow[i] + j); };
            emit(out(y(0), y(2), y(4), y(6), loadLanes<V>(toneOutL + j)),
                 out(y(1), y(3), y(5), y(7), loadLanes<V>(toneOutR + j)), j);
        });
        for (uint32_t j = done; j < n; ++j) {
            emit(out(yRow[0][j], yRow[2][j], yRow[4][j], yRow[6][j], toneOutL[j]),
                 out(yRow[1][j], yRow[3][j], yRow[5][j], yRow[7][j], toneOutR[j]), j);
        }

        // The feed of each side through its two diffusers: the feedback of
        // each sits in its own ring, so a diffuser's run depends only on its
        // input run and its own past.
        // The last block starts zero: lanes past the run's end add nothing.
        alignas(32) float feedA[kRun], feedB[kRun];
        storeLanes(feedA + padded - kStep, typename Lanes<kStep>::F{});
        storeLanes(feedB + padded - kStep, typename Lanes<kStep>::F{});
        diffuseSide<Wide>(r.diffuseL1, r.diffuseL2, directL, toneOutL, feedA, n);
        diffuseSide<Wide>(r.diffuseR1, r.diffuseR2, directR, toneOutR, feedB, n);

        // The filtered columns back into rows plus the diffused feed (A on
        // even lines, B on odd ones); a run of whole steps that stays inside
        // the rings goes straight in.
        alignas(32) float feedRow[Space::kLines][kRun];
        const bool inPlace = n == padded && lineWrite + n <= lineMask + 1;
        float* feedTo[Space::kLines];
        for (int i = 0; i < Space::kLines; ++i) feedTo[i] = inPlace ? lineBuf[i] + lineWrite : feedRow[i];
        for (size_t j0 = 0; j0 < n; j0 += kStep) {
            if constexpr (Wide) {
                F8 row[Space::kLines];
                const float* from = filtered[j0];
                #pragma GCC unroll 8
                for (int s = 0; s < 8; ++s) row[s] = loadLanes<8>(from + 8 * s);
                turnLanes<8>(row);
                const F8 a = loadLanes<8>(feedA + j0), b = loadLanes<8>(feedB + j0);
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
                    for (uint32_t s = 0; s < 4; ++s) row[g][s] = loadLanes<4>(filtered[j0 + s] + 4 * g);
                    turnLanes<4>(row[g]);
                }
                const F4 a = loadLanes<4>(feedA + j0), b = loadLanes<4>(feedB + j0);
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
        for (int i = 0; i < Space::kLines && !inPlace; ++i) {
            float* buf = lineBuf[i];
            const float* row = feedRow[i];
            ringPieces(lineWrite, n, lineMask, [&](uint64_t pos, uint32_t j0, uint32_t len) {
                __builtin_memcpy(buf + pos, row + j0, len * sizeof(float));
            });
        }
        const uint64_t next = (lineWrite + n) & lineMask;
        for (Space::Ring& line : r.lines) line.writeIndex = next;
    }
}

}  // namespace
}  // namespace lumbra
