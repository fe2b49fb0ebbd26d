// Effect kinds 2 to 6: chorus, flanger, phaser, widener and auto pan. Each is
// a plain record with the operations of every effect kind (fx::EffectKind,
// effects.h), as the reverb and the delay.
//
// Threads: `prepare` and `release` run on the main thread while the chain's
// ready flag of the kind is 0; every other call runs on the audio thread and
// never allocates or locks (`reset` clears the lines by their fill counts
// alone, see fx::Delay).
// Usage: prepare(sr) -> setParams(s) after every settings change and
// reset -> process(l, r, n) per block.
#pragma once

#include <cstdint>

#include "framework/dsp/dsp.h"
#include "scene/fx/fx_primitives.h"

namespace lumbrascene::fx {

// The chorus's settings record (see fx::Settings).
struct ChorusSettings {
    float rate = 0.4f;      // Hz
    float depth = 0.0f;     // 0..1
    float delayMs = 12.0f;  // ms
    int32_t voices = 1;     // 1..4
    float width = 0.0f;     // 0..1
    float mix = 0.0f;       // 0..1

    static ChorusSettings fromReal(const double* real, double tempoBpm);
};

// Up to four voices reading a short line at drifting delays, each at its own
// rate and spread evenly around the cycle; the right side runs up to a
// quarter cycle ahead.
struct Chorus {
    static constexpr float kVoiceRate[4] = {1.0f, 1.13f, 1.29f, 1.41f};
    // The longest delay (ms) and how far the voices swing it at full depth,
    // as a share of itself: what the lines are sized for.
    static constexpr float kLongestMs = 40.0f;
    static constexpr float kSwing = 0.45f;

    struct VoicePhase {
        float phase = 0.0f;
        float inc = 0.0f;
    };

    ChorusSettings settings;
    float sampleRate = 48000.0f;
    uint8_t snap = 0;
    Delay lines[2];
    VoicePhase voicePhase[4];
    Smoothed mix;
    Smoothed delaySamples;
    const float* sine = nullptr;

    void prepare(float sr);
    void release();
    void setParams(const ChorusSettings& s);
    // The voices side by side in one vector per channel: the same samples as
    // processOneAtATime, bit for bit.
    void process(float* left, float* right, uint32_t frames);
    // The reference form, one voice after the other.
    void processOneAtATime(float* left, float* right, uint32_t frames);
    void reset();
    float stepVoices();
    // Silent-block skip (see fx::Chain): quiet() is true when a block of
    // +0.0 input would come out as +0.0 and push only +0.0 (filter states
    // below kQuietState count as silent); idle(n) then does the rest of what
    // process(n) does, the clocks and glides, and sets those filter states
    // to +0.0.
    bool quiet() const;
    void idle(uint32_t frames);
    uint64_t zeroRun = 0;  // samples since a push that was not +0.0 (process only)
};

// The flanger's settings record (see fx::Settings).
struct FlangerSettings {
    float rate = 0.15f;     // Hz
    float depth = 0.0f;     // 0..1
    float manualMs = 1.5f;  // ms
    float feedback = 0.0f;  // -1..1
    float width = 0.0f;     // 0..1
    float mix = 0.0f;       // 0..1

    static FlangerSettings fromReal(const double* real, double tempoBpm);
};

// A triangle sweep of a very short delay over up to three octaves, with
// positive or negative feedback.
struct Flanger {
    FlangerSettings settings;
    float sampleRate = 48000.0f;
    uint8_t snap = 0;
    Delay lines[2];
    float phase = 0.0f;
    float inc = 0.0f;
    Smoothed mix;
    Smoothed manualSamples;
    Smoothed feedbackGain;

    void prepare(float sr);
    void release();
    void setParams(const FlangerSettings& s);
    // The sweep's delays run ahead of the lines: the same samples as
    // processOneAtATime, bit for bit.
    void process(float* left, float* right, uint32_t frames);
    // The reference form, a sample at a time.
    void processOneAtATime(float* left, float* right, uint32_t frames);
    void reset();
    // The longest delay of the sweep (samples), which the lines are sized
    // for: 50 ms, below what three octaves over the longest manual reach.
    static float longestDelay(float sr) { return 0.05f * sr; }
    float sweepDelay(float p, float m, float oct, float maxD) const;
    float sweepSide(int side, float x, float d, float fb, uint32_t& pushed);
    float mixOut(float x, float y, float fb, float mx);
    // Silent-block skip (see fx::Chain): quiet() is true when a block of
    // +0.0 input would come out as +0.0 and push only +0.0 (filter states
    // below kQuietState count as silent); idle(n) then does the rest of what
    // process(n) does, the clocks and glides, and sets those filter states
    // to +0.0.
    bool quiet() const;
    void idle(uint32_t frames);
    uint64_t zeroRun = 0;  // samples since a push that was not +0.0 (process only)
};

// The phaser's settings record (see fx::Settings).
struct PhaserSettings {
    float rate = 0.2f;       // Hz
    float depth = 0.0f;      // 0..1
    float centre = 800.0f;   // Hz
    float feedback = 0.0f;   // 0..0.95
    int32_t stages = 4;      // 4, 6 or 8
    float width = 0.0f;      // 0..1
    float mix = 0.0f;        // 0..1

