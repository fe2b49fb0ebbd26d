/*
 * Settles at run time whether eight lanes may be used, and builds the sine table's paired form on
 * first use. A request for Eight or Best becomes Four without AVX2, while other forms pass through
 * unchanged.
 */
#include "framework/dsp/lane_kernels.h"

#include <array>
#include <cstdint>

#include "framework/simd/lane_form.h"

namespace lumbra {

namespace {

const bool gWideLanes = [] {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}();

}  // namespace

bool wideLanesAvailable() { return gWideLanes; }

LaneForm resolveLaneForm(LaneForm form) {
    if (form == LaneForm::Best || form == LaneForm::Eight) return gWideLanes ? LaneForm::Eight : LaneForm::Four;
    return form;
}

const float* sinePairTable() {
    static const std::array<float, 2 * kSinTableSize> pairs = [] {
        std::array<float, 2 * kSinTableSize> p{};
        const float* table = sinTable();
        for (int32_t j = 0; j < kSinTableSize; ++j) {
            p[2 * j] = table[j];
            // The last j reads table[kSinTableSize], so sinTable() must hold one entry past that
            // count.
            p[2 * j + 1] = table[j + 1];
        }
        return p;
    }();
    return pairs.data();
}

}  // namespace lumbra
