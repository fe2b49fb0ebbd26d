// Small helpers of the plugin family: the floating-point guard of process,
// clamping, tail and meter arithmetic, the saved-state record and the
// clock-thread mark.
//
// Threads: every function here is free of shared state except the clock
// mark, which is thread-local. encodeState and decodeState allocate (main
// thread only); DenormalGuard, clampTo, tailFrames and meterDecay are
// real-time safe.
#pragma once

#include <clap/clap.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lumbra::plugin {

// Switches flush-to-zero and denormals-are-zero on for its lifetime and
// restores the previous floating-point control state afterwards.
class DenormalGuard {
public:
    DenormalGuard() noexcept;
    ~DenormalGuard();
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    uint64_t saved_ = 0;
};

// Value clamped to [lo, hi]: below lo gives lo, else the smaller of hi and v.
inline double clampTo(double v, double lo, double hi) {
    const double a = v < lo ? lo : v;
    return a < hi ? a : hi;
}

// Tail in frames: seconds x rate, clamped to 0..2e9 and cut toward zero.
uint32_t tailFrames(float seconds, double sampleRate);

// Peak-hold decay factor for a block of `frames` at `sampleRate`.
float meterDecay(uint32_t frames, double sampleRate);

// The state record: magic, version 1, count, then (u32 id, f64 value) pairs.
std::vector<uint8_t> encodeState(const char magic[4], const std::vector<std::pair<uint32_t, double>>& entries);
// Writes all bytes, retrying partial writes; false when the stream refuses.
bool writeAll(const clap_ostream_t* stream, const uint8_t* data, size_t size);
// Reads exactly `size` bytes; false on a short or failed read.
bool readAll(const clap_istream_t* stream, uint8_t* data, size_t size);
// Reads a whole state record into `entries`. False, with `entries` in an
// unspecified state, for a short stream, a wrong magic, a version above 1,
// a count above 4096 or a value that is not a finite number.
bool decodeState(const clap_istream_t* stream, const char magic[4],
                 std::vector<std::pair<uint32_t, double>>& entries);

// True on a thread that a plugin started to tick its window.
bool onClockThread();
void markClockThread();

// Asks the host for a parameter flush (clap.params request_flush), when it
// offers one. Any thread.
void requestFlush(const clap_host_t* host);

}  // namespace lumbra::plugin
