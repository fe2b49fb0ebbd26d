// The two channels of a stereo signal side by side in one register, for
// filter steps that run the left and the right at once.
//
// Holds:
//   ChannelPair          a Lanes<4>::F whose lane 0 is the left, lane 1 the
//                        right; lanes 2 and 3 carry zeros and are never stored
//   loadPair, storePair  sample i of two channel buffers into a pair and back
//   OnePolePair          two OnePole stages of one kind (the left's and the
//                        right's): OnePoleLanes over the pair
//   SvfPair              two Svf filters of one kind: SvfLanes over the
//                        pair, with Svf::tick on both
//
// Usage:
//   OnePolePair p(stageL, stageR);         // copies states and coefficients
//   ChannelPair x = loadPair(left, right, i);
//   x = p.lowpass(x);  or  x = p.highpass(x);
//   storePair(left, right, i, x);
//   p.store(stageL, stageR);               // states back, coefficients kept
//
//   SvfPair f(filterL, filterR);  f.tick(x, band, low);  f.store(filterL, filterR);
//
// Each lane performs exactly the one-channel arithmetic of OnePole and
// Svf::tick in their order, so with no fused multiply-adds a pair gives each
// channel's float result to the bit.
//
// Everything here has internal linkage, as in framework/simd/lanes.h. Include the
// standard headers first.
//
// Threads: plain values, used by whichever thread owns the filters; nothing
// allocates.
#pragma once

#include <cstdint>

#include "framework/dsp/filters.h"
#include "framework/dsp/lane_kernels.h"
#include "framework/simd/lanes.h"

namespace lumbra {
namespace {

using ChannelPair = Lanes<4>::F;

inline ChannelPair loadPair(const float* left, const float* right, uint32_t i) {
    return ChannelPair{left[i], right[i], 0.0f, 0.0f};
}

inline void storePair(float* left, float* right, uint32_t i, ChannelPair v) {
    left[i] = v[0];
    right[i] = v[1];
}

// The lane forms of framework/dsp/lane_kernels.h over the two lanes of a pair,
// entered from and left to the left's and the right's stage.
struct OnePolePair : OnePoleLanes<ChannelPair> {
    OnePolePair(const OnePole& l, const OnePole& r) {
        enter(0, l);
        enter(1, r);
    }
    // The states back; coefficients kept.
    void store(OnePole& l, OnePole& r) const {
        leave(0, l);
        leave(1, r);
    }
};

struct SvfPair : SvfLanes<ChannelPair> {
    SvfPair(const Svf& l, const Svf& r) {
        enter(0, l);
        enter(1, r);
    }
    // Svf::tick per lane: writes the band and low outputs.
    void tick(const ChannelPair& x, ChannelPair& band, ChannelPair& low) {
        SvfStep<ChannelPair> n;
        step(x, n);
        band = n.band;
        low = n.low;
        ic1 = n.ic1;
        ic2 = n.ic2;
    }
    // The states back; coefficients kept.
    void store(Svf& l, Svf& r) const {
        leave(0, l);
        leave(1, r);
    }
};

}  // namespace
}  // namespace lumbra
