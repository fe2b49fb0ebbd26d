// Building blocks shared by every effect kind of the scene's effects chain:
// the ring-buffer delay line with a cubic read, the second-order section with
// its low-/high-pass design, the cut section that switches itself off at the
// ends of its range, the smoothed value, and a row's real value as a field of
// a settings record.
//
// Threads: `Delay::allocate` is the only call that allocates; it runs on the
// main thread while the owning kind is not ready. Everything else runs on the
// audio thread and never allocates, locks or makes system calls.
//
// A delay line holds what its kind's longest delay at the rate reads (see
// lineEntries), not a power of two: positions wrap at its size, and the
// kinds' block forms read and write it in stretches that cross no end.
//
// A cleared delay line keeps its memory as it is: it counts the samples
// written since the clear, and every tap further back than that reads 0,
// exactly what a zeroed buffer would give. Clearing therefore costs nothing on
// the audio thread however long the line is; only `allocate` zeroes memory.
//
// Quiet kinds: a kind counts the samples since anything but +0.0 was last
// pushed into any of its lines (`zeroRun`). Once that covers every line's
// quiet span (or all it holds since its clear), each of its lines reads +0.0
// at every tap it can use, and the chain may skip the kind on a silent block
// (see fx::Chain). A line's quiet span is at least its size; each kind keeps
// the spans it has always waited, so that it skips the same blocks.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lumbrascene::fx {

// A row's real value as a field of a kind's settings record (each record's
// fromReal): in f32, and a choice or whole-number row's as its whole number.
inline float rowFloat(double real) { return static_cast<float>(real); }
inline int32_t rowWhole(double real) { return static_cast<int32_t>(real + 0.5); }

// Smoothing coefficient of a one-pole glide with time constant `seconds`.
inline float smoothingCoef(float seconds, float sampleRate) {
    return 1.0f - std::exp(-1.0f / (seconds * sampleRate));
}

// x held to lo .. hi as std::clamp holds it, and a NaN to lo: for the
// settings a line's delays come from, so that no value reads outside it.
inline float within(float x, float lo, float hi) { return x >= lo ? (x <= hi ? x : hi) : lo; }

// The fastest modulation rate a kind takes (Hz), far above any of the
// effect rows: a sweep's phase then moves on by less than a cycle a sample
// at every rate above 1.6 kHz, so it stays within its cycle.
inline constexpr float kFastestSweepHz = 1000.0f;

// The entries a line needs for reads up to `longest` samples back:
// readCubic(longest) reads two entries past its whole part (one more than
// tap), and four more absorb the rounding of the bounds the kinds work
// their longest reads out from.
inline uint64_t lineEntries(double longest) {
    return longest > 0.0 ? static_cast<uint64_t>(longest) + 7 : 7;
}

// Ring-buffer delay line of exactly the entries it is given. `write`
// indexes the most recently written sample; every read stays within the
// line (the kinds hold their delays to what they sized it for).
struct Delay {
    std::vector<float> buffer;
    uint64_t size = 0;       // entries, as buffer.size()
    uint64_t write = 0;      // below size
    uint64_t filled = 0;     // samples written since the last clear, at most quietSpan
    uint64_t quietSpan = 0;  // +0.0 pushes after which the line counts as silent; at least size

    // Main thread: a zero-filled buffer of max(entries, 16) entries, write
    // 0. A kind counts the line silent once it has pushed `quietSpan`
    // samples of +0.0 (or all it holds since its clear); a span below the
    // size counts as the size.
    void allocate(uint64_t entries, uint64_t quiet) {
        size = entries > 16 ? entries : 16;
        buffer.assign(size, 0.0f);
        write = 0;
        filled = 0;
        quietSpan = quiet > size ? quiet : size;
    }
    // Main thread: frees the buffer.
    void release() {
        std::vector<float>().swap(buffer);
        size = 0;
        write = 0;
        filled = 0;
        quietSpan = 0;
    }

    // Every sample written before now reads as 0 from here on.
    void clear() { filled = 0; }

    // The line is full: every entry was written since the clear.
    bool full() const { return filled >= size; }

    // True when every tap a kind may read is +0.0, given that the last
    // `zeroRun` samples pushed were all +0.0.
    bool silentAfter(uint64_t zeroRun) const { return zeroRun >= filled; }

    void push(float x) {
        write = write + 1 == size ? 0 : write + 1;
        buffer[write] = x;
        if (filled < quietSpan) ++filled;
    }

    // The index `back` samples behind `write` (back below the size).
    [[gnu::always_inline]] uint64_t at(uint64_t back) const { return write >= back ? write - back : write + size - back; }

    // The sample `back` samples behind `write` (0 = the newest, back below
    // the size); 0 when it was written before the last clear.
    [[gnu::always_inline]] float tap(uint64_t back) const { return back < filled ? buffer[at(back)] : 0.0f; }

