// What the lane kernels share beyond framework/simd/lanes.h: the order in which
// a group's members enter their lanes, the table sine per lane, and whether
// the processor runs the eight-lane (AVX2) forms.
//
// Holds:
//   wideLanesAvailable  true where the processor has AVX2 (read once, before
//                       main, so the audio thread never waits on it)
//   laneEntryOrder      member indices sorted by start sample, ties in member
//                       order
//   sinePairTable       the sine table as pairs: entries 2j and 2j + 1 are
//                       table entries j and j + 1 (made on the first call,
//                       so call it from prepare, not the audio thread)
//   sineLanes           lumbra::sineLookupInCycle per lane, from the table
//                       (SineLoad::Single); each lane's two entries in one
//                       load from sinePairTable() (SineLoad::PairTable), or
//                       by a 64-bit gather from sinTable() (SineLoad::
//                       PairGather, eight lanes compiled for AVX2 only), or
//                       in one eight-byte load from sinTable() itself
//                       (SineLoad::Adjacent): the same values every way
//   SvfLanes            one Svf per lane: its fields in, its states out (one
//                       filter at a time, or W from SvfColumns), and svfStep
//                       or svfBandWhere over them
//   OnePoleLanes        one OnePole per lane, the same way
//   lowpassWhere,       OnePoleLanes' lowpass and highpass that move the
//   highpassWhere       states only where a lane mask is set
//
// Everything but wideLanesAvailable and sinePairTable has internal linkage
// (see lanes.h):
// include this where the kernel is compiled, after the standard headers.
#pragma once

#include <cstdint>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "framework/dsp/dsp.h"
#include "framework/dsp/filters.h"
#include "framework/simd/lanes.h"
#include "framework/dsp/svf_columns.h"

namespace lumbra {

bool wideLanesAvailable();
const float* sinePairTable();

enum class SineLoad { Single, PairTable, PairGather, Adjacent };

namespace {

// order[0 .. count) = 0 .. count - 1 sorted by start[], stably.
inline void laneEntryOrder(const uint32_t* start, uint32_t count, uint32_t* order) {
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t at = k;
        while (at > 0 && start[order[at - 1]] > start[k]) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = k;
    }
}


// The sine of phases in 0..1 per lane, from sinTable() or, with
// SineLoad::PairTable, from sinePairTable().
template <int W, SineLoad Load = SineLoad::Single>
[[gnu::always_inline]] inline typename Lanes<W>::F sineLanes(const float* table, typename Lanes<W>::F phase) {
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    const F x = phase * static_cast<float>(kSinTableSize);
    const I whole = __builtin_convertvector(x, I);
    const F frac = x - __builtin_convertvector(whole, F);
    const I j = whole & (kSinTableSize - 1);
    // The same indices as unsigned lanes (0 .. kSinTableSize - 1 either way).
    const auto ju = reinterpret_cast<typename Lanes<W>::U>(j);
    F a, b;
    if constexpr (Load == SineLoad::PairGather) {
        static_assert(W == 8, "the gathered pairs are an eight-lane AVX2 form");
#if defined(__x86_64__) || defined(__i386__)
        // Four lanes' pairs to a gather, then split into the first entries
        // and the second.
        const __m256i wide = reinterpret_cast<__m256i>(j);
        const auto* base = reinterpret_cast<const long long*>(table);
        const __m256 low = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_castsi256_si128(wide), 4));
        const __m256 high = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_extracti128_si256(wide, 1), 4));
        a = reinterpret_cast<F>(_mm256_castpd_ps(
            _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(low, high, 0x88)), 0xD8)));
        b = reinterpret_cast<F>(_mm256_castpd_ps(
            _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(low, high, 0xDD)), 0xD8)));
#else
        a = gatherLanes<W>(table, ju);
        b = gatherLanes<W>(table + 1, ju);
