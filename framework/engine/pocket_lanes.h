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
// pocket_lanes_avx2.cpp (compiled for AVX2, called only when the processor has
// it). Everything here has internal linkage so the two translation units
// never share a compiled copy. Include the standard headers first.
#pragma once

#include <cstdint>

#include "framework/dsp/lane_kernels.h"
#include "framework/simd/lanes.h"
#include "framework/engine/pockets.h"

namespace lumbra {
namespace pocketlanes {

// Up to eight pockets into the output; defined in pocket_lanes_avx2.cpp, to be
// called only when the processor has AVX2.
void renderAvx2(Pocket* const* members, const uint32_t* start, uint32_t count, float* left, float* right,
                uint32_t frames, const float* sine);
// renderPlacing (below) with eight lanes; likewise.
void renderPlacingAvx2(Pocket* pool, const uint32_t* slots, const uint8_t* started, uint32_t count,
                       const uint32_t* firstChange, const PocketChange* changes, float* left, float* right,
                       uint32_t frames, const float* sine);

namespace {

// The lane state of up to W pockets, one to a lane, zeros where none is.
template <int W>
struct PocketLanes : LaneKinds {
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    using U = typename Lanes<W>::U;
    F phase{}, increment{}, amp{}, ampDecay{}, chirp{};
    SvfLanes<F> tone, strike;
    F toneNoise{};
    F impact{}, impactDecay{}, splash{}, splashDecay{}, panL{}, panR{};
    U noise{};

    // A pocket's lane fields, in the order they are copied.
    using Fields = LaneFields<Kept<&PocketLanes::phase, &Pocket::phase>, Kept<&PocketLanes::increment, &Pocket::increment>,
                              Kept<&PocketLanes::amp, &Pocket::amp>, Read<&PocketLanes::ampDecay, &Pocket::ampDecay>,
                              Read<&PocketLanes::chirp, &Pocket::chirp>, Part<&PocketLanes::tone, &Pocket::toneBand>,
                              Read<&PocketLanes::toneNoise, &Pocket::toneNoise>,
                              Part<&PocketLanes::strike, &Pocket::strikeBand>,
                              Kept<&PocketLanes::impact, &Pocket::impactLevel>,
                              Read<&PocketLanes::impactDecay, &Pocket::impactDecay>,
                              Kept<&PocketLanes::splash, &Pocket::splashLevel>,
                              Read<&PocketLanes::splashDecay, &Pocket::splashDecay>,
                              Read<&PocketLanes::panL, &Pocket::panLeft>, Read<&PocketLanes::panR, &Pocket::panRight>,
                              Kept<&PocketLanes::noise, &Pocket::noise>>;

