// The sixteen-lane sine reads compiled for the targets of the insects' widest
// lanes (whirrcoppice/swarm_kernel_avx512.cpp): an AVX2 unit whose target
// widens to AVX-512 F, VL, DQ and BW.
#include <cstddef>
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/dsp/filters.h"
#include "framework/dsp/svf_columns.h"

#include "framework/dsp/avx2_begin.h"
#if defined(__x86_64__) || defined(__i386__)
#pragma GCC target("avx512f,avx512vl,avx512dq,avx512bw")
#endif
#include "sine_lanes.h"

namespace lumbra::test {

bool sineLanesAvx512(SineLoad load, const float* phases, size_t n, float* out) {
#if defined(__x86_64__) || defined(__i386__)
    switch (load) {
        case SineLoad::Single: readSineLanes<16, SineLoad::Single>(phases, n, out); return true;
        case SineLoad::PairTable: readSineLanes<16, SineLoad::PairTable>(phases, n, out); return true;
        case SineLoad::PairGather: return false;
        case SineLoad::Adjacent: readSineLanes<16, SineLoad::Adjacent>(phases, n, out); return true;
    }
#else
    (void)load, (void)phases, (void)n, (void)out;
#endif
    return false;
}

}  // namespace lumbra::test

#include "framework/dsp/avx2_end.h"
