// The river voice's block: the bed's sixteen octave bands side by side in
// vector lanes, the grain, the slope filters, the plunge pool and the event
// clocks.
//
// Four lanes hold bands 0..3 and 4..7 of a side in two registers, eight
// lanes all eight in one; each band's lane computes exactly the same
// operations (no fused multiply-adds), and the eight-lane form adds band b
// and band b + 4 before the rest, as the four-lane registers add, so both
// give the same samples.
//
// Included by river_engine.cpp (four lanes, the baseline instruction set)
// and by river_voice_lanes_avx2.cpp (eight lanes, compiled for AVX2 and called
// only when the processor has it). Everything here has internal linkage so
// the two translation units never share a compiled copy. Include the
// standard headers first.
#pragma once

#include <cstdint>

#include "eddywend/river_engine.h"
#include "framework/dsp/filters.h"
#include "framework/dsp/lane_kernels.h"
#include "framework/simd/lanes.h"
#include "framework/dsp/noise.h"

namespace eddywend {
namespace voicelanes {

// The eight-lane block, defined in river_voice_lanes_avx2.cpp.
void renderAvx2(RiverEngine& e, Voice& v, float* left, float* right, uint32_t frames);

namespace {

inline float voiceNoise(uint32_t& x) { return lumbra::uniformBipolar(lumbra::xorshift(x)); }

// What a voice's block reads of the settings and its velocity, the same for
// every sample; making it also sets the voice's slope and plunge filters to
// the shape's coefficients.
struct BlockSettings {
    float sr, h, A, Cm, t;
    const float* depth;
    const float* grainNorm;
    float wc, walkScale, modeK, plungeWalkCoef, dabbleRate, trickleRate, plungeGain, plungeDepth, bedGain;
    bool plungeOn, grainOn;
    int32_t grainLength;
};

inline BlockSettings blockSettings(RiverEngine& e, Voice& v) {
    BlockSettings s;
    s.sr = static_cast<float>(e.sampleRate);
    const EngineParams& p = e.params;
    const float vel = v.velocity;
    s.h = std::clamp(1.0f + (vel - 0.5f) * p.vel_to_flow * 1.6f, 0.1f, 2.0f);
    const float V = 1.0f + (vel - 0.5f) * p.vel_to_level * 1.8f;
    const float fw = std::clamp(p.flow_width, 0.0f, 1.0f);
    s.A = std::sqrt(fw);
    s.Cm = std::sqrt(1.0f - fw);
    const RiverEngine::VoiceShape& shape = e.voiceShape();
    for (int f = 0; f < 8; ++f) v.bedFilter[f].coef = f < 4 ? shape.highpassCoef : shape.lowpassCoef;
    s.t = 0.5f * std::clamp(p.turbulence, 0.0f, 1.0f);
    const float gv = std::clamp(p.flow_grain, 0.0f, 1.0f);
    s.depth = shape.grainDepth;
    s.grainNorm = shape.grainNorm;
    s.wc = shape.walkCoef;
    s.walkScale = shape.walkScale;
    s.modeK = 1.0f / (0.8f + 6.0f * std::clamp(p.plunge_q, 0.0f, 1.0f));
    for (int m = 0; m < 3; ++m) {
        v.plunge[m].k = shape.plunge[m].k;
        v.plunge[m].a1 = shape.plunge[m].a1;
        v.plunge[m].a2 = shape.plunge[m].a2;
        v.plunge[m].a3 = shape.plunge[m].a3;
    }
    s.plungeWalkCoef = shape.plungeWalkCoef;
    s.dabbleRate = std::clamp(p.dabble_rate * e.eventRateScale * s.h, 0.005f, 4000.0f);
    s.trickleRate = std::clamp(p.trickle_rate * e.eventRateScale * s.h, 0.005f, 8000.0f);
    s.plungeGain = V * p.plunge_level * s.h * e.noiseScale;
    s.plungeOn = V * p.plunge_level * s.h > 1e-5f;
    s.plungeDepth = std::clamp(p.plunge_depth, 0.0f, 1.0f);
    s.bedGain = p.flow_level * e.bedNorm * V;
    s.grainOn = gv > 0.001f;
    s.grainLength = shape.grainLength;
    return s;
}

// The sixteen bed bands' filter states and noise streams, W to a vector
// register (left and right bands 0..3 and 4..7 in two four-lane registers,
// or 0..7 in one eight-lane register): band b in lane b % W of row b / W,
// entered from the voice (left band b from bed[b], right from bed[8 + b])
// before the block and left to it after.
template <int W>
struct Bed {
    using F = typename lumbra::Lanes<W>::F;
    using U = typename lumbra::Lanes<W>::U;
    static constexpr int H = 8 / W;
    lumbra::SvfLanes<F> left[H], right[H];
    U common[H], sideL[H], sideR[H];

