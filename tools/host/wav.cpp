/*
 * Writes sample buffers out as 16-bit PCM or 32-bit float WAV, reads such files back into floats,
 * and measures peak and RMS level. A WavWriter is used in the order open, write as often as
 * needed, then finish: open sends a header built from the expected frame count, write encodes
 * samples into a byte buffer that flush empties into the file, and finish settles the header and
 * commits. The running frame count links these steps. The one-shot functions wrap the same classes
 * for audio already in memory.
 */
#include "wav.h"

#include "framework/presets/preset.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace lumbra::host {

namespace {

void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xff));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// Low byte first, whatever the host's byte order: 0x12345678 goes out as 78 56 34 12.
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xff));
}

// The tag must have at least four characters; exactly four are copied and no terminator is
// written.
void putTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 as a plain
// int would run into the sign bit.
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

}  // namespace

namespace {

constexpr std::size_t kBufferBytes = 1 << 16;
// The largest data chunk a WAV's 32-bit sizes hold, with room for the rest.
constexpr uint64_t kMaxDataBytes = 0xffffff00ull;

uint32_t bytesPerSample(WavFormat format) { return format == WavFormat::Float32 ? 4 : 2; }

}  // namespace

// The length depends only on the format, 44 bytes for PCM and 58 for float, so finish can lay a
// corrected header exactly over the first one without touching samples.
std::vector<uint8_t> WavWriter::header(uint64_t frames) const {
    const bool isFloat = format_ == WavFormat::Float32;
    const uint32_t bps = bytesPerSample(format_);
    const uint64_t dataBytes = frames * channels_ * bps;
    const uint32_t fmtSize = isFloat ? 18 : 16;
    const uint32_t factSize = isFloat ? 12 : 0;
    std::vector<uint8_t> bytes;
    bytes.reserve(64);
    putTag(bytes, "RIFF");
    // The RIFF size counts everything after its own field: 36 plus the data for PCM, 50 plus the
    // data for float. One second of 48000 Hz stereo PCM has 192000 data bytes, giving 192036.
    put32(bytes, static_cast<uint32_t>(4 + (8 + fmtSize) + factSize + 8 + dataBytes + (dataBytes & 1)));
    putTag(bytes, "WAVE");
    putTag(bytes, "fmt ");
    put32(bytes, fmtSize);
    put16(bytes, isFloat ? 3 : 1);
    put16(bytes, static_cast<uint16_t>(channels_));
    put32(bytes, sampleRate_);
    put32(bytes, sampleRate_ * channels_ * bps);
    put16(bytes, static_cast<uint16_t>(channels_ * bps));
    put16(bytes, static_cast<uint16_t>(bps * 8));
    if (isFloat) {
        put16(bytes, 0);  // no extension bytes
        putTag(bytes, "fact");
        put32(bytes, 4);
        put32(bytes, static_cast<uint32_t>(frames));
    }
    putTag(bytes, "data");
    put32(bytes, static_cast<uint32_t>(dataBytes));
    return bytes;
}

bool WavWriter::open(const std::string& path, uint32_t channels, uint32_t sampleRate, WavFormat format,
                     uint64_t expectedFrames, std::string& error) {
    path_ = path == "-" ? "standard output" : path;
    channels_ = channels;
    sampleRate_ = sampleRate;
    format_ = format;
    frames_ = 0;
    expected_ = expectedFrames;
    buffer_.clear();
    file_.abandon();
    if (channels == 0 || sampleRate == 0) {
        error = "cannot write " + path_ + ": no channels or no sample rate";
        return false;
    }
    // The header holds the bytes a second in 32 bits.
    const uint64_t frameBytes = static_cast<uint64_t>(channels) * bytesPerSample(format);
    // Frame bytes are computed in 64 bits so the product can't wrap before the test. For 16-bit
    // stereo a frame is 4 bytes, so the limit reported is 1073741823 Hz.
    if (static_cast<uint64_t>(sampleRate) * frameBytes > 0xFFFFFFFFu) {
        error = "cannot write " + path_ + ": a WAV file of " + std::to_string(channels) + " channels holds at most " +
                std::to_string(0xFFFFFFFFu / frameBytes) + " Hz";
        return false;
    }
    // Checked before the output is opened, so a length known to be too great fails without
    // creating anything. The write method checks again, because the real count may exceed the
    // expected one.
    if (expectedFrames * frameBytes > kMaxDataBytes) {
        error = "cannot write " + path_ + ": too long for a WAV file";
        return false;
    }
    buffer_.reserve(kBufferBytes);
    const std::vector<uint8_t> head = header(expectedFrames);
    const bool opened = path == "-" ? file_.openStream(STDOUT_FILENO, "standard output", error) : file_.open(path, error);
    return opened && file_.write(head.data(), head.size(), error);
}

// The buffer is emptied even when the write fails, so those bytes are not retried.
bool WavWriter::flush(std::string& error) {
    if (buffer_.empty()) return true;
    const bool ok = file_.write(buffer_.data(), buffer_.size(), error);
    buffer_.clear();
    return ok;
}

