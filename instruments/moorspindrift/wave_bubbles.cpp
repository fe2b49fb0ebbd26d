// The bubble pool: each bubble rings once as a damped sine at the Minnaert
// frequency of its radius, rising a little in pitch as it dies, with a band
// of noise around it and a click at its birth.
#include <algorithm>
#include <cmath>

#include "moorspindrift/traits.h"
#include "moorspindrift/wave_lanes.h"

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

void WaveEngine::spawnBubble(Wave& wave, float amp, float pitchFactor, uint32_t at) {
    // A dropped request draws nothing, so the sequence stays as it was.
    const int slot = allocateBubble();
    if (slot < 0) return;
    const float sr = static_cast<float>(sampleRate);
    const float top = 0.45f * sr;
    lumbra::Rng& rng = wave.bubbleDraws;
    Bubble& b = bubbles[slot];
    b.active = 1;
    b.start = at;
    ++liveBubbles;
    b.noise = rng.next() | 1u;

    // Each bubble's size spreads evenly over bubble_spread octaves either side.
    float f = minnaertHz(params.bubble_radius) * shoreTraits(params.shore_type).bubblePitch * pitchFactor *
              std::exp2(rng.bipolar() * params.bubble_spread);
    f = std::min(std::max(f, 80.0f), top);
    // Radiative and thermal loss; the quality factor is 1 / delta.
    const float delta = std::clamp((std::sqrt(f) * 0.0004743f + 0.01368f) * params.bubble_damping, 0.002f, 0.5f);
    const float sigma = 3.14159265f * f * delta;

    // The ring starts from zero at full level: a random phase would start it
    // with a step. The phase draw stays, so the sequence after it does too.
    (void)rng.uniform();
    b.phase = 0.0f;
    b.increment = f / sr;
    // By the time the ring has fallen by 1/e the pitch has risen by 3 to 12 %.
    b.glide = std::pow(1.03f + 0.09f * rng.uniform(), sigma / sr);
    b.noiseBand.set(std::clamp(1.15f * f, 60.0f, top), 1.0f / 2.2f, sr);
    b.noiseBand.clear();
    // The noise band and the click are noise: they carry the noise scale,
    // the ring does not.
    b.noiseMix = (0.55f + 0.35f * rng.uniform()) * noiseScale;
    b.amp = (0.55f + 0.45f * rng.uniform()) * amp;
    b.ampDecay = std::exp(-sigma / sr);
    b.click = 0.55f * b.amp * noiseScale;
    b.clickDecay = perSampleFall(0.004f);
    b.panLeft = wave.panLeft;
    b.panRight = wave.panRight;
}

[[gnu::always_inline]] inline void WaveEngine::ringBubblesOver(float* left, float* right, uint32_t from, uint32_t to,
                                                              bool last) {
    const bool wide = lumbra::resolveLaneForm(laneForm) == lumbra::LaneForm::Eight;
    const int width = wide ? 8 : 4;
    Bubble* group[8];
    int count = 0;
    // Rings the group gathered so far and retires its quiet bubbles.
    const auto ring = [&] {
        if (count == 0) return;
        if (wide) wavelanes::ringBubblesAvx2(group, count, sine, left, right, from, to);
        else wavelanes::ringBubbles<4>(group, count, sine, left, right, from, to);
        for (int l = 0; l < count; ++l) {
            if (last) group[l]->start = 0;
            if (group[l]->amp < 1e-5f) {
                group[l]->active = 0;
                --liveBubbles;
                bubbleFreeFrom = std::min(bubbleFreeFrom, static_cast<int32_t>(group[l] - bubbles));
            }
        }
        count = 0;
    };
    int late = 0;
    int pending = liveBubbles;
    for (Bubble* p = bubbles; pending > 0 && p < bubbles + kBubbles; ++p) {
        if (!p->active) continue;
        --pending;
        if (p->start != 0) {
            late += p->start < to ? 1 : 0;
            continue;
        }
        group[count++] = p;
        if (count == width) ring();
    }
    ring();
    for (Bubble* p = bubbles; late > 0; ++p) {
        if (!p->active || p->start == 0 || p->start >= to) continue;
        --late;
        group[count++] = p;
        if (count == width) ring();
    }
    ring();
}

// The bubbles that ring from the block's first sample ring in groups; those
// shed later in the block then ring in groups of their own, each from its
// own sample, after them, so the first groups stay as they were and only the
// order of the sums at the later bubbles' samples moves. A long block rings in
// parts, and a bubble that has fallen quiet retires after the part: for the
// rest of the block it would only add exact zeros, which leave every sum as
// it is (a sum begun at +0 is never -0).
void WaveEngine::processBubbles(float* left, float* right, uint32_t frames) {
    if (frames <= lumbra::kBlockPartFrames) {
        ringBubblesOver(left, right, 0, frames, true);
        return;
    }
    lumbra::forEachBlockPart(0, frames, [&](uint32_t from, uint32_t to) {
        ringBubblesOver(left, right, from, to, to == frames);
    });
}

}  // namespace moorspindrift
