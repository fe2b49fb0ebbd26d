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
    SvfLanes<F> tone, strike;
    F toneNoise{};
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
        tone.enter(k, p.toneBand);
        toneNoise[k] = p.toneNoise;
        strike.enter(k, p.strikeBand);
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
    // The sounds of up to W samples from tileStart on, one register each.
    F tile[W];
    uint32_t tileStart = i, filled = 0;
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
            F s = amp * sineLanes<W, SineLoad::Adjacent>(sine, phase);

            if (anyTone) {
                const U stepped = xorshiftLanes(noise);
                noise = toneOn ? stepped : noise;
                const F band = tone.bandWhere(toneOn, bipolarLanes<W>(stepped));
                s = toneOn ? s + tone.k * band * amp * toneNoise : s;
            }

            const I strikeOn = (impact > 1e-6f) | (splash > 1e-6f);
            if (anyLane<W>(strikeOn)) {
                const U stepped = xorshiftLanes(noise);
                noise = strikeOn ? stepped : noise;
                const F band = strike.bandWhere(strikeOn, bipolarLanes<W>(stepped));
                s = strikeOn ? s + strike.k * band * (impact + splash) : s;
                impact = strikeOn ? impact * impactDecay : impact;
                splash = strikeOn ? splash * splashDecay : splash;
            }
            amp = amp * ampDecay;

            // A lane that enters later holds zeros until it does, so its
            // pan, read when the tile is added, weighs nothing before.
            tile[filled++] = s;
            if (filled == W) {
                addPannedTile<W>(tile, W, panL, panR, left + tileStart, right + tileStart);
                tileStart += W;
                filled = 0;
            }
        }
    }
    addPannedTile<W>(tile, filled, panL, panR, left + tileStart, right + tileStart);

    for (uint32_t k = 0; k < count; ++k) {
        Pocket& p = *members[k];
        p.phase = phase[k];
        p.increment = increment[k];
        p.amp = amp[k];
        tone.leave(k, p.toneBand);
        strike.leave(k, p.strikeBand);
        p.impactLevel = impact[k];
        p.splashLevel = splash[k];
        p.noise = noise[k];
    }
}

}  // namespace
}  // namespace pocketlanes
}  // namespace lumbra
