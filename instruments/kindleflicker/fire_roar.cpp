// The roar: the octave-band fit to a measured fire colour (updateRoar) and a
// voice's rendering with its flare walks, draught and event scheduling
// (processVoice).
#include <algorithm>
#include <cmath>

#include "framework/noise.h"
#include "kindleflicker/fire_engine.h"

namespace kindleflicker {

namespace {

// tan(pi w) with the hold values the fit's limit weights use.
float limitTangent(float hz, float sr) {
    const float w = hz / sr;
    if (w < 1e-6f) return 3.1415927e-6f;
    if (w > 0.4999f) return 3183.9753f;
    return std::tan(3.14159265358979f * w);
}

typedef float F4 __attribute__((vector_size(16)));
typedef uint32_t U4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

// One xorshift step (13, 17, 5) of up to four streams at once, lane by lane.
inline U4 xorshift4(U4 x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// uniformBipolar lane by lane (the top 24 bits fit a signed conversion).
inline F4 uniformBipolar4(U4 x) {
    return __builtin_convertvector(__builtin_convertvector(x >> 8, I4), F4) * (1.0f / 8388608.0f) - 1.0f;
}

// Per-band tilt steps (octaves from 1 kHz), brightness steps and flare depths.
constexpr float kTiltSteps[kBedBands] = {-3, -2, -1, 0, 1, 2, 3, 4};
constexpr float kBrightSteps[kBedBands] = {-1, -0.5f, 0, 0.5f, 1, 1, 1, 1};
constexpr float kFlareDepth[kBedBands] = {0.39f, 0.45f, 0.57f, 0.76f, 0.85f, 0.85f, 0.8f, 0.7f};

}  // namespace

void FireEngine::updateRoar() {
    const float sr = static_cast<float>(sampleRate);

    // Target shape: the colour blended toward the next one, tilted, brightened
    // by the hearth and weighted at the two lowest bands.
    const float a = std::clamp(params.fire_blend, 0.0f, 1.0f);
    const float tiltDb = 6.0f * std::clamp(params.roar_tilt, -1.0f, 1.0f);
    const float bodyDb = 24.0f * (std::clamp(params.roar_body, 0.0f, 1.0f) - 0.5f);
    const HearthTraits& hearth = kHearthTraits[std::clamp(params.hearth_type, 0, static_cast<int>(kHearthTypeCount) - 1)];
    const float brightDb = 20.0f * std::log10(std::max(0.05f, hearth.brightness));
    const float lowDb = hearth.lowWeight > 0.05f ? 20.0f * std::log10(hearth.lowWeight) : -26.020601f;
    const int s = std::clamp(params.fire_type, 0, static_cast<int>(kFireTypeCount) - 1);
    const int next = std::min(s + 1, static_cast<int>(kFireTypeCount) - 1);
    float* L = roar.targetDb;
    for (int k = 0; k < kBedBands; ++k) {
        float v = (1.0f - a) * kFireShapes[s][k] + a * kFireShapes[next][k] + kTiltSteps[k] * tiltDb +
                  kBrightSteps[k] * brightDb;
        if (k < 2) v += bodyDb + lowDb;
        L[k] = std::clamp(v, -80.0f, 12.0f);
    }

    // Band limits: a steep step at either end of the shape is kept steep.
    roar.highpassHz = L[1] - L[0] >= 8.0f
                          ? std::clamp(176.77669f * std::exp2((L[1] - L[0] - 8.0f) / 12.0f), 60.0f, 900.0f)
                          : 40.0f;
    roar.lowpassHz = L[6] - L[7] >= 8.0f
                         ? std::clamp(11313.708f * std::exp2(-(L[6] - L[7] - 8.0f) / 12.0f), 2000.0f, 22000.0f)
                         : 22000.0f;

    float target[kBedBands];
    for (int k = 0; k < kBedBands; ++k) target[k] = L[k] <= -59.9f ? 0.0f : std::pow(10.0f, L[k] / 10.0f);

    // Weight of the band limits (two one-pole highpasses, two lowpasses) at
    // every grid point, then the fit.
    const float th = limitTangent(roar.highpassHz, sr);
    const float tl = limitTangent(roar.lowpassHz, sr);
    float limit[lumbra::OctaveGrid::kBands][lumbra::OctaveGrid::kPoints];
    for (int b = 0; b < lumbra::OctaveGrid::kBands; ++b)
        for (int j = 0; j < lumbra::OctaveGrid::kPoints; ++j) {
            const float u = grid.tangent[b][j] / th;
            const float v = grid.tangent[b][j] / tl;
            const float hp = u * u / (1.0f + u * u);
            const float lp = 1.0f / (1.0f + v * v);
            limit[b][j] = hp * hp * lp * lp;
        }
    lumbra::solveOctaveFit(grid, limit, target, fit);
    for (int k = 0; k < kBedBands; ++k) roar.bandGains[k] = std::sqrt(fit.power[k]);
    for (int b = 0; b < kBedBands; ++b) {
        float reached = 0.0f;
        for (int k = 0; k < kBedBands; ++k) reached += fit.matrix[b][k] * fit.power[k];
        roar.fittedDb[b] = reached > 1e-30f ? 10.0f * std::log10(reached) : -300.0f;
    }

    // Noise uniform on [-1, 1) has a one-sided density of 2 / (3 sr).
    const float meanSquare = fit.meanSquare(2.0f / (3.0f * sr));
    roar.roarNorm = meanSquare < 1e-12f ? 1e6f : 1.0f / std::sqrt(meanSquare);

    // The draught: two one-pole highpasses at 3 kHz, normalised the same way.
    float m = 0.0f;
    for (int i = 0; i < 256; ++i) {
        const float f = (static_cast<float>(i) + 0.5f) * (0.5f * sr) / 256.0f;
        const float x = (f / 3000.0f) * (f / 3000.0f);
        const float q = x / (x + 1.0f);
        m += q * q;
    }
    m /= 256.0f;
    roar.draughtNorm = m < 1e-6f ? 1732.0507f : 1.7320508f / std::sqrt(m);
}

void FireEngine::processVoice(Voice& v, float* left, float* right, uint32_t frames) {
    const float sr = static_cast<float>(sampleRate);
    const EngineParams& p = params;

    const float highCoef = lumbra::onePoleCoef(roar.highpassHz, sr);
    const float lowCoef = lumbra::onePoleCoef(roar.lowpassHz, sr);
    for (int s = 0; s < 4; ++s) v.limits[s].coef = highCoef;
    for (int s = 4; s < 8; ++s) v.limits[s].coef = lowCoef;

    const float w = std::clamp(p.roar_width, 0.0f, 1.0f);
    const float own = std::sqrt(w), shared = std::sqrt(1.0f - w);
    const float depth = std::clamp(p.flare, 0.0f, 1.0f) / 0.55f;
    const float draught = std::clamp(p.draught, 0.0f, 1.0f);
    float tau = 1.0f / (6.2831855f * p.flare_rate);
    if (p.flare_rate < 0.02f) tau = 7.957747f;
    else if (p.flare_rate > 40.0f) tau = 0.0039788736f;
    const float h = 1.0f - std::exp(-1.0f / ((sr / 64.0f) * tau));
    const float walkVar = h / (2.0f - h) / 3.0f;
    const float lambda = walkVar > 1e-6f ? 1.0f / std::sqrt(walkVar) : 999.99994f;
    const float velLevel = 1.0f + 1.8f * p.vel_to_level * (v.velocity - 0.5f);
    for (int k = 0; k < kBedBands; ++k) v.walkBand[k].coef = h;
    v.walkCommon.coef = h;

    // Event streams.
    const float fire = std::clamp(1.0f + 1.6f * p.vel_to_fire * (v.velocity - 0.5f), 0.1f, 2.0f);
    const float crackleRate = std::clamp(p.crackle_rate * rateScale * fire, 0.005f, 4000.0f);
    const float settleRate = std::clamp(p.settle_rate * rateScale * fire, 0.001f, 200.0f);
    const float sap = std::clamp(p.sap, 0.0f, 1.0f);
    const float phi = std::clamp(p.flare, 0.0f, 1.0f);
    const double srd = sampleRate;

    const float levelNorm = roar.roarNorm * p.roar_level * velLevel;
    const float draughtGain = 0.45f * draught * p.roar_level * velLevel * roar.draughtNorm;
    const bool draughtOn = draught > 0.001f;

    // The band filters four bands to a vector (bands 0-3, then 4-7) for the
    // sample loop.
    F4 ic1L[2], ic2L[2], ic1R[2], ic2R[2], a1[2], a2[2], a3[2], kk[2], gainL[2], gainR[2];
    for (int k = 0; k < kBedBands; ++k) {
        const int h = k >> 2, l = k & 3;
        ic1L[h][l] = v.bandsLeft[k].ic1;
        ic2L[h][l] = v.bandsLeft[k].ic2;
        ic1R[h][l] = v.bandsRight[k].ic1;
        ic2R[h][l] = v.bandsRight[k].ic2;
        a1[h][l] = v.bandsLeft[k].a1;
        a2[h][l] = v.bandsLeft[k].a2;
        a3[h][l] = v.bandsLeft[k].a3;
        kk[h][l] = v.bandsLeft[k].k;
        gainL[h][l] = roar.bandGains[k] * v.gainLeft[k];
        gainR[h][l] = roar.bandGains[k] * v.gainRight[k];
    }
    // The three streams of the band inputs (left, right, common) step
    // together in one vector; the fourth lane stays 0.
    U4 streams = {v.noiseLeft, v.noiseRight, v.noiseCommon, 0u};
    const F4 mix = {own, own, shared, 0.0f};
    const U4 sideLanes = {~0u, ~0u, 0u, 0u};
    // The voice's running state in locals, so the loop keeps it in registers
    // (the output buffers could otherwise alias it).
    lumbra::Adsr env = v.env;
    // The band-limit and draught one-poles, left and right side by side in
    // the first two lanes (both sides share a coefficient).
    F4 hp1 = {v.limits[0].state, v.limits[2].state, 0, 0}, hp2 = {v.limits[1].state, v.limits[3].state, 0, 0};
    F4 lp1 = {v.limits[4].state, v.limits[6].state, 0, 0}, lp2 = {v.limits[5].state, v.limits[7].state, 0, 0};
    F4 dr1 = {v.draught[0].state, v.draught[2].state, 0, 0}, dr2 = {v.draught[1].state, v.draught[3].state, 0, 0};
    const float draughtCoef = v.draught[0].coef;
    auto lowpass = [](F4& state, F4 x, float coef) {
        state += (x - state) * coef;
        return state;
    };
    auto highpass = [&](F4& state, F4 x, float coef) { return x - lowpass(state, x, coef); };
    int32_t controlCount = v.controlCount;
    float surge = v.surge;
    float flareFactor = std::exp(phi * v.surge - 0.5f * phi * phi);

    for (uint32_t i = 0; i < frames; ++i) {
        const float level = env.step();

        if (controlCount == 0) {
            const float n = lumbra::uniformBipolar(lumbra::xorshift(v.walkNoise));
            const float W = v.walkCommon.lowpass(n);
            surge = std::clamp(lambda * W, -3.0f, 3.0f);
            const float q = 0.92195445f * surge;
            for (int k = 0; k < kBedBands; ++k) {
                const float nk = lumbra::uniformBipolar(lumbra::xorshift(v.walkNoise));
                const float B = v.walkBand[k].lowpass(nk);
                const float g =
                    std::clamp(1.0f + depth * kFlareDepth[k] * (q + 0.38729832f * std::clamp(lambda * B, -3.0f, 3.0f)), 0.02f, 4.0f);
                v.gainLeft[k] = v.gainRight[k] = g;
                gainL[k >> 2][k & 3] = roar.bandGains[k] * g;
                gainR[k >> 2][k & 3] = roar.bandGains[k] * g;
            }
            flareFactor = std::exp(phi * surge - 0.5f * phi * phi);
            controlCount = 1;
        } else {
            controlCount = (controlCount + 1) & 63;
        }

        // Band k's inputs: left·own + common·shared and right·own +
        // common·shared, four bands at a time through a transpose.
        F4 inL[2], inR[2];
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            F4 g[4];
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
                streams = xorshift4(streams);
                g[j] = uniformBipolar4(streams) * mix;
            }
            const F4 t0 = __builtin_shuffle(g[0], g[1], U4{0, 4, 1, 5});
            const F4 t1 = __builtin_shuffle(g[2], g[3], U4{0, 4, 1, 5});
            const F4 t2 = __builtin_shuffle(g[0], g[1], U4{2, 6, 3, 7});
            const F4 t3 = __builtin_shuffle(g[2], g[3], U4{2, 6, 3, 7});
            const F4 m = __builtin_shuffle(t2, t3, U4{0, 1, 4, 5});
            inL[h] = __builtin_shuffle(t0, t1, U4{0, 1, 4, 5}) + m;
            inR[h] = __builtin_shuffle(t0, t1, U4{2, 3, 6, 7}) + m;
        }
        F4 outL = {0, 0, 0, 0}, outR = {0, 0, 0, 0};
        for (int h = 0; h < 2; ++h) {
            const F4 uL = inL[h] - ic2L[h];
            const F4 bL = a1[h] * ic1L[h] + a2[h] * uL;
            const F4 lL = ic2L[h] + a2[h] * ic1L[h] + a3[h] * uL;
            ic1L[h] = 2.0f * bL - ic1L[h];
            ic2L[h] = 2.0f * lL - ic2L[h];
            const F4 uR = inR[h] - ic2R[h];
            const F4 bR = a1[h] * ic1R[h] + a2[h] * uR;
            const F4 lR = ic2R[h] + a2[h] * ic1R[h] + a3[h] * uR;
            ic1R[h] = 2.0f * bR - ic1R[h];
            ic2R[h] = 2.0f * lR - ic2R[h];
            outL += kk[h] * bL * gainL[h];
            outR += kk[h] * bR * gainR[h];
        }
        float sumL = (outL[0] + outL[2]) + (outL[1] + outL[3]);
        float sumR = (outR[0] + outR[2]) + (outR[1] + outR[3]);
        const F4 limited = lowpass(
            lp2, lowpass(lp1, highpass(hp2, highpass(hp1, F4{sumL, sumR, 0, 0}, highCoef), highCoef), lowCoef), lowCoef);
        float roarL = limited[0] * levelNorm;
        float roarR = limited[1] * levelNorm;

