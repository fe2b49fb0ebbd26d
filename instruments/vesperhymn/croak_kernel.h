// The croaks' per-sample rendering, several croaks side by side.
//
// One lane per croak runs the scalar croak's steps in their order (pulse
// train, noise burst, the two body resonances, envelope, air, pan), straight
// from the pool's field arrays. The stages of a sample run as passes over a
// run of up to 32 samples, each holding only its own states in registers and
// working on up to four vectors at once, so the recursions of different
// croaks overlap. The croaks add into four running sums a sample, four lanes
// at a time in pool order (lanes 0-3 of the pool, then 4-7, ...), a silent
// lane adding +0 (which leaves a sum that is never -0 as it was), and the
// engine adds the four sums pairwise; so four and eight lanes give the same
// samples.
//
// Included by night_chorus.cpp (four lanes, the baseline instruction set) and
// by croak_kernel_avx2.cpp (eight lanes, compiled for AVX2 and only called
// when the processor has it). Everything here has internal linkage so the two
// translation units never share a compiled copy. Include the standard headers
// and night_engine.h before this one.
#pragma once

#include <algorithm>
#include <cstdint>

#include "framework/dsp/lane_kernels.h"
#include "framework/simd/lanes.h"
#include "vesperhymn/night_engine.h"

namespace vesperhymn {

// Eight croaks to a vector, from the pool elements `first[0..count)` (each a
// multiple of 8), into the four-lane sums; defined in croak_kernel_avx2.cpp, to
// be called only when the processor has AVX2.
void renderCroaksAvx2(CroakBank& bank, const int* first, int count, float* sumLeft, float* sumRight,
                      uint32_t frames);

namespace {
namespace croaklanes {

using lumbra::Lanes;

constexpr uint32_t kRun = 32;  // samples per pass
static_assert(kRun == CroakBank::kPassSamples, "a pass's stages hand on through the bank");

// s += each four lanes of v in turn (lanes 0-3, then 4-7).
template <int W>
[[gnu::always_inline]] inline void addQuarters(Lanes<4>::F& s, typename Lanes<W>::F v) {
    if constexpr (W == 4) {
        s += v;
    } else {
        s += __builtin_shufflevector(v, v, 0, 1, 2, 3);
        s += __builtin_shufflevector(v, v, 4, 5, 6, 7);
    }
}

// Renders the P vectors of W croaks that start at pool elements first[0..P),
// adding their lanes into the four-lane sums sumLeft and sumRight (four
// floats a sample).
template <int W, int P>
[[gnu::always_inline]] inline void render(CroakBank& b, const int* first, float* sumLeft, float* sumRight,
                                          uint32_t frames) {
    typedef Lanes<4>::F F4;
    typedef typename Lanes<W>::F F;
    typedef typename Lanes<W>::I I;
    typedef typename Lanes<W>::U U;
    const F one = F{} + 1.0f;
    const F zero = {};
    static_assert(P * W <= CroakBank::kPassLanes, "the bank holds the pass's lanes");
    F (*excite)[P] = reinterpret_cast<F (*)[P]>(b.passExcite);
    F (*body)[P] = reinterpret_cast<F (*)[P]>(b.passBody);
    I (*release)[P] = reinterpret_cast<I (*)[P]>(b.passRelease);
    for (uint32_t at = 0; at < frames; at += kRun) {
        const uint32_t m = std::min<uint32_t>(kRun, frames - at);
        {
            // The pulse train and its noise bursts.
            F pulsePhase[P], burst[P], pulseStep[P], burstDecay[P];
            I pulsesLeft[P], releasing[P];
            U noise[P];
            _Pragma("GCC unroll 4") for (int q = 0; q < P; ++q) {
                pulsePhase[q] = lumbra::loadLanes<F>(b.pulsePhase + first[q]);
                burst[q] = lumbra::loadLanes<F>(b.burst + first[q]);
                pulseStep[q] = lumbra::loadLanes<F>(b.pulseStep + first[q]);
                burstDecay[q] = lumbra::loadLanes<F>(b.burstDecay + first[q]);
                pulsesLeft[q] = lumbra::loadLanes<I>(b.pulsesLeft + first[q]);
                releasing[q] = lumbra::loadLanes<I>(b.releasing + first[q]);
                noise[q] = lumbra::loadLanes<U>(b.noise + first[q]);
            }
            for (uint32_t i = 0; i < m; ++i) {
                _Pragma("GCC unroll 4") for (int q = 0; q < P; ++q) {
                    pulsePhase[q] += pulseStep[q];
                    const I wrap = pulsePhase[q] >= one;
                    pulsePhase[q] = wrap ? pulsePhase[q] - one : pulsePhase[q];
                    const I fire = wrap & (pulsesLeft[q] >= 1);
                    releasing[q] |= wrap & (pulsesLeft[q] < 1);
                    pulsesLeft[q] = fire ? pulsesLeft[q] - 1 : pulsesLeft[q];
                    burst[q] = fire ? one : burst[q];
                    burst[q] *= burstDecay[q];
                    noise[q] = lumbra::xorshiftLanes(noise[q]);
                    excite[i][q] = lumbra::bipolarLanes<W>(noise[q]) * burst[q];
                    release[i][q] = releasing[q];
                }
            }
            _Pragma("GCC unroll 4") for (int q = 0; q < P; ++q) {
                lumbra::storeLanes(b.pulsePhase + first[q], pulsePhase[q]);
                lumbra::storeLanes(b.burst + first[q], burst[q]);
                lumbra::storeLanes(b.pulsesLeft + first[q], pulsesLeft[q]);
                lumbra::storeLanes(b.releasing + first[q], releasing[q]);
                lumbra::storeLanes(b.noise + first[q], noise[q]);
            }
        }
        {
            // The two body resonances.
            lumbra::SvfLanes<F> low[P], high[P];
            _Pragma("GCC unroll 4") for (int q = 0; q < P; ++q) {
                low[q].load(b.bodyLow, first[q]);
                high[q].load(b.bodyHigh, first[q]);
            }
            for (uint32_t i = 0; i < m; ++i) {
                _Pragma("GCC unroll 4") for (int q = 0; q < P; ++q) {
                    const F x = excite[i][q];
                    const F band1 = low[q].band(x);
                    const F band2 = high[q].band(x);
                    body[i][q] = low[q].k * band1 + 0.55f * high[q].k * band2;
                }
            }
            _Pragma("GCC unroll 4") for (int q = 0; q < P; ++q) {
                low[q].store(b.bodyLow, first[q]);
                high[q].store(b.bodyHigh, first[q]);
            }
        }
        {
            // Envelope, air and pan; a lane that has ended adds nothing. The
            // outputs add into the sums four lanes at a time, in pool order.
            F envelope[P], air1[P], air2[P], attackCoef[P], releaseMul[P], airCoef[P];
            F gain[P], gainLeft[P], gainRight[P];
            I active[P];
            _Pragma("GCC unroll 4") for (int q = 0; q < P; ++q) {
                envelope[q] = lumbra::loadLanes<F>(b.envelope + first[q]);
                air1[q] = lumbra::loadLanes<F>(b.air1 + first[q]);
                air2[q] = lumbra::loadLanes<F>(b.air2 + first[q]);
                attackCoef[q] = lumbra::loadLanes<F>(b.attackCoef + first[q]);
                releaseMul[q] = lumbra::loadLanes<F>(b.releaseMul + first[q]);
                airCoef[q] = lumbra::loadLanes<F>(b.airCoef + first[q]);
                gain[q] = lumbra::loadLanes<F>(b.gain + first[q]);
                gainLeft[q] = lumbra::loadLanes<F>(b.gainLeft + first[q]);
                gainRight[q] = lumbra::loadLanes<F>(b.gainRight + first[q]);
                active[q] = lumbra::loadLanes<I>(b.active + first[q]);
            }
            for (uint32_t i = 0; i < m; ++i) {
                F4 sl = lumbra::loadLanes<4>(sumLeft + 4 * (at + i));
                F4 sr = lumbra::loadLanes<4>(sumRight + 4 * (at + i));
                _Pragma("GCC unroll 4") for (int q = 0; q < P; ++q) {
                    envelope[q] = release[i][q] ? envelope[q] * releaseMul[q]
                                                : envelope[q] + (one - envelope[q]) * attackCoef[q];
                    air1[q] += (body[i][q] - air1[q]) * airCoef[q];
                    air2[q] += (air1[q] - air2[q]) * airCoef[q];
                    const F out = envelope[q] * air2[q] * gain[q] * 9.8f;
                    const F outLeft = active[q] ? gainLeft[q] * out : zero;
                    const F outRight = active[q] ? gainRight[q] * out : zero;
                    addQuarters<W>(sl, outLeft);
                    addQuarters<W>(sr, outRight);
                    // A croak ends after the sample its release falls below -80 dB.
                    active[q] &= ~(release[i][q] & (envelope[q] < 1e-4f));
                }
                lumbra::storeLanes(sumLeft + 4 * (at + i), sl);
                lumbra::storeLanes(sumRight + 4 * (at + i), sr);
            }
            _Pragma("GCC unroll 4") for (int q = 0; q < P; ++q) {
                lumbra::storeLanes(b.envelope + first[q], envelope[q]);
                lumbra::storeLanes(b.air1 + first[q], air1[q]);
                lumbra::storeLanes(b.air2 + first[q], air2[q]);
                lumbra::storeLanes(b.active + first[q], active[q]);
            }
        }
    }
}

// Every listed vector of W croaks, up to kBatch at a time (more would not fit
// the registers).
template <int W, int kBatch>
[[gnu::always_inline]] inline void renderAll(CroakBank& b, const int* first, int count, float* sumLeft,
                                             float* sumRight, uint32_t frames) {
    for (int at = 0; at < count; at += kBatch) {
        switch (std::min(kBatch, count - at)) {
            case 1: render<W, 1>(b, first + at, sumLeft, sumRight, frames); break;
            case 2: render<W, 2>(b, first + at, sumLeft, sumRight, frames); break;
            case 3: render<W, 3>(b, first + at, sumLeft, sumRight, frames); break;
            default: render<W, kBatch>(b, first + at, sumLeft, sumRight, frames); break;
        }
    }
}

}  // namespace croaklanes
}  // namespace
}  // namespace vesperhymn
