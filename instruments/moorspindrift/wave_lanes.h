// Waves and bubbles rendered several side by side, one per lane.
//
// Each lane runs exactly the steps WaveEngine::renderWave runs for one wave,
// in the same order and with the same operations (no fused multiply-adds),
// and the lanes add into the output in slot order, so every output sample is
// the one the waves rendered one after another give, for four lanes and for
// eight alike. The bubbles a wave sheds are only requested here; the engine
// replays each lane's requests after the stretch in slot and sample order, the
// order in which renderWave would have made them.
//
// Holds, over the lane types of framework/simd/lanes.h (a filter's lanes over
// lumbra::SvfLanes, one-poles by lumbra::OnePoleLanes, the sine by
// lumbra::sineLanes):
//   EnvelopeLanes        a wave's envelopes per lane
//   renderWaves          up to W waves over a stretch of a block
//   ringBubbles          up to W bubbles over a part of a block, each
//                        from its start
//
// Included by wave_breaker_lanes.cpp, wave_bubbles.cpp and wave_voice.cpp
// (four lanes, the baseline instruction set) and by
// wave_lanes_avx2.cpp (eight lanes, compiled for AVX2 and only
// called in the eight-lane form, which runs only where the processor has
// it). Everything here has internal linkage so the translation units never
// share a compiled copy. Include the standard headers before this one.
//
// Threads: the rendering thread's; nothing here allocates, locks or waits.
#pragma once

#include <cstdint>

#include "framework/dsp/filters.h"
#include "framework/dsp/lane_kernels.h"
#include "framework/simd/lanes.h"
#include "moorspindrift/wave_engine.h"

namespace moorspindrift {
namespace wavelanes {

// Up to eight waves, and eight bubbles, side by side, in eight lanes or, for
// up to four, in four; defined in wave_lanes_avx2.cpp, to be called
// only when the processor has AVX2.
// Renders samples from .. to of the block whose buffers are left and right.
void renderWavesAvx2(const WaveLaneSettings& s, Wave* const* group, int count, float* left, float* right,
                     uint32_t from, uint32_t to, WaveBubbleRequests& requests);
void ringBubblesAvx2(Bubble* const* group, int count, const float* sine, float* left, float* right, uint32_t from,
                     uint32_t to);

namespace {

using lumbra::anyLane;
using lumbra::bipolarLanes;
using lumbra::Lanes;
using lumbra::openLanes;
using lumbra::SvfLanes;
using lumbra::xorshiftLanes;

// The envelopes of a wave per lane, stepped as WaveEnvelope::step.
template <int W>
struct EnvelopeLanes : lumbra::LaneKinds {
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    F level{}, attackStep{}, decay{};
    I attacking{}, countdown{};

    // An envelope's lane fields, in the order they are copied.
    using Fields = lumbra::LaneFields<Kept<&EnvelopeLanes::level, &WaveEnvelope::level>,
                                      Kept<&EnvelopeLanes::countdown, &WaveEnvelope::countdown>,
                                      Read<&EnvelopeLanes::attackStep, &WaveEnvelope::attackStep>,
                                      Read<&EnvelopeLanes::decay, &WaveEnvelope::decay>>;

    void enter(int l, const WaveEnvelope& e) {
        Fields::enter(*this, l, e);
        attacking[l] = e.attacking ? -1 : 0;
    }
    void leave(int l, WaveEnvelope& e) const {
        Fields::leave(*this, l, e);
        e.attacking = attacking[l] ? 1 : 0;
    }
    // Steps the lanes in `on`; the others hold.
    void step(I on) {
        const F rising = level + attackStep;
        const I reached = rising >= 1.0f;
        const F stepped = attacking ? (reached ? F{} + 1.0f : rising) : level * decay;
        level = on ? stepped : level;
        attacking = on ? (attacking & ~reached) : attacking;
    }
};

// Up to W waves over a stretch of a block, one per lane: their values for
// the stretch and the state their samples carry on, as locals of
// renderWaves. Each step below is one part of a sample, in the order a
// sample takes them, as WaveBlock's steps in wave_breakers.cpp.
template <int W>
struct WaveLanes : lumbra::LaneKinds {
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    using U = typename Lanes<W>::U;

