/*
 * Caches one processor check at static initialization; non-x86 builds get false.
 */
#include "framework/lane_kernels.h"

namespace lumbra {

namespace {

const bool gWideLanes = [] {
#if defined(__x86_64__) || defined(__i386__)
    // Fills in the feature data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}();

}  // namespace

bool wideLanesAvailable() { return gWideLanes; }

}  // namespace lumbra
