// The two channels of a stereo signal side by side in one register, for
// filter steps that run the left and the right at once.
//
// Holds:
//   ChannelPair          a Lanes<4>::F whose lane 0 is the left, lane 1 the
//                        right; lanes 2 and 3 carry zeros and are never stored
//   loadPair, storePair  sample i of two channel buffers into a pair and back
//   OnePolePair          two OnePole stages of one kind (the left's and the
//                        right's): low-pass and the matching high-pass
//   SvfPair              two Svf filters of one kind: Svf::tick on both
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
// Everything here has internal linkage, as in framework/lanes.h. Include the
// standard headers first.
//
// Threads: plain values, used by whichever thread owns the filters; nothing
// allocates.
#pragma once

#include <cstdint>

#include "framework/filters.h"
#include "framework/lanes.h"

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

struct OnePolePair {
    ChannelPair state, coef;
    OnePolePair(const OnePole& l, const OnePole& r)
        : state{l.state, r.state, 0.0f, 0.0f}, coef{l.coef, r.coef, 0.0f, 0.0f} {}
    // OnePole::lowpass per lane: returns the new states.
    ChannelPair lowpass(ChannelPair x) {
        lowpassStep(state, x, coef);
        return state;
    }
    // OnePole::highpass per lane.
    ChannelPair highpass(ChannelPair x) { return x - lowpass(x); }
    void store(OnePole& l, OnePole& r) const {
        l.state = state[0];
        r.state = state[1];
    }
};

struct SvfPair {
    ChannelPair s1, s2, k, a1, a2, a3;
    SvfPair(const Svf& l, const Svf& r)
        : s1{l.ic1, r.ic1, 0.0f, 0.0f}, s2{l.ic2, r.ic2, 0.0f, 0.0f}, k{l.k, r.k, 0.0f, 0.0f},
          a1{l.a1, r.a1, 0.0f, 0.0f}, a2{l.a2, r.a2, 0.0f, 0.0f}, a3{l.a3, r.a3, 0.0f, 0.0f} {}
    // Svf::tick per lane: writes the band and low outputs.
    void tick(ChannelPair x, ChannelPair& band, ChannelPair& low) {
        SvfStep<ChannelPair> n;
        svfStep(x, s1, s2, a1, a2, a3, n);
        band = n.band;
        low = n.low;
        s1 = n.ic1;
        s2 = n.ic2;
    }
    // The states back; coefficients kept.
    void store(Svf& l, Svf& r) const {
        l.ic1 = s1[0], l.ic2 = s2[0];
        r.ic1 = s1[1], r.ic2 = s2[1];
    }
};

}  // namespace
}  // namespace lumbra
