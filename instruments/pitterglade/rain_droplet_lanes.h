// The droplets' per-sample rendering, several drops side by side, one to a
// lane.
//
// A lane runs exactly the steps of renderDroplet (rain_droplets.cpp) for its
// drop: the same operations in the same order and no fused multiply-adds; a
// part the one-at-a-time code would skip leaves that lane's state as it
// was, and an ended lane adds nothing more. A drop that starts within the
// block enters its lane at its first sample; until then, and in lanes no
// drop holds, the lane holds zeros, which add nothing. Each sample adds the
// lanes into the output one after the other in lane order, which is slot
// order (SumSink does so for W samples at once), so four lanes, eight
// lanes and one drop at a time give the same samples.
//
// Holds:
//   DropLanes, runLanes  the lanes' state and the render over part of a block
//                        (a lane may let go of its drop and take a new one);
//                        its steps of a sample: laneSound, stepLanes and
//                        stepSloshBursts (laneMotion, the parts that move)
//   render               a group of drops through a whole block
//   renderPacked         a run of a full pool's block once its waiting
//                        drops are placed (RainEngine::decideWaiting), the
//                        drops packed into lanes by the samples they sound
//                        over, kLaneRoom slots at a time, in parts of up to
//                        kPackedFrames; renderPackedPart, those slots over
//                        one part, and packLanes, its step of placing them in
//                        lanes
//
// Included by rain_droplets.cpp (the baseline instruction set) and by
// rain_droplet_lanes_avx2.cpp (compiled for AVX2, called only when the
// processor has it). Everything here has internal linkage so the two translation
// units never share a compiled copy. Include the standard headers first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "framework/dsp/lane_kernels.h"
#include "framework/simd/lanes.h"
#include "framework/dsp/noise.h"
#include "pitterglade/rain_engine.h"

namespace pitterglade {
namespace droplanes {

// Up to eight drops into the output, reading the sine from `pairs`
// (lumbra::sinePairTable()); defined in rain_droplet_lanes_avx2.cpp, to be called
// only when the processor has AVX2.
void renderAvx2(Droplet* const* members, const uint32_t* start, uint32_t count, float* left, float* right,
                uint32_t frames, const float* pairs, float sr);
// renderPacked (below) with eight lanes; likewise.
void renderPackedAvx2(RainEngine& engine, float* left, float* right, uint32_t frames);
// findQuiet (below) with eight lanes; likewise.
void findQuietAvx2(RainEngine::DropTrack* tracks, const uint32_t* slots, const uint32_t* steps, uint32_t count);

namespace {

using lumbra::LaneField;
using lumbra::LanePart;
using lumbra::Lanes;
using lumbra::LaneSetting;

// The smallest energy a drop that sounds can have and still not be stolen.
constexpr float kStealBelow = 0.001f;

// What a sounding drop is rated by when a full pool must give one up: its
// bubble's level (not less its onset, which is all of it at the start) and
// its other parts.
inline float stealEnergyOf(const Droplet& d) { return d.ringAmp + d.partialAmp + d.clickAmp + d.tickAmp + d.resAmp; }

// How many more samples of sound `d` certainly holds its slot for, once it
// sounds: it neither ends (at its length, or earlier once every part is
// silent, which takes every part under the steal floor first) nor can be
// stolen (its energy under the floor, each part falling by its own factor a
// sample) before then.
inline uint32_t dropletHoldsAtLeast(const Droplet& d) {
    const float parts[][2] = {{d.ringAmp, d.ringDecay},
                              {d.partialAmp, d.partialDecay},
                              {d.clickAmp, d.clickDecay},
                              {d.tickAmp, d.tickDecay},
                              {d.resAmp, d.resDecay}};
    uint32_t quiet = 0;
    for (const auto& [level, factor] : parts) {
        if (!(level >= 0.0f)) return 0;  // a part below 0 leaves the sum no floor to bound
        quiet = std::max(quiet, lumbra::decaySamplesAtLeast(level, factor, kStealBelow));
    }
    const uint32_t left = d.length > d.age ? d.length - d.age : 0u;
    return std::min(quiet, left);
}

// How many samples from now `d` certainly holds its slot: it waits out its
// start, then holds it as dropletHoldsAtLeast says.
inline uint32_t dropletSoundsAtLeast(const Droplet& d) {
    const uint32_t held = dropletHoldsAtLeast(d);
    return held >= lumbra::kForever - d.startDelay ? lumbra::kForever : d.startDelay + held;
}



// For the drops followed in tracks[slots[0 .. count)] (count <= W, one to a
// lane): the first step n below steps[k] (from the track's entry, its parts
// as there) at which a steal would find the drop's energy under the floor,
// the five parts added in order and each multiplied by its factor once a
// step, as the render multiplies them: the same products, the same sums. A
// drop found quiet gets quietAt = at = entry + n and its parts there.
template <int W>
void findQuiet(RainEngine::DropTrack* tracks, const uint32_t* slots, const uint32_t* steps, uint32_t count) {
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    F a[5] = {}, d[5] = {};
    I limit{}, done{};
    for (uint32_t k = 0; k < W; ++k) {
        if (k >= count) {
            done[k] = -1;
            continue;
        }
        const RainEngine::DropTrack& t = tracks[slots[k]];
        for (int p = 0; p < 5; ++p) {
            a[p][k] = t.amp[p];
            d[p][k] = t.decay[p];
        }
        limit[k] = static_cast<int32_t>(steps[k]);
    }
    // Named vectors, so that the loop keeps them in registers.
    F a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4];
    const F d0 = d[0], d1 = d[1], d2 = d[2], d3 = d[3], d4 = d[4];
    const F floor = F{} + kStealBelow;
    for (int32_t n = 0;; ++n) {
        done |= (I{} + n) >= limit;
        if (!lumbra::anyLane<W>(~done)) break;
        const F sum = (((a0 + a1) + a2) + a3) + a4;
        const I quiet = (sum < floor) & ~done;
        if (lumbra::anyLane<W>(quiet)) {
            const F parts[5] = {a0, a1, a2, a3, a4};
            for (uint32_t k = 0; k < count; ++k) {
                if (!quiet[k]) continue;
                RainEngine::DropTrack& t = tracks[slots[k]];
                t.quietAt = t.at = t.entry + static_cast<uint32_t>(n);
                for (int p = 0; p < 5; ++p) t.amp[p] = parts[p][k];
            }
            done |= quiet;
        }
        a0 = a0 * d0;
        a1 = a1 * d1;
        a2 = a2 * d2;
        a3 = a3 * d3;
        a4 = a4 * d4;
    }
}

template <int W>
inline typename Lanes<W>::F absLanes(typename Lanes<W>::F v) {
    using F = typename Lanes<W>::F;
    using U = typename Lanes<W>::U;
    return reinterpret_cast<F>(reinterpret_cast<U>(v) & 0x7FFFFFFFu);
}

template <int W>
inline typename Lanes<W>::F wrapLanes(typename Lanes<W>::F p) {
    return p >= 1.0f ? p - 1.0f : p;
}

// Where runLanes puts its lanes' outputs, through a LaneTile of the sink's
// kSets sets of rows that runLanes keeps as its own locals (the sink is the
// tile's take).
// SumSink adds them into the two buffers, each lane times its pan, in lane
// order: each sample is weighed as it is held, so the pans may change in
// mid-tile, and a full tile adds W samples at once. RowSink keeps each lane's
// output (before its pan) in a row of its own, indexed by the block's
// samples, for renderPacked to add in slot order later: a full tile turned
// and stored W samples at a time.
template <int W>
struct SumSink {
    using F = typename Lanes<W>::F;
    static constexpr int kSets = 2;
    float* left;
    float* right;

