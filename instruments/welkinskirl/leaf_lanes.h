// The sounding leaves over a block, several side by side, one to a lane of a
// GCC vector, each from its own sample.
//
// A lane runs exactly the steps of the one-at-a-time loop (renderLeaves in
// wind_leaves.cpp) for its leaf: one noise draw scaled by body plus click,
// the band-pass and the two lowpasses, then the two decays, the same
// operations in the same order and no fused multiply-adds. A lane no leaf
// holds adds -0, which leaves every sum as it was. Each sample adds the
// lanes into the block one after the other in slot order (a full tile of
// samples is turned so that the adds run across samples), so one at a time,
// four lanes and eight lanes give the same samples.
//
// Included by wind_leaves.cpp (the baseline instruction set) and by
// leaf_lanes_avx2.cpp (compiled for AVX2, called only when the processor
// has it). Everything here has internal linkage so the two translation units
// never share a compiled copy. Include the standard headers first.
#pragma once

#include <cstdint>

#include "framework/simd/lanes.h"
#include "welkinskirl/band_chain.h"
#include "welkinskirl/wind_engine.h"

namespace welkinskirl {
namespace leaflanes {

// leaf[0 .. count) (at most eight) each from its own sample, as renderFrom
// (in four lanes for up to four); defined in leaf_lanes_avx2.cpp, to be
// called only when the processor has AVX2.
void renderFromAvx2(Leaf* const* leaf, int count, float* left, float* right, uint32_t frames);

namespace {

// The lane state of up to W leaves, one to a lane, zeros where none is; a
// lane that holds a leaf is `held` (all bits set), and a lane that does not
// sounds -0.
template <int W>
struct LeafLanes : lumbra::LaneKinds {
    using F = typename lumbra::Lanes<W>::F;
    using I = typename lumbra::Lanes<W>::I;
    using U = typename lumbra::Lanes<W>::U;
    BandChain<F> band;
    F amplitude{}, decay{}, click{}, clickDecay{}, gl{}, gr{};
    U noise{};
    I held{};

    // A leaf's lane fields past its chain's (BandChain::Fields), in the
    // order they are copied; the pans and `held` are worked out on the way
    // in.
    using Fields = lumbra::LaneFields<Kept<&LeafLanes::amplitude, &Leaf::amplitude>,
                                      Read<&LeafLanes::decay, &Leaf::decay>, Kept<&LeafLanes::click, &Leaf::click>,
                                      Read<&LeafLanes::clickDecay, &Leaf::clickDecay>,
                                      Kept<&LeafLanes::noise, &Leaf::noise>>;

    static Leaf& at(Leaf* const* leaf, int j) { return *leaf[j]; }
    void enter(int j, const Leaf& l) {
        band.enter(j, l);
        Fields::enter(*this, j, l);
        gl[j] = 2.6f * l.gainLeft;
        gr[j] = 2.6f * l.gainRight;
        held[j] = -1;
    }
    void leave(int j, Leaf& l) const {
        band.leave(j, l);
        Fields::leave(*this, j, l);
    }
    // One sample of every lane: a noise draw scaled by body plus click
    // through the chain, then the two decays.
    [[gnu::always_inline]] F sample() {
        const F silent = F{} - 0.0f;  // -0 in every lane
        noise = lumbra::xorshiftLanes(noise);
        band.keep(band.next(lumbra::bipolarLanes<W>(noise) * (amplitude + click)));
        amplitude *= decay;
        click *= clickDecay;
        return held ? band.low[1].state : silent;
    }
};

// leaf[0 .. count) (at most W, in slot order) into the block, ADDED, each
// from its own sample, its `delay` (0, or below frames), to the block's end: the
// samples of rendering each alone from there, one after the other. A lane
// enters at its leaf's sample, the pending tile added first with the pans it
// was held with; until then the lane has zero pans and adds -0, which leaves
// every sum as it was.
template <int W>
void renderFrom(Leaf* const* leaf, int count, float* left, float* right, uint32_t frames) {
    using F = typename lumbra::Lanes<W>::F;
    LeafLanes<W> lanes;
    uint32_t i = frames;
    for (int j = 0; j < count; ++j) i = leaf[j]->delay < i ? leaf[j]->delay : i;
    F rows[W];
    lumbra::PannedTile<W> tile(rows, left, right, i);
    while (i < frames) {
        tile.flush(lanes.gl, lanes.gr, i);
        uint32_t until = frames;
        for (int j = 0; j < count; ++j) {
            const uint32_t at = leaf[j]->delay;
            if (at > i && at < until) until = at;
            if (at == i) lanes.enter(j, *leaf[j]);
        }
        for (; i < until; ++i) tile.hold(lanes.sample(), lanes.gl, lanes.gr);
    }
    tile.flush(lanes.gl, lanes.gr, frames);
    for (int j = 0; j < count; ++j) lanes.leave(j, *leaf[j]);
}

}  // namespace
}  // namespace leaflanes
}  // namespace welkinskirl
