// The eight-lane bed and insect rendering, compiled for AVX2. The engine calls it only
// after checking that the processor has AVX2; the arithmetic is the four-lane
// form's, without fused multiply-adds, so both give the same samples. Every
// header but the kernel (and the lane helpers it takes in, which have internal
// linkage) is included before the target switch so that no shared inline code
// is compiled for AVX2 here.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "framework/noise.h"
#include "vesperhymn/night_engine.h"

#if defined(__x86_64__) || defined(__i386__)

#pragma GCC push_options
#pragma GCC target("avx2")

#include "vesperhymn/bed_kernel.h"

namespace vesperhymn {

void renderBedsAvx2(BedLanes& s, const float* sine, BedRun& run) {
    bedlanes::render<8>(s, sine, run);
}

}  // namespace vesperhymn

#pragma GCC pop_options

#endif
