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
// and by river_voice_avx2.cpp (eight lanes, compiled for AVX2 and called
// only when the processor has it). Everything here has internal linkage so
// the two translation units never share a compiled copy. Include the
// standard headers first.
#pragma once

#include <cstdint>

#include "eddywend/river_engine.h"
#include "framework/filters.h"
#include "framework/lane_kernels.h"
#include "framework/lanes.h"
#include "framework/noise.h"

namespace eddywend {
namespace voicelanes {

// The eight-lane block, defined in river_voice_avx2.cpp.
void renderAvx2(RiverEngine& e, Voice& v, float* left, float* right, uint32_t frames);

namespace {

constexpr float kVoicePi = 3.14159265358979f;

inline float voiceNoise(uint32_t& x) { return lumbra::uniformBipolar(lumbra::xorshift(x)); }

// What a voice's block reads and never changes: the velocity's flow and
// level, the bed's spread and grain, the surge walk, the plunge pool and the
// event rates, from the engine's parameters once per block.
struct FlowValues {
    float sr, h, A, Cm, t, gv;
    float depth[8], grainNorm[8];
    float wc, walkScale, modeK, plungeWalkCoef;
    float dabbleRate, trickleRate, plungeGain, plungeDepth, bedGain;
    bool plungeOn, grainOn;
    int32_t grainLength;

    [[gnu::always_inline]] FlowValues(const RiverEngine& e, const Voice& v) {
        sr = static_cast<float>(e.sampleRate);
        const EngineParams& p = e.params;
        const float vel = v.velocity;
        h = std::clamp(1.0f + (vel - 0.5f) * p.vel_to_flow * 1.6f, 0.1f, 2.0f);
        const float V = 1.0f + (vel - 0.5f) * p.vel_to_level * 1.8f;
        const float fw = std::clamp(p.flow_width, 0.0f, 1.0f);
        A = std::sqrt(fw);
        Cm = std::sqrt(1.0f - fw);
        t = 0.5f * std::clamp(p.turbulence, 0.0f, 1.0f);
        gv = std::clamp(p.flow_grain, 0.0f, 1.0f);
        const float d[8] = {0.25f * gv, 0.3f * gv, 0.35f * gv, 0.5f * gv, gv, std::min(1.5f * gv, 1.0f),
                            std::min(2.0f * gv, 1.0f), std::min(2.2f * gv, 1.0f)};
        for (int b = 0; b < 8; ++b) {
            depth[b] = d[b];
            grainNorm[b] = 1.0f / std::sqrt(1.0f + 0.6196f * d[b] * d[b]);
        }
        const float rate = std::clamp(p.surge_rate, 0.02f, 40.0f);
        wc = std::max(1.0f - std::exp(-2.0f * kVoicePi * rate * 64.0f / sr), 0.0f);
        const float q = wc / (2.0f - wc) / 3.0f;
        walkScale = q > 1e-6f ? 1.0f / std::sqrt(q) : 999.99994f;
        modeK = 1.0f / (0.8f + 6.0f * std::clamp(p.plunge_q, 0.0f, 1.0f));
        plungeWalkCoef = std::max(0.0f, 1.0f - std::exp(-64.0f / (0.6f * sr)));
        dabbleRate = std::clamp(p.dabble_rate * e.eventRateScale * h, 0.005f, 4000.0f);
        trickleRate = std::clamp(p.trickle_rate * e.eventRateScale * h, 0.005f, 8000.0f);
        plungeGain = V * p.plunge_level * h * e.noiseScale;
        plungeOn = V * p.plunge_level * h > 1e-5f;
        plungeDepth = std::clamp(p.plunge_depth, 0.0f, 1.0f);
        bedGain = p.flow_level * e.bedNorm * V;
        grainOn = gv > 0.001f;
        grainLength = static_cast<int32_t>(0.004f * sr) + 1;
    }

