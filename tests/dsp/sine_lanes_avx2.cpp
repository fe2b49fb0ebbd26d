// The eight-lane sine reads compiled for AVX2, as the engines' per-processor
// units compile them (see framework/avx2_begin.h).
#include <cstddef>
#include <cstdint>

#include "framework/dsp.h"
#include "framework/filters.h"
#include "framework/svf_columns.h"

#include "framework/avx2_begin.h"
#include "sine_lanes.h"

namespace lumbra::test {

bool sineLanesAvx2(SineLoad load, const float* phases, size_t n, float* out) {
    switch (load) {
        case SineLoad::Single: readSineLanes<8, SineLoad::Single>(phases, n, out); return true;
        case SineLoad::PairTable: readSineLanes<8, SineLoad::PairTable>(phases, n, out); return true;
        case SineLoad::PairGather: readSineLanes<8, SineLoad::PairGather>(phases, n, out); return true;
        case SineLoad::Adjacent: readSineLanes<8, SineLoad::Adjacent>(phases, n, out); return true;
    }
    return false;
}

}  // namespace lumbra::test

#include "framework/avx2_end.h"
