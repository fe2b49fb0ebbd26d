// The events' per-sample rendering, several events side by side.
//
// One lane per event runs exactly the steps of a single event (delay, onset,
// decay and end, noise, main, body and jet band-passes, pan), so the filter
// recursions of neighbouring events overlap. Events add into the output in
// index order, four lanes at a time: the eight-lane form adds its first four
// lanes' share before the second four's, exactly as two four-lane passes
// would, and uses no fused multiply-adds, so both forms give the same
// samples.
//
// A four of lanes may also hold the events of several fours side by side
// (PassShares): each adds its own share, the sum of its lanes in the same
// order ((0 + 2) + (1 + 3), the other lanes counting +0), one after the other,
// so that a run's events fill the lanes while each sum stays the one the
// events' own four gives.
//
// Included by fire_events.cpp (four lanes, the baseline instruction set) and
// by fire_event_kernel_avx2.cpp (eight lanes, compiled for AVX2 and only called when
// the processor has it). Everything here has internal linkage so the two
// translation units never share a compiled copy. Include the standard
// headers before this one.
#pragma once

#include <cstdint>

#include "framework/dsp/filters.h"
#include "framework/dsp/lane_kernels.h"
#include "framework/simd/lanes.h"
#include "kindleflicker/fire_engine.h"

namespace kindleflicker {
namespace eventlanes {

// How the lanes of a pass add into the output: `count` shares, one after
// the other, share s the sum of the lanes of mask lanes[s] (bit l: lane l),
// which lie in one four of lanes (0 .. 3, or 4 .. 7 with eight lanes) and in
// no other share, summed as the four of lanes sums them ((0 + 2) + (1 + 3),
// its other lanes counting +0). A lane in no share holds no event. (A plain
// aggregate: PassShares{} is all zeros, and no member function is compiled
// for both instruction sets.)
struct PassShares {
    uint8_t count;
    uint8_t lanes[8];
};

// Eight events into the output, each four of lanes one share (render) or as
// `shares` says (renderShared); defined in fire_event_kernel_avx2.cpp, to be
// called only when the processor has AVX2.
void renderEventsAvx2(Event* events, const int16_t* index, int count, float* left, float* right,
                      uint32_t frames, uint8_t* ended);
void renderSharedAvx2(Event* events, const int16_t* index, const PassShares& shares, float* left, float* right,
                      uint32_t frames, uint8_t* ended);

namespace {

using lumbra::Lanes;

// The lane state of W events. Fields lists what an event's lane keeps and
// hands back (LaneField, LanePart) and what it only reads (LaneSetting); the
// mixes, the rising flag and whether it lives are worked out by hand.
template <int W>
struct EventLanes : lumbra::LaneKinds {
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    using U = typename Lanes<W>::U;

    F env, peak, step, decay, panL, panR, mainMix, bodyMix, jetMix;
    lumbra::SvfLanes<F> main, body, jet;
    I delay, rising, alive;
    U noise;

