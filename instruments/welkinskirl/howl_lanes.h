// A voice's howl resonators over a run of samples, several side by side, one
// to a lane of a GCC vector.
//
// A lane runs exactly the steps of the one-at-a-time loop (renderHowls in
// wind_voice.cpp) for its resonator: the amplitude ramp, then, while the
// resonator sounds, one noise draw through the band-pass and the two
// lowpasses, the same operations in the same order and no fused
// multiply-adds. A lane that does not sound keeps its noise and filter
// states and adds -0, which leaves every sum as it was. Each sample adds the
// lanes into the run one after the other in resonator order (a full tile of
// samples is turned so that the adds run across samples), so one at a time,
// four lanes and eight lanes give the same samples.
//
// Included by wind_voice.cpp (the baseline instruction set) and by
// howl_lanes_avx2.cpp (compiled for AVX2, called only when the processor has
// it). Everything here has internal linkage so the two translation units
// never share a compiled copy. Include the standard headers first.
#pragma once

#include <cstdint>

#include "framework/simd/lanes.h"
#include "welkinskirl/band_chain.h"
#include "welkinskirl/wind_engine.h"

namespace welkinskirl {
namespace howllanes {

// The first `count` resonators of `h` into a run of n samples (n at most a
// control period), render<lumbra::kAvx2Lanes>; defined in howl_lanes_avx2.cpp,
// to be called only when the processor has AVX2.
void renderAvx2(HowlResonator* h, int count, float* left, float* right, uint32_t n);

namespace {

// The lane state of up to W resonators, one to a lane. Lanes no resonator
// holds stay at zero amplitude and zero step: they never sound.
template <int W>
struct HowlLanes : lumbra::LaneKinds {
    using F = typename lumbra::Lanes<W>::F;
    using I = typename lumbra::Lanes<W>::I;
    using U = typename lumbra::Lanes<W>::U;
    BandChain<F> band;
    F amplitude{}, step{}, gl{}, gr{};
    U noise{};

    // A resonator's lane fields past its chain's (BandChain::Fields), in
    // the order they are copied.
    using Fields = lumbra::LaneFields<Kept<&HowlLanes::amplitude, &HowlResonator::amplitude>,
                                      Read<&HowlLanes::step, &HowlResonator::amplitudeStep>,
                                      Read<&HowlLanes::gl, &HowlResonator::gainLeft>,
                                      Read<&HowlLanes::gr, &HowlResonator::gainRight>,
                                      Kept<&HowlLanes::noise, &HowlResonator::noise>>;

    static HowlResonator& at(HowlResonator* h, int j) { return h[j]; }
    void enter(int j, const HowlResonator& r) {
        band.enter(j, r);
        Fields::enter(*this, j, r);
    }
    void leave(int j, HowlResonator& r) const {
        band.leave(j, r);
        Fields::leave(*this, j, r);
    }
    // One sample of every lane: the amplitude ramp, then, where the lane
    // sounds, a noise draw through the chain.
    [[gnu::always_inline]] F sample() {
        const F silent = F{} - 0.0f;  // -0 in every lane
        amplitude += step;
        const I sounds = ~((amplitude <= 1e-6f) & (step <= 0.0f));
        const U drawn = lumbra::xorshiftLanes(noise);
        const auto next = band.next(lumbra::bipolarLanes<W>(drawn));
        noise = sounds ? drawn : noise;
        band.keep(sounds, next);
        // The pans are never negative, so a silent lane's product is -0.
        return sounds ? 2.0f * amplitude * next.s1 : silent;
    }
};

// The first `count` resonators, W at a time and a last group of up to four
// in four lanes: each group adds into the run after the one before it, as
// the resonators add one after the other.
template <int W>
void render(HowlResonator* h, int count, float* left, float* right, uint32_t n) {
    renderChainGroups<HowlLanes, W>(h, count, left, right, n);
}

}  // namespace
}  // namespace howllanes
}  // namespace welkinskirl