#endif
    } else if constexpr (Load == SineLoad::PairTable) {
        using L = typename Lanes<W>::L;
        // Each lane's pair starts at twice its index, doubled in the vector
        // and read as unsigned (under 2 * kSinTableSize), so that an index
        // taken out of the register needs no doubling or sign extension.
        const auto twice = reinterpret_cast<typename Lanes<W>::U>(j + j);
        const auto pair = [table](uint32_t at) {
            int64_t v;
            __builtin_memcpy(&v, table + at, sizeof v);
            return v;
        };
        if constexpr (W == 4) {
            const F lo = reinterpret_cast<F>(L{pair(twice[0]), pair(twice[1])});
            const F hi = reinterpret_cast<F>(L{pair(twice[2]), pair(twice[3])});
            a = __builtin_shuffle(lo, hi, I{0, 2, 4, 6});
            b = __builtin_shuffle(lo, hi, I{1, 3, 5, 7});
        } else if constexpr (W == 8) {
            // Lanes 0, 1, 4, 5 in one vector and 2, 3, 6, 7 in the other, so
            // that each half of a and of b is one in-half shuffle of the
            // same halves (vshufps), nothing crossing between halves.
            const F lo = reinterpret_cast<F>(L{pair(twice[0]), pair(twice[1]), pair(twice[4]), pair(twice[5])});
            const F hi = reinterpret_cast<F>(L{pair(twice[2]), pair(twice[3]), pair(twice[6]), pair(twice[7])});
            a = __builtin_shuffle(lo, hi, I{0, 2, 8, 10, 4, 6, 12, 14});
            b = __builtin_shuffle(lo, hi, I{1, 3, 9, 11, 5, 7, 13, 15});
        } else {
            const F lo = reinterpret_cast<F>(
                L{pair(twice[0]), pair(twice[1]), pair(twice[2]), pair(twice[3]), pair(twice[4]), pair(twice[5]), pair(twice[6]), pair(twice[7])});
            const F hi = reinterpret_cast<F>(L{pair(twice[8]), pair(twice[9]), pair(twice[10]), pair(twice[11]), pair(twice[12]),
                                               pair(twice[13]), pair(twice[14]), pair(twice[15])});
            a = __builtin_shuffle(lo, hi, I{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30});
            b = __builtin_shuffle(lo, hi, I{1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31});
        }
    } else if constexpr (Load == SineLoad::Adjacent) {
#if defined(__x86_64__) || defined(__i386__)
        using L2 = Lanes<4>::L;
        // Each lane's two entries as one 64-bit lane of a vector the
        // compiler builds from the loads, then dealt out by two shuffles.
        // With the same loads made by hand (movlps and movhps) the compiler
        // keeps the pocket loop's phase, amplitude and filter states in
        // memory.
        const auto pair = [table](uint32_t at) {
            int64_t v;
            __builtin_memcpy(&v, table + at, sizeof v);
            return v;
        };
        if constexpr (W == 4) {
            const F lo = reinterpret_cast<F>(L2{pair(ju[0]), pair(ju[1])});
            const F hi = reinterpret_cast<F>(L2{pair(ju[2]), pair(ju[3])});
            a = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
            b = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
        } else if constexpr (W == 8) {
            // The indices go through memory, one store and a load per lane:
            // taking them out of the register costs an extract of the upper
            // half and a copy besides. The copy is volatile so that the
            // compiler cannot see through the store (with an empty asm over
            // it instead, the pocket loop spills its states).
            const volatile auto at = ju;
            // Pairs 0, 1 | 4, 5 in one register and 2, 3 | 6, 7 in another,
            // the halves joined by an insert (a vector shuffle joining them
            // would first clear the upper half of each): one eight-lane
            // shuffle each then deals out the first entries and the second.
            const __m128i p01 = reinterpret_cast<__m128i>(L2{pair(at[0]), pair(at[1])});
            const __m128i p23 = reinterpret_cast<__m128i>(L2{pair(at[2]), pair(at[3])});
            const __m128i p45 = reinterpret_cast<__m128i>(L2{pair(at[4]), pair(at[5])});
            const __m128i p67 = reinterpret_cast<__m128i>(L2{pair(at[6]), pair(at[7])});
            const F lo = reinterpret_cast<F>(_mm256_inserti128_si256(_mm256_castsi128_si256(p01), p45, 1));
            const F hi = reinterpret_cast<F>(_mm256_inserti128_si256(_mm256_castsi128_si256(p23), p67, 1));
            a = __builtin_shufflevector(lo, hi, 0, 2, 8, 10, 4, 6, 12, 14);
            b = __builtin_shufflevector(lo, hi, 1, 3, 9, 11, 5, 7, 13, 15);
        } else {
            // Sixteen lanes (compiled for AVX-512 only) read as eight do: the
            // indices through a volatile copy, each lane's pair one 64-bit
            // load, eight lanes' pairs joined in one register by inserts, and
            // two sixteen-lane shuffles dealing out the first entries and the
            // second.
            const volatile auto at = ju;
            const auto quarter = [&](int l) {
                return reinterpret_cast<__m128i>(L2{pair(at[l]), pair(at[l + 1])});
            };
            __m512i lo = _mm512_castsi128_si512(quarter(0));
            lo = _mm512_inserti32x4(lo, quarter(2), 1);
            lo = _mm512_inserti32x4(lo, quarter(4), 2);
            lo = _mm512_inserti32x4(lo, quarter(6), 3);
            __m512i hi = _mm512_castsi128_si512(quarter(8));
            hi = _mm512_inserti32x4(hi, quarter(10), 1);
            hi = _mm512_inserti32x4(hi, quarter(12), 2);
            hi = _mm512_inserti32x4(hi, quarter(14), 3);
            const F l = reinterpret_cast<F>(lo), h = reinterpret_cast<F>(hi);
            a = __builtin_shufflevector(l, h, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
            b = __builtin_shufflevector(l, h, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
        }
#else
        a = gatherLanes<W>(table, ju);
        b = gatherLanes<W>(table + 1, ju);
#endif
    } else {
        a = gatherLanes<W>(table, ju);
        b = gatherLanes<W>(table + 1, ju);
    }
    return a + (b - a) * frac;
}

// Lane j of each field holds one Svf's field (V a lane vector, or a float
// for the one-at-a-time form). enter copies a filter in, leave writes back
// the two states (the kernels never change a coefficient), step is svfStep
// on the lanes' states; band and bandWhere move them as well.
template <class V>
struct SvfLanes {
    V ic1{}, ic2{}, k{}, a1{}, a2{}, a3{};

    void enter(int lane, const Svf& f) {
        setLane(ic1, lane, f.ic1);
        setLane(ic2, lane, f.ic2);
        setLane(k, lane, f.k);
        setLane(a1, lane, f.a1);
        setLane(a2, lane, f.a2);
        setLane(a3, lane, f.a3);
    }
    void leave(int lane, Svf& f) const {
        f.ic1 = laneAt(ic1, lane);
        f.ic2 = laneAt(ic2, lane);
    }
    [[gnu::always_inline]] void step(const V& x, SvfStep<V>& n) const { svfStep(x, ic1, ic2, a1, a2, a3, n); }
    // Filters at .. at + lanes - 1 of a column set, every field; store
    // writes their states back.
    template <int N>
    [[gnu::always_inline]] void load(const SvfColumns<N>& c, int at) {
        __builtin_memcpy(&ic1, c.ic1 + at, sizeof ic1);
        __builtin_memcpy(&ic2, c.ic2 + at, sizeof ic2);
        __builtin_memcpy(&k, c.k + at, sizeof k);
        __builtin_memcpy(&a1, c.a1 + at, sizeof a1);
        __builtin_memcpy(&a2, c.a2 + at, sizeof a2);
        __builtin_memcpy(&a3, c.a3 + at, sizeof a3);
    }
    template <int N>
    [[gnu::always_inline]] void store(SvfColumns<N>& c, int at) const {
        __builtin_memcpy(c.ic1 + at, &ic1, sizeof ic1);
        __builtin_memcpy(c.ic2 + at, &ic2, sizeof ic2);
    }
    // svfStep with the new states kept; returns the band output.
    [[gnu::always_inline]] V band(const V& x) {
        SvfStep<V> n;
        step(x, n);
        ic1 = n.ic1;
        ic2 = n.ic2;
        return n.band;
    }
    // svfBandWhere on the lanes' states (moved only where `on`, a lane mask
    // or a bool beside a float); returns the band output.
    template <class M>
    [[gnu::always_inline]] V bandWhere(const M& on, const V& x) {
        V band;
        svfBandWhere(on, x, ic1, ic2, a1, a2, a3, band);
        return band;
    }
};

// Lane j of each field holds one OnePole's field, as SvfLanes holds a
// filter's: enter copies a stage in, leave writes back its state, lowpass and
// highpass are OnePole's on the lanes' states (lowpassStep's operations).
template <class V>
struct OnePoleLanes {
    V state{}, coef{};

    void enter(int lane, const OnePole& p) {
        setLane(state, lane, p.state);
        setLane(coef, lane, p.coef);
    }
    void leave(int lane, OnePole& p) const { p.state = laneAt(state, lane); }
    [[gnu::always_inline]] V lowpass(const V& x) {
        lowpassStep(state, x, coef);
        return state;
    }
    [[gnu::always_inline]] V highpass(const V& x) { return x - lowpass(x); }
};

// OnePoleLanes::lowpass and highpass on the lanes in `on`: the others keep
// their states, and their outputs are the step's, for the caller to drop.
template <class V, class M>
[[gnu::always_inline]] inline V lowpassWhere(OnePoleLanes<V>& p, const M& on, const V& x) {
    V stepped = p.state;
    lowpassStep(stepped, x, p.coef);
    p.state = on ? stepped : p.state;
    return stepped;
}
template <class V, class M>
[[gnu::always_inline]] inline V highpassWhere(OnePoleLanes<V>& p, const M& on, const V& x) {
    return x - lowpassWhere(p, on, x);
}

}  // namespace
}  // namespace lumbra
