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
// order (PendingSums does so for W samples at once), so four lanes, eight lanes and one drop at a time give the same
// samples.
//
// Included by rain_droplets.cpp (the baseline instruction set) and by
// rain_droplets_avx2.cpp (compiled for AVX2, called only when the processor
// has it). Everything here has internal linkage so the two translation
// units never share a compiled copy. Include the standard headers first.
#pragma once

#include <cstdint>

#include "framework/lane_kernels.h"
#include "framework/lanes.h"
#include "framework/noise.h"
#include "pitterglade/rain_engine.h"

namespace pitterglade {
namespace droplanes {

// Up to eight drops into the output, reading the sine from `pairs`
// (lumbra::sinePairTable()); defined in rain_droplets_avx2.cpp, to be called
// only when the processor has AVX2.
void renderAvx2(Droplet* const* members, const uint32_t* start, uint32_t count, float* left, float* right,
                uint32_t frames, const float* pairs, float sr);

namespace {

using lumbra::Lanes;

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

// Samples of the lanes' outputs held back so that they reach the buffers W
// samples at a time: turned so that each vector holds one lane over W
// samples, they add in lane order as the per-sample sums do, and give the
// same floats, in a few whole-vector additions instead of one scalar addition
// per lane and sample.
template <int W>
struct PendingSums {
    using F = typename Lanes<W>::F;
    static constexpr uint32_t kHeld = 64;
    F held[kHeld];
    uint32_t from = 0, count = 0;

