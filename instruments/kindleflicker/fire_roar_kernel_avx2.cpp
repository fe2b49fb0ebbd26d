// The eight-lane roar rendering, for processors with AVX2 (see
// framework/dsp/avx2_begin.h for how such a unit is built and called, and
// fire_roar_kernel.h for why it gives the four-lane samples).
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/dsp/filters.h"
#include "framework/dsp/svf_columns.h"
#include "kindleflicker/fire_shapes.h"

#include "framework/dsp/avx2_begin.h"
#include "kindleflicker/fire_roar_kernel.h"

namespace kindleflicker::roarlanes {

void renderAvx2(Lanes& s, const float* level, float* left, float* right, uint32_t n) {
    render<lumbra::kAvx2Lanes>(s, level, left, right, n);
}

}  // namespace kindleflicker::roarlanes

#include "framework/dsp/avx2_end.h"