    // Value d samples behind `write` by 4-point Catmull-Rom interpolation;
    // exact at whole d. Reading before this sample's write hears d + 1.
    // After a clear the four points are all written since (as soon as the
    // line holds more than i + 2 samples) or all before it (while it holds
    // fewer than i), and are read as such without a test per point. Below
    // d = 1 the newest point is the entry after `write`, the line's oldest.
    [[gnu::always_inline]] float readCubic(float d) const {
        const uint64_t i = static_cast<uint64_t>(d);
        const float t = d - static_cast<float>(i);
        float xm1, x0, x1, x2;
        if (full() || (i >= 1 && i + 2 < filled)) {
            // The oldest point, and the others after it, wrapped at the end.
            const uint64_t oldest = at(i + 2);
            if (oldest + 3 < size) {
                const float* p = buffer.data() + oldest;
                x2 = p[0];
                x1 = p[1];
                x0 = p[2];
                xm1 = p[3];
            } else {
                const auto point = [&](uint64_t k) {
                    const uint64_t idx = oldest + k;
                    return buffer[idx >= size ? idx - size : idx];
                };
                x2 = point(0);
                x1 = point(1);
                x0 = point(2);
                xm1 = point(3);
            }
        } else if (i >= 1 && i - 1 >= filled && i + 2 < size) {
            xm1 = x0 = x1 = x2 = 0.0f;
        } else {
            xm1 = i >= 1 ? tap(i - 1) : 0.0f;
            x0 = tap(i);
            x1 = tap(i + 1);
            x2 = tap(i + 2);
        }
        const float c1 = 0.5f * (x1 - xm1);
        const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
        const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
        return ((c3 * t + c2) * t + c1) * t + x0;
    }
};

// A Schroeder all-pass stage of time t samples on `line` that reads before it
// writes: v = x + g y is written, y - g v comes out. At 2 samples or less it
// is a plain 2-sample stage (the sample one behind the write).
inline float allpassStage(Delay& line, float x, float t, float g) {
    const float y = t > 2.0f ? line.readCubic(t - 1.0f) : line.tap(1);
    const float v = x + g * y;
    line.push(v);
    return y - g * v;
}

// Filter states below this magnitude count as silent in a quiet kind. Under
// flush-to-zero a second-order section fed with zeros never reaches 0: it
// cycles around the smallest normal float (about 1e-37) for ever. A kind
// that skips a silent block sets such states to +0.0 first (its `idle`),
// which takes less than 1e-29 (-580 dB) out of what it would have given;
// with every state exactly +0.0 the skip changes no bit.
inline constexpr float kQuietState = 1e-30f;

inline bool quietState(float z) { return std::fabs(z) < kQuietState; }

inline constexpr float kButterworthQ = 0.70710677f;

// One second-order section, transposed direct form II.
struct Biquad2 {
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;

    // RBJ low-pass or high-pass at `freq` (held within 5 Hz .. 0.45 x the
    // sample rate); leaves the state alone.
    void design(float freq, float sampleRate, float q, bool lowpass) {
        if (freq < 5.0f) freq = 5.0f;
        if (freq > 0.45f * sampleRate) freq = 0.45f * sampleRate;
        const float w = 6.2831855f * freq / sampleRate;
        const float cw = std::cos(w);
        const float alpha = std::sin(w) / (2.0f * q);
        const float a0 = 1.0f + alpha;
        if (lowpass) {
            b0 = b2 = (1.0f - cw) / 2.0f / a0;
            b1 = (1.0f - cw) / a0;
        } else {
            b0 = b2 = (1.0f + cw) / 2.0f / a0;
            b1 = -(1.0f + cw) / a0;
        }
        a1 = -2.0f * cw / a0;
        a2 = (1.0f - alpha) / a0;
    }

    float process(float x) {
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void clear() { z1 = z2 = 0.0f; }

    bool quiet() const { return quietState(z1) && quietState(z2); }
};

// A low or high cut that is active only inside its useful range: a low cut
// above 20.5 Hz, a high cut below 19500 Hz and below 0.45 x the sample rate.
// An inactive section keeps its old coefficients and state.
struct CutSection {
    Biquad2 filter;
    uint8_t active = 0;

    void setLowCut(float freq, float sampleRate) {
        active = freq > 20.5f ? 1 : 0;
        if (active) filter.design(freq, sampleRate, kButterworthQ, false);
    }
    void setHighCut(float freq, float sampleRate) {
        active = (freq < 19500.0f && freq < 0.45f * sampleRate) ? 1 : 0;
        if (active) filter.design(freq, sampleRate, kButterworthQ, true);
    }
    float process(float x) { return active ? filter.process(x) : x; }
};

// The bits of a float, for telling +0.0 from every other value: a run of
// pushes is all +0.0 exactly when the OR of their bits is 0.
inline uint32_t floatBits(float x) { return std::bit_cast<uint32_t>(x); }


// A kind's count of samples since it last pushed anything but +0.0 into a
// line: `pushed` is the OR of the bits of everything a block pushed.
inline void countZeroRun(uint64_t& zeroRun, uint32_t pushed, uint32_t frames) {
    zeroRun = pushed == 0 ? zeroRun + frames : 0;
}

// One step of a one-pole glide that lands on its target: in f32 the plain
// step stalls short of the target once (target - cur) x coef rounds away, so
// a step that would leave the value unchanged takes the target instead.
inline float glideStep(float cur, float target, float coef) {
    const float next = cur + (target - cur) * coef;
    return next == cur ? target : next;
}

// A smoothed control value.
struct Smoothed {
    float cur = 0.0f;
    float target = 0.0f;
    float coef = 1.0f;

    float step() {
        cur = glideStep(cur, target, coef);
        return cur;
    }
    void snap() { cur = target; }
};

}  // namespace lumbrascene::fx