    // Adds the held samples into out[from ..] and holds none.
    void addInto(float* out) {
        lumbra::addRowsInLaneOrder<W>(held, out + from, count);
        count = 0;
    }
};

// members[0 .. count) (count <= W, in slot order) from their `start` samples
// (each below `frames`) to the block's end or their own, ADDED into the
// buffers; the drops' states are written back and an ended drop's `active`
// cleared. `table` is sinTable(), or sinePairTable() with SineLoad::PairTable.
template <int W, lumbra::SineLoad Load = lumbra::SineLoad::Single>
void render(Droplet* const* members, const uint32_t* start, uint32_t count, float* left, float* right,
            uint32_t frames, const float* table, float sr) {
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

    uint32_t order[W];
    lumbra::laneEntryOrder(start, count, order);
    PendingSums<W> sumL, sumR;
    // Holds sample i's lanes, first handing on what is held if i does not
    // follow it (lanes that all ended skip to the next entry) or room is out.
    const auto hold = [&](uint32_t i, F outL, F outR) {
        if (sumL.count == PendingSums<W>::kHeld || i != sumL.from + sumL.count) {
            sumL.addInto(left);
            sumR.addInto(right);
            sumL.from = sumR.from = i;
        }
        sumL.held[sumL.count++] = outL;
        sumR.held[sumR.count++] = outR;
    };

    const F zero{}, one = zero + 1.0f;
    const F floor7 = zero + 1e-7f, incLow = zero + 1e-5f, incHigh = zero + 0.45f;
    uint32_t entered = 0;
    uint32_t i = count > 0 ? start[order[0]] : frames;
    bool anyAlive = true;
    while (i < frames && anyAlive) {
        while (entered < count && start[order[entered]] <= i) {
            const uint32_t k = order[entered++];
            const Droplet& d = *members[k];
            ringPhase[k] = d.ringPhase;
            ringInc[k] = d.ringInc;
            ringChirp[k] = d.ringChirp;
            chirpRelax[k] = d.chirpRelax;
            glide[k] = d.glide;
            glideGrowth[k] = d.glideGrowth;
            ringAmp[k] = d.ringAmp;
            ringDecay[k] = d.ringDecay;
            ringOnset[k] = d.ringOnset;
            onsetDecay[k] = d.onsetDecay;
            partialPhase[k] = d.partialPhase;
            partialInc[k] = d.partialInc;
            partialAmp[k] = d.partialAmp;
            partialDecay[k] = d.partialDecay;
            click.enter(k, d.clickBand);
            clickAmp[k] = d.clickAmp;
            clickDecay[k] = d.clickDecay;
            tickPhase[k] = d.tickPhase;
            tickInc[k] = d.tickInc;
            tickAmp[k] = d.tickAmp;
            tickDecay[k] = d.tickDecay;
            resPhase[k] = d.resPhase;
            resInc[k] = d.resInc;
            resAmp[k] = d.resAmp;
            resDecay[k] = d.resDecay;
            resAttack[k] = d.resAttack;
            resHighpass[0].enter(k, d.resHighpass[0]);
            resHighpass[1].enter(k, d.resHighpass[1]);
            slosh.enter(k, d.sloshBand);
            sloshLevel[k] = d.sloshLevel;
            sloshOnset[k] = d.sloshOnset;
            sloshDecay[k] = d.sloshDecay;
            sloshOnsetDecay[k] = d.sloshOnsetDecay;
            outLowpass.enter(k, d.outLowpass);
            outHighpass[0].enter(k, d.outHighpass[0]);
            outHighpass[1].enter(k, d.outHighpass[1]);
            panL[k] = d.panLeft;
            panR[k] = d.panRight;
            noise[k] = d.noise;
            age[k] = static_cast<int32_t>(d.age);
            length[k] = static_cast<int32_t>(d.length);
            fadeFrom[k] = d.length < 64 ? 0 : static_cast<int32_t>(d.length - 64);
            glideLength[k] = d.glideLength;
            alive[k] = -1;
            sloshing |= d.sloshCount;
        }
        const uint32_t until = entered < count ? start[order[entered]] : frames;
        // Parts no lane has for the whole run (none can start within it:
        // drops enter only between runs and a burst only while counts are
        // due) keep their zeros untouched: a zero times a decay stays zero.
        const bool resMoves = lumbra::anyLane<W>(resInc != zero);
        const bool resRings = lumbra::anyLane<W>(resAmp != zero);
        const bool sloshes = sloshing > 0 || lumbra::anyLane<W>((sloshLevel != zero) | (sloshOnset != zero));
        const bool glides = lumbra::anyLane<W>(age < glideLength);
        for (; i < until; ++i) {
            const I ringOn = ringAmp > floor7;
            F x = zero;
            if (lumbra::anyLane<W>(ringOn)) {
                const F ring = lumbra::sineLanes<W, Load>(table, ringPhase) * (ringAmp - ringOnset) +
                               lumbra::sineLanes<W, Load>(table, partialPhase) * partialAmp;
                x = ringOn ? ring : zero;
            }
            const I clickOn =
                (clickAmp > floor7) | ((absLanes<W>(click.ic1) > floor7) | (absLanes<W>(click.ic2) > floor7));
            if (lumbra::anyLane<W>(clickOn)) {
                const U stepped = lumbra::xorshiftLanes(noise);
                noise = clickOn ? stepped : noise;
                const F band = click.bandWhere(clickOn, clickAmp * lumbra::bipolarLanes<W>(stepped));
                x = clickOn ? x + click.k * band : x;
            }
            x = outHighpass[1].highpass(outHighpass[0].highpass(x));
            const I tickOn = tickAmp > floor7;
            if (lumbra::anyLane<W>(tickOn)) x = tickOn ? x + tickAmp * lumbra::sineLanes<W, Load>(table, tickPhase) : x;
            const I resOn = resAmp > floor7;
            if (lumbra::anyLane<W>(resOn)) {
                const F attack = __builtin_convertvector(age, F) * resAttack;
                const F y = lumbra::sineLanes<W, Load>(table, resPhase) * resAmp * (attack < one ? attack : one);
                const F high = lumbra::highpassWhere(resHighpass[0], resOn, y);
                x = resOn ? x + lumbra::highpassWhere(resHighpass[1], resOn, high) : x;
            }
            const I sloshOn = sloshLevel > floor7;
            if (lumbra::anyLane<W>(sloshOn)) {
                const U stepped = lumbra::xorshiftLanes(noise);
                noise = sloshOn ? stepped : noise;
                const F band = slosh.bandWhere(sloshOn, (sloshLevel - sloshOnset) * lumbra::bipolarLanes<W>(stepped));
                x = sloshOn ? x + slosh.k * band : x;
            }
            F o = outLowpass.lowpass(x);
            const I fading = age >= fadeFrom;
            if (lumbra::anyLane<W>(fading))
                o = fading ? o * (__builtin_convertvector(length - age, F) * (1.0f / 64.0f)) : o;
            o = alive ? o : zero;
            hold(i, panL * o, panR * o);

            ringPhase = wrapLanes<W>(ringPhase + ringInc);
            partialPhase = wrapLanes<W>(partialPhase + partialInc);
            tickPhase = wrapLanes<W>(tickPhase + tickInc);
            if (resMoves) resPhase = wrapLanes<W>(resPhase + resInc);

            F m = ringChirp;
            if (glides) {
                const I gliding = age < glideLength;
                m = gliding ? ringChirp * (one + glide) : ringChirp;
                glide = gliding ? glide * glideGrowth : glide;
            }
            F inc = ringInc * m;
            inc = inc > incHigh ? incHigh : inc;
            ringInc = inc < incLow ? incLow : inc;
            ringChirp = (ringChirp - one) * chirpRelax + one;
            inc = partialInc * m;
            partialInc = inc > incHigh ? incHigh : inc;

            ringOnset = ringOnset * onsetDecay;
            ringAmp = ringAmp * ringDecay;
            partialAmp = partialAmp * partialDecay;
            tickAmp = tickAmp * tickDecay;
            clickAmp = clickAmp * clickDecay;
            if (resRings) resAmp = resAmp * resDecay;
            if (sloshes) {
                sloshLevel = sloshLevel * sloshDecay;
                sloshOnset = sloshOnset * sloshOnsetDecay;
            }
            age = age + 1;

            // Slosh bursts are rare: drop by drop, their counts in their
            // records.
            if (sloshing > 0) {
                sloshing = 0;
                for (uint32_t e = 0; e < entered; ++e) {
                    const uint32_t k = order[e];
                    Droplet& d = *members[k];
                    if (d.sloshCount > 0 && d.sloshGap > 0) {
                        --d.sloshGap;
                    } else if (d.sloshCount > 0) {
                        --d.sloshCount;
                        uint32_t ns = noise[k];
                        const float u1 = lumbra::uniformOpen(lumbra::xorshift(ns));
                        const float u2 = lumbra::uniformOpen(lumbra::xorshift(ns));
                        noise[k] = ns;
                        sloshLevel[k] = sloshOnset[k] = (0.45f + 1.1f * u1) * 0.29f * d.sloshBase;
                        d.sloshGap = static_cast<int32_t>(std::floor((0.5f + 1.4f * u2) * 0.005f * sr));
                        if (d.sloshCount < 3) d.sloshGap *= 8;
                    }
                    sloshing |= d.sloshCount;
                }
            }

            const I ended = age >= length;
            I quiet = (age & 63) == 0;
            if (lumbra::anyLane<W>(quiet)) {
                quiet &= ringAmp <= floor7;
                quiet &= partialAmp <= floor7;
                quiet &= clickAmp <= floor7;
                quiet &= tickAmp <= floor7;
                quiet &= resAmp <= floor7;
                quiet &= sloshLevel <= floor7;
                quiet &= absLanes<W>(click.ic1) <= floor7;
                quiet &= absLanes<W>(click.ic2) <= floor7;
            }
            const I ending = alive & (ended | quiet);
            if (lumbra::anyLane<W>(ending)) {
                for (uint32_t k = 0; k < count; ++k)
                    if (ending[k]) members[k]->active = 0;
                alive &= ~ending;
                if (!lumbra::anyLane<W>(alive)) {
                    // Nothing sounds until the next drop enters, if one does.
                    if (entered == count) {
                        anyAlive = false;
                        break;
                    }
                    i = until - 1;
                }
            }
        }
    }

    sumL.addInto(left);
    sumR.addInto(right);

    // Write back every lane (an ended drop's fields are never read again).
    for (uint32_t k = 0; k < count; ++k) {
        Droplet& d = *members[k];
        d.ringPhase = ringPhase[k];
        d.ringInc = ringInc[k];
        d.ringChirp = ringChirp[k];
        d.glide = glide[k];
        d.ringAmp = ringAmp[k];
        d.ringOnset = ringOnset[k];
        d.partialPhase = partialPhase[k];
        d.partialInc = partialInc[k];
        d.partialAmp = partialAmp[k];
        click.leave(k, d.clickBand);
        d.clickAmp = clickAmp[k];
        d.tickPhase = tickPhase[k];
        d.tickAmp = tickAmp[k];
        d.resPhase = resPhase[k];
        d.resAmp = resAmp[k];
        resHighpass[0].leave(k, d.resHighpass[0]);
        resHighpass[1].leave(k, d.resHighpass[1]);
        slosh.leave(k, d.sloshBand);
        d.sloshLevel = sloshLevel[k];
        d.sloshOnset = sloshOnset[k];
        outLowpass.leave(k, d.outLowpass);
        outHighpass[0].leave(k, d.outHighpass[0]);
        outHighpass[1].leave(k, d.outHighpass[1]);
        d.noise = noise[k];
        d.age = static_cast<uint32_t>(age[k]);
    }
}

}  // namespace
}  // namespace droplanes
}  // namespace pitterglade