    static PhaserSettings fromReal(const double* real, double tempoBpm);
};

// 4, 6 or 8 first-order all-passes swept by a sine around a centre
// frequency, with feedback.
struct Phaser {
    PhaserSettings settings;
    float sampleRate = 48000.0f;
    uint8_t snap = 0;
    float stageState[2][8] = {};
    float fbState[2] = {};
    float phase = 0.0f;
    float inc = 0.0f;
    Smoothed mix;
    const float* sine = nullptr;

    void prepare(float sr);
    void release() {}
    void setParams(const PhaserSettings& s);
    // The sweep's coefficients run ahead of the stages: the same samples as
    // processOneAtATime, bit for bit.
    void process(float* left, float* right, uint32_t frames);
    // The reference form, a sample at a time.
    void processOneAtATime(float* left, float* right, uint32_t frames);
    void reset();
    struct RunValues {
        int stages;
        float oct, fbk, off, fc;
    };
    RunValues runValues() const;
    float sweepCoef(float p, float fc, float oct) const;
    float runStages(int side, int n, float a, float fbk, float xin, float mx);
    // Silent-block skip (see fx::Chain): quiet() is true when a block of
    // +0.0 input would come out as +0.0 and push only +0.0 (filter states
    // below kQuietState count as silent); idle(n) then does the rest of what
    // process(n) does, the clocks and glides, and sets those filter states
    // to +0.0.
    bool quiet() const;
    void idle(uint32_t frames);
};

// The widener's settings record (see fx::Settings).
struct WidenerSettings {
    float width = 1.0f;      // 0..2
    float spread = 0.0f;     // 0..1
    float bassMono = 20.0f;  // Hz

    static WidenerSettings fromReal(const double* real, double tempoBpm);
};

// Mid/side width, a decorrelated copy of the mid added to the side, and an
// optional bass-mono high-pass on the side. Left + right always equals the
// input's left + right.
struct Widener {
    // The decorrelating all-passes' times (s) and the read of each (samples),
    // which its line is sized for.
    static constexpr float kAllpassSeconds[4] = {0.0017f, 0.0031f, 0.0047f, 0.0073f};
    static float allpassRead(int k, float sr) { return kAllpassSeconds[k] * sr - 1.0f; }

    WidenerSettings settings;
    float sampleRate = 48000.0f;
    uint8_t snap = 0;
    uint8_t bassOn = 0;
    Delay allpasses[4];
    Biquad2 bassHp[2];
    Biquad2 spreadHp;
    Smoothed width;
    Smoothed spread;

    void prepare(float sr);
    void release();
    void setParams(const WidenerSettings& s);
    void process(float* left, float* right, uint32_t frames);
    void reset();
    // Silent-block skip (see fx::Chain): quiet() is true when a block of
    // +0.0 input would come out as +0.0 and push only +0.0 (filter states
    // below kQuietState count as silent); idle(n) then does the rest of what
    // process(n) does, the clocks and glides, and sets those filter states
    // to +0.0.
    bool quiet() const;
    void idle(uint32_t frames);
    uint64_t zeroRun = 0;  // samples since a push that was not +0.0
};

// The auto pan's settings record (see fx::Settings).
struct AutoPanSettings {
    float rate = 0.1f;    // Hz
    float depth = 0.0f;   // 0..1
    int32_t shape = 0;    // 0 Sine, 1 Triangle, 2 Drift

    static AutoPanSettings fromReal(const double* real, double tempoBpm);
};

// An equal-power pan moved by a sine, a triangle or a random drift.
struct AutoPan {
    static constexpr uint32_t kSeed = 41072;

    AutoPanSettings settings;
    float sampleRate = 48000.0f;
    uint8_t snap = 0;
    float phase = 0.0f;
    float inc = 0.0f;
    lumbra::Rng rng;
    float driftStart = 0.0f;
    float driftTarget = 0.0f;
    float driftPhase = 0.0f;
    float driftInc = 0.0f;
    Smoothed depth;
    const float* sine = nullptr;

    void prepare(float sr);
    void release() {}
    void setParams(const AutoPanSettings& s);
    void process(float* left, float* right, uint32_t frames);
    void reset();
    // No state to be quiet in: it always runs, so it never idles.
    bool quiet() const { return false; }
    void idle(uint32_t) {}
};

}  // namespace lumbrascene::fx