    const WaveLaneSettings& s;
    Wave* const* group;
    int count;
    // The settings the samples read, held here: the output buffers could
    // otherwise alias them and force a reload per sample.
    const float sr, top, rate, bubbleMix, waterShare, foamBubbles, foamBubbleRate, hissShare, sandShare;
    const bool breakBubbles, foamBubblesOn;

    F amp{}, modeGain{}, bodyRumble{}, tiltTarget{}, glideDecay{}, c1500{};
    F crestDecay{}, breakStep{}, breakDecay{}, hissAmp{}, washAmp{}, sandFollow{}, pitchDecay{};
    F panLeft{}, panRight{};
    F level{}, crest{}, glide{}, tilt{}, grain{}, sandState{}, pitch{};
    F breakAcc = F{} + 1.0f, foamAcc = F{} + 1.0f;
    I attacking{}, body{}, grainCountdown{}, grainPeriod{}, redesignIn{};
    U noise = U{} + 1u;
    SvfLanes<F> breakBand, washBand, modes[3];
    lumbra::OnePoleLanes<F> rumble, high0, high1, low0, low1;
    EnvelopeLanes<W> foamEnv, hiss, wash;

    // A wave's lane fields, in the order they are copied; the fields worked
    // out on the way in or out are copied by hand below.
    using Fields = lumbra::LaneFields<
        Kept<&WaveLanes::noise, &Wave::noise>, Kept<&WaveLanes::level, &Wave::breakLevel>,
        Kept<&WaveLanes::crest, &Wave::crest>, Kept<&WaveLanes::glide, &Wave::glide>,
        Kept<&WaveLanes::grain, &Wave::grain>, Kept<&WaveLanes::sandState, &Wave::sandState>,
        Kept<&WaveLanes::grainCountdown, &Wave::grainCountdown>, Kept<&WaveLanes::redesignIn, &Wave::redesignIn>,
        Kept<&WaveLanes::breakAcc, &Wave::breakBubbleAccumulator>,
        Kept<&WaveLanes::foamAcc, &Wave::foamBubbleAccumulator>, Kept<&WaveLanes::pitch, &Wave::breakBubblePitch>,
        Read<&WaveLanes::amp, &Wave::amp>, Read<&WaveLanes::modeGain, &Wave::modeGain>,
        Read<&WaveLanes::tiltTarget, &Wave::glideTarget>, Read<&WaveLanes::glideDecay, &Wave::glideDecay>,
        Read<&WaveLanes::crestDecay, &Wave::crestDecay>, Read<&WaveLanes::breakStep, &Wave::breakAttackStep>,
        Read<&WaveLanes::breakDecay, &Wave::breakDecay>, Read<&WaveLanes::washAmp, &Wave::washAmp>,
        Read<&WaveLanes::pitchDecay, &Wave::breakBubblePitchDecay>, Read<&WaveLanes::grainPeriod, &Wave::grainPeriod>>;

    [[gnu::always_inline]] WaveLanes(const WaveLaneSettings& settings, Wave* const* waves, int n)
        : s(settings), group(waves), count(n), sr(s.sampleRate), top(s.top), rate(s.rate), bubbleMix(s.bubbleMix),
          waterShare(s.waterShare), foamBubbles(s.foamBubbles), foamBubbleRate(s.foamBubbleRate),
          hissShare(s.hissShare), sandShare(s.sandShare), breakBubbles(s.breakBubbles),
          foamBubblesOn(s.foamBubblesOn) {
        for (int l = 0; l < count; ++l) {
            const Wave& w = *group[l];
            Fields::enter(*this, l, w);
            body[l] = w.body > 0.0f ? -1 : 0;
            bodyRumble[l] = w.body * 0.45f;
            c1500[l] = w.tilt.coef;
            hissAmp[l] = w.foamAmp * hissShare;
            sandFollow[l] = 1.0f - w.sandMultiplier;
            panLeft[l] = w.panLeft * s.noiseScale;
            panRight[l] = w.panRight * s.noiseScale;
            tilt[l] = w.tilt.state;
            attacking[l] = w.breakAttacking ? -1 : 0;
            breakBand.enter(l, w.breakBand);
            washBand.enter(l, w.washBand);
            for (int m = 0; m < 3; ++m) modes[m].enter(l, w.modes[m]);
            rumble.enter(l, w.rumble);
            high0.enter(l, w.foamHigh[0]);
            high1.enter(l, w.foamHigh[1]);
            low0.enter(l, w.foamLow[0]);
            low1.enter(l, w.foamLow[1]);
            foamEnv.enter(l, w.foamBubbles);
            hiss.enter(l, w.hiss);
            wash.enter(l, w.wash);
        }
    }

