// The resonance of band_lanes.h (a state-variable band-pass, its band output
// times k, into two one-pole lowpasses) for W chains at once, one to a lane
// of a GCC vector: the lane kernels of the howl and the leaves ring through
// it.
//
// Equality rule: next(x) performs, per lane, exactly the operations of
// BandLanes::step in the same order, so with no fused multiply-adds a lane
// gives the same result to the bit as the plain filters. next() leaves the
// states alone; keep() takes the new ones, in every lane or in the lanes of
// a mask.
//
// Everything here has internal linkage (see framework/lanes.h). Include the
// standard headers first.
#pragma once

#include "framework/filters.h"
#include "framework/lanes.h"

namespace welkinskirl {
namespace {

template <int W>
struct BandVectors {
    using F = typename lumbra::Lanes<W>::F;
    using I = typename lumbra::Lanes<W>::I;

    // Lanes never loaded hold zeros.
    F ic1{}, ic2{}, k{}, a1{}, a2{}, a3{}, s0{}, c0{}, s1{}, c1{};

    struct Next {
        F ic1, ic2, s0, s1;
    };

    void load(int j, const lumbra::Svf& svf, const lumbra::OnePole (&lowpass)[2]) {
        ic1[j] = svf.ic1;
        ic2[j] = svf.ic2;
        k[j] = svf.k;
        a1[j] = svf.a1;
        a2[j] = svf.a2;
        a3[j] = svf.a3;
        s0[j] = lowpass[0].state;
        c0[j] = lowpass[0].coef;
        s1[j] = lowpass[1].state;
        c1[j] = lowpass[1].coef;
    }
    // States back; the coefficients did not change.
    void store(int j, lumbra::Svf& svf, lumbra::OnePole (&lowpass)[2]) const {
        svf.ic1 = ic1[j];
        svf.ic2 = ic2[j];
        lowpass[0].state = s0[j];
        lowpass[1].state = s1[j];
    }
    Next next(F x) const {
        const F u = x - ic2;
        const F band = a1 * ic1 + a2 * u;
        const F low = ic2 + a2 * ic1 + a3 * u;
        Next n;
        n.ic1 = 2.0f * band - ic1;
        n.ic2 = 2.0f * low - ic2;
        n.s0 = s0 + (k * band - s0) * c0;
        n.s1 = s1 + (n.s0 - s1) * c1;
        return n;
    }
    void keep(const Next& n) {
        ic1 = n.ic1;
        ic2 = n.ic2;
        s0 = n.s0;
        s1 = n.s1;
    }
    void keep(I mask, const Next& n) {
        ic1 = mask ? n.ic1 : ic1;
        ic2 = mask ? n.ic2 : ic2;
        s0 = mask ? n.s0 : s0;
        s1 = mask ? n.s1 : s1;
    }
};

}  // namespace
}  // namespace welkinskirl
