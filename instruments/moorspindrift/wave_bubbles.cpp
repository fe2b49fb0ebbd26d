// The bubble pool: each bubble rings once as a damped sine at the Minnaert
// frequency of its radius, rising a little in pitch as it dies, with a band
// of noise around it and a click at its birth.
#include <algorithm>
#include <cmath>

#include "framework/lanes.h"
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

namespace {

// Four bubbles side by side, one per lane. Each lane runs exactly the steps of
// one bubble, and the lanes add into the output in slot order, so the samples
// are those of rendering the bubbles one after another.
using Lane4 = lumbra::Lanes<4>::F;
using LaneInt4 = lumbra::Lanes<4>::I;
using LaneBits4 = lumbra::Lanes<4>::U;

void ringBubbles(Bubble* const* group, int count, const float* sine, float* left, float* right, uint32_t frames) {
    Lane4 phase{}, increment{}, amp{}, ampDecay{}, glide{1, 1, 1, 1}, mix{}, click{}, clickDecay{};
    Lane4 s1{}, s2{}, k{}, a1{}, a2{}, a3{}, panLeft{}, panRight{};
    LaneBits4 noise{1, 1, 1, 1};
    for (int l = 0; l < count; ++l) {
        const Bubble& b = *group[l];
        phase[l] = b.phase;
        increment[l] = b.increment;
        amp[l] = b.amp;
        ampDecay[l] = b.ampDecay;
        glide[l] = b.glide;
        mix[l] = b.noiseMix;
        click[l] = b.click;
        clickDecay[l] = b.clickDecay;
        s1[l] = b.noiseBand.ic1;
        s2[l] = b.noiseBand.ic2;
        k[l] = b.noiseBand.k;
        a1[l] = b.noiseBand.a1;
        a2[l] = b.noiseBand.a2;
        a3[l] = b.noiseBand.a3;
        panLeft[l] = b.panLeft;
        panRight[l] = b.panRight;
        noise[l] = b.noise;
    }
    const Lane4 limit = {0.45f, 0.45f, 0.45f, 0.45f};
    for (uint32_t i = 0; i < frames; ++i) {
        increment *= glide;
        increment = increment < limit ? increment : limit;
        phase += increment;
        phase = phase >= 1.0f ? phase - 1.0f : phase;
        const Lane4 x = phase * static_cast<float>(lumbra::kSinTableSize);
        const LaneInt4 whole = __builtin_convertvector(x, LaneInt4);
        const Lane4 frac = x - __builtin_convertvector(whole, Lane4);
        const LaneInt4 j = whole & (lumbra::kSinTableSize - 1);
        Lane4 t0, t1;
        for (int l = 0; l < 4; ++l) {
            t0[l] = sine[j[l]];
            t1[l] = sine[j[l] + 1];
        }
        const Lane4 s = t0 + (t1 - t0) * frac;
        noise = lumbra::xorshiftLanes(noise);
        const Lane4 u = lumbra::bipolarLanes<4>(noise) - s2;
        const Lane4 band = a1 * s1 + a2 * u;
        const Lane4 low = s2 + a2 * s1 + a3 * u;
        s1 = 2.0f * band - s1;
        s2 = 2.0f * low - s2;
        Lane4 y = k * band * amp * mix + s * amp;
        const LaneInt4 clicking = click > 1e-5f;
        if (clicking[0] | clicking[1] | clicking[2] | clicking[3]) {
            const LaneBits4 next = lumbra::xorshiftLanes(noise);
            noise = clicking ? next : noise;
            y = clicking ? y + lumbra::bipolarLanes<4>(next) * click : y;
            click = clicking ? click * clickDecay : click;
        }
        const Lane4 yl = panLeft * y, yr = panRight * y;
        for (int l = 0; l < count; ++l) {
            left[i] += yl[l];
            right[i] += yr[l];
        }
        amp *= ampDecay;
    }
    for (int l = 0; l < count; ++l) {
        Bubble& b = *group[l];
        b.phase = phase[l];
        b.increment = increment[l];
        b.amp = amp[l];
        b.click = click[l];
        b.noiseBand.ic1 = s1[l];
        b.noiseBand.ic2 = s2[l];
        b.noise = noise[l];
    }
}

}  // namespace

void WaveEngine::processBubbles(float* left, float* right, uint32_t frames) {
    Bubble* group[4];
    int count = 0;
    const auto flush = [&] {
        if (count == 0) return;
        ringBubbles(group, count, sine, left, right, frames);
        for (int l = 0; l < count; ++l) {
            if (group[l]->amp < 1e-5f) {
                group[l]->active = 0;
                bubbleFreeFrom = std::min(bubbleFreeFrom, static_cast<int32_t>(group[l] - bubbles));
            }
        }
        count = 0;
    };
    for (Bubble& b : bubbles) {
        if (!b.active) continue;
        group[count++] = &b;
        if (count == 4) flush();
    }
    flush();
}

}  // namespace moorspindrift