    [[gnu::always_inline]] void hold(lumbra::LaneTile<W, kSets>& tile, F o, F panL, F panR) const {
        tile.hold(*this, {panL * o, panR * o});
    }
    [[gnu::always_inline]] void operator()(F (&rows)[kSets][W], uint32_t filled, uint32_t at) const {
        lumbra::addTileInLaneOrder<W>(rows[0], filled, left + at);
        lumbra::addTileInLaneOrder<W>(rows[1], filled, right + at);
    }
};

template <int W>
struct RowSink {
    using F = typename Lanes<W>::F;
    static constexpr int kSets = 1;
    float* const* rows;  // per lane
    uint32_t lanes;

    [[gnu::always_inline]] void hold(lumbra::LaneTile<W, kSets>& tile, F o, F, F) const { tile.hold(*this, {o}); }
    [[gnu::noinline]] void operator()(F (&tile)[kSets][W], uint32_t filled, uint32_t at) const {
        F (&held)[W] = tile[0];
        if (filled == W) {
            lumbra::turnLanes<W>(held);
            // Stored as whole vectors at any alignment: a copy from
            // memory to memory (memcpy) goes in halves.
            using FU = typename Lanes<W>::FU;
            for (uint32_t k = 0; k < lanes; ++k) *reinterpret_cast<FU*>(rows[k] + at) = held[k];
        } else {
            for (uint32_t n = 0; n < filled; ++n)
                for (uint32_t k = 0; k < lanes; ++k) rows[k][at + n] = held[n][k];
        }
    }
};

// The lane state of up to W drops, one to a lane, zero where no drop is; it
// may be kept between the parts of a block (runLanes).
template <int W>
struct DropLanes {
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    using U = typename Lanes<W>::U;
    F ringPhase{}, ringInc{}, ringChirp{}, chirpRelax{}, glide{}, glideGrowth{};
    F ringAmp{}, ringDecay{}, ringOnset{}, onsetDecay{};
    F partialPhase{}, partialInc{}, partialAmp{}, partialDecay{};
    lumbra::SvfLanes<F> click, slosh;
    F clickAmp{}, clickDecay{};
    F tickPhase{}, tickInc{}, tickAmp{}, tickDecay{};
    F resPhase{}, resInc{}, resAmp{}, resDecay{}, resAttack{};
    lumbra::OnePoleLanes<F> resHighpass[2];
    F sloshLevel{}, sloshOnset{}, sloshDecay{}, sloshOnsetDecay{};
    lumbra::OnePoleLanes<F> outLowpass, outHighpass[2];
    F panL{}, panR{};
    U noise{};
    I age{}, length{}, fadeFrom{}, glideLength{}, alive{};
    int32_t sloshing = 0;  // every entered drop's sloshCount or'ed: above 0 while any burst is due
    uint32_t entered = 0;  // bit k: lane k holds its drop's state