    [[gnu::always_inline]] void leave() const {
        for (int l = 0; l < count; ++l) {
            Wave& w = *group[l];
            Fields::leave(*this, l, w);
            w.tilt.state = tilt[l];
            w.breakAttacking = attacking[l] ? 1 : 0;
            breakBand.leave(l, w.breakBand);
            washBand.leave(l, w.washBand);
            if (body[l]) {
                for (int m = 0; m < 3; ++m) modes[m].leave(l, w.modes[m]);
                w.rumble.state = rumble.state[l];
            }
            w.foamHigh[0].state = high0.state[l];
            w.foamHigh[1].state = high1.state[l];
            w.foamLow[0].state = low0.state[l];
            w.foamLow[1].state = low1.state[l];
            foamEnv.leave(l, w.foamBubbles);
            hiss.leave(l, w.hiss);
            wash.leave(l, w.wash);
        }
    }

    // Break envelope; the crest follows the rise, then closes on its own
    // time. Each wave redesigns on its own grid, counted from its start.
    [[gnu::always_inline]] void breakEnvelope() {
        const F one = F{} + 1.0f;
        const F rising = level + breakStep;
        const I reached = rising >= 1.0f;
        level = attacking ? (reached ? one : rising) : level * breakDecay;
        crest = attacking ? (reached ? rising * crestDecay : rising) : crest * crestDecay;
        attacking &= ~reached;
        const I redesign = redesignIn == 0;
        if (anyLane<W>(redesign)) {
            redesignBreaks(redesign);
            redesignIn = redesign ? redesignIn + s.redesign : redesignIn;
        }
        redesignIn -= 1;
    }
    // The rare steps, out of line so that they leave the sample's loop its
    // registers: the break bands of the lanes in `redesign`, and the
    // bubbles due at sample i.
    [[gnu::noinline]] void redesignBreaks(I redesign) {
        for (int l = 0; l < count; ++l) {
            if (!redesign[l]) continue;
            lumbra::Svf& f = group[l]->breakBand;
            f.set(std::clamp(group[l]->tone * std::pow(group[l]->sweep, crest[l] - 1.0f), 40.0f, top), 1.802f, sr);
            breakBand.k[l] = f.k, breakBand.a1[l] = f.a1, breakBand.a2[l] = f.a2, breakBand.a3[l] = f.a3;
        }
    }
    [[gnu::noinline]] void breakBubblesAt(uint32_t i, WaveBubbleRequests& requests) {
        for (int l = 0; l < count; ++l) {
            while (breakAcc[l] <= 0.0f) {
                breakAcc[l] += 1.0f;
                requests.add(l, bubbleMix * amp[l] * 0.85f, pitch[l], i);
            }
        }
    }
    [[gnu::noinline]] void foamBubblesAt(I shedding, uint32_t i, WaveBubbleRequests& requests) {
        for (int l = 0; l < count; ++l) {
            while (shedding[l] && foamAcc[l] <= 0.0f) {
                foamAcc[l] += 1.0f;
                const Wave& w = *group[l];
                requests.add(l, w.foamAmp * foamBubbles * 2.6f * foamEnv.level[l], w.foamBubblePitch, i);
            }
        }
    }

    // The break's water from the sample's noise v: the band, tilted as the
    // glide opens, and the low body where a wave has one.
    [[gnu::always_inline]] F breakWater(F v) {
        const F one = F{} + 1.0f, zero{};
        const F band = breakBand.band(v) * breakBand.k;
        glide = tiltTarget + (glide - tiltTarget) * glideDecay;
        tilt += (band - tilt) * c1500;
        const F glideShare = glide < zero ? zero : (glide > one ? one : glide);
        const F tilted = band + (tilt - band) * glideShare;
        const F loud = level * amp;
        F water = tilted * loud * waterShare;
        if (anyLane<W>(body)) {
            const F r = rumble.lowpass(v);
            const F b0 = modes[0].band(v), b1 = modes[1].band(v), b2 = modes[2].band(v);
            const F sum = 0.62f * modes[0].k * b0 + 0.3f * modes[1].k * b1 + 0.18f * modes[2].k * b2;
            water = body ? water + (modeGain * loud * sum + bodyRumble * r * loud) : water;
        }
        return water;
    }

