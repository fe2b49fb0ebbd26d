// WAV files for the headless host: writer (16-bit PCM or 32-bit float),
// a reader for the same two formats, and peak / RMS measurement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumbra::host {

enum class WavFormat { Pcm16, Float32 };

// Writes interleaved samples.  16-bit samples are clamped to [-1, 1] and
// rounded.  An existing file is replaced only once the new one is completely
// written (lumbra::replaceFile), so a full disk keeps the old file.  On
// failure error gets a one-line reason with the system's text.
bool writeWav(const std::string& path, const float* interleaved, std::size_t frames, uint32_t channels,
              uint32_t sampleRate, WavFormat format, std::string& error);

struct WavData {
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    WavFormat format = WavFormat::Pcm16;
    std::vector<float> samples;  // interleaved
    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};

bool readWav(const std::string& path, WavData& out, std::string& error);

struct AudioStats {
    double peak = 0.0;  // largest absolute sample
    double rms = 0.0;   // over every sample of every channel
};

AudioStats measureAudio(const float* samples, std::size_t count);

// 20*log10(x), or -inf style floor of -200 for silence.
double toDecibels(double linear);

}  // namespace lumbra::host
