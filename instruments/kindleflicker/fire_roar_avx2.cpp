// The eight-lane roar rendering, compiled for AVX2. The engine calls it only
// after checking that the processor has AVX2; see fire_roar_kernel.h for why
// it gives the same samples as the four-lane form. Every header is included
// before the target switch so that no shared inline code is compiled for AVX2
// here.
#include <cstdint>

#include "framework/filters.h"
#include "kindleflicker/fire_shapes.h"

#if defined(__x86_64__) || defined(__i386__)

#pragma GCC push_options
#pragma GCC target("avx2")
#define KINDLEFLICKER_ROAR_EIGHT_LANES 1

#include "kindleflicker/fire_roar_kernel.h"

namespace kindleflicker::roar {

void renderAvx2(Lanes& s, const float* level, float* left, float* right, uint32_t n) {
    render8(s, level, left, right, n);
}

}  // namespace kindleflicker::roar

#pragma GCC pop_options

#endif
