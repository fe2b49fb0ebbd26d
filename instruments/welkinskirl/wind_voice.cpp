// One voice of the wind engine: its local speeds (turbulence, squalls and
// gusts), the sound they drive (flow bed, buffeting, hiss and aeolian howl)
// and the scheduling of its leaves.
//
// A control update runs once every 64 samples (at the voice's first sample,
// then every 64th) and sets per-sample gain steps; the sample loop in
// between is one-pole and state-variable steps and noise draws.
#include <algorithm>
#include <cmath>

#include "framework/dsp/noise.h"
#include "welkinskirl/band_chain.h"
#include "welkinskirl/howl_lanes.h"
#include "welkinskirl/traits.h"
#include "welkinskirl/wind_engine.h"

namespace welkinskirl {

namespace {

// 0 below 0, 1 above 1, the cubic x^2 (3 - 2x) between.
float smoothstep(float x) {
    if (x < 0.0f) return 0.0f;
    if (x > 1.0f) return 1.0f;
    return x * x * (3.0f - 2.0f * x);
}

// -ln(u') for u' in (0, 1] from one draw: an exponential waiting time at unit
// rate, never infinite.
float unitWait(lumbra::Rng& rng) { return -std::log(lumbra::uniformOpen(rng.next())); }

}  // namespace

void WindEngine::startVoice(Voice& v, int vi) {
    const float rc = derived.controlRate;
    const double sr = sampleRate;

    // Voices and keys start their squalls at different points of the cycle.
    v.squallPhase = static_cast<float>((7 * vi + (v.key & 255)) & 15) / 16.0f;
    v.squallStep = params.squall_rate / 60.0f / rc;
    v.squallNoise = {0.0f, lumbra::onePoleCoef(std::clamp(params.squall_rate / 240.0f, 0.002f, 1.0f), rc)};
    v.speedMeanCoef = lumbra::onePoleCoef(0.65f, rc);
    v.speedMean = 0.0f;
    v.speedLeft = v.speedRight = 0.0f;
    for (lumbra::OnePole& t : v.turbulence) t = {};
    // The first gust comes after 5 % to 45 % of the mean gust interval.
    const double interval = params.gust_rate > 0.01f ? 60.0 / params.gust_rate : 6000.0;
    v.gustCountdown = (0.05 + 0.4 * v.squallPhase) * interval * sr;

    for (int side = 0; side < 2; ++side) {
        for (lumbra::OnePole& s : v.flow[side]) s = {};
        v.tilt[side] = {0.0f, derived.tiltCoef};
        for (lumbra::OnePole& s : v.buffet[side]) s = {};
        for (lumbra::OnePole& s : v.hissLow[side]) s = {};
        for (lumbra::OnePole& s : v.hissHigh[side]) s = {};
        v.flowGain[side] = v.flowStep[side] = 0.0f;
        v.buffetGain[side] = v.buffetStep[side] = 0.0f;
    }
    uint32_t f = (31u * static_cast<uint32_t>(vi) + 13u) & 255u;
    uint32_t g = (17u * static_cast<uint32_t>(vi) + 7u) & 255u;
    for (int i = 0; i < Voice::kHowls; ++i) {
        HowlResonator& h = v.howl[i];
        h.svf.clear();
        h.lowpass[0].state = h.lowpass[1].state = 0.0f;
        h.warble = {0.0f, 1.0f - std::exp(-1.0f / ((0.7f + 0.35f * static_cast<float>(i)) * rc))};
        h.amplitude = h.amplitudeStep = 0.0f;
        h.gainLeft = h.gainRight = 0.0f;
        h.noise = lumbra::nonZero((static_cast<uint32_t>(vi) + 1u) * 0x51ED270Bu +
                                  (static_cast<uint32_t>(i) + 3u) * 0x9E3779B9u);
        h.detune = static_cast<float>(f & 63u) / 63.0f - 0.5f;
        h.pan = 2.0f * static_cast<float>(g & 63u) / 63.0f - 1.0f;
        f = (f + 97u) & 255u;
        g = (g + 53u) & 255u;
    }

    v.controlCount = 0;
    v.leafRate = 0.0f;
    // A draw, so that no leaf lands on the first sample of a fade-in.
    v.leafCountdown = unitWait(rng);
}

// ---- gusts ------------------------------------------------------------------

int WindEngine::allocateGust() const {
    const int pool = gustPool();
    for (int i = 0; i < pool; ++i)
        if (!gusts[i].active) return i;
    int weakest = 0;
    for (int i = 1; i < pool; ++i)
        if (gusts[i].envelope * gusts[i].amplitude < gusts[weakest].envelope * gusts[weakest].amplitude) weakest = i;
    return weakest;
}

void WindEngine::spawnGust(Voice& /*v*/, int vi) {
    Gust& g = gusts[allocateGust()];
    const float rc = derived.controlRate;
    g.active = 1;
    g.voice = vi;
    g.envelope = 0.0f;
    g.rise = 0.0f;
    g.rising = 1;
    const float u1 = rng.uniform();
    g.amplitude = (1.15f * u1 * u1 + 0.3f) * std::sqrt(terrainTraits(params.terrain).roughness) *
                  std::clamp(params.gust_depth, 0.0f, 1.0f);
    const float length = std::clamp(params.gust_length, 0.05f, 60.0f);
    const float riseShare = std::clamp(0.5f - 0.45f * (2.0f * params.gust_shape - 1.0f), 0.05f, 0.95f);
    const float ell = (0.55f + 0.9f * rng.uniform()) * length;
    const float riseTicks = riseShare * ell * rc;
    g.riseStep = riseTicks > 1.0f ? 1.0f / riseTicks : 1.0f;
    // The fall loses 60 dB over the rest of the gust.
    g.fallFactor = std::exp(-6.9077554f / (rc * std::max((1.0f - riseShare) * ell, 0.01f)));
    g.pan = 2.0f * rng.uniform() - 1.0f;
    ++eventCounter;
}

// ---- control update -----------------------------------------------------------

void WindEngine::updateFlow(Voice& v, int vi, float level, float speedFactor) {
    const Derived& dv = derived;
    const TerrainTraits& terrain = terrainTraits(params.terrain);

    // Speeds.
    const float U = std::clamp(params.wind_speed * speedFactor, 0.05f, 80.0f);
    float noise = 0.0f;
    for (int i = 0; i < 3; ++i) {
        lumbra::OnePole& n = v.turbulence[i];
        n.coef = dv.turbulenceCoef[i];
        noise += kTurbulenceWeight[i] * n.lowpass(rng.bipolar());
    }
    const float T = gustNorm * std::clamp(params.turbulence, 0.0f, 1.0f) * terrain.roughness * noise;

    v.squallPhase += v.squallStep;
    if (v.squallPhase >= 1.0f) v.squallPhase -= std::floor(v.squallPhase);
    const float n4 = v.squallNoise.lowpass(rng.bipolar());
    const float Q = std::clamp(params.squall, 0.0f, 1.0f) * (0.35f * lumbra::sineLookup(sine, v.squallPhase) + 1.4f * n4);

    float gustLeft = 0.0f, gustRight = 0.0f;
    const float gustWidth = 0.7f * std::clamp(params.width, 0.0f, 1.0f);
    // Every slot: gusts left above a lowered pool size still run out.
    for (int i = 0; i < kGusts; ++i) {
        Gust& g = gusts[i];
        if (!g.active || g.voice != vi) continue;
        if (g.rising) {
            g.rise += g.riseStep;
            if (g.rise >= 1.0f) {
                g.rise = 1.0f;
                g.rising = 0;
            }
            // A raised cosine from 0 to 1.
            g.envelope = 0.5f - 0.5f * lumbra::sineLookup(sine, g.rise * 0.5f + 0.25f);
        } else {
            g.envelope *= g.fallFactor;
            if (g.envelope < 1e-4f) {
                g.active = 0;
                continue;
            }
        }
        const float p = g.pan * gustWidth;
        const float e = g.envelope * g.amplitude;
        gustLeft += e * (1.0f + p);
        gustRight += e * (1.0f - p);
    }

    const float B = 1.0f + Q + T;
    v.speedLeft = std::clamp((gustLeft + B) * U, 0.02f, 200.0f);
    v.speedRight = std::clamp((gustRight + B) * U, 0.02f, 200.0f);
    const float mid = 0.5f * (v.speedLeft + v.speedRight);
    v.speedMean += v.speedMeanCoef * (mid - v.speedMean);

    // Sound: gains ramp to their targets over the next 64 samples.
    const float sr = static_cast<float>(sampleRate);
    const float W = dv.top;
    const float ratio[2] = {std::clamp(v.speedLeft / U, 0.02f, 8.0f), std::clamp(v.speedRight / U, 0.02f, 8.0f)};
    const float law = std::clamp(params.speed_law, 0.0f, 1.0f);
    const float flowLevel = std::min(params.flow_level, 4.0f) * level;
    const float buffetLevel = std::min(params.buffet, 4.0f) * level * terrain.buffet;
    for (int side = 0; side < 2; ++side) {
        const float flowTarget = std::clamp(flowLevel * std::pow(ratio[side], 3.0f * law), 0.0f, 16.0f);
        const float buffetTarget = std::clamp(buffetLevel * std::pow(ratio[side], 2.0f * law), 0.0f, 16.0f);
        v.flowStep[side] = (flowTarget - v.flowGain[side]) / 64.0f;
        v.buffetStep[side] = (buffetTarget - v.buffetGain[side]) / 64.0f;
    }

    // Flow corner and the tilt cascade: whole stages at the corner, a
    // fractional one up to five octaves above it, the rest out of the way.
    const float X = std::clamp(params.flow_tone * std::sqrt(0.5f * (ratio[0] + ratio[1])), 20.0f, W);
    const int z = static_cast<int>(std::floor(tiltStages));
    const float phi = tiltStages - static_cast<float>(z);
    for (int j = 0; j < 4; ++j) {
        float cutoff = W;
        if (j < z) cutoff = X;
        else if (j == z) cutoff = std::clamp(X * std::exp2(5.0f * (1.0f - phi)), X, W);
        const float c = lumbra::onePoleCoef(cutoff, sr);
        v.flow[0][j].coef = v.flow[1][j].coef = c;
    }
    for (int side = 0; side < 2; ++side) {
        v.buffet[side][0].coef = v.buffet[side][1].coef = dv.buffetCoef;
        v.hissLow[side][0].coef = v.hissLow[side][1].coef = dv.hissLowCoef;
        v.hissHigh[side][0].coef = v.hissHigh[side][1].coef = dv.hissHighCoef;
    }

    // Howl: the tone comes up steeply once the smoothed speed passes the onset.
    const ObstacleTraits& obstacle = obstacleTraits(params.obstacle);
    const float onset = std::clamp(params.howl_threshold, 0.0f, 1.0f) * U;
    const float q = std::clamp(howlQ * obstacle.q, 0.5f, 40.0f);
    const float spread = std::clamp(params.howl_spread * obstacle.spread, 0.0f, 5.0f);
    const float size = std::clamp(params.howl_size * obstacle.size, 0.05f, 800.0f);
    const float warbleDepth = 0.4f * std::clamp(params.warble, 0.0f, 1.0f);
    const float s = smoothstep((v.speedMean - onset) / std::max(0.35f * U, 0.05f));
    const float drive = obstacle.gain * std::clamp(params.howl_amount, 0.0f, 1.0f) * s * s * s;
    const float pitchSpeed =
        ((v.speedMean / U - 1.0f) * obstacle.track * std::clamp(params.howl_track, 0.0f, 1.0f) + 1.0f) * U;
    const int count = std::clamp(params.howl_voices, 1, Voice::kHowls);
    const float target = drive * level / std::sqrt(static_cast<float>(count)) * noiseScale;
    const float width = std::clamp(params.width, 0.0f, 1.0f);
    for (int i = 0; i < count; ++i) {
        HowlResonator& h = v.howl[i];
        const float d = std::clamp(size * std::exp2(spread * h.detune), 0.05f, 2000.0f);
        const float w = h.warble.lowpass(lumbra::uniformBipolar(lumbra::xorshift(h.noise)));
        // Strouhal: f = 0.2 U / d, with d in millimetres.
        const float f = std::clamp((1.0f + warbleDepth * w) * 200.0f * pitchSpeed / std::min(d, 1000.0f), 20.0f, W);
        h.svf.set(f, 1.0f / q, sr);
        const float c = lumbra::onePoleCoef(std::clamp(2.0f * f, 40.0f, W), sr);
        h.lowpass[0].coef = h.lowpass[1].coef = c;
        h.amplitudeStep = (target - h.amplitude) / 64.0f;
        lumbra::sqrtPan(width * h.pan, h.gainLeft, h.gainRight);
    }

    // Leaves start moving once the local mean passes their onset.
    const FoliageTraits& foliage = foliageTraits(params.foliage);
    const float leafOnset = std::clamp(params.rustle_threshold, 0.0f, 1.0f) * foliage.onset * U;
    const float ls = smoothstep((mid - leafOnset) / std::max(0.5f * U, 0.05f));
    v.leafRate = ls * std::sqrt(ls) * foliage.density * level;

    // Gusts arrive as a Poisson process at the gust rate.
    v.gustCountdown -= 64.0;
    if (v.gustCountdown > 0.0) return;
    if (!(v.env.stage == lumbra::Adsr::Release && level <= 0.02f)) spawnGust(v, vi);
    const float r = std::clamp(params.gust_rate / 60.0f, 0.002f, 20.0f);
    v.gustCountdown = std::max(static_cast<double>(unitWait(rng)) / r * sampleRate, 64.0);
}

// ---- sample loop ----------------------------------------------------------------

namespace {

// One side's flow, hiss and buffet stages with their states in registers for
// a run of samples.
struct Bed {
    lumbra::OnePole flow[4], tilt, buffet[2], hissLow[2], hissHigh[2];

