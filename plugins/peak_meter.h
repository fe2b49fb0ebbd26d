// The output meter of a plugin (and of each of the scene's layers): a peak
// hold per channel that decays by 0.35 s, published for the window.
//
// Threads: holdL and holdR belong to the audio thread (update); peakL and
// peakR are relaxed atomics the window reads. Nothing here allocates.
#pragma once

#include <atomic>
#include <cstdint>

namespace lumbra {

struct PeakHolds {
    // Folds the block's absolute peaks into the holds and publishes them;
    // an empty block changes nothing.
    void update(const float* left, const float* right, uint32_t frames, double sampleRate);
    // Folds peaks already found (of one or more sub-blocks) into the holds
    // with the decay of the time they span (plugin::meterDecay) and
    // publishes them.
    void hold(float peakLeft, float peakRight, float decay);
    // Holds and published peaks to 0 (audio thread; a layer that went).
    void clear();

    std::atomic<float> peakL{0.0f};
    std::atomic<float> peakR{0.0f};
    float holdL = 0.0f;
    float holdR = 0.0f;
};

}  // namespace lumbra
