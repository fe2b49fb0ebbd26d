// The sounding leaves over a block, several side by side, one to a lane of a
// GCC vector.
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

// leaf[0 .. count) (in slot order) into the block, ADDED, as
// renderGroups<lumbra::kAvx2Lanes>; defined in leaf_lanes_avx2.cpp, to be
// called only when the processor has AVX2.
void renderAvx2(Leaf* const* leaf, int count, float* left, float* right, uint32_t frames);

namespace {

template <int W>
void render(Leaf* const* leaf, int count, float* left, float* right, uint32_t frames) {
    using F = typename lumbra::Lanes<W>::F;
    using I = typename lumbra::Lanes<W>::I;
    using U = typename lumbra::Lanes<W>::U;
    BandChain<F> band;
    F amplitude{}, decay{}, click{}, clickDecay{}, gl{}, gr{};
    U noise{};
    I held{};
    for (int j = 0; j < count; ++j) {
        const Leaf& l = *leaf[j];
        band.load(j, l.svf, l.lowpass);
        amplitude[j] = l.amplitude;
        decay[j] = l.decay;
        click[j] = l.click;
        clickDecay[j] = l.clickDecay;
        gl[j] = 2.6f * l.gainLeft;
        gr[j] = 2.6f * l.gainRight;
        noise[j] = l.noise;
        held[j] = -1;
    }
    const F silent = F{} - 0.0f;  // -0 in every lane
    F rows[W];
    lumbra::PannedTile<W> tile(rows, left, right, 0);
    for (uint32_t i = 0; i < frames; ++i) {
        noise = lumbra::xorshiftLanes(noise);
        band.keep(band.next(lumbra::bipolarLanes<W>(noise) * (amplitude + click)));
        amplitude *= decay;
        click *= clickDecay;
        tile.hold(held ? band.low[1].state : silent, gl, gr);
    }
    tile.flush(gl, gr, frames);
    for (int j = 0; j < count; ++j) {
        Leaf& l = *leaf[j];
        band.store(j, l.svf, l.lowpass);
        l.amplitude = amplitude[j];
        l.click = click[j];
        l.noise = noise[j];
    }
}

// leaf[0 .. count), W at a time and a last group of up to four in four
// lanes: each group adds into the block after the one before it, as the
// leaves add in slot order.
template <int W>
void renderGroups(Leaf* const* leaf, int count, float* left, float* right, uint32_t frames) {
    int first = 0;
    for (; count - first > 4; first += W)
        render<W>(leaf + first, count - first < W ? count - first : W, left, right, frames);
    if (first < count) render<4>(leaf + first, count - first, left, right, frames);
}

}  // namespace
}  // namespace leaflanes
}  // namespace welkinskirl
