// The stridulating callers, several side by side.
//
// One lane per caller runs the one-at-a-time steps (chirp and click phases,
// chirp envelope, click noise, body resonance); what a caller draws from its
// noise stream and when is unchanged, a lane only selects which of the two
// possible next states it keeps. A caller whose chirp is closed over a body
// that has rung down keeps its state and adds nothing, as before. Every
// sample adds its callers' shares in caller order, so the sums are those of
// the callers rendered one after another.
//
// Included, through layer_kernel.h, by swarm_engine_layers.cpp (four lanes,
// the baseline instruction set) and by swarm_kernel_avx2.cpp (eight lanes
// compiled for AVX2, only called when the processor has it). Everything here
// has internal linkage. Include the standard headers before this one.
#pragma once

#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/dsp/lane_kernels.h"
#include "framework/simd/lanes.h"
#include "whirrcoppice/swarm_engine.h"

namespace whirrcoppice {

namespace {
namespace callerlanes {

inline constexpr uint32_t kMaxFrames = 64;  // the longest segment between control steps

// What moves in a caller every sample whether it sounds or not, W callers
// side by side: the chirp and click phases, the click level and the noise.
template <int W>
struct Walk : lumbra::LaneKinds {
    using F = typename lumbra::Lanes<W>::F;
    using I = typename lumbra::Lanes<W>::I;
    using U = typename lumbra::Lanes<W>::U;

    F chirp, chirpStep, click, clickStep, level;
    U noise;

    // A caller's lane fields, in the order they are copied.
    using Fields = lumbra::LaneFields<Kept<&Walk::chirp, &Stridulator::chirpPhase>,
                                      Kept<&Walk::click, &Stridulator::clickPhase>,
                                      Kept<&Walk::level, &Stridulator::clickLevel>, Kept<&Walk::noise, &Stridulator::noise>,
                                      Read<&Walk::chirpStep, &Stridulator::chirpStep>,
                                      Read<&Walk::clickStep, &Stridulator::clickStep>>;

    [[gnu::always_inline]] inline void enter(int l, const Stridulator& c) { Fields::enter(*this, l, c); }
    [[gnu::always_inline]] inline void leave(int l, Stridulator& c) const { Fields::leave(*this, l, c); }

    [[gnu::always_inline]] inline void advanceChirp() {
        const F one = F{} + 1.0f;
        chirp += chirpStep;
        chirp = chirp >= one ? chirp - one : chirp;
    }

    // The click phase and its noise for one sample; gives the click drive.
    [[gnu::always_inline]] inline F clickDrive(float scrape, float stridNorm) {
        const F zero = {};
        const F one = zero + 1.0f;
        click += clickStep;
        const I wrap = click >= one;
        click = wrap ? click - one : click;
        const I scraping = ~wrap & (click < scrape);
        const U first = lumbra::xorshiftLanes(noise);
        // A click starts on some lane only every few hundred samples: the
        // second draw and the new level are worked out only then.
        if (lumbra::anyLane<W>(wrap)) {
            const U second = lumbra::xorshiftLanes(first);
            level = wrap ? (0.5f + 0.5f * lumbra::openLanes<W>(first)) * stridNorm : level;
            const F u = lumbra::bipolarLanes<W>(wrap ? second : first);
            noise = wrap ? second : (scraping ? first : noise);
            return (wrap | scraping) ? 0.2f * level * u : zero;
        }
        const F u = lumbra::bipolarLanes<W>(first);
        noise = scraping ? first : noise;
        return scraping ? 0.2f * level * u : zero;
    }
};

// The lane state of up to W callers (*members[0 .. count)); lanes past count
// run on a quiet stand-in, which sounds +0 throughout, and are not kept.
template <int W>
struct Group {
    using F = typename lumbra::Lanes<W>::F;
    using I = typename lumbra::Lanes<W>::I;
    using U = typename lumbra::Lanes<W>::U;

    Walk<W> walk;
    F duty, riseBelow, fallAbove, gl, gr;
    lumbra::SvfLanes<F> body;

    // A caller's lane fields past its walk's, in the order they are copied;
    // the pans are worked out on the way in.
    using Fields = lumbra::LaneFields<lumbra::LaneSetting<&Group::duty, &Stridulator::duty>,
                                      lumbra::LaneSetting<&Group::riseBelow, &Stridulator::riseBelow>,
                                      lumbra::LaneSetting<&Group::fallAbove, &Stridulator::fallAbove>,
                                      lumbra::LanePart<&Group::body, &Stridulator::resonator>>;

    [[gnu::always_inline]] inline void load(Stridulator* const* members, int32_t count, float callerGain) {
        const Stridulator idle;
        for (int l = 0; l < W; ++l) {
            const Stridulator& c = l < count ? *members[l] : idle;
            walk.enter(l, c);
            Fields::enter(*this, l, c);
            gl[l] = c.loudness * callerGain * c.panLeft;
            gr[l] = c.loudness * callerGain * c.panRight;
        }
    }

    [[gnu::always_inline]] inline void store(Stridulator* const* members, int32_t count) const {
        for (int32_t l = 0; l < count; ++l) {
            walk.leave(l, *members[l]);
            Fields::leave(*this, l, *members[l]);
        }
    }

