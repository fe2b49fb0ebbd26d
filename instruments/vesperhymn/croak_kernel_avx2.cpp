// The eight-lane croak rendering, compiled for AVX2. The engine calls it only
// after checking that the processor has AVX2; the arithmetic is the four-lane
// form's, without fused multiply-adds, so both give the same samples. Every
// header but the kernel (and the lane helpers it takes in, which have internal
// linkage) is included before the target switch so that no shared inline code
// is compiled for AVX2 here.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "vesperhymn/night_engine.h"

#if defined(__x86_64__) || defined(__i386__)

#pragma GCC push_options
#pragma GCC target("avx2")

#include "vesperhymn/croak_kernel.h"

namespace vesperhymn {

void renderCroaksAvx2(CroakBank& bank, const int* first, int count, float* sumLeft, float* sumRight,
                      uint32_t frames) {
    croak::renderAll<8, 4>(bank, first, count, sumLeft, sumRight, frames);
}

}  // namespace vesperhymn

#pragma GCC pop_options

#endif