    // The break bubbles and, after their delay, the foam bubbles: each one
    // requested for its lane at sample i.
    [[gnu::always_inline]] void bubbles(uint32_t i, WaveBubbleRequests& requests) {
        const F zero{};
        pitch = 1.0f + (pitch - 1.0f) * pitchDecay;
        if (breakBubbles) {
            breakAcc -= (attacking ? zero : (1.0f - 0.4f * level) * level) * rate * 0.3f;
            if (anyLane<W>(breakAcc <= 0.0f)) breakBubblesAt(i, requests);
        }
        const I foamOn = foamEnv.countdown < 1;
        foamEnv.countdown = foamOn ? foamEnv.countdown : foamEnv.countdown - 1;
        foamEnv.step(foamOn);
        if (foamBubblesOn) {
            const I shedding = foamOn & (foamEnv.level > 0.008f);
            if (anyLane<W>(shedding)) {
                foamAcc = shedding ? foamAcc - foamBubbleRate * foamEnv.level : foamAcc;
                if (anyLane<W>(shedding & (foamAcc <= 0.0f))) foamBubblesAt(shedding, i, requests);
            }
        }
    }

    // Foam hiss in grains after its delay, added to the sample's water.
    [[gnu::always_inline]] F foamHiss(F water) {
        const I hissOn = hiss.countdown < 1;
        hiss.countdown = hissOn ? hiss.countdown : hiss.countdown - 1;
        if (anyLane<W>(hissOn)) [[likely]] {
            hiss.step(hissOn);
            const I counted = grainCountdown - 1;
            grainCountdown = hissOn ? counted : grainCountdown;
            const I reload = hissOn & (counted < 1);
            if (anyLane<W>(reload)) {
                const U next = xorshiftLanes<U>(noise);
                noise = reload ? next : noise;
                const F g = openLanes<W>(next);
                grain = reload ? g * g : grain;
                grainCountdown = reload ? grainPeriod : grainCountdown;
            }
            const U next = xorshiftLanes<U>(noise);
            noise = hissOn ? next : noise;
            const F hn = bipolarLanes<W>(next);
            const F x2 = lumbra::highpassWhere(high1, hissOn, lumbra::highpassWhere(high0, hissOn, hn));
            const F lb = lumbra::lowpassWhere(low1, hissOn, lumbra::lowpassWhere(low0, hissOn, x2));
            water = hissOn ? water + lb * hiss.level * hissAmp * (2.1f * grain + 0.22f) : water;
        }
        return water;
    }

