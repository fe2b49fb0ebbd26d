// Holds a lane kernel to its reference form: a case is played once in the
// reference form (one at a time where the kernel has it) and once in every
// lane form this processor runs, and every result must equal the
// reference's to the bit, samples and the states left behind alike.
//
//   lumbra::test::expectLaneFormsMatch([&](lumbra::LaneForm form) {
//       auto rig = play(c, form);          // renders with the form pinned
//       return laneResult(*rig);           // samples, then states
//   });
//
// Test code only: everything here may allocate.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "framework/simd/lane_form.h"
#include "framework/dsp/lane_kernels.h"

namespace lumbra::test {

// What a form leaves behind, compared bit for bit: floats as their bits, so
// that a NaN or a signed zero counts like any other value.
struct LaneResult {
    std::vector<uint32_t> bits;

    LaneResult& add(const float* v, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            uint32_t b;
            std::memcpy(&b, v + i, sizeof b);
            bits.push_back(b);
        }
        return *this;
    }
    LaneResult& add(const std::vector<float>& v) { return add(v.data(), v.size()); }
    LaneResult& add(std::initializer_list<float> v) { return add(v.begin(), v.size()); }
    LaneResult& add(uint32_t v) {
        bits.push_back(v);
        return *this;
    }
};

// Every lane form against `reference`: Four, Eight where the processor has
// AVX2, and Best.
inline std::vector<LaneForm> laneFormsBeside(LaneForm reference) {
    std::vector<LaneForm> forms;
    for (LaneForm f : {LaneForm::Four, LaneForm::Eight, LaneForm::Best}) {
        if (f == reference) continue;
        if (f == LaneForm::Eight && !wideLanesAvailable()) continue;
        forms.push_back(f);
    }
    return forms;
}

inline const char* laneFormName(LaneForm form) {
    switch (form) {
        case LaneForm::Best: return "best";
        case LaneForm::Four: return "four lanes";
        case LaneForm::Eight: return "eight lanes";
        case LaneForm::OneByOne: return "one by one";
    }
    return "?";
}

// play(form) returns a LaneResult; the first mismatching value is reported.
template <class Play>
void expectLaneFormsMatch(Play play, LaneForm reference = LaneForm::OneByOne) {
    const LaneResult expected = play(reference);
    ASSERT_FALSE(expected.bits.empty());
    for (LaneForm form : laneFormsBeside(reference)) {
        SCOPED_TRACE(laneFormName(form));
        const LaneResult got = play(form);
        ASSERT_EQ(got.bits.size(), expected.bits.size());
        size_t at = 0;
        while (at < got.bits.size() && got.bits[at] == expected.bits[at]) ++at;
        EXPECT_EQ(at, got.bits.size()) << "first difference at value " << at;
    }
}

}  // namespace lumbra::test
