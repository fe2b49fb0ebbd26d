// Small helpers shared by the plugins: the floating-point guard of process,
// clamping, tail and meter arithmetic, the clock-thread mark and the flush
// request; the state stream helpers (plugins/state_stream.h) come with them.
//
// Threads: every function here is free of shared state except the clock
// mark, which is thread-local. DenormalGuard, clampTo, tailFrames and
// meterDecay are real-time safe; requestFlush calls the host, which CLAP
// allows from any thread.
#pragma once

#include <clap/clap.h>

#include <cstdint>

#include "plugins/state_stream.h"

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

// True on a thread that a plugin started to tick its window.
bool onClockThread();
void markClockThread();

// Asks the host for a parameter flush (clap.params request_flush), when it
// offers one. Any thread.
void requestFlush(const clap_host_t* host);

}  // namespace lumbra::plugin
