// The lane sine reads of framework/dsp/lane_kernels.h run over a list of phases,
// for the tests: eight lanes compiled for AVX2 (sine_lanes_avx2.cpp, to be
// called only where lumbra::wideLanesAvailable()), sixteen for the AVX-512
// targets of the insects' widest lanes (sine_lanes_avx512.cpp, to be called
// only where the processor has those).
//
// out[i] is the read's value for phases[i]; n is a multiple of the width.
// PairTable reads lumbra::sinePairTable(), every other form sinTable().
// Return false for a form the width has no read for (PairGather is eight
// lanes only).
//
// readSineLanes has internal linkage (see framework/simd/lanes.h), so each unit
// compiles its own; include this after the standard headers.
#pragma once

#include <cstddef>

#include "framework/dsp/lane_kernels.h"

namespace lumbra::test {

bool sineLanesAvx2(SineLoad load, const float* phases, size_t n, float* out);
bool sineLanesAvx512(SineLoad load, const float* phases, size_t n, float* out);

namespace {

template <int W, SineLoad Load>
void readSineLanes(const float* phases, size_t n, float* out) {
    const float* table = Load == SineLoad::PairTable ? sinePairTable() : sinTable();
    for (size_t i = 0; i < n; i += W) {
        const auto v = sineLanes<W, Load>(table, loadLanes<W>(phases + i));
        __builtin_memcpy(out + i, &v, sizeof v);
    }
}

}  // namespace
}  // namespace lumbra::test
