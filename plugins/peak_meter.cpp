/*
 * Turns a block's samples into one decaying peak per channel: update finds the largest magnitudes,
 * decayFor gives the fade for the block's length, and hold keeps the larger of the faded hold and
 * the new peak. The plain holds carry over between blocks; the atomics are copies for readers.
 */
#include "plugins/peak_meter.h"

#include <algorithm>
#include <cmath>

#include "plugins/plugin_support.h"

namespace lumbra {

void PeakHolds::update(const float* left, const float* right, uint32_t frames, double sampleRate) {
    if (frames == 0) return;
    float mL = 0.0f;
    float mR = 0.0f;
    for (uint32_t i = 0; i < frames; ++i) {
        const float a = std::fabs(left[i]);
        const float b = std::fabs(right[i]);
        if (a > mL) mL = a;
        if (b > mR) mR = b;
    }
    hold(mL, mR, decayFor(frames, sampleRate));
}

float PeakHolds::decayFor(uint32_t frames, double sampleRate) {
    // The negated equality makes a rate that is not a number count as changed.
    if (frames != decayFrames || !(sampleRate == decayRate)) {
        decayFrames = frames;
        decayRate = sampleRate;
        decay = plugin::meterDecay(frames, sampleRate);
    }
    return decay;
}

void PeakHolds::hold(float peakLeft, float peakRight, float decay) {
    holdL = std::max(holdL * decay, peakLeft);
    holdR = std::max(holdR * decay, peakRight);
    peakL.store(holdL, std::memory_order_relaxed);
    peakR.store(holdR, std::memory_order_relaxed);
}

void PeakHolds::clear() {
    holdL = holdR = 0.0f;
    peakL.store(0.0f, std::memory_order_relaxed);
    peakR.store(0.0f, std::memory_order_relaxed);
}

}  // namespace lumbra