    // One side's surge walk of band b a control step on, and its gain; left
    // draws from the control noise before right.
    [[gnu::always_inline]] void surge(uint32_t& noise, int b, float& walk, float& gain) const {
        walk += (voiceNoise(noise) - walk) * wc;
        const float z = std::clamp(walk * walkScale, -3.0f, 3.0f);
        gain = std::clamp(1.0f + z * kSurgeDepth[b] * t, 0.02f, 4.0f);
    }
    // Every band's surge walks and gains of both sides a control step on.
    // Out of line: it runs once in 64 samples, and inlined it would take
    // the sample's loop its registers.
    [[gnu::noinline]] void surgeStep(Voice& v) const {
        for (int b = 0; b < 8; ++b) {
            surge(v.controlNoise, b, v.surgeWalkL[b], v.surgeGainL[b]);
            surge(v.controlNoise, b, v.surgeWalkR[b], v.surgeGainR[b]);
        }
    }
    // One side's grain of band b a sample on: every grainLength samples a
    // new target from the control noise, reached in equal steps.
    [[gnu::always_inline]] void grain(uint32_t& noise, int b, int32_t& count, float& level, float& step) const {
        if (count-- <= 1) {
            count = grainLength;
            const float u = lumbra::uniformOpen(lumbra::xorshift(noise));
            const float target = grainNorm[b] * (1.0f + depth[b] * (2.64f * u * u - 0.88f));
            step = (target - level) / static_cast<float>(grainLength);
        }
        level += step;
    }
};

// The voice's filters for the block: the bed's slope corners and the
// plunge pool's modes.
inline void setFlowFilters(const RiverEngine& e, Voice& v, const FlowValues& f) {
    const float hc = lumbra::onePoleCoef(e.bedHighpassHz, f.sr);
    const float lc = lumbra::onePoleCoef(e.bedLowpassHz, f.sr);
    for (int s = 0; s < 8; ++s) v.bedFilter[s].coef = s < 4 ? hc : lc;
    static constexpr float kModeRatio[3] = {1.0f, 1.53f, 1.9f};
    for (int m = 0; m < 3; ++m)
        v.plunge[m].set(std::clamp(e.params.plunge_tone * kModeRatio[m], 30.0f, 0.45f * f.sr), f.modeK, f.sr);
}

// The event clocks a sample on while the voice is heard (level L): each
// dabble and trickle that falls due spawns at sample i and draws its next
// wait.
[[gnu::always_inline]] inline void flowEvents(RiverEngine& e, const FlowValues& f, float L, uint32_t i,
                                              double& dabbleCountdown, double& trickleCountdown) {
    const EngineParams& p = e.params;
    dabbleCountdown -= 1.0;
    while (dabbleCountdown <= 0.0) {
        if (p.dabble_level > 1e-5f) e.spawnDabble(L, f.h, i);
        const float u = lumbra::uniformOpen(e.rng.next());
        dabbleCountdown += std::max(-std::log(u) / f.dabbleRate * f.sr, 1.0f);
    }
    trickleCountdown -= 1.0;
    while (trickleCountdown <= 0.0) {
        if (p.trickle_level > 1e-5f) e.spawnTrickle(L, f.h, i);
        const float u = lumbra::uniformOpen(e.rng.next());
        trickleCountdown += std::max(-std::log(u) / f.trickleRate * f.sr, 1.0f);
    }
}

template <int W>
void render(RiverEngine& e, Voice& v, float* left, float* right, uint32_t frames) {
    const FlowValues f(e, v);
    setFlowFilters(e, v, f);

    // The sixteen bed bands run W to a vector register (left and right
    // bands 0..3 and 4..7 in two four-lane registers, or 0..7 in one
    // eight-lane register), states loaded here and stored after the block.
    constexpr int H = 8 / W;
    using F = typename lumbra::Lanes<W>::F;
    using U = typename lumbra::Lanes<W>::U;
    lumbra::SvfLanes<F> bedL[H], bedR[H];
    F gainL[H]{}, gainR[H]{};
    U nC[H], nL[H], nR[H];
    for (int b = 0; b < 8; ++b) {
        const int h2 = b / W, l = b % W;
        bedL[h2].enter(l, v.bed[b]);
        bedR[h2].enter(l, v.bed[8 + b]);
        nC[h2][l] = v.noiseCommon[b];
        nL[h2][l] = v.noiseL[b];
        nR[h2][l] = v.noiseR[b];
    }
    bool gainsDirty = true;

    // The slope filters hold left and right in lanes 0 and 1 (2 and 3 repeat
    // them), the plunge pool its three modes in lanes 0..2; each lane runs the
    // one-at-a-time steps. Everything the samples carry from one to the next
    // lives in locals for the block: nothing the loop writes can alias them.
    using F4 = typename lumbra::Lanes<4>::F;
    using F8 = typename lumbra::Lanes<8>::F;
    // High-pass 1, 2, then low-pass 1, 2.
    const auto slopeStage = [&v](int stage, int side) -> lumbra::OnePole& {
        return v.bedFilter[(stage / 2) * 4 + stage % 2 + 2 * side];
    };
    lumbra::OnePoleLanes<F4> slope[4];
    for (int stage = 0; stage < 4; ++stage)
        for (int l = 0; l < 4; ++l) slope[stage].enter(l, slopeStage(stage, l % 2));
    lumbra::SvfLanes<F4> modes;
    for (int m = 0; m < 3; ++m) modes.enter(m, v.plunge[m]);
    lumbra::Adsr env = v.env;
    float plungeWalk = v.plungeWalk;
    uint32_t plungeNoise = v.plungeNoise;
    double dabbleCountdown = v.dabbleCountdown, trickleCountdown = v.trickleCountdown;
    uint32_t controlCount = v.controlCount;

    for (uint32_t i = 0; i < frames; ++i) {
        const float L = env.step();

        if (controlCount == 0) {
            f.surgeStep(v);
            gainsDirty = true;
        }
        controlCount = (controlCount + 1) & 63;

        if (f.grainOn) {
            for (int b = 0; b < 8; ++b) {
                f.grain(v.controlNoise, b, v.grainCountL[b], v.grainL[b], v.grainStepL[b]);
                f.grain(v.controlNoise, b, v.grainCountR[b], v.grainR[b], v.grainStepR[b]);
            }
        }

        if (gainsDirty) {
            // Both sides' bands take the left band's k.
            for (int h2 = 0; h2 < H; ++h2) {
                const F k = bedL[h2].k * lumbra::loadLanes<W>(e.bandGain + W * h2);
                gainL[h2] = k * lumbra::loadLanes<W>(v.surgeGainL + W * h2) * lumbra::loadLanes<W>(v.grainL + W * h2);
                gainR[h2] = k * lumbra::loadLanes<W>(v.surgeGainR + W * h2) * lumbra::loadLanes<W>(v.grainR + W * h2);
            }
            gainsDirty = f.grainOn;
        }
        F accL{}, accR{};
        for (int h2 = 0; h2 < H; ++h2) {
            nC[h2] = lumbra::xorshiftLanes(nC[h2]);
            nL[h2] = lumbra::xorshiftLanes(nL[h2]);
            nR[h2] = lumbra::xorshiftLanes(nR[h2]);
            const F cm = lumbra::bipolarLanes<W>(nC[h2]) * f.Cm;
            const F inL = lumbra::bipolarLanes<W>(nL[h2]) * f.A + cm;
            const F inR = lumbra::bipolarLanes<W>(nR[h2]) * f.A + cm;
            accL += bedL[h2].band(inL) * gainL[h2];
            accR += bedR[h2].band(inR) * gainR[h2];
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
        const F4 y = slope[1].highpass(slope[0].highpass(x));
        const F4 out = f.bedGain * slope[3].lowpass(slope[2].lowpass(y)) * L;

        float pool = 0.0f;
        if (f.plungeOn) {
            plungeWalk += (voiceNoise(plungeNoise) - plungeWalk) * f.plungeWalkCoef;
            const float m = std::clamp(3.2f * plungeWalk, -1.0f, 2.0f);
            const float ex = voiceNoise(plungeNoise) * (1.0f + m * f.plungeDepth);
            const F4 band = modes.band(F4{ex, ex, ex, ex});
            pool = 0.5f * f.plungeGain * L * f.modeK * (band[0] + 0.55f * band[1] + 0.34f * band[2]);
        }
        left[i] += out[0] + pool;
        right[i] += out[1] + pool;

        if (L > 1e-4f) flowEvents(e, f, L, i, dabbleCountdown, trickleCountdown);
    }
    for (int stage = 0; stage < 4; ++stage)
        for (int side = 0; side < 2; ++side) slope[stage].leave(side, slopeStage(stage, side));
    for (int m = 0; m < 3; ++m) modes.leave(m, v.plunge[m]);
    v.env = env;
    v.plungeWalk = plungeWalk;
    v.plungeNoise = plungeNoise;
    v.dabbleCountdown = dabbleCountdown;
    v.controlCount = controlCount;
    v.trickleCountdown = trickleCountdown;
    for (int b = 0; b < 8; ++b) {
        const int h2 = b / W, l = b % W;
        bedL[h2].leave(l, v.bed[b]);
        bedR[h2].leave(l, v.bed[8 + b]);
        v.noiseCommon[b] = nC[h2][l];
        v.noiseL[b] = nL[h2][l];
        v.noiseR[b] = nR[h2][l];
    }
    if (v.env.stage == lumbra::Adsr::Idle) v.active = 0;
}

}  // namespace
}  // namespace voicelanes
}  // namespace eddywend
