// A band-pass resonance (state-variable filter, band output times k, unity
// at the peak) into two one-pole lowpasses: the voice of both a howl
// resonator and a leaf. BandLanes holds N of them unpacked into lanes so
// that N independent chains run side by side in one loop.
//
// Equality rule: step(j, x) performs exactly the operations of
//   svf.tick(x, band, low); lp1.lowpass(lp0.lowpass(svf.k * band))
// in the same order, so a lane gives the same result to the bit as the
// plain filters.
//
// Usage: load(j, svf, lowpass) for each lane, step(j, x) per sample,
// store(j, svf, lowpass) after the run. Plain values; nothing allocates.
#pragma once

#include "framework/filters.h"

namespace welkinskirl {

template <int N>
struct BandLanes {
    float ic1[N], ic2[N], k[N], a1[N], a2[N], a3[N];
    float s0[N], c0[N], s1[N], c1[N];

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
    float step(int j, float x) {
        const float u = x - ic2[j];
        const float band = a1[j] * ic1[j] + a2[j] * u;
        const float low = ic2[j] + a2[j] * ic1[j] + a3[j] * u;
        ic1[j] = 2.0f * band - ic1[j];
        ic2[j] = 2.0f * low - ic2[j];
        s0[j] += (k[j] * band - s0[j]) * c0[j];
        s1[j] += (s0[j] - s1[j]) * c1[j];
        return s1[j];
    }
};

}  // namespace welkinskirl
