// WAV files for the headless host: a writer that streams (16-bit PCM or
// 32-bit float), a reader for the same two formats, and peak / RMS
// measurement. Main thread only; everything here allocates and does I/O.
#pragma once

#include "framework/presets/preset.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumbra::host {

enum class WavFormat { Pcm16, Float32 };

// Writes interleaved samples.  16-bit samples are clamped to [-1, 1] and
// rounded.  An existing file is replaced only once the new one is completely
// written (lumbra::FileReplacement), so a full disk keeps the old file.  On
// failure error gets a one-line reason with the system's text.
bool writeWav(const std::string& path, const float* interleaved, std::size_t frames, uint32_t channels,
              uint32_t sampleRate, WavFormat format, std::string& error);

// A WAV file written as it is rendered: memory stays at one buffer whatever
// the length. open() checks the output and writes the header at once, so an
// output that cannot be written (a missing folder, a folder, a full device)
// fails before anything is rendered. The header carries the sizes of
// `expectedFrames` (a pipe or a device gets a complete header); where the
// file can seek, finish() patches them to the frames actually written, and
// a device or pipe that got fewer frames than promised is an error.
// Replacement as writeWav: the old file stays until finish() succeeds; a
// writer destroyed before that leaves no temporary file.  The path "-" is
// standard output, written as a pipe is, whatever it is.
class WavWriter {
public:
    bool open(const std::string& path, uint32_t channels, uint32_t sampleRate, WavFormat format,
              uint64_t expectedFrames, std::string& error);
    // Appends interleaved frames, converted as writeWav converts them.
    bool write(const float* interleaved, std::size_t frames, std::string& error);
    bool finish(std::string& error);
    // The temporary file the WAV goes to until finish(); see
    // lumbra::FileReplacement::temporaryPath.
    const std::string& temporaryPath() const { return file_.temporaryPath(); }

private:
    bool flush(std::string& error);
    std::vector<uint8_t> header(uint64_t frames) const;

    lumbra::FileReplacement file_;
    std::string path_;
    std::vector<uint8_t> buffer_;
    uint32_t channels_ = 0;
    uint32_t sampleRate_ = 0;
    WavFormat format_ = WavFormat::Pcm16;
    uint64_t frames_ = 0;
    uint64_t expected_ = 0;
};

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

// The same figures as measureAudio, over samples added in pieces in order.
class AudioMeasure {
public:
    void add(const float* samples, std::size_t count);
    AudioStats stats() const;

private:
    double peak_ = 0.0;
    double sum_ = 0.0;
    uint64_t count_ = 0;
};

// 20*log10(x), or -inf style floor of -200 for silence.
double toDecibels(double linear);

}  // namespace lumbra::host
