// The bubble pool: each bubble rings once as a damped sine at the Minnaert
// frequency of its radius, rising a little in pitch as it dies, with a band
// of noise around it and a click at its birth.
#include <algorithm>
#include <cmath>

#include "moorspindrift/traits.h"
#include "moorspindrift/wave_engine.h"

namespace moorspindrift {

// The first free slot among the first bubblePool(); the hint skips the run of
// active slots at the start, so a full pool answers at once.
int WaveEngine::allocateBubble() {
    const int n = bubblePool();
    for (int i = bubbleFreeFrom; i < n; ++i) {
        if (!bubbles[i].active) {
            bubbleFreeFrom = i + 1;
            return i;
        }
    }
    bubbleFreeFrom = std::max(bubbleFreeFrom, n);
    return -1;
}

void WaveEngine::spawnBubble(const Wave& wave, float amp, float pitchFactor) {
    // A dropped request draws nothing, so the sequence stays as it was.
    const int slot = allocateBubble();
    if (slot < 0) return;
    const float sr = static_cast<float>(sampleRate);
    const float top = 0.45f * sr;
    Bubble& b = bubbles[slot];
    b.active = 1;
    b.noise = rng.next() | 1u;

    // Each bubble's size spreads evenly over bubble_spread octaves either side.
    float f = minnaertHz(params.bubble_radius) * shoreTraits(params.shore_type).bubblePitch * pitchFactor *
              std::exp2(rng.bipolar() * params.bubble_spread);
    f = std::min(std::max(f, 80.0f), top);
    // Radiative and thermal loss; the quality factor is 1 / delta.
    const float delta = std::clamp((std::sqrt(f) * 0.0004743f + 0.01368f) * params.bubble_damping, 0.002f, 0.5f);
    const float sigma = 3.14159265f * f * delta;

    b.phase = rng.uniform();
    b.increment = f / sr;
    // By the time the ring has fallen by 1/e the pitch has risen by 3 to 12 %.
    b.glide = std::pow(1.03f + 0.09f * rng.uniform(), sigma / sr);
    b.noiseBand.set(std::clamp(1.15f * f, 60.0f, top), 1.0f / 2.2f, sr);
    b.noiseBand.clear();
    b.noiseMix = 0.55f + 0.35f * rng.uniform();
    b.amp = (0.55f + 0.45f * rng.uniform()) * amp;
    b.ampDecay = std::exp(-sigma / sr);
    b.click = 0.55f * b.amp;
    b.clickDecay = perSampleFall(0.004f);
    b.panLeft = wave.panLeft;
    b.panRight = wave.panRight;
}

void WaveEngine::processBubbles(float* left, float* right, uint32_t frames) {
    for (int slot = 0; slot < kBubbles; ++slot) {
        Bubble& b = bubbles[slot];
        if (!b.active) continue;
        uint32_t noise = b.noise;
        lumbra::Svf band = b.noiseBand;
        float phase = b.phase, increment = b.increment, amp = b.amp, click = b.click;
        const float glide = b.glide, ampDecay = b.ampDecay, clickDecay = b.clickDecay, mix = b.noiseMix;
        const float k = band.k;
        for (uint32_t i = 0; i < frames; ++i) {
            increment = std::min(increment * glide, 0.45f);
            phase += increment;
            if (phase >= 1.0f) phase -= 1.0f;
            const float s = lumbra::sineLookupInCycle(sine, phase);
            float bp, low;
            band.tick(waveNoise(noise), bp, low);
            float y = k * bp * amp * mix + s * amp;
            if (click > 1e-5f) {
                y += waveNoise(noise) * click;
                click *= clickDecay;
            }
            left[i] += b.panLeft * y;
            right[i] += b.panRight * y;
            amp *= ampDecay;
        }
        b.noise = noise;
        b.noiseBand = band;
        b.phase = phase;
        b.increment = increment;
        b.amp = amp;
        b.click = click;
        if (amp < 1e-5f) {
            b.active = 0;
            bubbleFreeFrom = std::min(bubbleFreeFrom, slot);
        }
    }
}

}  // namespace moorspindrift
