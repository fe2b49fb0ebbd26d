// Opens the AVX2 part of a per-processor unit (a *_avx2.cpp file): the lane
// kernel headers included after it, and the entry points defined after them,
// are compiled for AVX2 until framework/dsp/avx2_end.h closes the part.
//
//   #include <standard and project headers the kernel needs>
//   #include "framework/dsp/avx2_begin.h"
//   #include "<the kernel header>"
//   void renderThingsAvx2(...) { render<lumbra::kAvx2Lanes>(...); }
//   #include "framework/dsp/avx2_end.h"
//
// Every other header comes before this one, so that no shared inline code is
// compiled for AVX2 (the linker could keep that copy for every caller); the
// kernel headers and framework/simd/lanes.h have internal linkage for the same
// reason. The shared headers those kernel headers draw in (the standard ones,
// the noise steps, the filter columns) are included here, first, so that a
// unit that forgets one still compiles them for the baseline. lumbra_lane_sources builds the unit without fused multiply-adds,
// so the wide lanes give the samples of the baseline ones. The engine calls
// an entry point only where the processor has AVX2 (lumbra::resolveLaneForm
// gives Eight); off x86 there is no target to switch on, kAvx2Lanes is four
// and the entry points stay defined, never called.
//
// Names: a unit is named after the kernel header it compiles,
// <header stem>_avx2.cpp (thunder_shock_lanes.h, thunder_shock_lanes_avx2.cpp);
// a kernel lives in <namespace>::<thing>lanes, named after what one lane
// holds (pealtumble::shocklanes, a shock a lane; lumbra::linelanes, the
// room's delay lines; lumbra::sidelanes, the left and the right side by
// side), its entry points declared there outside the kernel's anonymous
// namespace.
//
// A unit for a wider target (AVX-512) adds its own `#pragma GCC target` line
// right after this header, under the same x86 test; avx2_end.h closes it too.
//
// Included once per unit, not guarded.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "framework/dsp/dsp.h"
#include "framework/dsp/filters.h"
#include "framework/dsp/noise.h"
#include "framework/dsp/svf_columns.h"

#if defined(__x86_64__) || defined(__i386__)
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace lumbra {
namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr int kAvx2Lanes = 8;
#else
constexpr int kAvx2Lanes = 4;
#endif

}  // namespace
}  // namespace lumbra
