// One effects chain: seven effect kinds run in a fixed order over a stereo
// block, in place. The scene holds 37 of them (one per layer slot, one for
// the scene mix).
//
// File map: fx_primitives.h (delay line, biquad, cut section, smoothed
// value), fx_settings.h (the settings block and its conversion from the
// effect rows), fx_lanes.h (lane reads of the delay lines), fx_reverb.*,
// fx_reverb_run.h and fx_reverb_run_avx2.cpp (the reverb and its lane form),
// fx_delay.*, fx_modulation.* (the other kinds), effects.* (this chain: run
// order, fades, clears, silence count).
//
// Threads.
// - Main thread, while the audio thread is not processing: activate(),
//   deactivate().
// - Main thread, at any time: prepareKind(k). It touches only a kind whose
//   ready flag is 0, which the audio thread leaves alone, and publishes the
//   flag with release order once the kind's buffers, coefficients and state
//   are complete; the audio thread reads it with acquire order. It is the
//   only call besides activate() that allocates.
// - Audio thread: sync(), process(), reset(), hasTail(), tailOver(). None of
//   them allocates, locks or makes a system call; clearing a kind costs a few
//   stores however long its lines are (see fx::Delay).
//
// Per kind: absent (not ready, skipped) -> idle (ready, off, skipped) ->
// fading in -> running -> fading out -> idle with its state marked for
// clearing, so a kind switched on again starts from silent lines.
//
// Silent blocks: a kind that runs (on or fading) on a block of +0.0 samples
// while it is quiet is not processed, only its clocks and glides step (the
// kind's `idle`). Quiet means its lines read +0.0 at every tap it may use,
// its feedback states are +0.0 and its filter states are below kQuietState
// (fx_primitives.h), which idle sets to +0.0. Processing the block would
// give +0.0 out and push only +0.0, so the output is the same bit for bit,
// but for what the settled filter states would have added: less than 1e-29
// per sample. Auto Pan has no state to be quiet in and always runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "scene/fx/fx_delay.h"
#include "scene/fx/fx_modulation.h"
#include "scene/fx/fx_reverb.h"
#include "scene/fx/fx_settings.h"

namespace lumbrascene::fx {

// Effect kinds: the row index of kFxKinds.
enum Kind : int {
    kReverb = 0,
    kDelay = 1,
    kChorus = 2,
    kFlanger = 3,
    kPhaser = 4,
    kWidener = 5,
    kAutoPan = 6,
};
inline constexpr int kKindCount = 7;

class Chain {
public:
    // Phaser, Chorus, Flanger, Delay, Reverb, Widener, Auto Pan.
    static constexpr uint32_t kRunOrder[kKindCount] = {4, 2, 3, 1, 0, 5, 6};

    struct Fade {
        float fadeCur = 0.0f;     // 0 dry .. 1 the kind's output
        float fadeTarget = 0.0f;  // 1 while on, 0 while off
        float fadeCoef = 0.0f;    // one-pole coefficient per sample (20 ms)
    };

    Chain() = default;
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    // Main thread, not processing: sample rate and largest block; releases
    // every kind's buffers and leaves every kind not ready, off and with its
    // fade at 0; the next sync() puts the fades straight onto their targets.
    void activate(float sampleRate, uint32_t maxFrames);
    // Main thread, not processing: releases every kind's buffers.
    void deactivate();

    // Main thread: makes kind k (0..6) ready unless it is already: buffers,
    // fixed values, snap flag and cleared state, then the ready flag.
    void prepareKind(int kind);
    bool isReady(int kind) const { return ready[kind].load(std::memory_order_acquire) != 0; }

    // Audio thread: takes a new settings block and the seven on switches;
    // sets the fade targets (and the positions while snapFades is set) and
    // marks every kind's coefficients stale. True when a kind is on but not
    // ready, i.e. the main thread must run prepareKind for it.
    bool sync(const Settings& newSettings, const bool on[kKindCount]);

    // Audio thread: runs the chain in place. A block longer than the largest
    // one given to activate() runs in pieces of that length.
    void process(float* left, float* right, uint32_t frames);

    // Audio thread: cuts every tail at once. Ready kinds are cleared before
    // they run again, fades land on their targets, the silence count restarts.
    void reset();

    // A chain has a tail while any kind is on or still fading out; the tail
    // is over once more than a quarter second of silence passed through.
    bool hasTail() const;
    bool tailOver() const;

    // Settings to the kind's coefficients; any index above 5 is Auto Pan.
    void applySettings(int kind);
    void runEffect(int kind, float* left, float* right, uint32_t frames);
    void clearKind(int kind);
    // True when kind k may skip a block of +0.0 input (see above).
    bool quietKind(int kind) const;
    void idleKind(int kind, uint32_t frames);

    // Tests turn the silent-block skip off to hold the chain to the full
    // computation.
    uint8_t skipQuiet = 1;

    float sampleRate = 48000.0f;
    std::atomic<uint8_t> ready[kKindCount] = {};
    uint8_t on[kKindCount] = {};
    uint8_t needsClear[kKindCount] = {};
    uint8_t applied[kKindCount] = {};
    Fade fades[kKindCount];
    uint8_t snapFades = 1;
    uint32_t silentSamples = 0;
    std::vector<float> dryL, dryR;
    Reverb reverb;
    StereoDelay delay;
    Chorus chorus;
    Flanger flanger;
    Phaser phaser;
    Widener widener;
    AutoPan autoPan;
    Settings settings;

private:
    void processBlock(float* left, float* right, uint32_t frames);
    void releaseKinds();
};

}  // namespace lumbrascene::fx
