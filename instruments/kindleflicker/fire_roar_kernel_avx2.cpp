// The eight-lane roar rendering, for processors with AVX2 (see
// framework/avx2_begin.h for how such a unit is built and called, and
// fire_roar_kernel.h for why it gives the four-lane samples).
#include <cstdint>

#include "framework/dsp.h"
#include "framework/filters.h"
#include "framework/svf_columns.h"
#include "kindleflicker/fire_shapes.h"

#include "framework/avx2_begin.h"
#include "kindleflicker/fire_roar_kernel.h"

namespace kindleflicker::roarlanes {

void renderAvx2(Lanes& s, const float* level, float* left, float* right, uint32_t n) {
    render<lumbra::kAvx2Lanes>(s, level, left, right, n);
}

}  // namespace kindleflicker::roarlanes

#include "framework/avx2_end.h"
