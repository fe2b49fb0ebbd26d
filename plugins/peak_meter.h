// The output meter of a plugin (and of each of the scene's layers): a peak
// hold per channel that decays by 0.35 s, published for the window.
//
// Threads: holdL, holdR and the decay belong to the audio thread (update);
// peakL and peakR are relaxed atomics the window reads. Nothing here
// allocates.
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
    // plugin::meterDecay(frames, sampleRate), worked out again only where
    // the block length or the rate differs from the last call's (a host
    // keeps both as a rule, and the exponential costs more than a short
    // block's peaks).
    float decayFor(uint32_t frames, double sampleRate);

    std::atomic<float> peakL{0.0f};
    std::atomic<float> peakR{0.0f};
    float holdL = 0.0f;
    float holdR = 0.0f;
    // decayFor's last block length and rate and its value for them (no
    // block at all: no decay).
    uint32_t decayFrames = 0;
    double decayRate = 0.0;
    float decay = 1.0f;
};

}  // namespace lumbra
