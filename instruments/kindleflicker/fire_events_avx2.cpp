// The eight-lane event rendering, compiled for AVX2. The engine calls it only
// after checking that the processor has AVX2; see fire_event_kernel.h for why
// it gives the same samples as the four-lane form. Every header is included
// before the target switch so that no shared inline code is compiled for AVX2
// here.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/dsp.h"
#include "framework/filters.h"
#include "kindleflicker/fire_engine.h"

#if defined(__x86_64__) || defined(__i386__)

#pragma GCC push_options
#pragma GCC target("avx2")

#include "kindleflicker/fire_event_kernel.h"

namespace kindleflicker::events {

void renderEventsAvx2(Event* events, const int16_t* index, int count, float* left, float* right,
                      uint32_t frames, uint8_t* ended) {
    render<8>(events, index, count, left, right, frames, ended);
}

}  // namespace kindleflicker::events

#pragma GCC pop_options

#endif