    [[gnu::always_inline]] void enter(uint32_t k, const Pocket& p) { Fields::enter(*this, k, p); }
    void leave(uint32_t k, Pocket& p) const { Fields::leave(*this, k, p); }
    // Lane k adds nothing more: its tone and noise levels at 0, so every
    // part it would add is a zero (its pan left as it was).
    void silence(uint32_t k) {
        amp[k] = 0.0f;
        toneNoise[k] = 0.0f;
        impact[k] = 0.0f;
        splash[k] = 0.0f;
    }
    // One sample of every lane, pocketSample's steps; `toneOn` is
    // toneNoise > 1e-4 (constant while no lane enters) and `anyTone` whether
    // any lane has it.
    [[gnu::always_inline]] F sample(const float* sine, I toneOn, bool anyTone) {
        const F one = F{} + 1.0f, top = F{} + 0.4f;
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
        return s;
    }
};

// members[0 .. count) (count <= W, in pool order) from their `start` samples
// (each below `frames`) to the block's end, ADDED into the buffers; the
// pockets' states are written back (their delays are not touched).
template <int W>
void render(Pocket* const* members, const uint32_t* start, uint32_t count, float* left, float* right,
            uint32_t frames, const float* sine) {
    using I = typename Lanes<W>::I;
    PocketLanes<W> s;

    // Lanes in the order their pockets start (pool order among equals).
    uint32_t order[W];
    laneEntryOrder(start, count, order);

    uint32_t entered = 0;
    uint32_t i = count > 0 ? start[order[0]] : frames;
    typename Lanes<W>::F rows[W];
    PannedTile<W, TileAt::Index> tile(rows, left, right, i);
    while (i < frames) {
        while (entered < count && start[order[entered]] <= i) {
            s.enter(order[entered], *members[order[entered]]);
            ++entered;
        }
        const uint32_t until = entered < count ? start[order[entered]] : frames;
        const I toneOn = s.toneNoise > 1e-4f;
        const bool anyTone = anyLane<W>(toneOn);
        // A lane that enters later holds zeros until it does, so its pan,
        // read when the tile is added, weighs nothing before.
        for (; i < until; ++i) tile.hold(s.sample(sine, toneOn, anyTone), s.panL, s.panR);
    }
    tile.flush(s.panL, s.panR, i);

    for (uint32_t k = 0; k < count; ++k) s.leave(k, *members[k]);
}

// The lanes of s from sample i to `to`, ADDED into the buffers; lane k's
// pocket members[k] enters at pending[k] (then kNoChange), which entered
// lanes already hold. The tile is added at the end: a lane's pan may change
// after.
template <int W>
void runPlacing(PocketLanes<W>& state, Pocket* const* members, uint32_t count, uint32_t* pending, uint32_t i,
                uint32_t to, float* left, float* right, const float* sine) {
    using I = typename Lanes<W>::I;
    // A local copy keeps the lanes out of memory the buffers could alias.
    PocketLanes<W> s = state;
    typename Lanes<W>::F rows[W];
    PannedTile<W, TileAt::Index> tile(rows, left, right, i);
    while (i < to) {
        uint32_t until = to;
        for (uint32_t k = 0; k < count; ++k) {
            if (pending[k] <= i) {
                s.enter(k, *members[k]);
                pending[k] = kNoChange;
            } else if (pending[k] < until) {
                until = pending[k];
            }
        }
        const I toneOn = s.toneNoise > 1e-4f;
        const bool anyTone = anyLane<W>(toneOn);
        for (; i < until; ++i) tile.hold(s.sample(sine, toneOn, anyTone), s.panL, s.panR);
    }
    tile.flush(s.panL, s.panR, i);
    state = s;
}

// One group of processPocketsPlacing (count <= W): its lanes run from one
// change to the next, each change made where it falls (the lowest lane first
// among equals); a retired lane adds nothing more, a placed pocket enters
// its lane at its first sounding sample. The states go back at the end,
// every delay counted down, and spent pockets are freed.
template <int W>
void renderPlacing(Pocket* pool, const uint32_t* slots, const uint8_t* started, uint32_t count,
                   const uint32_t* firstChange, const PocketChange* changes, float* left, float* right,
                   uint32_t frames, const float* sine) {
    PocketLanes<W> s;
    Pocket* members[W] = {};
    uint32_t pending[W] = {}, due[W] = {};
    uint8_t holds[W] = {};  // the lane's pocket is its slot's
    for (uint32_t k = 0; k < count; ++k) {
        members[k] = pool + slots[k];
        holds[k] = started[k];
        pending[k] = started[k] ? static_cast<uint32_t>(std::max(members[k]->delay, int32_t{0})) : kNoChange;
        due[k] = firstChange[slots[k]];
    }
    uint32_t i = 0;
    for (;;) {
        uint32_t lane = W, at = kNoChange;
        for (uint32_t k = 0; k < count; ++k)
            if (due[k] != kNoChange && changes[due[k]].at < at) {
                lane = k;
                at = changes[due[k]].at;
            }
        if (lane == W) break;
        if (at > i) runPlacing<W>(s, members, count, pending, i, at, left, right, sine);
        i = std::max(i, at);
        const PocketChange& c = changes[due[lane]];
        if (c.placed == nullptr) {
            // Retired: spent by now, freed here.
            s.silence(lane);
            pending[lane] = kNoChange;
            members[lane]->active = 0;
            holds[lane] = 0;
        } else {
            // Its delay from here, then from the block's start.
            Pocket& p = *members[lane];
            p = *c.placed;
            p.delay = static_cast<int32_t>(at) + std::max(p.delay, int32_t{0});
            s.silence(lane);
            pending[lane] = static_cast<uint32_t>(p.delay);
            holds[lane] = 1;
        }
        due[lane] = c.next;
    }
    if (frames > i) runPlacing<W>(s, members, count, pending, i, frames, left, right, sine);
    for (uint32_t k = 0; k < count; ++k) {
        if (!holds[k]) continue;
        Pocket& p = *members[k];
        // It entered its lane (its state is there) unless it waits past the block.
        if (pending[k] == kNoChange) s.leave(k, p);
        p.delay = std::max(p.delay - static_cast<int32_t>(frames), int32_t{0});
        if (p.delay <= 0 && p.amp < 1e-5f && p.impactLevel < 1e-6f && p.splashLevel < 1e-6f) p.active = 0;
    }
}

}  // namespace
}  // namespace pocketlanes
}  // namespace lumbra