    using Fields = lumbra::LaneFields<
        Kept<&EventLanes::env, &Event::env>, Read<&EventLanes::peak, &Event::peak>,
        Read<&EventLanes::step, &Event::onsetStep>, Read<&EventLanes::decay, &Event::decayFactor>,
        Read<&EventLanes::panL, &Event::panLeft>, Read<&EventLanes::panR, &Event::panRight>,
        Part<&EventLanes::main, &Event::main>, Part<&EventLanes::body, &Event::body>,
        Part<&EventLanes::jet, &Event::jet>, Kept<&EventLanes::delay, &Event::delay>,
        Kept<&EventLanes::noise, &Event::noise>>;
};

// W events side by side, one per lane (events[index[l]] in lane l); lanes
// past `count` and lanes whose index is kNoEvent stay silent.
// Per lane and sample, as for one event: a waiting event counts its delay
// down and is silent (its filters and noise hold still); a rising one steps
// up to its peak; a falling one decays and ends below 1e-7, silent from that
// sample on. A sounding event draws its noise, runs its band-passes and adds
// its panned output: each four of lanes its one share, the first's before
// the second's (Rounds 0), or the shares of `shares`, whose four of lanes
// holds at most Rounds of them.
// `ended[l]` is set for a lane whose event ended; the caller retires it (a
// silent lane's is left 0).
template <int W, int Rounds>
void renderPass(Event* events, const int16_t* index, int count, const PassShares& shares, float* left,
                float* right, uint32_t frames, uint8_t* ended) {
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    using U = typename Lanes<W>::U;
    EventLanes<W> lanes{};
    auto& [env, peak, step, decay, panL, panR, mainMix, bodyMix, jetMix, main, body, jet, delay, rising, alive,
           noise] = lanes;
    // Every lane waits out at least `wait` samples: up to the four before
    // that, a pass would only count the delays down and add silence (+0,
    // which leaves a sum begun at +0 as it is: such a sum is never -0).
    uint32_t wait = frames;
    for (int l = 0; l < count; ++l) {
        if (index[l] == kNoEvent) continue;
        const Event& e = events[index[l]];
        EventLanes<W>::Fields::enter(lanes, l, e);
        mainMix[l] = 1.0f - e.bodyMix;
        bodyMix[l] = e.bodyMix > 0.0f ? e.bodyMix : 0.0f;
        jetMix[l] = e.jetMix > 0.0f ? e.jetMix : 0.0f;
        rising[l] = e.rising ? -1 : 0;
        alive[l] = -1;
        wait = std::min(wait, e.delay > 0 ? static_cast<uint32_t>(e.delay) : 0u);
    }
    // (The silent lanes go below 0, which waits no more than 0 does.)
    const uint32_t skipped = wait & ~3u;
    delay -= static_cast<int32_t>(skipped);
    // A filter that is not in use runs at silence: zero mix, any stable set-up.
    const F zero{};

    // Rounds > 0: the pans of the shares of round r (the r-th of each four
    // of lanes) in lane vector r, 0 in every other lane, so that a lane
    // outside a share adds a zero to its sum (which leaves every sum with a
    // lane that sounds as it is); share s adds lanes 4h .. 4h + 3 of round r's
    // sums, at[s] = 8r + 4h of `sums`.
    constexpr int kRounds = Rounds > 0 ? Rounds : 1;
    F roundL[kRounds], roundR[kRounds];
    uint8_t at[8] = {};
    if constexpr (Rounds > 0) {
        int inFour[2] = {};
        for (int r = 0; r < Rounds; ++r) roundL[r] = roundR[r] = zero;
        for (int k = 0; k < shares.count; ++k) {
            const int h = shares.lanes[k] & 0xf0 ? 1 : 0;
            const int r = inFour[h]++;
            at[k] = static_cast<uint8_t>(8 * r + 4 * h);
            for (int l = 0; l < W; ++l) {
                if (shares.lanes[k] >> l & 1) {
                    roundL[r][l] = panL[l];
                    roundR[r][l] = panR[l];
                }
            }
        }
    }
    // Four samples' sounds into the output; one sample's.
    const auto addFour = [&](uint32_t i, const F (&four)[4]) __attribute__((always_inline)) {
        if constexpr (Rounds == 0) {
            lumbra::addPannedFours<W>(four, panL, panR, left + i, right + i);
        } else {
            float sumsL[8 * Rounds], sumsR[8 * Rounds];
            #pragma GCC unroll 4
            for (int r = 0; r < Rounds; ++r) {
                const F l[4] = {four[0] * roundL[r], four[1] * roundL[r], four[2] * roundL[r], four[3] * roundL[r]};
                const F rt[4] = {four[0] * roundR[r], four[1] * roundR[r], four[2] * roundR[r], four[3] * roundR[r]};
                lumbra::storeLanes(sumsL + 8 * r, lumbra::pairedFourShares<W>(l));
                lumbra::storeLanes(sumsR + 8 * r, lumbra::pairedFourShares<W>(rt));
            }
            for (int k = 0; k < shares.count; ++k) {
                using F4 = typename Lanes<4>::F;
                lumbra::storeLanes(left + i, lumbra::loadLanes<4>(left + i) + lumbra::loadLanes<F4>(sumsL + at[k]));
                lumbra::storeLanes(right + i, lumbra::loadLanes<4>(right + i) + lumbra::loadLanes<F4>(sumsR + at[k]));
            }
        }
    };
    const auto addOne = [&](uint32_t i, const F& y) __attribute__((always_inline)) {
        if constexpr (Rounds == 0) {
            left[i] = lumbra::addInPairedFours(left[i], panL * y);
            right[i] = lumbra::addInPairedFours(right[i], panR * y);
        } else {
            for (int k = 0; k < shares.count; ++k) {
                const int r = at[k] / 8, q = at[k] % 8;
                const F l = y * roundL[r], rt = y * roundR[r];
                left[i] += (l[q] + l[q + 2]) + (l[q + 1] + l[q + 3]);
                right[i] += (rt[q] + rt[q + 2]) + (rt[q + 1] + rt[q + 3]);
            }
        }
    };

    // Sample i of every lane into `out`; false, with the envelopes stepped
    // but nothing else, on a multiple of 32 where no lane sounds (`mayStop`
    // false says i is no such multiple): there the pass stops once no lane
    // is alive, or goes on past the samples where every one alive waits.
    const auto sample = [&](uint32_t i, F& out, bool mayStop) __attribute__((always_inline)) {
        const I waiting = delay > 0;
        delay += waiting;
        const I live = ~waiting & alive;
        F up = env + step;
        const I reached = up >= peak;
        up = reached ? peak : up;
        const F down = env * decay;
        const I died = live & ~rising & (down < 1e-7f);
        const I sounding = live & ~died;
        env = sounding ? (rising ? up : down) : env;
        rising &= ~(live & reached);
        alive &= ~died;
        if (mayStop && (i & 31) == 0 && !lumbra::anyLane<W>(sounding)) return false;

        const U stepped = lumbra::xorshiftLanes(noise);
        noise = sounding ? stepped : noise;
        const F x = lumbra::bipolarLanes<W>(stepped);

        F y = main.k * main.bandWhere(sounding, x) * mainMix;
        y += body.k * body.bandWhere(sounding, x) * bodyMix;
        y += jet.k * jet.bandWhere(sounding, x) * jetMix;
        out = sounding ? y * env : zero;
        return true;
    };

    // Four samples at a time, added together (lumbra::addPannedFours), and
    // the last few one at a time; only the first of a four can be a multiple
    // of 32. Both in one loop: two loops would keep the lanes' state in
    // registers and stack slots of their own, and moving it from one to the
    // other costs more than a short pass (the pool full, a spawn placed on
    // every few samples) saves.
    for (uint32_t i = skipped; i < frames;) {
        if (frames - i >= 4) {
            F four[4];
            if (!sample(i, four[0], true)) {
                if (!lumbra::anyLane<W>(alive)) break;
                // The lanes alive all wait: the fours each of whose samples
                // every one still waits through only count the delays down
                // (a long block places pulses far apart in one group).
                uint32_t least = frames;
                for (int l = 0; l < count; ++l)
                    if (alive[l]) least = std::min(least, static_cast<uint32_t>(delay[l]));
                const uint32_t fours = std::min((least + 1) / 4, (frames - i) / 4);
                if (fours > 0) {
                    const auto waited = static_cast<int32_t>(4 * fours - 1);
                    delay = delay > 0 ? delay - waited : delay;
                    i += 4 * fours;
                    continue;
                }
                four[0] = zero;
            }
            sample(i + 1, four[1], false);
            sample(i + 2, four[2], false);
            sample(i + 3, four[3], false);
            addFour(i, four);
            i += 4;
        } else {
            F y;
            if (!sample(i, y, true)) {
                if (!lumbra::anyLane<W>(alive)) break;
                ++i;  // nothing sounds at i
                continue;
            }
            addOne(i, y);
            ++i;
        }
    }

    for (int l = 0; l < count; ++l) {
        if (index[l] == kNoEvent) continue;
        Event& e = events[index[l]];
        EventLanes<W>::Fields::leave(lanes, l, e);
        e.rising = rising[l] ? 1 : 0;
        ended[l] = alive[l] ? 0 : 1;
    }
}

// W events (index[0 .. count)) into the output, each four of lanes one share.
template <int W>
void render(Event* events, const int16_t* index, int count, float* left, float* right, uint32_t frames,
            uint8_t* ended) {
    renderPass<W, 0>(events, index, count, PassShares{}, left, right, frames, ended);
}

// W events (index[0 .. W)) into the output as `shares` says; as render where
// each four of lanes adds at most one share and the first four's comes first.
template <int W>
void renderShared(Event* events, const int16_t* index, const PassShares& shares, float* left, float* right,
                  uint32_t frames, uint8_t* ended) {
    int inFour[2] = {};
    bool inOrder = true;
    for (int k = 0; k < shares.count; ++k) {
        const int h = shares.lanes[k] & 0xf0 ? 1 : 0;
        inOrder = inOrder && (h == 1 || inFour[1] == 0);
        ++inFour[h];
    }
    switch (std::max(inFour[0], inFour[1])) {
        case 0:
        case 1:
            if (inOrder) renderPass<W, 0>(events, index, W, shares, left, right, frames, ended);
            else renderPass<W, 1>(events, index, W, shares, left, right, frames, ended);
            break;
        case 2: renderPass<W, 2>(events, index, W, shares, left, right, frames, ended); break;
        case 3: renderPass<W, 3>(events, index, W, shares, left, right, frames, ended); break;
        default: renderPass<W, 4>(events, index, W, shares, left, right, frames, ended); break;
    }
}

}  // namespace
}  // namespace eventlanes
}  // namespace kindleflicker
