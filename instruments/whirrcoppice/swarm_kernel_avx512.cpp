// The sixteen-lane wing synthesis, compiled for AVX-512. The engine calls it
// only after checking that the processor has it. The arithmetic is that of
// the four- and eight-lane forms: this file is compiled without contraction
// into fused multiply-adds (lumbra_lane_sources), so all give the same
// samples. Every header is included before the target switch so that no
// shared inline code is compiled for AVX-512 here.
#include <cstdint>
#include <immintrin.h>

#include "framework/dsp.h"
#include "whirrcoppice/swarm_engine.h"

#if defined(__x86_64__) || defined(__i386__)

#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512vl,avx512dq,avx512bw")

#include "whirrcoppice/swarm_kernel.h"

namespace whirrcoppice {

namespace {
namespace wing {

// Renders 4 Q individuals (Q = 3 or 4 groups of four, in order) in sixteen
// lanes for `frames` samples.
template <int Q>
[[gnu::always_inline]] inline void render16(Flyer* fl, const float* table, float invSr, float* laneSumL,
                                            float* laneSumR, uint32_t frames) {
    typedef Lanes<4>::F F4;
    Group<16> g;
    g.load(fl, invSr, 4 * Q);
    F4* accL = reinterpret_cast<F4*>(laneSumL);
    F4* accR = reinterpret_cast<F4*>(laneSumR);
    const auto run = [&]<bool Whole, bool Second>() {
        for (uint32_t j = 0; j < frames; ++j) {
            Group<16>::F outL, outR;
            g.template step<Whole, Second>(table, outL, outR);
            accL[j] = addGroups<Q>(accL[j], outL);
            accR[j] = addGroups<Q>(accR[j], outR);
        }
    };
    runStepForm(!g.belowWholeCycles(), g.secondStroke(), run);
    g.store(fl, 4 * Q);
}

// Renders 20 individuals, sixteen lanes and four, in one loop: a group of
// four left over after sixteen costs nearly a sixteen-lane step on its own,
// its recursions waiting on their own latency; stepped beside the sixteen it
// fills their gaps. The fifth group adds after the first four, as a separate
// four-lane pass would.
[[gnu::always_inline]] inline void render20(Flyer* fl, const float* table, float invSr, float* laneSumL,
                                            float* laneSumR, uint32_t frames) {
    typedef Lanes<4>::F F4;
    Group<16> g;
    Group<4> h;
    g.load(fl, invSr);
    h.load(fl + 16, invSr);
    F4* accL = reinterpret_cast<F4*>(laneSumL);
    F4* accR = reinterpret_cast<F4*>(laneSumR);
    const auto run = [&]<bool Whole, bool Second>() {
        for (uint32_t j = 0; j < frames; ++j) {
            Group<16>::F outL, outR;
            F4 lastL, lastR;
            g.template step<Whole, Second>(table, outL, outR);
            h.template step<Whole, Second>(table, lastL, lastR);
            accL[j] = addGroups<4>(accL[j], outL) + lastL;
            accR[j] = addGroups<4>(accR[j], outR) + lastR;
        }
    };
    runStepForm(!(g.belowWholeCycles() && h.belowWholeCycles()), g.secondStroke() || h.secondStroke(), run);
    g.store(fl);
    h.store(fl + 16);
}

}  // namespace wing
}  // namespace

void renderWings16Avx512(Flyer* flyers, const float* sine, float invSr, float* laneSumL, float* laneSumR,
                         uint32_t frames, int32_t groups) {
    if (groups == 4) wing::render16<4>(flyers, sine, invSr, laneSumL, laneSumR, frames);
    else wing::render16<3>(flyers, sine, invSr, laneSumL, laneSumR, frames);
}

void renderWings20Avx512(Flyer* flyers, const float* sine, float invSr, float* laneSumL, float* laneSumR,
                         uint32_t frames) {
    wing::render20(flyers, sine, invSr, laneSumL, laneSumR, frames);
}

}  // namespace whirrcoppice

#pragma GCC pop_options

#endif
