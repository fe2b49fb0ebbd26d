// The wave pool: a wave is spawned by a voice with the size its envelope
// gives, then lives on its own: the break with its crest sweep and low body,
// the foam bubbles and hiss after their delays, and the wash over the shore.
#include <algorithm>
#include <cmath>

#include "framework/noise.h"
#include "moorspindrift/traits.h"
#include "moorspindrift/wave_engine.h"

namespace moorspindrift {

int WaveEngine::allocateWave() const {
    const int n = wavePool();
    for (int i = 0; i < n; ++i)
        if (!waves[i].active) return i;
    int slot = 0;
    float quietest = waves[0].breakLevel + waves[0].foamBubbles.level + waves[0].wash.level;
    for (int i = 1; i < n; ++i) {
        const float sum = waves[i].breakLevel + waves[i].foamBubbles.level + waves[i].wash.level;
        if (sum < quietest) {
            quietest = sum;
            slot = i;
        }
    }
    return slot;
}

void WaveEngine::spawnWave(const Voice& voice, float level) {
    const float sr = static_cast<float>(sampleRate);
    const float top = 0.45f * sr;
    const BreakerTraits& b = breakerTraits(params.breaker_type);
    const ShoreTraits& s = shoreTraits(params.shore_type);

    // A new break brings on the pending hiss of earlier waves within 35 ms and
    // their pending foam bubbles within 50 ms, and cuts their foam short.
    const float hurriedDecay = perSampleFall(std::max(0.55f * params.foam_decay, 0.08f));
    const float hurriedRise = perSampleRise(0.09f);
    for (Wave& w : waves) {
        if (!w.active) continue;
        if (w.hiss.countdown > 0) {
            w.hiss.countdown = static_cast<int32_t>(rng.uniform() * 0.035f * sr);
            w.hiss.attackStep = hurriedRise;
        }
        if (w.foamBubbles.countdown > 0) w.foamBubbles.countdown = static_cast<int32_t>(rng.uniform() * 0.05f * sr);
        w.foamBubbles.decay = std::min(w.foamBubbles.decay, hurriedDecay);
        w.hiss.decay = std::min(w.hiss.decay, hurriedDecay);
    }

    Wave& w = waves[allocateWave()];
    w.active = 1;
    w.noise = rng.next() | 1u;

    // Size: a bigger wave has more body, a longer break, a lower tone and a
    // larger bubble cloud.
    const float y = std::clamp((1.0f + rng.bipolar() * params.size_variation * 0.85f) * params.wave_size *
                                   (1.0f + (voice.velocity - 0.5f) * params.vel_to_size * 1.6f),
                               0.02f, 2.0f);
    const float bodyScale = 0.8f * y + 0.6f;
    const float decayScale = 1.0f + 0.55f * (y - 0.5f);
    const float toneScale = std::pow(0.78f, y - 0.5f);
    const float cloud = std::cbrt(5000.0f * y * y + 60.0f);

    // Break.
    w.breakLevel = 0.0f;
    w.breakAttacking = 1;
    w.amp = y * level * b.size;
    const float attack = std::max((0.7f + 0.6f * rng.uniform()) * params.break_attack * b.attack * slowFactor, 0.002f);
    w.breakAttackStep = 1.0f / (attack * sr);
    w.breakDecay = perSampleFall(std::max(slowFactor * params.break_decay * decayScale, 0.02f));

    // Tone and crest.
    const float tone = std::clamp(toneScale * params.break_tone, 60.0f, 6000.0f);
    w.tone = tone;
    w.crest = 0.0f;
    w.sweep = 1.0f + params.crest_sweep * 2.2f * b.sweep;
    w.crestDecay = perSampleFall(std::max(2.5f * params.break_decay, 0.15f));
    w.breakBand.clear();

    // Body: rumble and three bubble-cloud modes.
    w.body = std::clamp(params.break_body * s.body * b.body * bodyScale, 0.0f, 1.6f);
    w.modeGain = 1.4f * w.body;
    w.rumble.state = 0.0f;
    w.rumble.coef = lumbra::onePoleCoef(std::clamp(0.35f * tone, 40.0f, 400.0f), sr);
    const float k = std::clamp(minnaertHz(params.bubble_radius) / cloud, 25.0f, 400.0f);
    const float modeHz[3] = {k, 1.53f * k, 1.9f * k};
    for (int m = 0; m < 3; ++m) {
        w.modes[m].set(std::min(modeHz[m], top), 1.0f / 3.0f, sr);
        w.modes[m].clear();
    }

    // Tilt: the breaker's roll-off, gliding in from a little more.
    w.tilt.state = 0.0f;
    w.tilt.coef = lumbra::onePoleCoef(1500.0f, sr);
    w.glideTarget = b.tilt;
    w.glide = std::clamp(b.tilt + 0.22f, 0.0f, 1.0f);
    w.glideDecay = perSampleFall(1.0f);

    // Foam hiss band.
    const float foamHz = std::clamp(params.foam_tone * s.foamTone, 120.0f, 9000.0f);
    const float foamTopHz = std::clamp(foamHz * std::exp2(2.0f + 3.2f * params.fizz), 400.0f, top);
    for (int st = 0; st < 2; ++st) {
        w.foamHigh[st] = {0.0f, lumbra::onePoleCoef(foamHz, sr)};
        w.foamLow[st] = {0.0f, lumbra::onePoleCoef(foamTopHz, sr)};
    }
    w.foamAmp = (0.7f + 0.6f * rng.uniform()) * w.amp * params.foam_level * b.foam;

    // Foam bubbles, then the hiss a little after them.
    const float foamDelay = std::max(params.foam_delay, 0.0f);
    w.foamBubbles = {0.0f, perSampleRise(0.08f), perSampleFall(std::max(params.foam_decay, 0.05f)), 1,
                     static_cast<int32_t>((0.6f + 0.8f * rng.uniform()) * foamDelay * sr)};
    w.hiss = {0.0f, perSampleRise(0.35f), perSampleFall(std::max(2.2f * params.foam_decay, 0.08f)), 1,
              w.foamBubbles.countdown + static_cast<int32_t>((0.15f + 0.35f * rng.uniform()) * foamDelay * sr)};
    w.grain = 0.0f;
    w.grainCountdown = 0;
    w.grainPeriod = std::max(4, static_cast<int32_t>((0.0022f - 0.0016f * params.fizz) * sr));

    // Wash: a resonant band whose sharpness grows with the sand's grain.
    const float washHz = std::clamp(params.wash_tone * s.washTone, 120.0f, 9000.0f);
    const float grain = 0.1f + 0.3f * params.sand * s.washGrain;
    const float washK = grain < 0.0f ? 2.0f : (grain > 0.55f ? 0.911f : 2.0f - 1.98f * grain);
    w.washBand.set(washHz, washK, sr);
    w.washBand.clear();
    w.washAmp = (0.7f + 0.6f * rng.uniform()) * w.amp * params.wash_level;
    w.wash = {0.0f, perSampleRise(0.15f), perSampleFall(std::max(params.wash_decay, 0.05f)), 1, 0};
    w.sandState = 0.0f;
    w.sandMultiplier = perSampleFall((1.0f - params.sand) * 0.35f + 0.05f);

    lumbra::equalPowerPan(rng.bipolar() * std::clamp(params.width, 0.0f, 1.0f), w.panLeft, w.panRight);

    w.foamBubbleAccumulator = 0.0f;
    w.breakBubbleAccumulator = 0.0f;
    w.breakBubblePitch = 1.15f;
    w.breakBubblePitchDecay = perSampleFall(std::max(attack + params.break_decay, 0.08f));
    w.foamBubblePitch = 1.0f + 2.6f * params.fizz;
}

void WaveEngine::processWaves(float* left, float* right, uint32_t frames) {
    // Every live wave renders, also above a lowered max_waves, so that each
    // one runs out and retires; the limit only decides where new waves go.
    for (Wave& w : waves) {
        if (!w.active) continue;
        renderWave(w, left, right, frames);
        const bool rising = w.breakAttacking || w.foamBubbles.attacking || w.hiss.attacking || w.wash.attacking;
        if (!rising && w.breakLevel < 1e-5f && w.foamBubbles.level < 1e-5f && w.hiss.level < 1e-5f &&
            w.wash.level < 1e-5f)
            w.active = 0;
    }
}

void WaveEngine::renderWave(Wave& w, float* left, float* right, uint32_t frames) {
    const float sr = static_cast<float>(sampleRate);
    const float top = 0.45f * sr;
    const float rate = std::max(params.bubble_rate, 0.0f) / sr;
    const float bubbleMix = params.bubble_mix;
    const float waterShare = 1.0f - std::clamp(bubbleMix, 0.0f, 1.0f);
    const bool breakBubbles = rate > 0.0f && bubbleMix > 0.001f;
    const float foamBubbles = params.foam_bubbles;
    const bool foamBubblesOn = rate > 0.0f && foamBubbles > 0.001f;
    const float foamBubbleRate = (2.4f * foamBubbles + 0.6f) * rate;
    const float hissShare = 0.42f * (1.0f - 0.25f * std::clamp(foamBubbles, 0.0f, 1.0f));
    const float sand = params.sand;
    const float breakBubbleAmp = bubbleMix * w.amp * 0.85f;
    const float c1500 = w.tilt.coef;
    const float tiltTarget = w.glideTarget;
    const float amp = w.amp;
    const bool body = w.body > 0.0f;
    uint32_t noise = w.noise;

    for (uint32_t i = 0; i < frames; ++i) {
        // Break envelope; the crest follows the rise, then closes on its own time.
        if (w.breakAttacking) {
            w.breakLevel += w.breakAttackStep;
            w.crest = w.breakLevel;
            if (w.breakLevel >= 1.0f) {
                w.breakLevel = 1.0f;
                w.breakAttacking = 0;
                w.crest *= w.crestDecay;
            }
        } else {
            w.breakLevel *= w.breakDecay;
            w.crest *= w.crestDecay;
        }
        const float level = w.breakLevel;
        if (i % kBreakRedesign == 0)
            w.breakBand.set(std::clamp(w.tone * std::pow(w.sweep, w.crest - 1.0f), 40.0f, top), 1.802f, sr);

        const float v = waveNoise(noise);
        float band, low;
        w.breakBand.tick(v, band, low);
        band *= w.breakBand.k;
        w.glide = tiltTarget + (w.glide - tiltTarget) * w.glideDecay;
        w.tilt.state += (band - w.tilt.state) * c1500;
        const float tilted = band + (w.tilt.state - band) * std::clamp(w.glide, 0.0f, 1.0f);
        const float loud = level * amp;
        float water = tilted * loud * waterShare;

        if (body) {
            const float rumble = w.rumble.lowpass(v);
            float b1, b2, b3;
            w.modes[0].tick(v, b1, low);
            w.modes[1].tick(v, b2, low);
            w.modes[2].tick(v, b3, low);
            const float modes =
                0.62f * w.modes[0].k * b1 + 0.3f * w.modes[1].k * b2 + 0.18f * w.modes[2].k * b3;
            water += w.modeGain * loud * modes + w.body * rumble * loud * 0.45f;
        }

        // Break bubbles start with the collapse, come fastest while the break
        // is loud, and ring up to 15 % higher at first.
        w.breakBubblePitch = 1.0f + (w.breakBubblePitch - 1.0f) * w.breakBubblePitchDecay;
        if (breakBubbles) {
            const float r = w.breakAttacking ? 0.0f : (1.0f - 0.4f * level) * level;
            w.breakBubbleAccumulator -= r * rate * 0.3f;
            while (w.breakBubbleAccumulator <= 0.0f) {
                w.breakBubbleAccumulator += 1.0f;
                spawnBubble(w, breakBubbleAmp, w.breakBubblePitch);
            }
        }

        // Foam bubbles after their delay.
        if (w.foamBubbles.countdown >= 1) {
            --w.foamBubbles.countdown;
        } else {
            w.foamBubbles.step();
            if (foamBubblesOn && w.foamBubbles.level > 0.008f) {
                w.foamBubbleAccumulator -= foamBubbleRate * w.foamBubbles.level;
                while (w.foamBubbleAccumulator <= 0.0f) {
                    w.foamBubbleAccumulator += 1.0f;
                    spawnBubble(w, w.foamAmp * w.foamBubbles.level * foamBubbles * 2.6f, w.foamBubblePitch);
                }
            }
        }

        // Foam hiss in grains after its delay.
        if (w.hiss.countdown >= 1) {
            --w.hiss.countdown;
        } else {
            w.hiss.step();
            if (--w.grainCountdown < 1) {
                w.grainCountdown = w.grainPeriod;
                const float g = lumbra::uniformOpen(lumbra::xorshift(noise));
                w.grain = g * g;
            }
            const float hn = waveNoise(noise);
            const float h1 = w.foamHigh[0].highpass(hn);
            const float h2 = w.foamHigh[1].highpass(h1);
            const float lb = w.foamLow[1].lowpass(w.foamLow[0].lowpass(h2));
            water += lb * w.hiss.level * w.foamAmp * hissShare * (2.1f * w.grain + 0.22f);
        }

        // Wash once the break has collapsed.
        if (!w.breakAttacking) {
            w.wash.step();
            const float sn = waveNoise(noise);
            const float wn = waveNoise(noise);
            w.sandState += (sn - w.sandState) * (1.0f - w.sandMultiplier);
            float wband;
            w.washBand.tick(wn, wband, low);
            water += w.washBand.k * wband * w.wash.level * w.washAmp * (1.0f + sand * 0.8f * w.sandState);
        }

        left[i] += w.panLeft * water;
        right[i] += w.panRight * water;
    }
    w.noise = noise;
}

}  // namespace moorspindrift
