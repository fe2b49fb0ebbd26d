// The eight-lane wing synthesis, compiled for AVX2. The engine calls it only
// after checking that the processor has AVX2; the arithmetic is the same as
// the four-lane form, without fused multiply-adds, so both give the same
// samples. Every header is included before the target switch so that no
// shared inline code is compiled for AVX2 here.
#include <cstdint>
#include <immintrin.h>

#include "framework/dsp.h"
#include "framework/pockets.h"
#include "whirrcoppice/swarm_engine.h"

#if defined(__x86_64__) || defined(__i386__)

#pragma GCC push_options
#pragma GCC target("avx2")

#include "whirrcoppice/caller_kernel.h"
#include "whirrcoppice/swarm_kernel.h"

namespace whirrcoppice {

void renderWingsAvx2(Flyer* flyers, const float* sine, float invSr, float* laneSumL, float* laneSumR,
                     uint32_t frames) {
    wing::render<8>(flyers, sine, invSr, laneSumL, laneSumR, frames);
}

void renderWings4Avx2(Flyer* flyers, const float* sine, float invSr, float* laneSumL, float* laneSumR,
                      uint32_t frames) {
    wing::render<4>(flyers, sine, invSr, laneSumL, laneSumR, frames);
}

void renderCallersAvx2(Stridulator* cs, int32_t count, float callerGain, float scrape, float stridNorm,
                       const float* sine, float* sumL, float* sumR, uint32_t frames) {
    caller::render<8>(cs, count, callerGain, scrape, stridNorm, sine, sumL, sumR, frames);
}

void renderCallers4Avx2(Stridulator* cs, int32_t count, float callerGain, float scrape, float stridNorm,
                        const float* sine, float* sumL, float* sumR, uint32_t frames) {
    caller::render<4>(cs, count, callerGain, scrape, stridNorm, sine, sumL, sumR, frames);
}

}  // namespace whirrcoppice

#pragma GCC pop_options

#endif