    template <auto Lane, int Offset>
    using Filter = lumbra::LanePart<Lane, &Voice::bed, lumbra::Rows<W, Offset>>;
    template <auto Lane, auto Member>
    using Stream = lumbra::LaneField<Lane, Member, lumbra::Rows<W>>;
    using Fields = lumbra::LaneFields<Filter<&Bed::left, 0>, Filter<&Bed::right, 8>,
                                      Stream<&Bed::common, &Voice::noiseCommon>, Stream<&Bed::sideL, &Voice::noiseL>,
                                      Stream<&Bed::sideR, &Voice::noiseR>>;
};

// The slope filters hold left and right in lanes 0 and 1 (2 and 3 stay at
// rest and are never read), the plunge pool its three modes in lanes 0..2;
// each lane runs the one-at-a-time steps. Side c's slope stages are
// bedFilter[2c] and [2c + 1] (the high-passes), [4 + 2c] and [5 + 2c] (the
// low-passes); mode m is plunge[m].
struct VoiceFilters {
    using F4 = lumbra::Lanes<4>::F;
    lumbra::OnePoleLanes<F4> hp1, hp2, lp1, lp2;
    lumbra::SvfLanes<F4> modes;

    template <auto Lane, int Offset>
    using Stage = lumbra::LanePart<Lane, &Voice::bedFilter, lumbra::Element<2, Offset>>;
    using Slope = lumbra::LaneFields<Stage<&VoiceFilters::hp1, 0>, Stage<&VoiceFilters::hp2, 1>,
                                     Stage<&VoiceFilters::lp1, 4>, Stage<&VoiceFilters::lp2, 5>>;
    using Modes = lumbra::LaneFields<lumbra::LanePart<&VoiceFilters::modes, &Voice::plunge, lumbra::Element<>>>;
};

template <int W>
void render(RiverEngine& e, Voice& v, float* left, float* right, uint32_t frames) {
    const EngineParams& p = e.params;
    const BlockSettings s = blockSettings(e, v);
    constexpr int H = 8 / W;
    using F = typename lumbra::Lanes<W>::F;
    Bed<W> bed;
    for (int b = 0; b < 8; ++b) Bed<W>::Fields::enter(bed, b, v);
    F gainL[H]{}, gainR[H]{};
    bool gainsDirty = true;

    // Everything the samples carry from one to the next lives in locals for
    // the block: nothing the loop writes can alias them.
    using F4 = typename lumbra::Lanes<4>::F;
    using F8 = typename lumbra::Lanes<8>::F;
    VoiceFilters filters;
    for (int c = 0; c < 2; ++c) VoiceFilters::Slope::enter(filters, c, v);
    for (int m = 0; m < 3; ++m) VoiceFilters::Modes::enter(filters, m, v);
    lumbra::Adsr env = v.env;
    float plungeWalk = v.plungeWalk;
    uint32_t plungeNoise = v.plungeNoise;
    double dabbleCountdown = v.dabbleCountdown, trickleCountdown = v.trickleCountdown;
    uint32_t controlCount = v.controlCount;

    // One side's surge walk of band b a control step on, and its gain; left
    // draws from the control noise before right.
    const auto surge = [&v, wc = s.wc, walkScale = s.walkScale, t = s.t](int b, float& walk, float& gain) {
        walk += (voiceNoise(v.controlNoise) - walk) * wc;
        const float z = std::clamp(walk * walkScale, -3.0f, 3.0f);
        gain = std::clamp(1.0f + z * kSurgeDepth[b] * t, 0.02f, 4.0f);
    };
    // One side's grain of band b a sample on: every grainLength samples a new
    // target from the control noise, reached in equal steps.
    const auto grain = [&](int b, int32_t& count, float& level, float& step) {
        if (count-- <= 1) {
            count = s.grainLength;
            const float u = lumbra::uniformOpen(lumbra::xorshift(v.controlNoise));
            const float target = s.grainNorm[b] * (1.0f + s.depth[b] * (2.64f * u * u - 0.88f));
            step = (target - level) / static_cast<float>(s.grainLength);
        }
        level += step;
    };

    for (uint32_t i = 0; i < frames; ++i) {
        const float L = env.step();

        if (controlCount == 0) {
            for (int b = 0; b < 8; ++b) {
                surge(b, v.surgeWalkL[b], v.surgeGainL[b]);
                surge(b, v.surgeWalkR[b], v.surgeGainR[b]);
            }
            gainsDirty = true;
        }
        controlCount = (controlCount + 1) & 63;

        if (s.grainOn) {
            for (int b = 0; b < 8; ++b) {
                grain(b, v.grainCountL[b], v.grainL[b], v.grainStepL[b]);
                grain(b, v.grainCountR[b], v.grainR[b], v.grainStepR[b]);
            }
        }

        if (gainsDirty) {
            // Both sides' bands take the left band's k.
            for (int h2 = 0; h2 < H; ++h2) {
                const F k = bed.left[h2].k * lumbra::loadLanes<W>(e.bandGain + W * h2);
                gainL[h2] = k * lumbra::loadLanes<W>(v.surgeGainL + W * h2) * lumbra::loadLanes<W>(v.grainL + W * h2);
                gainR[h2] = k * lumbra::loadLanes<W>(v.surgeGainR + W * h2) * lumbra::loadLanes<W>(v.grainR + W * h2);
            }
            gainsDirty = s.grainOn;
        }
        F accL{}, accR{};
        for (int h2 = 0; h2 < H; ++h2) {
            bed.common[h2] = lumbra::xorshiftLanes(bed.common[h2]);
            bed.sideL[h2] = lumbra::xorshiftLanes(bed.sideL[h2]);
            bed.sideR[h2] = lumbra::xorshiftLanes(bed.sideR[h2]);
            const F cm = lumbra::bipolarLanes<W>(bed.common[h2]) * s.Cm;
            const F inL = lumbra::bipolarLanes<W>(bed.sideL[h2]) * s.A + cm;
            const F inR = lumbra::bipolarLanes<W>(bed.sideR[h2]) * s.A + cm;
            accL += bed.left[h2].band(inL) * gainL[h2];
            accR += bed.right[h2].band(inR) * gainR[h2];
        }
        // Lane k of `pair` holds band k + band k + 4 (left in 0..3, right in
        // 4..7), as the four-lane registers add; then the lanes add in pairs,
        // (0 + 1) + (2 + 3), by shuffles instead of one lane at a time.
        F8 pair;
        if constexpr (W == 4) {
            pair = __builtin_shufflevector(accL, accR, 0, 1, 2, 3, 4, 5, 6, 7);
        } else {
            pair = __builtin_shufflevector(accL, accR, 0, 1, 2, 3, 8, 9, 10, 11) +
                   __builtin_shufflevector(accL, accR, 4, 5, 6, 7, 12, 13, 14, 15);
        }
        pair = pair + __builtin_shufflevector(pair, pair, 1, 0, 3, 2, 5, 4, 7, 6);
        pair = pair + __builtin_shufflevector(pair, pair, 2, 3, 0, 1, 6, 7, 4, 5);
        const F4 x = __builtin_shufflevector(pair, pair, 0, 4, 0, 4);
        const F4 y = filters.hp2.highpass(filters.hp1.highpass(x));
        const F4 out = s.bedGain * filters.lp2.lowpass(filters.lp1.lowpass(y)) * L;

        float pool = 0.0f;
        if (s.plungeOn) {
            plungeWalk += (voiceNoise(plungeNoise) - plungeWalk) * s.plungeWalkCoef;
            const float m = std::clamp(3.2f * plungeWalk, -1.0f, 2.0f);
            const float ex = voiceNoise(plungeNoise) * (1.0f + m * s.plungeDepth);
            const F4 band = filters.modes.band(F4{ex, ex, ex, ex});
            pool = 0.5f * s.plungeGain * L * s.modeK * (band[0] + 0.55f * band[1] + 0.34f * band[2]);
        }
        left[i] += out[0] + pool;
        right[i] += out[1] + pool;

        if (L > 1e-4f) {
            dabbleCountdown -= 1.0;
            while (dabbleCountdown <= 0.0) {
                if (p.dabble_level > 1e-5f) e.spawnDabble(L, s.h, i);
                const float u = lumbra::uniformOpen(e.rng.next());
                dabbleCountdown += std::max(-std::log(u) / s.dabbleRate * s.sr, 1.0f);
            }
            trickleCountdown -= 1.0;
            while (trickleCountdown <= 0.0) {
                if (p.trickle_level > 1e-5f) e.spawnTrickle(L, s.h, i);
                const float u = lumbra::uniformOpen(e.rng.next());
                trickleCountdown += std::max(-std::log(u) / s.trickleRate * s.sr, 1.0f);
            }
        }
    }
    for (int c = 0; c < 2; ++c) VoiceFilters::Slope::leave(filters, c, v);
    for (int m = 0; m < 3; ++m) VoiceFilters::Modes::leave(filters, m, v);
    v.env = env;
    v.plungeWalk = plungeWalk;
    v.plungeNoise = plungeNoise;
    v.dabbleCountdown = dabbleCountdown;
    v.controlCount = controlCount;
    v.trickleCountdown = trickleCountdown;
    for (int b = 0; b < 8; ++b) Bed<W>::Fields::leave(bed, b, v);
    if (v.env.stage == lumbra::Adsr::Idle) v.active = 0;
}

}  // namespace
}  // namespace voicelanes
}  // namespace eddywend
