// Effect kind 0: a stereo hall reverb. Pre-delay, two chains of four input
// all-passes, a 16-line feedback delay network mixed by a Hadamard matrix,
// per-line damping that lets the highs die faster than the lows, slow line
// modulation, low and high cut on the reverb alone, width and freeze.
//
// Threads: `prepare` and `release` run on the main thread while the chain's
// ready flag of this kind is 0; every other call runs on the audio thread and
// never allocates or locks (`reset` clears the lines by their fill counts
// alone, see fx::Delay).
// Usage: prepare(sr) -> setParams(s) after every settings change and
// reset -> process(l, r, n) per block.
#pragma once

#include <cmath>
#include <cstdint>

#include "scene/fx/fx_primitives.h"

namespace lumbrascene::fx {

// The reverb's settings record (see fx::Settings).
struct ReverbSettings {
    float mix = 0.0f;           // 0..1, equal power
    float predelayMs = 0.0f;    // ms
    float size = 0.0f;          // 0..1
    float decaySeconds = 1.0f;  // s
    float diffusion = 0.0f;     // 0..1
    float damping = 0.0f;       // 0..1
    float dampFreq = 4000.0f;   // Hz
    float modDepth = 0.0f;      // 0..1
    float modRate = 0.5f;       // Hz
    float lowCut = 20.0f;       // Hz
    float highCut = 20000.0f;   // Hz
    float width = 1.0f;         // 0..1
    uint8_t freeze = 0;         // bool

    static ReverbSettings fromReal(const double* real, double tempoBpm);
};

struct Reverb {
    static constexpr int kLines = 16;
    static constexpr float kLineMs[kLines] = {31.0f, 33.9f, 36.7f, 40.3f, 43.1f, 47.3f,
                                              51.1f, 55.7f, 60.7f, 65.9f, 71.3f, 77.9f,
                                              84.7f, 92.3f, 101.9f, 112.9f};
    // The input all-passes' times at size 1 (s), per stage; the right
    // side's run kRightStretch times longer.
    static constexpr float kStageSeconds[4] = {0.00477f, 0.0036f, 0.01273f, 0.00931f};
    static constexpr float kRightStretch = 1.071f;
    // The longest pre-delay (ms) and the deepest line modulation (s).
    static constexpr float kLongestPredelayMs = 1000.0f;
    static constexpr float kDeepestModSeconds = 0.0012f;
    // The factor the line lengths and (by its root) the all-pass times
    // take from a size of 0..1.
    static float sizeFactorOf(float size) { return 0.15f * std::pow(13.333333f, size); }

    struct ModPhase {
        float phase = 0.0f;  // cycles
        float inc = 0.0f;    // cycles per sample
    };

    ReverbSettings settings;
    float sampleRate = 48000.0f;
    uint8_t snap = 0;
    uint8_t recompute = 0;
    Delay predelay[2];
    Delay diffusers[8];  // 0-3 left, 4-7 right
    Delay lines[kLines];
    float readLength[kLines] = {};
    float lineGain[kLines] = {};
    float dampCoef[kLines] = {};
    float dampState[kLines] = {};
    float modRatio[kLines] = {};
    ModPhase mod[kLines];
    float modDepthSamples = 0.0f;
    CutSection cuts[4];  // low cut L, low cut R, high cut L, high cut R
    Smoothed sizeFactor;
    Smoothed predelaySamples;
    Smoothed freezeAmount;
    Smoothed wet;
    Smoothed dry;
    const float* sine = nullptr;  // the shared sine table, fetched by prepare

    // Main thread: buffers, fixed values, snap, reset state. The
    // pre-delays hold the longest pre-delay, stage st's all-passes their
    // time at the largest size (the right one's), line k its length at the
    // largest size with the freeze's rounding and the deepest modulation.
    void prepare(float sr);
    void release();

    void setParams(const ReverbSettings& s);
    // The lane form (scene/fx/fx_reverb_run.h): the same samples as
    // processOneAtATime, bit for bit.
    void process(float* left, float* right, uint32_t frames);
    // The reference form, one line after the other.
    void processOneAtATime(float* left, float* right, uint32_t frames);
    void reset();

    // Silent-block skip (see fx::Chain). True when every line reads +0.0,
    // the damping states are +0.0 and the active cut states below
    // kQuietState: a block of +0.0 input then comes out as +0.0 and pushes
    // only +0.0.
    bool quiet() const;
    // What process does on such a block besides its +0.0 output and pushes:
    // the glides, the line recomputations and the modulation phases; the cut
    // states become +0.0.
    void idle(uint32_t frames);
    uint64_t zeroRun = 0;  // samples since a push that was not +0.0 (process only)

    // The lane form compiled for AVX2 runs where the processor has it unless
    // this is 0 (tests hold both forms to the reference).
    uint8_t wideForm = 1;

    // For the lane runs and the reference form alike. Per block: the
    // width, the diffuser stage times at size 1 (samples) and their gains.
    struct BlockValues {
        float width;
        float stageTime[4];
        float stageGain[4];
    };
    BlockValues blockValues() const;
    // The line lengths, gains and damping for the current size and freeze.
    void recomputeLines();
};

}  // namespace lumbrascene::fx