    // A drop's lane fields, in the order they are copied (each part of the
    // drop from a line of its own); what enterLane and leaveLane work out on
    // the way (the counts as lane integers, the fade's start, the flags) they
    // copy by hand.
    using Fields = lumbra::LaneFields<
        LaneField<&DropLanes::ringPhase, &Droplet::ringPhase>, LaneField<&DropLanes::ringInc, &Droplet::ringInc>,
        LaneField<&DropLanes::ringChirp, &Droplet::ringChirp>,
        LaneSetting<&DropLanes::chirpRelax, &Droplet::chirpRelax>, LaneField<&DropLanes::glide, &Droplet::glide>,
        LaneSetting<&DropLanes::glideGrowth, &Droplet::glideGrowth>, LaneField<&DropLanes::ringAmp, &Droplet::ringAmp>,
        LaneSetting<&DropLanes::ringDecay, &Droplet::ringDecay>, LaneField<&DropLanes::ringOnset, &Droplet::ringOnset>,
        LaneSetting<&DropLanes::onsetDecay, &Droplet::onsetDecay>,
        LaneField<&DropLanes::partialPhase, &Droplet::partialPhase>,
        LaneField<&DropLanes::partialInc, &Droplet::partialInc>,
        LaneField<&DropLanes::partialAmp, &Droplet::partialAmp>,
        LaneSetting<&DropLanes::partialDecay, &Droplet::partialDecay>,
        LanePart<&DropLanes::click, &Droplet::clickBand>, LaneField<&DropLanes::clickAmp, &Droplet::clickAmp>,
        LaneSetting<&DropLanes::clickDecay, &Droplet::clickDecay>,
        LaneField<&DropLanes::tickPhase, &Droplet::tickPhase>, LaneSetting<&DropLanes::tickInc, &Droplet::tickInc>,
        LaneField<&DropLanes::tickAmp, &Droplet::tickAmp>, LaneSetting<&DropLanes::tickDecay, &Droplet::tickDecay>,
        LaneField<&DropLanes::resPhase, &Droplet::resPhase>, LaneSetting<&DropLanes::resInc, &Droplet::resInc>,
        LaneField<&DropLanes::resAmp, &Droplet::resAmp>, LaneSetting<&DropLanes::resDecay, &Droplet::resDecay>,
        LaneSetting<&DropLanes::resAttack, &Droplet::resAttack>,
        LanePart<&DropLanes::resHighpass, &Droplet::resHighpass, lumbra::Each>,
        LanePart<&DropLanes::slosh, &Droplet::sloshBand>, LaneField<&DropLanes::sloshLevel, &Droplet::sloshLevel>,
        LaneField<&DropLanes::sloshOnset, &Droplet::sloshOnset>,
        LaneSetting<&DropLanes::sloshDecay, &Droplet::sloshDecay>,
        LaneSetting<&DropLanes::sloshOnsetDecay, &Droplet::sloshOnsetDecay>,
        LanePart<&DropLanes::outLowpass, &Droplet::outLowpass>,
        LanePart<&DropLanes::outHighpass, &Droplet::outHighpass, lumbra::Each>,
        LaneSetting<&DropLanes::panL, &Droplet::panLeft>, LaneSetting<&DropLanes::panR, &Droplet::panRight>,
        LaneField<&DropLanes::noise, &Droplet::noise>, LaneSetting<&DropLanes::glideLength, &Droplet::glideLength>>;
};

// A lane that no drop waits to enter.
inline constexpr uint32_t kNoEntry = UINT32_MAX;

template <int W>
[[gnu::always_inline]] inline void enterLane(DropLanes<W>& s, uint32_t k, const Droplet& d) {
    DropLanes<W>::Fields::enter(s, k, d);
    s.age[k] = static_cast<int32_t>(d.age);
    s.length[k] = static_cast<int32_t>(d.length);
    s.fadeFrom[k] = d.length < 64 ? 0 : static_cast<int32_t>(d.length - 64);
    s.alive[k] = -1;
    s.sloshing |= d.sloshCount;
    s.entered |= 1u << k;
}

// Writes lane k back into its drop (an ended drop's fields are never read
// again).
template <int W>
inline void leaveLane(const DropLanes<W>& s, uint32_t k, Droplet& d) {
    DropLanes<W>::Fields::leave(s, k, d);
    d.age = static_cast<uint32_t>(s.age[k]);
}

// A sample's last step of the slosh in every entered lane (renderDroplet's
// stepSlosh): bursts are rare, so drop by drop, their counts in their
// records; `sloshing` becomes the counts or'ed again.
template <int W>
[[gnu::always_inline]] inline void stepSloshBursts(DropLanes<W>& s, Droplet* const* members, uint32_t count,
                                                   float sr) {
    s.sloshing = 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (!(s.entered >> k & 1u)) continue;
        Droplet& d = *members[k];
        if (d.sloshCount > 0 && d.sloshGap > 0) {
            --d.sloshGap;
        } else if (d.sloshCount > 0) {
            --d.sloshCount;
            uint32_t ns = s.noise[k];
            const float u1 = lumbra::uniformOpen(lumbra::xorshift(ns));
            const float u2 = lumbra::uniformOpen(lumbra::xorshift(ns));
            s.noise[k] = ns;
            s.sloshLevel[k] = s.sloshOnset[k] = (0.45f + 1.1f * u1) * 0.29f * d.sloshBase;
            d.sloshGap = static_cast<int32_t>(std::floor((0.5f + 1.4f * u2) * 0.005f * sr));
            if (d.sloshCount < 3) d.sloshGap *= 8;
        }
        s.sloshing |= d.sloshCount;
    }
}

// The sounding lanes whose drop ends at this sample: aged to its length, or
// at an age that is a multiple of 64 with every part at or below `floor`.
template <int W>
[[gnu::always_inline]] inline typename Lanes<W>::I endingLanes(const DropLanes<W>& s, typename Lanes<W>::F floor) {
    using I = typename Lanes<W>::I;
    const I ended = s.age >= s.length;
    I quiet = (s.age & 63) == 0;
    if (lumbra::anyLane<W>(quiet)) {
        quiet &= s.ringAmp <= floor;
        quiet &= s.partialAmp <= floor;
        quiet &= s.clickAmp <= floor;
        quiet &= s.tickAmp <= floor;
        quiet &= s.resAmp <= floor;
        quiet &= s.sloshLevel <= floor;
        quiet &= absLanes<W>(s.click.ic1) <= floor;
        quiet &= absLanes<W>(s.click.ic2) <= floor;
    }
    return s.alive & (ended | quiet);
}

// The samples from now to the first at which a sounding lane's end test
// (its age at its length) or quiet test (its age a multiple of 64) is made,
// or its fade starts (its age at fadeFrom), at least 1 (the lanes age by one
// a sample); none sounding, never.
template <int W>
[[gnu::always_inline]] inline uint32_t samplesToTest(const DropLanes<W>& s) {
    using I = typename Lanes<W>::I;
    const I toQuiet = 64 - (s.age & 63);
    const I toEnd = s.length - s.age;
    const I toFade = s.fadeFrom - s.age;
    I n = toEnd < toQuiet ? toEnd : toQuiet;
    n = toFade > 0 && toFade < n ? toFade : n;
    n = n < 1 ? 1 : n;
    n = s.alive ? n : INT32_MAX;
    int32_t least = INT32_MAX;
    for (int k = 0; k < W; ++k) least = n[k] < least ? n[k] : least;
    return static_cast<uint32_t>(least);
}

// Which of the parts that may be left out move over a stretch of runLanes
// (from one entry to the next): parts no lane has for the whole stretch (none
// can start within it: drops enter only between stretches and a burst only
// while counts are due) keep their zeros untouched, a zero times a decay
// staying zero. Once no lane glides, none does again in the stretch, and a
// sounding lane fades from its age at fadeFrom on: the tests at each due
// sample update the two.
struct LaneMotion {
    bool resMoves, resRings, sloshes, glides, fades;
};

template <int W>
[[gnu::always_inline]] inline LaneMotion laneMotion(const DropLanes<W>& s) {
    using F = typename Lanes<W>::F;
    const F zero{};
    LaneMotion m;
    m.resMoves = lumbra::anyLane<W>(s.resInc != zero);
    m.resRings = lumbra::anyLane<W>(s.resAmp != zero);
    m.sloshes = s.sloshing > 0 || lumbra::anyLane<W>((s.sloshLevel != zero) | (s.sloshOnset != zero));
    m.glides = lumbra::anyLane<W>(s.age < s.glideLength);
    m.fades = lumbra::anyLane<W>(s.alive & (s.age >= s.fadeFrom));
    return m;
}

// A sample of the lanes' sound, held in the sink's tile with the pan: the
// ring and its partial, the click, the output highpass, the tick, the body,
// the slosh, the air's lowpass and the fade, zero in a lane that does not
// sound. The parts that are on in no lane are passed over, as renderDroplet
// skips them. (Held here rather than returned: a returned sample took the
// loop more instructions a sample.)
template <int W, lumbra::SineLoad Load, class Sink, class Tile>
[[gnu::always_inline]] inline void laneSound(DropLanes<W>& s, const float* table, bool fades, const Sink& sink,
                                             Tile& tile) {
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    using U = typename Lanes<W>::U;
    const F zero{}, one = zero + 1.0f;
    const F floor7 = zero + 1e-7f;
    const I ringOn = s.ringAmp > floor7;
    F x = zero;
    if (lumbra::anyLane<W>(ringOn)) {
        const F ring = lumbra::sineLanes<W, Load>(table, s.ringPhase) * (s.ringAmp - s.ringOnset) +
                       lumbra::sineLanes<W, Load>(table, s.partialPhase) * s.partialAmp;
        x = ringOn ? ring : zero;
    }
    const I clickOn =
        (s.clickAmp > floor7) | ((absLanes<W>(s.click.ic1) > floor7) | (absLanes<W>(s.click.ic2) > floor7));
    if (lumbra::anyLane<W>(clickOn)) {
        const U stepped = lumbra::xorshiftLanes(s.noise);
        s.noise = clickOn ? stepped : s.noise;
        const F band = s.click.bandWhere(clickOn, s.clickAmp * lumbra::bipolarLanes<W>(stepped));
        x = clickOn ? x + s.click.k * band : x;
    }
    x = s.outHighpass[1].highpass(s.outHighpass[0].highpass(x));
    const I tickOn = s.tickAmp > floor7;
    if (lumbra::anyLane<W>(tickOn)) x = tickOn ? x + s.tickAmp * lumbra::sineLanes<W, Load>(table, s.tickPhase) : x;
    const I resOn = s.resAmp > floor7;
    if (lumbra::anyLane<W>(resOn)) {
        const F attack = __builtin_convertvector(s.age, F) * s.resAttack;
        const F y = lumbra::sineLanes<W, Load>(table, s.resPhase) * s.resAmp * (attack < one ? attack : one);
        const F high = lumbra::highpassWhere(s.resHighpass[0], resOn, y);
        x = resOn ? x + lumbra::highpassWhere(s.resHighpass[1], resOn, high) : x;
    }
    const I sloshOn = s.sloshLevel > floor7;
    if (lumbra::anyLane<W>(sloshOn)) {
        const U stepped = lumbra::xorshiftLanes(s.noise);
        s.noise = sloshOn ? stepped : s.noise;
        const F band = s.slosh.bandWhere(sloshOn, (s.sloshLevel - s.sloshOnset) * lumbra::bipolarLanes<W>(stepped));
        x = sloshOn ? x + s.slosh.k * band : x;
    }
    F o = s.outLowpass.lowpass(x);
    if (fades) {
        const I fading = s.age >= s.fadeFrom;
        o = fading ? o * (__builtin_convertvector(s.length - s.age, F) * (1.0f / 64.0f)) : o;
    }
    o = s.alive ? o : zero;
    sink.hold(tile, o, s.panL, s.panR);
}

// A sample's steps of the lanes after their sound: the phases, the pitch's
// chirp and glide, the decays and the age (the slosh's bursts apart, in
// stepSloshBursts).
template <int W>
[[gnu::always_inline]] inline void stepLanes(DropLanes<W>& s, const LaneMotion& motion) {
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    const F zero{}, one = zero + 1.0f;
    const F incLow = zero + 1e-5f, incHigh = zero + 0.45f;
    s.ringPhase = wrapLanes<W>(s.ringPhase + s.ringInc);
    s.partialPhase = wrapLanes<W>(s.partialPhase + s.partialInc);
    s.tickPhase = wrapLanes<W>(s.tickPhase + s.tickInc);
    if (motion.resMoves) s.resPhase = wrapLanes<W>(s.resPhase + s.resInc);

    F m = s.ringChirp;
    if (motion.glides) {
        const I gliding = s.age < s.glideLength;
        m = gliding ? s.ringChirp * (one + s.glide) : s.ringChirp;
        s.glide = gliding ? s.glide * s.glideGrowth : s.glide;
    }
    F inc = s.ringInc * m;
    inc = inc > incHigh ? incHigh : inc;
    s.ringInc = inc < incLow ? incLow : inc;
    s.ringChirp = (s.ringChirp - one) * s.chirpRelax + one;
    inc = s.partialInc * m;
    s.partialInc = inc > incHigh ? incHigh : inc;

    s.ringOnset = s.ringOnset * s.onsetDecay;
    s.ringAmp = s.ringAmp * s.ringDecay;
    s.partialAmp = s.partialAmp * s.partialDecay;
    s.tickAmp = s.tickAmp * s.tickDecay;
    s.clickAmp = s.clickAmp * s.clickDecay;
    if (motion.resRings) s.resAmp = s.resAmp * s.resDecay;
    if (motion.sloshes) {
        s.sloshLevel = s.sloshLevel * s.sloshDecay;
        s.sloshOnset = s.sloshOnset * s.sloshOnsetDecay;
    }
    s.age = s.age + 1;
}

// The lanes of members[0 .. count) (count <= W) from sample i to `to`, into
// `sink` (samples indexed from the block's start; a SumSink adds them into
// the buffers, so members must be in slot order); lane k's drop enters at
// sample pending[k] (then kNoEntry), which entered drops' lanes already
// hold. An ended drop's `active` is cleared. `table` is sinTable(), or
// sinePairTable() with SineLoad::PairTable. Kept out of line: inlined into
// its one caller, render, its loop takes more instructions a sample.
template <int W, lumbra::SineLoad Load, class Sink>
[[gnu::noinline]] void runLanes(DropLanes<W>& state, Droplet* const* members, uint32_t count, uint32_t* pending, uint32_t i,
              uint32_t to, const Sink& sink, const float* table, float sr) {
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    DropLanes<W>& s = state;
    F rows[Sink::kSets][W];
    lumbra::LaneTile<W, Sink::kSets> tile(rows, i);
    // The first sample a lane still waits to enter at, from `at` on (or to).
    const auto nextEntry = [&]() {
        uint32_t next = to;
        for (uint32_t k = 0; k < count; ++k) next = pending[k] < next ? pending[k] : next;
        return next;
    };

    const F floor7 = F{} + 1e-7f;
    bool anyAlive = true;
    while (i < to && anyAlive) {
        for (uint32_t k = 0; k < count; ++k) {
            if (pending[k] > i) continue;
            enterLane(s, k, *members[k]);
            pending[k] = kNoEntry;
        }
        const uint32_t until = nextEntry();
        LaneMotion motion = laneMotion(s);
        uint32_t due = samplesToTest(s);
        for (; i < until; ++i) {
            laneSound<W, Load>(s, table, motion.fades, sink, tile);
            stepLanes(s, motion);
            if (s.sloshing > 0) stepSloshBursts(s, members, count, sr);

            // Before the sample `due` counts down to, no sounding lane's
            // tests can end it.
            if (--due != 0) continue;
            const I ending = endingLanes(s, floor7);
            if (lumbra::anyLane<W>(ending)) {
                for (uint32_t k = 0; k < count; ++k)
                    if (ending[k]) members[k]->active = 0;
                s.alive &= ~ending;
                if (!lumbra::anyLane<W>(s.alive)) {
                    // Nothing sounds until the next drop enters, if one does.
                    if (until >= to) {
                        anyAlive = false;
                        break;
                    }
                    tile.flush(sink, until);  // the samples skip ahead
                    i = until - 1;
                }
            }
            due = samplesToTest(s);
            motion.fades = lumbra::anyLane<W>(s.alive & (s.age >= s.fadeFrom));
            motion.glides = motion.glides && lumbra::anyLane<W>(s.age < s.glideLength);
        }
    }
    tile.flush(sink, to);
}

// members[0 .. count) (count <= W, in slot order) from their `start` samples
// (each below `frames`) to the block's end or their own, ADDED into the
// buffers; the drops' states are written back and an ended drop's `active`
// cleared. `table` is sinTable(), or sinePairTable() with SineLoad::PairTable.
template <int W, lumbra::SineLoad Load = lumbra::SineLoad::Single>
void render(Droplet* const* members, const uint32_t* start, uint32_t count, float* left, float* right,
            uint32_t frames, const float* table, float sr) {
    DropLanes<W> s;
    uint32_t pending[W];
    uint32_t first = frames;
    for (uint32_t k = 0; k < count; ++k) {
        pending[k] = start[k];
        first = start[k] < first ? start[k] : first;
    }
    const SumSink<W> sink{left, right};
    runLanes<W, Load>(s, members, count, pending, first, frames, sink, table, sr);
    for (uint32_t k = 0; k < count; ++k) leaveLane(s, k, *members[k]);
}

// The lanes of members[0 .. count) from sample i to `to` (runLanes), where a
// part with nothing sounding starts at its first entry or is passed over.
template <int W, lumbra::SineLoad Load, class Sink>
void runPart(DropLanes<W>& s, Droplet* const* members, uint32_t count, uint32_t* pending, uint32_t i, uint32_t to,
             const Sink& sink, const float* table, float sr) {
    if (!lumbra::anyLane<W>(s.alive)) {
        uint32_t next = to;
        for (uint32_t k = 0; k < count; ++k) next = pending[k] < next ? pending[k] : next;
        if (next >= to) return;
        i = next > i ? next : i;
    }
    if (i < to) runLanes<W, Load>(s, members, count, pending, i, to, sink, table, sr);
}

// Each slot's placements, in the order of their samples (placementHead is
// all kNoEntry between blocks; the renderer clears what it set), and the
// slots placed in, in slot order.
inline const std::vector<uint32_t>& listPlacements(RainEngine& e) {
    const std::vector<RainEngine::Placement>& placed = e.placements;
    uint32_t* head = e.placementHead.data();
    uint32_t* next = e.placementNext.data();
    std::vector<uint32_t>& placedSlots = e.placedSlots;
    placedSlots.clear();
    for (uint32_t p = static_cast<uint32_t>(placed.size()); p-- > 0;) {
        const uint32_t q = placed[p].slot;
        if (head[q] == kNoEntry) placedSlots.push_back(q);
        next[p] = head[q];
        head[q] = p;
    }
    std::sort(placedSlots.begin(), placedSlots.end());
    return placedSlots;
}

// A part's segments into lanes, in the order they start: a lane freed by a
// sample takes a segment starting there (the last freed first).
inline void packLanes(RainEngine& e, std::vector<RainEngine::PackedSegment>& segments, uint32_t frames) {
    std::vector<RainEngine::PackedLane>& lanes = e.lanes;
    uint32_t* startingAt = e.startingAt.data();
    uint32_t* freeingAt = e.freeingAt.data();
    std::vector<uint32_t>& freeLanes = e.freeLanes;
    for (uint32_t t = 0; t <= frames; ++t) startingAt[t] = freeingAt[t] = kNoEntry;
    for (uint32_t g = static_cast<uint32_t>(segments.size()); g-- > 0;) {
        segments[g].nextStarting = startingAt[segments[g].entry];
        startingAt[segments[g].entry] = g;
    }
    lanes.clear();
    freeLanes.clear();
    for (uint32_t t = 0; t < frames; ++t) {
        for (uint32_t l = freeingAt[t]; l != kNoEntry; l = lanes[l].nextFree) freeLanes.push_back(l);
        for (uint32_t g = startingAt[t]; g != kNoEntry; g = segments[g].nextStarting) {
            uint32_t l;
            if (freeLanes.empty()) {
                l = static_cast<uint32_t>(lanes.size());
                lanes.push_back({g, g, kNoEntry});
            } else {
                l = freeLanes.back();
                freeLanes.pop_back();
                segments[lanes[l].last].next = g;
                lanes[l].last = g;
            }
            segments[g].lane = l;
            const uint32_t end = segments[g].end;
            if (end < frames) {
                lanes[l].nextFree = freeingAt[end];
                freeingAt[end] = l;
            }
        }
    }
}

// The segments of up to kLaneRoom slots over a part of a run (samples
// counted from the part's start, at most kPackedFrames of them, in slot
// order) packed into lanes (packLanes) and rendered: each lane's outputs go
// to a row of its own, then the segments, in slot order, add their rows
// times their pans into the part's buffers. A segment that goes on past the
// part ends at the part's end not given up: its lane state is written back
// into its drop's record, which the next part's (or run's) segment of it
// enters from, as the next block would.
template <int W, lumbra::SineLoad Load>
void renderPackedPart(RainEngine& e, std::vector<RainEngine::PackedSegment>& segments, float* left, float* right,
                      uint32_t frames, const float* table) {
    using F = typename Lanes<W>::F;
    using Segment = RainEngine::PackedSegment;
    const float sr = e.sampleRate;
    std::vector<RainEngine::PackedLane>& lanes = e.lanes;
    packLanes(e, segments, frames);

    // Each group of W lanes through the part, a lane taking its next drop
    // where its last ends or is given up (the lowest lane first among equals).
    float* rows = e.laneRows.data();
    for (uint32_t first = 0; first < lanes.size(); first += W) {
        const auto count = static_cast<uint32_t>(std::min<size_t>(W, lanes.size() - first));
        DropLanes<W> s;
        Droplet* members[W] = {};
        float* rowOf[W] = {};
        uint32_t pending[W] = {}, current[W] = {};
        uint32_t i = frames;
        for (uint32_t k = 0; k < count; ++k) {
            const Segment& g = segments[lanes[first + k].first];
            current[k] = lanes[first + k].first;
            members[k] = g.drop;
            pending[k] = g.entry;
            rowOf[k] = rows + static_cast<size_t>(first + k) * RainEngine::kPackedStride;
            i = std::min(i, g.entry);
        }
        const RowSink<W> sink{rowOf, count};
        for (;;) {
            uint32_t lane = W, at = kNoEntry;
            for (uint32_t k = 0; k < count; ++k) {
                if (current[k] == kNoEntry) continue;
                const Segment& g = segments[current[k]];
                if ((g.next != kNoEntry || g.givenUp) && g.end < at) {
                    lane = k;
                    at = g.end;
                }
            }
            if (lane == W) break;
            runPart<W, Load>(s, members, count, pending, i, at, sink, table, sr);
            i = std::max(i, at);
            // Ended by now, or given up here: its lane state is let go.
            s.alive[lane] = 0;
            s.entered &= ~(1u << lane);
            current[lane] = segments[current[lane]].next;
            if (current[lane] != kNoEntry) {
                members[lane] = segments[current[lane]].drop;
                pending[lane] = segments[current[lane]].entry;
            } else {
                pending[lane] = kNoEntry;
            }
        }
        runPart<W, Load>(s, members, count, pending, i, frames, sink, table, sr);
        for (uint32_t k = 0; k < count; ++k) {
            if (!(s.entered >> k & 1u)) continue;
            leaveLane(s, k, *members[k]);
            members[k]->startDelay = 0;
        }
    }

    // The segments' sounds into the buffers, in slot order.
    for (const Segment& g : segments) {
        const float* row = rows + static_cast<size_t>(g.lane) * RainEngine::kPackedStride;
        const float panL = g.drop->panLeft, panR = g.drop->panRight;
        const F pl = F{} + panL, pr = F{} + panR;
        uint32_t t = g.entry;
        for (; t + W <= g.end; t += W) {
            const F o = lumbra::loadLanes<W>(row + t);
            lumbra::storeLanes(left + t, lumbra::loadLanes<W>(left + t) + pl * o);
            lumbra::storeLanes(right + t, lumbra::loadLanes<W>(right + t) + pr * o);
        }
        for (; t < g.end; ++t) {
            left[t] = left[t] + panL * row[t];
            right[t] = right[t] + panR * row[t];
        }
    }
}

// A run of a full pool's block (up to RainEngine::runFrames samples) once
// RainEngine::decideWaiting has placed its waiting drops, with the lanes
// packed: each drop that sounds in it (a segment: the drop at a slot's
// start, or one placed in it, over the samples it sounds) takes a lane that
// is free by its first sample, so a lane holds one drop after another
// (interval partitioning: no more lanes than drops sound at once). The
// segments, in slot order, add their rows into the buffers over the samples
// they sound, so every sample adds its drops in slot order, as rendering up
// to each spawn would. The slots are taken kLaneRoom at a time, in slot
// order, and a run longer than kPackedFrames in parts of at most that many
// samples, so that their lanes (one a slot at the most) fit the rows, which
// stay within the scratch and the caches. The drops placed are rendered in
// their waiting records, which the slots take at the end (the last placed
// in each), so that a slot's drop given up in one lane is not overwritten by
// its successor rendered in another.
template <int W, lumbra::SineLoad Load>
void renderPacked(RainEngine& e, float* left, float* right, uint32_t frames, const float* table) {
    using Segment = RainEngine::PackedSegment;
    Droplet* pool = e.droplets.data();
    const std::vector<RainEngine::Placement>& placed = e.placements;
    std::vector<Segment>& segments = e.segments;
    uint32_t* head = e.placementHead.data();
    uint32_t* next = e.placementNext.data();
    const std::vector<uint32_t>& placedSlots = listPlacements(e);

    // The segments of kLaneRoom slots at a time, in slot order, rendered; a
    // run longer than kPackedFrames in parts of at most that many samples,
    // each part's segments cut from the run's (their order kept).
    const auto renderSlots = [&] {
        if (segments.empty()) return;
        if (frames <= RainEngine::kPackedFrames) {
            renderPackedPart<W, Load>(e, segments, left, right, frames, table);
        } else {
            std::vector<Segment>& cut = e.partSegments;
            for (uint32_t from = 0; from < frames; from += RainEngine::kPackedFrames) {
                const uint32_t to = std::min(frames, from + RainEngine::kPackedFrames);
                cut.clear();
                for (const Segment& g : segments) {
                    if (g.end <= from || g.entry >= to) continue;
                    const uint32_t entry = std::max(g.entry, from) - from, end = std::min(g.end, to) - from;
                    const bool givenUp = g.givenUp && g.end <= to;
                    cut.push_back({g.drop, entry, end, static_cast<uint8_t>(givenUp), kNoEntry, kNoEntry, kNoEntry});
                }
                renderPackedPart<W, Load>(e, cut, left + from, right + from, to - from, table);
            }
        }
        segments.clear();
    };
    segments.clear();
    uint32_t slotsTaken = 0;
    const auto addSegment = [&](Droplet* d, uint32_t entry, uint32_t end, bool givenUp) {
        if (entry >= end) return;
        segments.push_back({d, entry, end, static_cast<uint8_t>(givenUp), kNoEntry, kNoEntry, kNoEntry});
    };
    const auto addSlot = [&](uint32_t q, bool started) {
        Droplet* d = started ? pool + q : nullptr;
        uint32_t entry = started ? pool[q].startDelay : 0, natural = started ? e.startEnds[q] : 0;
        for (uint32_t p = head[q]; p != kNoEntry; p = next[p]) {
            const RainEngine::Placement& pl = placed[p];
            if (d != nullptr) addSegment(d, entry, std::min(natural, pl.at), pl.at < natural);
            d = pl.drop;
            entry = pl.entry;
            natural = pl.endAt;
        }
        addSegment(d, entry, std::min(natural, frames), false);
        if (++slotsTaken % RainEngine::kLaneRoom == 0) renderSlots();
    };
    const std::vector<uint32_t>& sounding = e.soundingSlots;
    size_t a = 0, b = 0;
    while (a < sounding.size() || b < placedSlots.size()) {
        if (b == placedSlots.size() || (a < sounding.size() && sounding[a] <= placedSlots[b])) {
            if (b < placedSlots.size() && placedSlots[b] == sounding[a]) ++b;
            addSlot(sounding[a++], true);
        } else {
            addSlot(placedSlots[b++], false);
        }
    }
    renderSlots();

    // The slots take their last placed drops, marked for the walk of the
    // next run or block (an earlier run's walk may have let go of a slot
    // freed before it).
    for (const uint32_t q : placedSlots) {
        uint32_t last = head[q];
        while (next[last] != kNoEntry) last = next[last];
        Droplet& d = pool[q];
        d = *placed[last].drop;
        if (placed[last].entry >= frames) d.startDelay = placed[last].entry - frames;
        e.dropletsOn[q / 64] |= uint64_t{1} << (q % 64);
        head[q] = kNoEntry;
    }
}

}  // namespace
}  // namespace droplanes
}  // namespace pitterglade
