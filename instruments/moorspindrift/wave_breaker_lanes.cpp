// The four-lane wave rendering (the baseline instruction set) and the
// engine's hand-over to it or to the eight-lane form; see wave_lanes.h for
// why both give the samples of rendering the waves one after another.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "moorspindrift/wave_lanes.h"

namespace moorspindrift {

wavelanes::WaveLaneSettings WaveEngine::waveSettings() const {
    const float sr = static_cast<float>(sampleRate);
    wavelanes::WaveLaneSettings s;
    s.sampleRate = sr;
    s.top = 0.45f * sr;
    s.rate = std::max(params.bubble_rate, 0.0f) / sr;
    s.bubbleMix = params.bubble_mix;
    s.waterShare = 1.0f - std::clamp(params.bubble_mix, 0.0f, 1.0f);
    s.noiseScale = noiseScale;
    s.redesign = redesignPeriod;
    s.breakBubbles = s.rate > 0.0f && params.bubble_mix > 0.001f;
    s.foamBubbles = params.foam_bubbles;
    s.foamBubblesOn = s.rate > 0.0f && params.foam_bubbles > 0.001f;
    s.foamBubbleRate = (2.4f * params.foam_bubbles + 0.6f) * s.rate;
    s.hissShare = 0.42f * (1.0f - 0.25f * std::clamp(params.foam_bubbles, 0.0f, 1.0f));
    s.sandShare = params.sand * 0.8f;
    return s;
}

void WaveEngine::renderWaveGroup(Wave* const* group, int count, float* left, float* right, uint32_t from,
                                 uint32_t to) {
    const wavelanes::WaveLaneSettings s = waveSettings();
    if (lumbra::resolveLaneForm(laneForm) == lumbra::LaneForm::Eight)
        wavelanes::renderWavesAvx2(s, group, count, left, right, from, to, requests);
    else wavelanes::renderWaves<4>(s, group, count, left, right, from, to, requests);
    // The bubbles, in the order one wave after another would have shed them.
    for (int l = 0; l < count; ++l) {
        if (holding) {
            holdBubbles(*group[l], requests.list[l], requests.count[l]);
            continue;
        }
        for (int r = 0; r < requests.count[l]; ++r)
            spawnBubble(*group[l], requests.list[l][r].amp, requests.list[l][r].pitch, requests.list[l][r].at);
    }
}

}  // namespace moorspindrift