    // The wash once the break has collapsed, added to the sample's water.
    [[gnu::always_inline]] F washWater(F water) {
        const I washOn = ~attacking;
        if (anyLane<W>(washOn)) [[likely]] {  // most of a wave's life
            wash.step(washOn);
            const U first = xorshiftLanes<U>(noise);
            const U second = xorshiftLanes<U>(first);
            noise = washOn ? second : noise;
            const F sn = bipolarLanes<W>(first) * s.noiseScale;
            const F wn = bipolarLanes<W>(second);
            sandState = washOn ? sandState + (sn - sandState) * sandFollow : sandState;
            const F wband = washBand.bandWhere(washOn, wn);
            water = washOn ? water + washBand.k * wband * wash.level * washAmp * (1.0f + sandShare * sandState)
                           : water;
        }
        return water;
    }
};

template <int W>
void renderWaves(const WaveLaneSettings& s, Wave* const* group, int count, float* left, float* right, uint32_t from,
                 uint32_t to, WaveBubbleRequests& requests) {
    using F = typename Lanes<W>::F;
    WaveLanes<W> w(s, group, count);
    for (int l = 0; l < W; ++l) requests.count[l] = 0;
    // The waves' sounds, added W samples at a time.
    F rows[W];
    lumbra::PannedTile<W> tile(rows, left, right, from);
    for (uint32_t i = from; i < to; ++i) {
        w.breakEnvelope();
        w.noise = xorshiftLanes<typename Lanes<W>::U>(w.noise);
        F water = w.breakWater(bipolarLanes<W>(w.noise));
        w.bubbles(i, requests);
        water = w.washWater(w.foamHiss(water));
        // Unused lanes carry zero pans and add exact zeros.
        tile.hold(water, w.panLeft, w.panRight);
    }
    tile.flush(w.panLeft, w.panRight, to);
    w.leave();
}

// W bubbles side by side, one per lane, over samples from .. to of the
// block, each from its start (0, or the sample of the block its wave shed it
// on) where that lies within them; every bubble's start is before `to`. Each
// lane runs exactly the steps of one bubble, and the lanes add into the
// output in slot order, so the samples are those of ringing each bubble
// alone, one after another. A lane enters at its bubble's start, or at
// `from` for one that rang in an earlier part; until then it holds zeros and
// adds exact zeros.
template <int W>
void ringBubbles(Bubble* const* group, int count, const float* sine, float* left, float* right, uint32_t from,
                 uint32_t to) {
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    using U = typename Lanes<W>::U;
    F phase{}, increment{}, amp{}, ampDecay{}, glide{}, mix{}, click{}, clickDecay{};
    F panLeft{}, panRight{};
    SvfLanes<F> band;
    U noise{};
    const F limit = F{} + 0.45f;
    // Runs from one start to the next: the lanes starting on a run's first
    // sample enter before it.
    const auto entry = [from](const Bubble& b) { return std::max(b.start, from); };
    uint32_t i = to;
    for (int l = 0; l < count; ++l) i = std::min(i, entry(*group[l]));
    // The bubbles' sounds, added W samples at a time. The tile is flushed
    // before lanes enter, so that each sample takes the pans it had: a lane
    // not yet entered has pan 0, and its +0 times the pan it enters with
    // would be -0 where that pan is a (tiny) negative.
    F rows[W];
    lumbra::PannedTile<W> tile(rows, left, right, i);
    while (i < to) {
        tile.flush(panLeft, panRight, i);
        uint32_t until = to;
        for (int l = 0; l < count; ++l) {
            const Bubble& b = *group[l];
            if (entry(b) > i) until = std::min(until, entry(b));
            if (entry(b) != i) continue;
            phase[l] = b.phase;
            increment[l] = b.increment;
            amp[l] = b.amp;
            ampDecay[l] = b.ampDecay;
            glide[l] = b.glide;
            mix[l] = b.noiseMix;
            click[l] = b.click;
            clickDecay[l] = b.clickDecay;
            band.enter(l, b.noiseBand);
            panLeft[l] = b.panLeft;
            panRight[l] = b.panRight;
            noise[l] = b.noise;
        }
        for (; i < until; ++i) {
            increment *= glide;
            increment = increment < limit ? increment : limit;
            phase += increment;
            phase = phase >= 1.0f ? phase - 1.0f : phase;
            const F s = lumbra::sineLanes<W, lumbra::SineLoad::Adjacent>(sine, phase);
            noise = xorshiftLanes(noise);
            F y = band.k * band.band(bipolarLanes<W>(noise)) * amp * mix + s * amp;
            const I clicking = click > 1e-5f;
            if (anyLane<W>(clicking)) {
                const U next = xorshiftLanes(noise);
                noise = clicking ? next : noise;
                y = clicking ? y + bipolarLanes<W>(next) * click : y;
                click = clicking ? click * clickDecay : click;
            }
            // A bubble below the level it retires at adds nothing, so it
            // sounds the same whether it retires on this sample or at the
            // block's end.
            y = amp >= 1e-5f ? y : F{};
            tile.hold(y, panLeft, panRight);
            amp *= ampDecay;
        }
    }
    tile.flush(panLeft, panRight, to);
    for (int l = 0; l < count; ++l) {
        Bubble& b = *group[l];
        b.phase = phase[l];
        b.increment = increment[l];
        b.amp = amp[l];
        b.click = click[l];
        band.leave(l, b.noiseBand);
        b.noise = noise[l];
    }
}

}  // namespace
}  // namespace wavelanes
}  // namespace moorspindrift
