// The roar: the octave-band fit to a measured fire colour (updateRoar) and a
// voice's rendering with its flare walks, draught and event scheduling
// (processVoice).
#include <algorithm>
#include <cmath>

#include "framework/dsp/noise.h"
#include "kindleflicker/fire_engine.h"
#include "kindleflicker/fire_roar_kernel.h"

namespace kindleflicker {

namespace {

// tan(pi w) with the hold values the fit's limit weights use.
float limitTangent(float hz, float sr) {
    const float w = hz / sr;
    if (w < 1e-6f) return 3.1415927e-6f;
    if (w > 0.4999f) return 3183.9753f;
    return std::tan(3.14159265358979f * w);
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
    // every grid point in the prewarped first-order shape, then the fit: the
    // bed as the presets were tuned at 48 kHz.
    const auto prewarpedFit = [this, &target](const lumbra::OctaveGrid& g, float rate, lumbra::OctaveFit& out) {
        const float th = limitTangent(roar.highpassHz, rate);
        const float tl = limitTangent(roar.lowpassHz, rate);
        float limit[lumbra::OctaveGrid::kBands][lumbra::OctaveGrid::kPoints];
        for (int b = 0; b < lumbra::OctaveGrid::kBands; ++b)
            for (int j = 0; j < lumbra::OctaveGrid::kPoints; ++j) {
                const float u = g.tangent[b][j] / th;
                const float v = g.tangent[b][j] / tl;
                const float hp = u * u / (1.0f + u * u);
                const float lp = 1.0f / (1.0f + v * v);
                limit[b][j] = hp * hp * lp * lp;
            }
        lumbra::solveOctaveFit(g, limit, target, out);
    };
    // Fitted at this rate: the bed's normalisation holds what this rate's
    // noise carries up to its own Nyquist.
    prewarpedFit(grid, sr, fit);
    const lumbra::OctaveFit* tuned = &fit;
    for (int k = 0; k < kBedBands; ++k) roar.bandGains[k] = std::sqrt(fit.power[k]);
    for (int b = 0; b < kBedBands; ++b) {
        float reached = 0.0f;
        for (int k = 0; k < kBedBands; ++k) reached += tuned->matrix[b][k] * tuned->power[k];
        roar.fittedDb[b] = reached > 1e-30f ? 10.0f * std::log10(reached) : -300.0f;
    }

    const float meanSquare = tuned->meanSquare(lumbra::uniformNoiseDensity(sr));
    roar.roarNorm = meanSquare < 1e-12f ? 1e6f : 1.0f / std::sqrt(meanSquare);

    // The draught: two one-pole highpasses at 3 kHz, normalised as at
    // 48 kHz; noiseScale keeps its power per Hz at other rates.
    float m = 0.0f;
    for (int i = 0; i < 256; ++i) {
        const float f = (static_cast<float>(i) + 0.5f) * (0.5f * 48000.0f) / 256.0f;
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
    // One walk step a control update, 750 of them a second at every rate.
    const float h = 1.0f - std::exp(-1.0f / ((48000.0f / 64.0f) * tau));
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
    const float draughtGain = 0.45f * draught * p.roar_level * velLevel * roar.draughtNorm * noiseScale;
    const bool draughtOn = draught > 0.001f;

    lumbra::Adsr env = v.env;
    roarlanes::Lanes lanes;
    for (int k = 0; k < kBedBands; ++k) {
        lanes.left.put(k, v.bandsLeft[k]);
        lanes.right.put(k, v.bandsRight[k]);
        lanes.gainL[k] = roar.bandGains[k] * v.gainLeft[k];
        lanes.gainR[k] = roar.bandGains[k] * v.gainRight[k];
    }
    lanes.streams[0] = v.noiseLeft, lanes.streams[1] = v.noiseRight, lanes.streams[2] = v.noiseCommon;
    lanes.own = own, lanes.shared = shared;
    lanes.limits = v.limits;
    lanes.draught = v.draught;
    lanes.levelNorm = levelNorm;
    lanes.draughtOn = draughtOn;

    int32_t controlCount = v.controlCount;
    float surge = v.surge;
    float flareFactor = std::exp(phi * v.surge - 0.5f * phi * phi);
    float level[64];

    // The block in stretches between control updates (every 64 samples at
    // 48 kHz, as long in seconds at every rate: lumbra::stepLength), at most
    // 64 samples each: the flare gains and the event rates hold still within
    // a stretch, so its envelope, its roar and its event scheduling run one
    // after the other.
    uint32_t period = lumbra::stepLength(stepSamples, v.controlSteps);
    for (uint32_t start = 0; start < frames;) {
        const uint32_t n =
            std::min<uint32_t>({frames - start, period - static_cast<uint32_t>(controlCount), 64u});
        if (controlCount == 0) {
            const float noise = lumbra::uniformBipolar(lumbra::xorshift(v.walkNoise));
            const float W = v.walkCommon.lowpass(noise);
            surge = std::clamp(lambda * W, -3.0f, 3.0f);
            const float q = 0.92195445f * surge;
            for (int k = 0; k < kBedBands; ++k) {
                const float nk = lumbra::uniformBipolar(lumbra::xorshift(v.walkNoise));
                const float B = v.walkBand[k].lowpass(nk);
                const float g =
                    std::clamp(1.0f + depth * kFlareDepth[k] * (q + 0.38729832f * std::clamp(lambda * B, -3.0f, 3.0f)), 0.02f, 4.0f);
                v.gainLeft[k] = v.gainRight[k] = g;
                lanes.gainL[k] = roar.bandGains[k] * g;
                lanes.gainR[k] = roar.bandGains[k] * g;
            }
            flareFactor = std::exp(phi * surge - 0.5f * phi * phi);
        }
        controlCount += static_cast<int32_t>(n);
        if (static_cast<uint32_t>(controlCount) >= period) {
            controlCount = 0;
            period = lumbra::stepLength(stepSamples, ++v.controlSteps);
        }
        lanes.draughtGain = draughtGain * std::clamp(1.0f + 0.4f * surge, 0.1f, 3.0f);

        for (uint32_t i = 0; i < n; ++i) level[i] = env.step();
        if (wideLanes()) roarlanes::renderAvx2(lanes, level, left + start, right + start, n);
        else roarlanes::render<4>(lanes, level, left + start, right + start, n);

        const float rate = crackleRate * flareFactor;
        const float sRate = settleRate * flareFactor;
        for (uint32_t i = 0; i < n; ++i) {
            if (level[i] <= 1e-4f) continue;
            v.crackleCountdown -= 1.0;
            while (v.crackleCountdown <= 0.0) {
                const bool sizzle = sap > rng.uniform();
                if ((sizzle ? p.sizzle_level : p.crackle_level) > 1e-5f)
                    spawnCrackle(level[i], fire, sizzle, static_cast<int32_t>(start + i));
                const double interval = rate <= 0.0f ? 1e30 : static_cast<double>(rng.exponential(rate));
                v.crackleCountdown += std::max(interval * srd, 1.0);
            }
            v.settleCountdown -= 1.0;
            while (v.settleCountdown <= 0.0) {
                if (p.settle_level > 1e-5f) spawnSettle(level[i], fire, static_cast<int32_t>(start + i));
                const double interval = sRate <= 0.0f ? 1e30 : static_cast<double>(rng.exponential(sRate));
                v.settleCountdown += std::max(interval * srd, 1.0);
            }
        }
        start += n;
    }

    for (int k = 0; k < kBedBands; ++k) {
        lanes.left.take(k, v.bandsLeft[k]);
        lanes.right.take(k, v.bandsRight[k]);
    }
    v.noiseLeft = lanes.streams[0];
    v.noiseRight = lanes.streams[1];
    v.noiseCommon = lanes.streams[2];
    v.env = env;
    v.controlCount = controlCount;
    v.surge = surge;
    if (v.env.stage == lumbra::Adsr::Idle) v.active = 0;
}

}  // namespace kindleflicker