        if (draughtOn) {
            // One more step of the left and right streams, not the common.
            streams = (xorshift4(streams) & sideLanes) | (streams & ~sideLanes);
            const F4 lr = uniformBipolar4(streams);
            const float g = draughtGain * std::clamp(1.0f + 0.4f * surge, 0.1f, 3.0f);
            const F4 d = highpass(dr2, highpass(dr1, lr, draughtCoef), draughtCoef);
            roarL += d[0] * g;
            roarR += d[1] * g;
        }
        left[i] += roarL * level;
        right[i] += roarR * level;

        if (level > 1e-4f) {
            const float rate = crackleRate * flareFactor;
            v.crackleCountdown -= 1.0;
            while (v.crackleCountdown <= 0.0) {
                const bool sizzle = sap > rng.uniform();
                if ((sizzle ? p.sizzle_level : p.crackle_level) > 1e-5f) spawnCrackle(level, fire, sizzle);
                const double interval = rate <= 0.0f ? 1e30 : static_cast<double>(rng.exponential(rate));
                v.crackleCountdown += std::max(interval * srd, 1.0);
            }
            const float sRate = settleRate * flareFactor;
            v.settleCountdown -= 1.0;
            while (v.settleCountdown <= 0.0) {
                if (p.settle_level > 1e-5f) spawnSettle(level, fire);
                const double interval = sRate <= 0.0f ? 1e30 : static_cast<double>(rng.exponential(sRate));
                v.settleCountdown += std::max(interval * srd, 1.0);
            }
        }
    }

    for (int k = 0; k < kBedBands; ++k) {
        v.bandsLeft[k].ic1 = ic1L[k >> 2][k & 3];
        v.bandsLeft[k].ic2 = ic2L[k >> 2][k & 3];
        v.bandsRight[k].ic1 = ic1R[k >> 2][k & 3];
        v.bandsRight[k].ic2 = ic2R[k >> 2][k & 3];
    }
    v.noiseLeft = streams[0];
    v.noiseRight = streams[1];
    v.noiseCommon = streams[2];
    v.env = env;
    v.limits[0].state = hp1[0], v.limits[1].state = hp2[0], v.limits[2].state = hp1[1], v.limits[3].state = hp2[1];
    v.limits[4].state = lp1[0], v.limits[5].state = lp2[0], v.limits[6].state = lp1[1], v.limits[7].state = lp2[1];
    v.draught[0].state = dr1[0], v.draught[1].state = dr2[0], v.draught[2].state = dr1[1], v.draught[3].state = dr2[1];
    v.controlCount = controlCount;
    v.surge = surge;
    if (v.env.stage == lumbra::Adsr::Idle) v.active = 0;
}

}  // namespace kindleflicker
