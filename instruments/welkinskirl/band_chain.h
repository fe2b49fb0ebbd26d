// A band-pass resonance (state-variable filter, band output times k, unity
// at the peak) into two one-pole lowpasses: the voice of both a howl
// resonator and a leaf. BandChain<V> holds one chain per lane of V: a float
// for the one-at-a-time form, a lane vector (framework/lanes.h) for the lane
// kernels of the howl and the leaves.
//
// Equality rule: next(x) performs, per lane, exactly the operations of
//   svf.tick(x, band, low); lp1.lowpass(lp0.lowpass(svf.k * band))
// in the same order (framework/filters.h's step forms), so with no fused
// multiply-adds every form gives the plain filters' result to the bit.
//
// Usage: load(j, svf, lowpass) for each lane, then per sample step(x), or
// next(x) and keep() (in every lane or in the lanes of a mask); store(j,
// svf, lowpass) after the run. Lanes never loaded hold zeros.
//
// Everything here has internal linkage (see framework/lanes.h). Include the
// standard headers first.
#pragma once

#include "framework/filters.h"
#include "framework/lane_kernels.h"
#include "framework/lanes.h"

namespace welkinskirl {
namespace {

template <class V>
struct BandChain {
    lumbra::SvfLanes<V> svf;
    V s0{}, c0{}, s1{}, c1{};

    struct Next {
        V ic1, ic2, s0, s1;
    };

    void load(int j, const lumbra::Svf& band, const lumbra::OnePole (&lowpass)[2]) {
        svf.enter(j, band);
        lumbra::setLane(s0, j, lowpass[0].state);
        lumbra::setLane(c0, j, lowpass[0].coef);
        lumbra::setLane(s1, j, lowpass[1].state);
        lumbra::setLane(c1, j, lowpass[1].coef);
    }
    // States back; the coefficients did not change.
    void store(int j, lumbra::Svf& band, lumbra::OnePole (&lowpass)[2]) const {
        svf.leave(j, band);
        lowpass[0].state = lumbra::laneAt(s0, j);
        lowpass[1].state = lumbra::laneAt(s1, j);
    }
    // The new states; these are left alone.
    Next next(V x) const {
        lumbra::SvfStep<V> f;
        svf.step(x, f);
        Next n{f.ic1, f.ic2, s0, s1};
        lumbra::lowpassStep(n.s0, svf.k * f.band, c0);
        lumbra::lowpassStep(n.s1, n.s0, c1);
        return n;
    }
    void keep(const Next& n) {
        svf.ic1 = n.ic1;
        svf.ic2 = n.ic2;
        s0 = n.s0;
        s1 = n.s1;
    }
    template <class Mask>
    void keep(Mask mask, const Next& n) {
        svf.ic1 = mask ? n.ic1 : svf.ic1;
        svf.ic2 = mask ? n.ic2 : svf.ic2;
        s0 = mask ? n.s0 : s0;
        s1 = mask ? n.s1 : s1;
    }
    // One sample through the chain; returns its output.
    V step(V x) {
        const Next n = next(x);
        keep(n);
        return n.s1;
    }
};

}  // namespace
}  // namespace welkinskirl
