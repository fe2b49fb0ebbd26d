// The sixteen-lane wing synthesis, for processors with AVX-512 F, VL, DQ and
// BW: an AVX2 unit (see framework/dsp/avx2_begin.h) whose target widens to them.
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "whirrcoppice/swarm_engine.h"

#include "framework/dsp/avx2_begin.h"
#if defined(__x86_64__) || defined(__i386__)
#pragma GCC target("avx512f,avx512vl,avx512dq,avx512bw")
#endif
#include "whirrcoppice/swarm_kernel.h"

namespace whirrcoppice {

namespace {
namespace winglanes {

typedef Lanes<16>::F F16;

// The longest run the drivers below render in one piece (the rows it
// takes); longer ones go in pieces of this length.
inline constexpr uint32_t kRowFrames = WingRows::kFrames;

// acc[j] + the first Q groups of four of rows[j], in group order, and then
// last[j] where given, for j < frames: the sums addGroups<Q> (+ last[j])
// gives, worked out four samples at a time, with the rows' groups turned so
// that each add takes four samples' lanes at once.
template <int Q>
[[gnu::always_inline]] inline void addRows16(const F16* rows, const Lanes<4>::F* last, Lanes<4>::F* acc,
                                             uint32_t frames) {
    uint32_t j = 0;
    for (; j + 4 <= frames; j += 4) {
        const F16 z0 = rows[j], z1 = rows[j + 1], z2 = rows[j + 2], z3 = rows[j + 3];
        const F16 t0 = __builtin_shufflevector(z0, z1, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
        const F16 t1 = __builtin_shufflevector(z0, z1, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
        const F16 t2 = __builtin_shufflevector(z2, z3, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
        const F16 t3 = __builtin_shufflevector(z2, z3, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
        F16 a = lumbra::loadLanes<16>(&acc[j][0]);
        a = a + __builtin_shufflevector(t0, t2, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27);
        a = a + __builtin_shufflevector(t0, t2, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31);
        a = a + __builtin_shufflevector(t1, t3, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27);
        if constexpr (Q == 4)
            a = a + __builtin_shufflevector(t1, t3, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31);
        if (last) a = a + lumbra::loadLanes<16>(&last[j][0]);
        lumbra::storeLanes(&acc[j][0], a);
    }
    for (; j < frames; ++j) {
        acc[j] = addGroups<Q>(acc[j], rows[j]);
        if (last) acc[j] = acc[j] + last[j];
    }
}

// Renders 4 Q individuals (Q = 3 or 4 groups of four, in order) in sixteen
// lanes for `frames` samples, and with Tail the four after sixteen in four
// lanes beside them: a group of four left over after sixteen costs nearly a
// sixteen-lane step on its own, its recursions waiting on their own latency;
// stepped beside the sixteen it fills their gaps. The tail adds after the
// first four groups, as a separate four-lane pass would. The lanes' shares
// go into rows first (the engine's, in `rows`) and are added into the sums
// after each piece.
template <int Q, bool Tail>
[[gnu::always_inline]] inline void render16(Flyer* fl, const float* table, float invSr, float* laneSumL,
                                            float* laneSumR, uint32_t frames, WingRows& rows) {
    typedef Lanes<4>::F F4;
    Group<16> g;
    Group<4> h;
    g.load(fl, invSr, 4 * Q);
    if constexpr (Tail) h.load(fl + 16, invSr);
    F4* accL = reinterpret_cast<F4*>(laneSumL);
    F4* accR = reinterpret_cast<F4*>(laneSumR);
    F16* rowL = reinterpret_cast<F16*>(rows.left);
    F16* rowR = reinterpret_cast<F16*>(rows.right);
    F4* lastL = reinterpret_cast<F4*>(rows.lastLeft);
    F4* lastR = reinterpret_cast<F4*>(rows.lastRight);
    const auto run = [&]<bool Whole, bool Second>() {
        for (uint32_t done = 0; done < frames; done += kRowFrames) {
            const uint32_t n = frames - done < kRowFrames ? frames - done : kRowFrames;
            for (uint32_t j = 0; j < n; ++j) {
                g.template step<Whole, Second>(table, rowL[j], rowR[j]);
                if constexpr (Tail) h.template step<Whole, Second>(table, lastL[j], lastR[j]);
            }
            addRows16<Q>(rowL, Tail ? lastL : nullptr, accL + done, n);
            addRows16<Q>(rowR, Tail ? lastR : nullptr, accR + done, n);
        }
    };
    const bool below = g.belowWholeCycles() && (!Tail || h.belowWholeCycles());
    runStepForm(!below, g.secondStroke() || (Tail && h.secondStroke()), run);
    g.store(fl, 4 * Q);
    if constexpr (Tail) h.store(fl + 16);
}

}  // namespace winglanes
}  // namespace

int32_t renderWingsAvx512(Flyer* flyers, int32_t count, const float* sine, float invSr, float* laneSumL,
                          float* laneSumR, uint32_t frames, WingRows& rows) {
    int32_t s = 0;
    for (; s + 16 <= count; s += 16) {
        if (count - s >= 20 && count - s < 24) {
            winglanes::render16<4, true>(flyers + s, sine, invSr, laneSumL, laneSumR, frames, rows);
            return s + 20;
        }
        winglanes::render16<4, false>(flyers + s, sine, invSr, laneSumL, laneSumR, frames, rows);
    }
    if (s + 12 > count) return s;
    winglanes::render16<3, false>(flyers + s, sine, invSr, laneSumL, laneSumR, frames, rows);
    return s + 12;
}

}  // namespace whirrcoppice

#include "framework/dsp/avx2_end.h"