// Takes frames, not samples: the array must hold frames times channels values. The frame count
// advances only once the whole block is encoded, though some of it may still sit in the buffer.
bool WavWriter::write(const float* interleaved, std::size_t frames, std::string& error) {
    const bool isFloat = format_ == WavFormat::Float32;
    if ((frames_ + frames) * channels_ * bytesPerSample(format_) > kMaxDataBytes) {
        file_.abandon();
        error = "cannot write " + path_ + ": too long for a WAV file";
        return false;
    }
    for (std::size_t i = 0; i < frames * channels_; ++i) {
        float s = interleaved[i];
        if (isFloat) {
            uint32_t bits;
            std::memcpy(&bits, &s, 4);
            put32(buffer_, bits);
        } else {
            // NaN and infinities become silence, and the rest is clamped so the cast can't
            // overflow. Scaling by 32767 keeps both ends symmetric: 1.0 gives 32767, -1.0 gives
            // -32767, and 0.5 gives 16383.5, rounded to 16384. Float output skips all this and
            // keeps the exact bits.
            float c = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
            auto v = static_cast<int16_t>(std::lround(c * 32767.0f));
            put16(buffer_, static_cast<uint16_t>(v));
        }
        // Samples are 2 or 4 bytes, which divide 65536 evenly, so the buffer fills exactly and
        // never outgrows its reserve.
        if (buffer_.size() >= kBufferBytes && !flush(error)) return false;
    }
    frames_ += frames;
    return true;
}

bool WavWriter::finish(std::string& error) {
    const uint64_t dataBytes = frames_ * channels_ * bytesPerSample(format_);
    if (dataBytes & 1) buffer_.push_back(0);
    if (!flush(error)) return false;
    // A seekable file gets its header rewritten with the real count, so the expected count may be
    // an estimate. On a pipe the header has already gone, so the counts must match exactly.
    if (file_.seekable()) {
        const std::vector<uint8_t> head = header(frames_);
        if (!file_.rewrite(0, head.data(), head.size(), error)) return false;
    } else if (frames_ != expected_) {
        file_.abandon();
        error = "cannot write " + path_ + ": fewer frames than its header promised";
        return false;
    }
    return file_.commit(error);
}

bool writeWav(const std::string& path, const float* interleaved, std::size_t frames, uint32_t channels,
              uint32_t sampleRate, WavFormat format, std::string& error) {
    WavWriter out;
    return out.open(path, channels, sampleRate, format, frames, error) && out.write(interleaved, frames, error) &&
           out.finish(error);
}

// Loads the whole file, then walks its chunks until the first data chunk, skipping unknown ones.
// The output is untouched until that chunk is reached.
bool readWav(const std::string& path, WavData& out, std::string& error) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) bytes.insert(bytes.end(), buf, buf + n);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = path + " is not a WAV file";
        return false;
    }
    uint16_t tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool haveFmt = false;
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + pos;
        uint32_t size = get32(chunk + 4);
        std::size_t body = pos + 8;
        // The loop condition keeps the body start within the file, so this subtraction can't wrap,
        // and comparing this way avoids overflow from a huge size.
        if (size > bytes.size() - body) {
            error = path + " has a truncated chunk";
            return false;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            tag = get16(bytes.data() + body);
            channels = get16(bytes.data() + body + 2);
            rate = get32(bytes.data() + body + 4);
            bits = get16(bytes.data() + body + 14);
            haveFmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFmt || channels == 0) {
                error = path + " has no format before its data";
                return false;
            }
            out.channels = channels;
            out.sampleRate = rate;
            out.samples.clear();
            // Dividing by 32767 mirrors the writer, so 32767 reads back as 1.0, while a stored
            // -32768 lands just below -1.0. Leftover bytes too few for a whole sample are ignored.
            if (tag == 1 && bits == 16) {
                out.format = WavFormat::Pcm16;
                for (std::size_t i = 0; i + 2 <= size; i += 2)
                    out.samples.push_back(static_cast<int16_t>(get16(bytes.data() + body + i)) / 32767.0f);
            } else if (tag == 3 && bits == 32) {
                out.format = WavFormat::Float32;
                for (std::size_t i = 0; i + 4 <= size; i += 4) {
                    uint32_t v = get32(bytes.data() + body + i);
                    float s;
                    std::memcpy(&s, &v, 4);
                    out.samples.push_back(s);
                }
            } else {
                error = path + " uses a sample format other than 16-bit PCM or 32-bit float";
                return false;
            }
            return true;
        }
        // Chunks start on even offsets, so an odd size is followed by a pad byte: a 5-byte body at
        // 20 puts the next chunk at 26.
        pos = body + size + (size & 1);
    }
    error = path + " has no data chunk";
    return false;
}

// Can be called block by block; sums are kept in double, and samples of all channels are pooled.
void AudioMeasure::add(const float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        double v = samples[i];
        peak_ = std::max(peak_, std::fabs(v));
        sum_ += v * v;
    }
    count_ += count;
}

AudioStats AudioMeasure::stats() const {
    AudioStats s;
    s.peak = peak_;
    // With nothing added, the RMS is 0 rather than a division by zero.
    s.rms = count_ ? std::sqrt(sum_ / static_cast<double>(count_)) : 0.0;
    return s;
}

AudioStats measureAudio(const float* samples, std::size_t count) {
    AudioMeasure m;
    m.add(samples, count);
    return m.stats();
}

// The floor meets the curve, as 1e-10 is itself -200 dB, and it keeps silence from giving minus
// infinity. An input of 0.5 gives about -6.02.
double toDecibels(double linear) { return linear > 1e-10 ? 20.0 * std::log10(linear) : -200.0; }

}  // namespace lumbra::host
