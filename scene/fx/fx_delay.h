// Effect kind 1: a tape-style stereo echo. Mono, Stereo and Ping-Pong modes,
// a time that either slides to a new value (Tape, bending the pitch) or
// crossfades to it (Fade), wow and a slower random drift, diffusion that
// smears each repeat further than the last while keeping the echo spacing,
// low and high cut and saturation inside the feedback loop, ducking by the
// input level and a stereo width.
//
// Threads: `prepare` and `release` run on the main thread while the chain's
// ready flag of this kind is 0; every other call runs on the audio thread and
// never allocates or locks (`reset` clears the lines by their fill counts
// alone, see fx::Delay).
// Usage: prepare(sr) -> setParams(s) after every settings change and
// reset -> process(l, r, n) per block.
#pragma once

#include <cstdint>

#include "framework/dsp/dsp.h"
#include "scene/fx/fx_primitives.h"

namespace lumbrascene::fx {

// The delay's settings record (see fx::Settings).
struct DelaySettings {
    int32_t mode = 1;           // 0 Mono, 1 Stereo, 2 Ping-Pong
    int32_t glide = 0;          // 0 Tape, 1 Fade
    float timeMs = 375.0f;      // ms
    float offset = 0.0f;        // -1..1
    float feedback = 0.0f;      // 0..1.5
    float lowCut = 20.0f;       // Hz
    float highCut = 20000.0f;   // Hz
    float saturation = 0.0f;    // 0..1
    float wow = 0.0f;           // 0..1
    float wowRate = 0.6f;       // Hz
    float diffusion = 0.0f;     // 0..1
    float ducking = 0.0f;       // 0..1
    float width = 1.0f;         // 0..1
    float mix = 0.0f;           // 0..1, equal power

    static DelaySettings fromReal(const double* real, double tempoBpm);
};

struct StereoDelay {
    static constexpr uint32_t kSeed = 24301;
    // The longest time, the largest wow and the largest smear of the
    // diffusion (s), and the diffusers' times as shares of the smear: what
    // the lines are sized for.
    static constexpr float kLongestSeconds = 8.0f;
    static constexpr float kLargestWowSeconds = 0.006f;
    static constexpr float kLargestSmearSeconds = 0.04f;
    static constexpr float kStage[4] = {0.153f, 0.237f, 0.271f, 0.339f};

    struct DcBlocker {
        float x1 = 0.0f;
        float y1 = 0.0f;
        float coef = 0.0f;
    };

    DelaySettings settings;
    float sampleRate = 48000.0f;
    uint8_t snap = 0;
    Delay lines[2];
    Delay diffusers[8];  // 0-3 left, 4-7 right
    CutSection cuts[4];  // low cut L, low cut R, high cut L, high cut R (feedback path)
    DcBlocker dc[2];
    float timeCur[2] = {};     // samples
    float timeTarget[2] = {};  // samples
    float timeOld[2] = {};     // samples
    float shortenCoef = 0.0f;
    float lengthenCoef = 0.0f;
    float fadePos = 1.0f;
    float fadeInc = 0.0f;
    float wowPhase = 0.0f;
    float wowInc = 0.0f;
    lumbra::Rng rng;
    float driftCur = 0.0f;
    float driftTarget = 0.0f;
    float driftPhase = 0.0f;
    float driftInc = 0.0f;
    float duckEnv = 0.0f;
    Smoothed wet;
    Smoothed dry;
    Smoothed feedbackGain;
    const float* sine = nullptr;  // the shared sine table, fetched by prepare

    // Main thread: buffers, fixed values, snap, reset state.
    void prepare(float sr);
    void release();

    void setParams(const DelaySettings& s);
    // Both channels in one vector: the same samples as processOneAtATime,
    // bit for bit.
    void process(float* left, float* right, uint32_t frames);
    // The reference form, one side after the other.
    void processOneAtATime(float* left, float* right, uint32_t frames);
    void reset();

    // Silent-block skip (see fx::Chain). True when both lines and every
    // diffuser read +0.0 and the active cut and DC blocker states are below
    // kQuietState: a block of +0.0 input then comes out as +0.0 and pushes
    // only +0.0.
    bool quiet() const;
    // What process does on such a block besides its +0.0 output and pushes:
    // wow, drift, time glides, the loop gain, the duck envelope and the mix;
    // the cut and DC blocker states become +0.0.
    void idle(uint32_t frames);
    uint64_t zeroRun = 0;  // samples since a push that was not +0.0 (process only)

    // For both forms: one sample's wow value, whether a crossfade runs, and
    // its blend.
    struct Motion {
        float wow;
        bool crossfading;
        float blend;
    };
    Motion stepMotion(bool fade);
    // The state stepMotion advances, and what it reads of it.
    void stepClocks(bool fade);
    Motion motion(bool fade) const;
    // For both forms: the block's drive, diffusion and its all-pass gain,
    // width, wow, ducking, duck envelope coefficients, wow and smear
    // limits (samples) and whether time changes crossfade.
    struct BlockValues {
        float drive, dif, g, wd, ww, dk, attack, release, maxWow, maxSmear;
        bool fade;
    };
    BlockValues blockValues() const;
    void mixOut(const BlockValues& bv, float eL, float eR, float& left, float& right);
    void stepDuck(const BlockValues& bv, float peak);
};

}  // namespace lumbrascene::fx
