// The eight-lane sine reads compiled for AVX2, as the engines' per-processor
// units compile them (see framework/dsp/avx2_begin.h).
#include <cstddef>
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/dsp/filters.h"
#include "framework/dsp/svf_columns.h"

#include "framework/dsp/avx2_begin.h"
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

#include "framework/dsp/avx2_end.h"