    // One sample: every lane's left and right share.
    [[gnu::always_inline]] inline void step(float scrape, float stridNorm, const float* table, F& outL, F& outR) {
        const F zero = {};
        const F one = zero + 1.0f;
        walk.advanceChirp();
        const F chirp = walk.chirp;
        // The chirp envelope: raised-cosine edges over the first and last 12 %
        // of the open share, one table read for whichever edge applies. The
        // edges are found by the phase (chirpEdges), so x = chirp / duty is
        // only worked out on an edge.
        const I open = chirp < duty;
        const I rising = chirp < riseBelow;
        const I fading = open & (rising | (chirp > fallAbove));
        F env = open ? one : zero;
        // Most samples have no caller on an edge: the table is read only
        // where one is.
        if (lumbra::anyLane<W>(fading)) {
            const F x = chirp / duty;
            const F y = (rising ? x : one - x) / 0.12f;
            const F fade = 0.5f - 0.5f * lumbra::sineLanes<W, lumbra::SineLoad::Adjacent>(table, y * 0.5f + 0.25f);
            env = fading ? fade : env;
        }
        const F drive = walk.clickDrive(scrape, stridNorm);

        // The magnitudes by their bits: for the comparisons below the same
        // as fabs, in one instruction.
        const U magnitude = U{} + 0x7FFFFFFFu;
        const F m1 = reinterpret_cast<F>(reinterpret_cast<U>(body.ic1) & magnitude);
        const F m2 = reinterpret_cast<F>(reinterpret_cast<U>(body.ic2) & magnitude);
        const I rest = (env <= zero) & (m1 <= 1e-6f) & (m2 <= 1e-6f);
        const F sounding = rest ? zero : body.bandWhere(~rest, drive * env);
        outL = sounding * gl;
        outR = sounding * gr;
    }
};

// Renders *members[0 .. count) (count <= W) for `frames` (<= kMaxFrames) samples.
// Each sample adds its callers' shares in caller order (addRowsInLaneOrder).
// A resting caller, and a lane past count, adds +0, which leaves every sum
// but -0 as it was; a -0 sum turns +0, which the voice's mix into the zeroed
// output gives alike.
template <int W>
[[gnu::always_inline]] inline void render(Stridulator* const* members, int32_t count, float callerGain,
                                          float scrape, float stridNorm, const float* table, float* sumL,
                                          float* sumR, uint32_t frames) {
    using F = typename Group<W>::F;
    Group<W> g;
    g.load(members, count, callerGain);
    F rowL[kMaxFrames], rowR[kMaxFrames];
    {
        // The loop steps a copy, which g++ keeps in registers (g, filled lane
        // by lane, it keeps in memory and would store every sample).
        Group<W> h = g;
        for (uint32_t j = 0; j < frames; ++j) h.step(scrape, stridNorm, table, rowL[j], rowR[j]);
        g = h;
    }
    lumbra::addRowsInLaneOrder<W>(rowL, sumL, frames);
    lumbra::addRowsInLaneOrder<W>(rowR, sumR, frames);
    g.store(members, count);
}

// The resting callers *members[0 .. count) (count <= W, each resting through
// the run: see restsThrough in layer_kernel.h) through `frames`
// samples: their chirp and click phases, click levels and noise move as
// Group::step moves them; their bodies keep still and they sound nothing.
template <int W>
[[gnu::always_inline]] inline void rest(Stridulator* const* members, int32_t count, float scrape, float stridNorm,
                                        uint32_t frames) {
    const Stridulator idle;
    Walk<W> w;
    for (int l = 0; l < W; ++l) w.enter(l, l < count ? *members[l] : idle);
    {
        Walk<W> h = w;  // a register copy, as render's
        for (uint32_t j = 0; j < frames; ++j) {
            h.advanceChirp();
            h.clickDrive(scrape, stridNorm);
        }
        w = h;
    }
    for (int32_t l = 0; l < count; ++l) w.leave(l, *members[l]);
}

// The resting callers *members[0 .. count) W at a time (a last group of up
// to four in four lanes).
template <int W>
[[gnu::noinline]] void restGroups(Stridulator* const* members, int32_t count, float scrape, float stridNorm,
                                  uint32_t frames) {
    for (int32_t s = 0; s < count; s += W) {
        const int32_t m = count - s < W ? count - s : W;
        if (m > 4) rest<W>(members + s, m, scrape, stridNorm, frames);
        else rest<4>(members + s, m, scrape, stridNorm, frames);
    }
}

// *members[0 .. count) W at a time (a last group of up to four in four lanes)
// while more than two are left; gives how many it rendered.
template <int W>
[[gnu::noinline]] int32_t renderGroups(Stridulator* const* members, int32_t count, float callerGain,
                                       float scrape, float stridNorm, const float* table, float* sumL,
                                       float* sumR, uint32_t frames) {
    int32_t s = 0;
    for (; count - s > 2; s += W) {
        const int32_t m = count - s < W ? count - s : W;
        if (m > 4) render<W>(members + s, m, callerGain, scrape, stridNorm, table, sumL, sumR, frames);
        else render<4>(members + s, m, callerGain, scrape, stridNorm, table, sumL, sumR, frames);
    }
    return s < count ? s : count;
}

}  // namespace callerlanes
}  // namespace

}  // namespace whirrcoppice