    void load(const Voice& v, int side) {
        for (int j = 0; j < 4; ++j) flow[j] = v.flow[side][j];
        tilt = v.tilt[side];
        buffet[0] = v.buffet[side][0];
        buffet[1] = v.buffet[side][1];
        hissLow[0] = v.hissLow[side][0];
        hissLow[1] = v.hissLow[side][1];
        hissHigh[0] = v.hissHigh[side][0];
        hissHigh[1] = v.hissHigh[side][1];
    }
    void store(Voice& v, int side) const {
        for (int j = 0; j < 4; ++j) v.flow[side][j] = flow[j];
        v.tilt[side] = tilt;
        v.buffet[side][0] = buffet[0];
        v.buffet[side][1] = buffet[1];
        v.hissLow[side][0] = hissLow[0];
        v.hissLow[side][1] = hissLow[1];
        v.hissHigh[side][0] = hissHigh[0];
        v.hissHigh[side][1] = hissHigh[1];
    }
};

// Adds the tones of `Lanes` resonators over a run, side by side so that their
// filter chains overlap. Each lane ramps its amplitude per sample and sounds
// unless it has faded out and keeps falling; the lanes add into the run in
// resonator order, as a sample-by-sample loop over the resonators does.
template <int Lanes>
void renderHowls(HowlResonator* h, float* left, float* right, uint32_t n) {
    BandChain<float> band[Lanes];
    float amplitude[Lanes], step[Lanes], gl[Lanes], gr[Lanes];
    uint32_t noise[Lanes];
#pragma GCC unroll 4
    for (int j = 0; j < Lanes; ++j) {
        band[j].enter(0, h[j]);
        amplitude[j] = h[j].amplitude;
        step[j] = h[j].amplitudeStep;
        gl[j] = h[j].gainLeft;
        gr[j] = h[j].gainRight;
        noise[j] = h[j].noise;
    }
    for (uint32_t i = 0; i < n; ++i) {
        float a[Lanes];
        bool sounds[Lanes];
#pragma GCC unroll 4
        for (int j = 0; j < Lanes; ++j) {
            amplitude[j] += step[j];
            sounds[j] = !(amplitude[j] <= 1e-6f && step[j] <= 0.0f);
            if (sounds[j])
                a[j] = 2.0f * amplitude[j] * band[j].step(lumbra::uniformBipolar(lumbra::xorshift(noise[j])));
        }
        float l = left[i], r = right[i];
#pragma GCC unroll 4
        for (int j = 0; j < Lanes; ++j) {
            if (!sounds[j]) continue;
            l += gl[j] * a[j];
            r += gr[j] * a[j];
        }
        left[i] = l;
        right[i] = r;
    }
#pragma GCC unroll 4
    for (int j = 0; j < Lanes; ++j) {
        band[j].leave(0, h[j]);
        h[j].amplitude = amplitude[j];
        h[j].noise = noise[j];
    }
}

// The first `count` resonators of a voice in the chosen form; the one at a
// time form runs four resonators' chains interleaved.
void renderHowls(LaneForm form, HowlResonator* h, int count, float* left, float* right, uint32_t n) {
    if (form == LaneForm::Eight) {
        howllanes::renderAvx2(h, count, left, right, n);
        return;
    }
    if (form == LaneForm::Four) {
        howllanes::render<4>(h, count, left, right, n);
        return;
    }
    int k = 0;
    for (; k + 4 <= count; k += 4) renderHowls<4>(h + k, left, right, n);
    switch (count - k) {
        case 3: renderHowls<3>(h + k, left, right, n); break;
        case 2: renderHowls<2>(h + k, left, right, n); break;
        case 1: renderHowls<1>(h + k, left, right, n); break;
        default: break;
    }
}

}  // namespace

// Per sample, in this order: the envelope (a voice that ends stops here), the
// control update on every 64th sample from the first, the voice's sample and
// the leaf scheduling. The work runs in spans between control updates, each
// span in two passes: the bed (which draws from the engine generator, as the
// leaves do) and then the howl resonators into the span, which sums every
// sample in the same order as a sample-by-sample loop.
void WindEngine::processVoice(Voice& v, int vi, float* left, float* right, uint32_t frames) {
    const float speedFactor = std::clamp(1.0f + 1.6f * params.vel_to_speed * (v.velocity - 0.5f), 0.1f, 3.0f);
    const float levelFactor = 1.0f + 1.8f * params.vel_to_level * (v.velocity - 0.5f);

    const float tiltGain = 1.0f + 0.9f * tiltStages;
    const float hiss = std::clamp(params.hiss, 0.0f, 1.0f);
    const bool hissOn = hiss > 0.0f;
    const float hissGain = 0.9f * hiss;
    const bool buffetOn = params.buffet > 0.0f;
    const float width = std::clamp(params.width, 0.0f, 1.0f);
    const bool howlOn = params.howl_amount > 5e-4f;
    const int count = std::clamp(params.howl_voices, 1, Voice::kHowls);
    const bool leavesOn = params.rustle_amount > 5e-4f && params.foliage != 0;
    const float density = std::clamp(params.rustle_density, 0.0f, 4000.0f);
    const double leafScale = static_cast<double>(density) / sampleRate;
    const LaneForm form = resolvedLaneForm();

    uint32_t done = 0;
    bool ended = false;
    while (done < frames && !ended) {
        const uint32_t span = std::min(frames - done, kControlPeriod - v.controlCount);
        float spanL[kControlPeriod], spanR[kControlPeriod];
        uint32_t n = 0;  // samples of the span rendered
        {
            lumbra::Adsr env = v.env;
            lumbra::Rng gen = rng;
            Bed bed[2];
            bed[0].load(v, 0);
            bed[1].load(v, 1);
            float flowGain[2] = {v.flowGain[0], v.flowGain[1]};
            float buffetGain[2] = {v.buffetGain[0], v.buffetGain[1]};
            const bool scheduling = leavesOn && density > 0.0f;
            double countdown = v.leafCountdown;

            for (; n < span; ++n) {
                env.step();
                if (env.stage == lumbra::Adsr::Idle) {
                    ended = true;
                    break;
                }
                if (n == 0 && v.controlCount == 0) {
                    // The control update sees the voice as it stands.
                    v.env = env;
                    rng = gen;
                    updateFlow(v, vi, env.level * levelFactor, speedFactor);
                    gen = rng;
                    for (int side = 0; side < 2; ++side) bed[side].load(v, side);
                }
                float out[2];
#pragma GCC unroll 2
                for (int side = 0; side < 2; ++side) {
                    flowGain[side] += v.flowStep[side];
                    buffetGain[side] += v.buffetStep[side];
                }
                const float noise[2] = {gen.bipolar() * noiseScale, gen.bipolar() * noiseScale};
#pragma GCC unroll 2
                for (int side = 0; side < 2; ++side) {
                    Bed& b = bed[side];
                    const float x0 = noise[side];
                    float x = b.flow[3].lowpass(b.flow[2].lowpass(b.flow[1].lowpass(b.flow[0].lowpass(x0))));
                    x = b.tilt.highpass(x * tiltGain);
                    if (hissOn) {
                        // The top of the same noise: part of the bed, so it follows the flow gain.
                        const float h1 = b.hissLow[0].lowpass(x0);
                        const float h2 = b.hissLow[1].lowpass(x0 - h1);
                        const float h3 = b.hissHigh[0].lowpass(x0 - h1 - h2);
                        x += hissGain * b.hissHigh[1].lowpass(h3);
                    }
                    x *= flowGain[side];
                    if (buffetOn) x += 2.6f * b.buffet[1].lowpass(b.buffet[0].lowpass(x0)) * buffetGain[side];
                    out[side] = x;
                }
                const float mid = 0.5f * (out[0] + out[1]);
                spanL[n] = mid + (out[0] - mid) * width;
                spanR[n] = mid + (out[1] - mid) * width;

                // Leaves, in unit-rate time: the countdown loses the current
                // rate per sample, so a rate that rises after the draw is
                // followed at once.
                if (scheduling && v.leafRate > 0.0f) {
                    countdown -= leafScale * v.leafRate;
                    if (countdown <= 0.0) {
                        rng = gen;
                        spawnLeaf(0.5f * (v.speedLeft + v.speedRight), done + n);
                        countdown = unitWait(rng);
                        gen = rng;
                    }
                }
            }
            v.leafCountdown = countdown;
            v.flowGain[0] = flowGain[0];
            v.flowGain[1] = flowGain[1];
            v.buffetGain[0] = buffetGain[0];
            v.buffetGain[1] = buffetGain[1];
            bed[0].store(v, 0);
            bed[1].store(v, 1);
            rng = gen;
            v.env = env;
        }
        if (howlOn) renderHowls(form, v.howl, count, spanL, spanR, n);
        for (uint32_t i = 0; i < n; ++i) {
            left[done + i] += spanL[i];
            right[done + i] += spanR[i];
        }
        v.controlCount = (v.controlCount + n) & (kControlPeriod - 1);
        done += n;
    }
    if (ended) {
        lumbra::stopEnvelope(v.env);
        v.active = 0;
    }
}

}  // namespace welkinskirl
