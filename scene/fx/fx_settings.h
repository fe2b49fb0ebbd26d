// The settings block of an effects chain: one plain record per effect kind,
// in real units, written by the scene's settings sync on the audio thread and
// copied by each kind when it applies them. Every field is f32 unless marked.
//
// Each record converts itself: fromReal(real, tempoBpm) takes the real
// values of the 61 effect rows (row order of kFx) and the tempo the scene
// passes on (always above 1 BPM) and returns the record with every field
// set from its rows. fx::Kinds requires it of the record of each of its
// kinds, so a kind without its conversion does not compile, and
// settingsFromReal builds the block by walking that list.
#pragma once

#include <cstdint>

#include "scene/tables/table.h"

namespace lumbrascene::fx {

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

struct ChorusSettings {
    float rate = 0.4f;      // Hz
    float depth = 0.0f;     // 0..1
    float delayMs = 12.0f;  // ms
    int32_t voices = 1;     // 1..4
    float width = 0.0f;     // 0..1
    float mix = 0.0f;       // 0..1

    static ChorusSettings fromReal(const double* real, double tempoBpm);
};

struct FlangerSettings {
    float rate = 0.15f;     // Hz
    float depth = 0.0f;     // 0..1
    float manualMs = 1.5f;  // ms
    float feedback = 0.0f;  // -1..1
    float width = 0.0f;     // 0..1
    float mix = 0.0f;       // 0..1

    static FlangerSettings fromReal(const double* real, double tempoBpm);
};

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

struct WidenerSettings {
    float width = 1.0f;      // 0..2
    float spread = 0.0f;     // 0..1
    float bassMono = 20.0f;  // Hz

    static WidenerSettings fromReal(const double* real, double tempoBpm);
};

struct AutoPanSettings {
    float rate = 0.1f;    // Hz
    float depth = 0.0f;   // 0..1
    int32_t shape = 0;    // 0 Sine, 1 Triangle, 2 Drift

    static AutoPanSettings fromReal(const double* real, double tempoBpm);
};

// One record per effect kind, in kind order.
struct Settings {
    ReverbSettings reverb;
    DelaySettings delay;
    ChorusSettings chorus;
    FlangerSettings flanger;
    PhaserSettings phaser;
    WidenerSettings widener;
    AutoPanSettings autoPan;
};

// The settings block from the real values of the 61 effect rows (row order of
// kFx) and the host tempo in beats per minute (1 or less counts as 120): each
// record of fx::Kinds from its fromReal. The synced delay time is worked out
// in f64.
Settings settingsFromReal(const double* real, double tempoBpm);

// The on switches (kind order) from the same 61 real values: a kind is on
// when its first row's value is at least 0.5.
void switchesFromReal(const double* real, bool on[kFxKindCount]);

}  // namespace lumbrascene::fx
