// The sixteen-lane wing synthesis, compiled for AVX-512. The engine calls it
// only after checking that the processor has it. The arithmetic is that of
// the four- and eight-lane forms: this file is compiled without contraction
// into fused multiply-adds (see CMakeLists.txt), so all give the same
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
