// The pockets' per-sample rendering, several pockets side by side, one to a
// lane.
//
// A lane runs exactly the steps of pocketSample (pockets.cpp) for its pocket:
// the same operations in the same order and no fused multiply-adds, and a
// part the one-at-a-time code would skip leaves that lane's state as it was.
// A pocket that starts within the block enters its lane at its first
// sounding sample; until then, and in lanes no pocket holds, the lane holds
// zeros, which stay zeros and add nothing. Each sample adds the lanes into
// the output one after the other in lane order, which is pool order, so four
// lanes, eight lanes and one pocket at a time give the same samples.
//
// Included by pockets.cpp (the baseline instruction set) and by
// pockets_avx2.cpp (compiled for AVX2, called only when the processor has
// it). Everything here has internal linkage so the two translation units
// never share a compiled copy. Include the standard headers first.
#pragma once

#include <cstdint>

#include "framework/lane_kernels.h"
#include "framework/lanes.h"
#include "framework/pockets.h"

namespace lumbra {
namespace pocketlanes {

// Up to eight pockets into the output; defined in pockets_avx2.cpp, to be
// called only when the processor has AVX2.
void renderAvx2(Pocket* const* members, const uint32_t* start, uint32_t count, float* left, float* right,
                uint32_t frames, const float* sine);

namespace {

// members[0 .. count) (count <= W, in pool order) from their `start` samples
// (each below `frames`) to the block's end, ADDED into the buffers; the
// pockets' states are written back (their delays are not touched).
template <int W>
void render(Pocket* const* members, const uint32_t* start, uint32_t count, float* left, float* right,
            uint32_t frames, const float* sine) {
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    using U = typename Lanes<W>::U;
    F phase{}, increment{}, amp{}, ampDecay{}, chirp{};
    F t1{}, t2{}, tk{}, ta1{}, ta2{}, ta3{}, toneNoise{};
    F s1{}, s2{}, sk{}, sa1{}, sa2{}, sa3{};
    F impact{}, impactDecay{}, splash{}, splashDecay{}, panL{}, panR{};
    U noise{};

    // Lanes in the order their pockets start (pool order among equals).
    uint32_t order[W];
    laneEntryOrder(start, count, order);
    const auto enter = [&](uint32_t k) {
        const Pocket& p = *members[k];
        phase[k] = p.phase;
        increment[k] = p.increment;
        amp[k] = p.amp;
        ampDecay[k] = p.ampDecay;
        chirp[k] = p.chirp;
        t1[k] = p.toneBand.ic1;
        t2[k] = p.toneBand.ic2;
        tk[k] = p.toneBand.k;
        ta1[k] = p.toneBand.a1;
        ta2[k] = p.toneBand.a2;
        ta3[k] = p.toneBand.a3;
        toneNoise[k] = p.toneNoise;
        s1[k] = p.strikeBand.ic1;
        s2[k] = p.strikeBand.ic2;
        sk[k] = p.strikeBand.k;
        sa1[k] = p.strikeBand.a1;
        sa2[k] = p.strikeBand.a2;
        sa3[k] = p.strikeBand.a3;
        impact[k] = p.impactLevel;
        impactDecay[k] = p.impactDecay;
        splash[k] = p.splashLevel;
        splashDecay[k] = p.splashDecay;
        panL[k] = p.panLeft;
        panR[k] = p.panRight;
        noise[k] = p.noise;
    };

    const F one = F{} + 1.0f, top = F{} + 0.4f;
    uint32_t entered = 0;
    uint32_t i = count > 0 ? start[order[0]] : frames;
    while (i < frames) {
        while (entered < count && start[order[entered]] <= i) enter(order[entered++]);
        const uint32_t until = entered < count ? start[order[entered]] : frames;
        const I toneOn = toneNoise > 1e-4f;
        const bool anyTone = anyLane<W>(toneOn);
        for (; i < until; ++i) {
            F x = increment * chirp;
            increment = x > top ? top : x;
            phase = phase + increment;
            phase = phase >= one ? phase - one : phase;
            F s = amp * sineLanes<W>(sine, phase);

            if (anyTone) {
                const U stepped = xorshiftLanes(noise);
                noise = toneOn ? stepped : noise;
                const F u = bipolarLanes<W>(stepped) - t2;
                const F band = ta1 * t1 + ta2 * u;
                const F low = t2 + ta2 * t1 + ta3 * u;
                t1 = toneOn ? 2.0f * band - t1 : t1;
                t2 = toneOn ? 2.0f * low - t2 : t2;
                s = toneOn ? s + tk * band * amp * toneNoise : s;
            }

            const I strikeOn = (impact > 1e-6f) | (splash > 1e-6f);
            if (anyLane<W>(strikeOn)) {
                const U stepped = xorshiftLanes(noise);
                noise = strikeOn ? stepped : noise;
                const F u = bipolarLanes<W>(stepped) - s2;
                const F band = sa1 * s1 + sa2 * u;
                const F low = s2 + sa2 * s1 + sa3 * u;
                s1 = strikeOn ? 2.0f * band - s1 : s1;
                s2 = strikeOn ? 2.0f * low - s2 : s2;
                s = strikeOn ? s + sk * band * (impact + splash) : s;
                impact = strikeOn ? impact * impactDecay : impact;
                splash = strikeOn ? splash * splashDecay : splash;
            }
            amp = amp * ampDecay;

            const F outL = s * panL, outR = s * panR;
            float l = left[i], r = right[i];
            for (int k = 0; k < W; ++k) {
                l = l + outL[k];
                r = r + outR[k];
            }
            left[i] = l;
            right[i] = r;
        }
    }

    for (uint32_t k = 0; k < count; ++k) {
        Pocket& p = *members[k];
        p.phase = phase[k];
        p.increment = increment[k];
        p.amp = amp[k];
        p.toneBand.ic1 = t1[k];
        p.toneBand.ic2 = t2[k];
        p.strikeBand.ic1 = s1[k];
        p.strikeBand.ic2 = s2[k];
        p.impactLevel = impact[k];
        p.splashLevel = splash[k];
        p.noise = noise[k];
    }
}

}  // namespace
}  // namespace pocketlanes
}  // namespace lumbra
