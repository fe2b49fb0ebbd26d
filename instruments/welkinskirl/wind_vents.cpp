// The vent players: a clip started on request, played once with linear
// interpolation and a small random pan, after the output chain.
#include <algorithm>
#include <cmath>

#include "framework/dsp/filters.h"
#include "welkinskirl/wind_engine.h"

namespace welkinskirl {

uint32_t WindEngine::activeVentCount() const {
    uint32_t n = 0;
    for (const VentPlayer& p : vents) n += p.active;
    return n;
}

void WindEngine::triggerVent() {
    if (!prepared || !ventData) return;
    // The first idle player, else the one furthest through its clip (ties
    // to the lowest index).
    int slot = -1;
    double furthest = 0.0;
    for (int i = 0; i < kVents; ++i) {
        const VentPlayer& p = vents[i];
        if (!p.active) {
            slot = i;
            break;
        }
        const double length = ventData->spans[p.clip].length;
        const double through = length <= 1.0 ? p.position : p.position / length;
        if (slot < 0 || through > furthest) {
            slot = i;
            furthest = through;
        }
    }

    // Never the same clip twice in a row.
    uint32_t q = rng.next() % kVentClipCount;
    if (static_cast<int32_t>(q) == lastVentClip) q = (q + rng.next() % (kVentClipCount - 1) + 1) % kVentClipCount;
    lastVentClip = static_cast<int32_t>(q);

    VentPlayer& p = vents[slot];
    p.active = 1;
    p.clip = q;
    p.position = 0.0;
    p.step = 48000.0 / (sampleRate > 1.0 ? sampleRate : 1.0);
    p.gain = 1.0f;
    const float pan = 0.2f * (2.0f * rng.uniform() - 1.0f);
    p.gainLeft = std::sqrt(std::clamp((1.0f - pan) / 2.0f, 0.0f, 1.0f));
    p.gainRight = std::sqrt(std::clamp((1.0f + pan) / 2.0f, 0.0f, 1.0f));
}

void WindEngine::processVents(float* left, float* right, uint32_t frames) {
    if (!ventData) return;
    const int16_t* data = ventData->samples.data();
    const float outGain = params.gain;
    for (VentPlayer& p : vents) {
        if (!p.active) continue;
        const VentSpan span = ventData->spans[p.clip];
        const int16_t* clip = data + span.start;
        const double last = static_cast<double>(span.length) - 1.0;
        for (uint32_t i = 0; i < frames; ++i) {
            if (p.position > last) {
                p.active = 0;
                break;
            }
            const uint32_t j = static_cast<uint32_t>(p.position);
            const float f = static_cast<float>(p.position - j);
            const float a = clip[j] / 32768.0f;
            // The clip's last sample is not interpolated past its end.
            const float b = j + 1 < span.length ? clip[j + 1] / 32768.0f : a;
            const float x = (a + f * (b - a)) * p.gain;
            left[i] = lumbra::softClip(left[i] + p.gainLeft * x * outGain);
            right[i] = lumbra::softClip(right[i] + p.gainRight * x * outGain);
            p.position += p.step;
        }
    }
}

}  // namespace welkinskirl
