// The vent clips: one 16-bit mono recording at 48 kHz, kept as base64 text
// and cut into 54 clips by a span table, and what the engine plays them
// with.
//
// The recording is linked only into the wind deliverable (the
// welkinskirl_vents library, which installs it when the module loads). The
// engine core alone carries no clip data: there ventClips() is empty and the
// engine's triggerVent and processVents do nothing.
//
// Threads: installVentRecording runs during static initialisation. The first
// ventClips() call decodes (under a thread-safe static guard; the engine
// makes it from prepare, on the main thread); later calls only read the
// finished data and may come from any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace welkinskirl {

inline constexpr uint32_t kVentClipCount = 54;

// One clip of the recording, in samples.
struct VentSpan {
    uint32_t start;
    uint32_t length;
};

// The recording as linked into a module: NUL-terminated base64 text and its
// span table.
struct VentRecording {
    const char* base64;
    const VentSpan* spans;
    uint32_t spanCount;
};

// The decoded recording with its spans.
struct VentClips {
    std::vector<int16_t> samples;
    const VentSpan* spans = nullptr;
    uint32_t spanCount = 0;
    // True only with kVentClipCount spans of at least one sample, every span
    // inside the samples and the last ending at the decoded size. Anything
    // else (a damaged or cut text) leaves the vents off rather than reading
    // past the data.
    bool usable = false;
};

// One playing clip.
struct VentPlayer {
    uint8_t active = 0;
    uint32_t clip = 0;
    double position = 0.0;  // in samples of the clip, fractional
    double step = 1.0;      // clip samples per output sample
    float gain = 1.0f;
    float gainLeft = 0.0f, gainRight = 0.0f;
};

// Base64 (RFC 4648 alphabet) to signed 16-bit little-endian samples. Every
// character outside the alphabet is skipped; a trailing odd byte is dropped.
std::vector<int16_t> decodeVentText(const char* text);

// The recording itself: defined only in the welkinskirl_vents library (3,314,072
// characters, 1,242,777 samples; the spans are contiguous from 0).
extern const char kVentSampleBase64[3314073];
extern const VentSpan kVentSpans[kVentClipCount];

// Decodes `text` and checks it against the spans (see VentClips::usable).
VentClips makeVentClips(const char* text, const VentSpan* spans, uint32_t spanCount);

// Makes `recording` the module's; null or never called: no clips.
void installVentRecording(const VentRecording* recording);

// The module's clips, decoded on the first call and kept until unload.
const VentClips& ventClips();
// The module's decoded recording (empty without clips).
const std::vector<int16_t>& ventSamples();

}  // namespace welkinskirl
