/*
 * Five stereo effects that modulate or widen a signal in place: swept delay lines, swept all-pass
 * stages, a mid/side stage and a moving pan. In each, prepare takes the sample rate, arms snap and
 * resets; setParams must come after it, since it divides by or designs with that rate, and it
 * turns settings into smoother targets that process then steps once a sample. The
 * processOneAtATime forms are the plain per-sample order, and the block forms regroup the same
 * arithmetic to give the same samples. Where an effect has quiet and idle, quiet reports that its
 * stored signal has died away, and idle moves phases and smoothers on without audio, so that sound
 * resumes where the sweep would have been.
 */
#include "scene/fx/fx_modulation.h"

#include <algorithm>
#include <cmath>

#include "scene/fx/fx_lanes.h"
#include "scene/tables/table.h"

namespace lumbrascene::fx {

namespace {

// Floor rather than truncation, so negative values wrap upward too: -0.25 gives 0.75.
float frac(float x) { return x - std::floor(x); }

// Advances a phase in cycles by one increment, losing 1 when it reaches 1.
void advance(float& phase, float inc) {
    phase += inc;
    // One subtraction is enough only while the increment is at most 1 and the phase starts below
    // 1.
    if (phase >= 1.0f) phase -= 1.0f;
}

// Triangle of a phase in cycles: -1 at phase 0, +1 at half a cycle.
float triangle(float p) {
    const float f = frac(p);
    // The two slopes meet at +1 when f is 0.5 and cross 0 at 0.25 and 0.75.
    return f < 0.5f ? 4.0f * f - 1.0f : 3.0f - 4.0f * f;
}

float flush(float x) { return std::fabs(x) < 1e-20f ? 0.0f : x; }

}  // namespace

// ---------------------------------------------------------------------------
// Chorus

void Chorus::prepare(float sr) {
    sampleRate = sr;
    sine = lumbra::sinTable();
    // The voices swing the delay by up to kSwing of itself either way.
    const double longest = double{kLongestMs} * 0.001 * sr * (1.0 + double{kSwing});
    // Sized for the longest target delay at full upward swing, d * (1 + kSwing), which is the
    // farthest the voices reach back.
    for (Delay& d : lines) d.allocate(lineEntries(longest), static_cast<uint64_t>(0.1f * sr) + 16);
    mix.coef = smoothingCoef(0.02f, sr);
    // The delay gets a longer smoothing time than the mix, because a moving delay bends the pitch
    // of what is read from it.
    delaySamples.coef = smoothingCoef(0.1f, sr);
    // Makes the next setParams jump to its targets instead of gliding from whatever the smoothers
    // held.
    snap = 1;
    reset();
}

void Chorus::release() {
    for (Delay& d : lines) d.release();
}

// Clears the sound and restarts the voices together; their increments and the two smoothers keep
// their values.
void Chorus::reset() {
    for (Delay& d : lines) d.clear();
    for (VoicePhase& v : voicePhase) v.phase = 0.0f;
}

void Chorus::setParams(const ChorusSettings& s) {
    settings = s;
    const float rate = within(s.rate, 0.01f, kFastestSweepHz);
    // Cycles per sample for each voice. All four are set whatever the voice count, so a voice
    // switched on later already has its speed.
    for (int v = 0; v < 4; ++v) voicePhase[v].inc = rate * kVoiceRate[v] / sampleRate;
    mix.target = std::clamp(s.mix, 0.0f, 1.0f);
    // Milliseconds to samples: the lower bound of 1 ms is 48 samples at 48000 Hz.
    delaySamples.target = within(s.delayMs, 1.0f, kLongestMs) * 0.001f * sampleRate;
    if (snap) {
        snap = 0;
        mix.snap();
        delaySamples.snap();
    }
}

// One sample's voice phases and delay glide; returns the delay (samples).
[[gnu::always_inline]] inline float Chorus::stepVoices() {
    // Voice 0 runs even if the setting is below 1, matching the clamp to at least one voice in the
    // process forms. Voices beyond the setting hold their phase and go on from there when they are
    // used again.
    advance(voicePhase[0].phase, voicePhase[0].inc);
    for (int v = 1; v < 4; ++v)
        if (settings.voices > v) advance(voicePhase[v].phase, voicePhase[v].inc);
    return delaySamples.step();
}

void Chorus::processOneAtATime(float* left, float* right, uint32_t frames) {
    zeroRun = 0;  // its pushes are not looked at
    const ChorusSettings& s = settings;
    const int n = std::clamp(s.voices, 1, 4);
    // The swing is a fraction of the current delay, not a fixed number of samples: d = 480 with
    // amp = 0.1 sweeps from 432 to 528.
    const float amp = kSwing * within(s.depth, 0.0f, 1.0f);
    const float off = 0.25f * within(s.width, 0.0f, 1.0f);
    // Voices that are out of step add up in power rather than amplitude, so the sum is scaled by
    // the root of their number: four voices give 0.5.
    const float norm = 1.0f / std::sqrt(static_cast<float>(n));
    for (uint32_t i = 0; i < frames; ++i) {
        const float d = stepVoices();
        const float xL = left[i];
        const float xR = right[i];
        // Pushed before the reads, so delays count back from the current sample.
        lines[0].push(xL);
        lines[1].push(xR);
        float accL = 0.0f, accR = 0.0f;
        for (int v = 0; v < n; ++v) {
            // Starts the voices evenly round the cycle, at 0, 0.25, 0.5 and 0.75 for four, on top
            // of each one's own drifting phase.
            const float pv = static_cast<float>(v) / static_cast<float>(n) + voicePhase[v].phase;
            const float sl = lumbra::sineLookup(sine, pv);
            const float sr = lumbra::sineLookup(sine, pv + off);
            // The floor of 1 keeps the newest of the four interpolation points on a written
            // sample. At exactly 1 that point is the sample just pushed; anything lower would
            // reach past it.
            accL += lines[0].readCubic(std::max(d + amp * d * sl, 1.0f));
            accR += lines[1].readCubic(std::max(d + amp * d * sr, 1.0f));
        }
        const float m = mix.step();
        // A crossfade written as input plus a difference, so a mix of 0 returns the input
        // unchanged.
        left[i] = xL + (accL * norm - xL) * m;
        right[i] = xR + (accR * norm - xR) * m;
    }
}

// Voices side by side, two to a vector: lanes (left, right) of the first
// voice, then of the second. Every lane reads as processOneAtATime reads for
// its voice and side, and each side sums its reads in voice order.
void Chorus::process(float* left, float* right, uint32_t frames) {
    const ChorusSettings& s = settings;
    const int n = std::clamp(s.voices, 1, 4);
    const int pairs = (n + 1) / 2;
    const float amp = kSwing * within(s.depth, 0.0f, 1.0f);
    const float off = 0.25f * within(s.width, 0.0f, 1.0f);
    const float norm = 1.0f / std::sqrt(static_cast<float>(n));
    F4 spread[2];
    // Fills the lanes as (v, v, v+1, v+1) over n. For n = 3, spread[0] is 0, 0, 1/3, 1/3 and
    // spread[1] is 2/3, 2/3, 1, 1, whose last two lanes are computed but not summed.
    for (int v = 0; v < 4; ++v) spread[v / 2][2 * (v % 2)] = spread[v / 2][2 * (v % 2) + 1] =
        static_cast<float>(v) / static_cast<float>(n);
    const F4 sideOffset = {0.0f, off, 0.0f, off};
    float* buf[4] = {lines[0].buffer.data(), lines[1].buffer.data(), lines[0].buffer.data(),
                     lines[1].buffer.data()};
    // Both lines are pushed on every sample and cleared together, and have
    // one size: they share a position and fill count.
    const int32_t size = static_cast<int32_t>(lines[0].size);
    const I4 sizes = I4{} + size;
    const uint32_t quietSpan = static_cast<uint32_t>(lines[0].quietSpan);
    // Position and fill count live in locals during the block, so both lines' own fields are stale
    // until they are written back at the end.
    int32_t write = static_cast<int32_t>(lines[0].write);
    uint32_t filled = static_cast<uint32_t>(lines[0].filled);
    const F4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t pushed = 0;
    for (uint32_t i = 0; i < frames;) {
        // With 8 entries and write at 5, this stretch makes 2 pushes, to 6 and 7; the next starts
        // at -1 and can make 8. Moving the last entry to -1 first also means pushesLeft is never 0
        // here, so the outer loop always moves on.
        write = stretchStart(write, size);
        const uint32_t end = i + std::min(frames - i, pushesLeft(write, size));
        for (; i < end; ++i) {
            const float d = stepVoices();
            const float xL = left[i];
            const float xR = right[i];
            ++write;
            buf[0][write] = xL;
            buf[1][write] = xR;
            // Stays 0 only if every pushed sample is +0.0; even a -0.0 sets the sign bit and
            // counts as sound.
            pushed |= floatBits(xL) | floatBits(xR);
            // The count stops at quietSpan, so it cannot overflow however long the effect runs.
            if (filled < quietSpan) ++filled;
            const I4 at = I4{} + write;
            // Taken after the push, as the sample just written counts towards a full line.
            const bool full = filled >= static_cast<uint32_t>(size);
            float accL = 0.0f, accR = 0.0f;
            for (int p = 0; p < pairs; ++p) {
                const float p0 = voicePhase[2 * p].phase;
                const float p1 = voicePhase[2 * p + 1].phase;
                // The right side's phase is the left one's plus the offset, as
                // the one-voice form adds it; the left adds an exact 0.
                const F4 pv = (spread[p] + F4{p0, p0, p1, p1}) + sideOffset;
                // sineWrapLanes needs phases of 0 or more; the spread, the voice phases and the
                // side offset are none of them negative.
                F4 t = d + amp * d * sineWrapLanes(sine, pv);
                // The lane form of std::max(t, 1.0f), with the same outcome for a NaN, which stays
                // a NaN.
                t = t < 1.0f ? one : t;
                const F4 y = readCubicLanes(buf, sizes, at, filled, full, t);
                accL += y[0];
                accR += y[1];
                // Added one voice at a time, since floating-point sums depend on their order. With
                // an odd voice count the last pair's second voice is dropped here.
                if (2 * p + 1 < n) {
                    accL += y[2];
                    accR += y[3];
                }
            }
            const float m = mix.step();
            left[i] = xL + (accL * norm - xL) * m;
            right[i] = xR + (accR * norm - xR) * m;
        }
    }
    countZeroRun(zeroRun, pushed, frames);
    for (Delay& l : lines) {
        // The position is 0 or more by now: a stretch that starts at -1 makes at least one push,
        // and with no frames it was not touched.
        l.write = static_cast<uint64_t>(write);
        l.filled = filled;
    }
}

bool Chorus::quiet() const { return lines[0].silentAfter(zeroRun) && lines[1].silentAfter(zeroRun); }

// Steps the same phases and smoothers as process, through the same stepVoices. The lines are not
// written, so their position stays put.
void Chorus::idle(uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
        stepVoices();
        mix.step();
    }
}

// ---------------------------------------------------------------------------
// Flanger

void Flanger::prepare(float sr) {
    sampleRate = sr;
    for (Delay& d : lines) d.allocate(lineEntries(double{longestDelay(sr)}), static_cast<uint64_t>(0.06f * sr) + 16);
    mix.coef = smoothingCoef(0.02f, sr);
    manualSamples.coef = smoothingCoef(0.05f, sr);
    feedbackGain.coef = smoothingCoef(0.02f, sr);
    snap = 1;
    reset();
}

void Flanger::release() {
    for (Delay& d : lines) d.release();
}

// The smoothers keep their values; only the lines and the sweep start afresh.
void Flanger::reset() {
    for (Delay& d : lines) d.clear();
    phase = 0.0f;
}

void Flanger::setParams(const FlangerSettings& s) {
    settings = s;
    // Both sides share this one phase; the right side is offset from it when its delay is
    // computed.
    inc = within(s.rate, 0.01f, kFastestSweepHz) / sampleRate;
    mix.target = std::clamp(s.mix, 0.0f, 1.0f);
    manualSamples.target = within(s.manualMs, 0.1f, 10.0f) * 0.001f * sampleRate;
    // Full feedback becomes 0.95 of either sign, which keeps the loop gain below 1 and the divisor
    // in mixOut at 0.05 or more.
    feedbackGain.target = 0.95f * std::clamp(s.feedback, -1.0f, 1.0f);
    if (snap) {
        snap = 0;
        mix.snap();
        manualSamples.snap();
        feedbackGain.snap();
    }
}

// One sample's delay of one side at sweep phase p, manual delay m.
[[gnu::always_inline]] inline float Flanger::sweepDelay(float p, float m, float oct, float maxD) const {
    // Turns the triangle into 0 to 1, then sweeps evenly in octaves upward from the manual delay.
    // With m = 48 and oct = 3 the delay runs from 48 to 384 samples, about 136 halfway. The upper
    // clamp is the length the lines were allocated for.
    const float u = 0.5f * triangle(p) + 0.5f;
    return std::clamp(m * std::exp2(u * oct), 1.0f, maxD);
}

// One sample of one side through its line at delay d with feedback fb;
// returns the swept copy.
[[gnu::always_inline]] inline float Flanger::sweepSide(int side, float x, float d, float fb, uint32_t& pushed) {
    // The read has to come before the push because the pushed value contains it, so d counts back
    // from the previous sample.
    const float y = lines[side].readCubic(d);
    const float v = flush(x + fb * y);
    // The line stores input plus feedback, not the input alone, so silence is judged on this
    // value: a ringing tail keeps the effect from being quiet after the input stops.
    lines[side].push(v);
    pushed |= floatBits(v);
    return y;
}

// Feedback piles the swept copy up; this keeps the wet level near that of no
// feedback.
[[gnu::always_inline]] inline float Flanger::mixOut(float x, float y, float fb, float mx) {
    const float afb = std::fabs(fb);
    // No feedback gives 1, a feedback of 0.5 gives 1 / 1.5, and 0.95 gives 1 / 10.5. The magnitude
    // must stay below 1, which setParams sees to.
    const float norm = 1.0f / (1.0f + 0.5f * afb / (1.0f - afb));
    return x + (y * norm - x) * mx;
}

void Flanger::processOneAtATime(float* left, float* right, uint32_t frames) {
    zeroRun = 0;  // its pushes are not looked at
    // Needed only as an argument to sweepSide; this form does not count silence from it.
    uint32_t pushed = 0;
    const FlangerSettings& s = settings;
    const float oct = 3.0f * within(s.depth, 0.0f, 1.0f);
    const float off = 0.25f * within(s.width, 0.0f, 1.0f);
    const float maxD = longestDelay(sampleRate);
    for (uint32_t i = 0; i < frames; ++i) {
        advance(phase, inc);
        const float m = manualSamples.step();
        const float fb = feedbackGain.step();
        float* io[2] = {left + i, right + i};
        float x[2], y[2];
        for (int side = 0; side < 2; ++side) {
            const float d = sweepDelay(side == 0 ? phase : phase + off, m, oct, maxD);
            x[side] = *io[side];
            y[side] = sweepSide(side, x[side], d, fb, pushed);
        }
        const float mx = mix.step();
        // Written only after both sides are read and swept, with one mix value for the two.
        for (int side = 0; side < 2; ++side) *io[side] = mixOut(x[side], y[side], fb, mx);
    }
}

// In runs of up to kRun samples: first every sample's delay of both sides
// (the sweep alone decides them, through exp2), then the lines, whose
// feedback runs sample by sample. The same operations as processOneAtATime
// on the same values, so the same samples.
void Flanger::process(float* left, float* right, uint32_t frames) {
    constexpr uint32_t kRun = 64;
    const FlangerSettings& s = settings;
    const float oct = 3.0f * within(s.depth, 0.0f, 1.0f);
    const float off = 0.25f * within(s.width, 0.0f, 1.0f);
    const float maxD = longestDelay(sampleRate);
    // The delays can be worked out ahead because they depend on the phase and the manual smoother,
    // never on the audio.
    float delay[2][kRun];
    uint32_t pushed = 0;
    for (uint32_t at = 0; at < frames; at += kRun) {
        // The last run may be short: 150 frames go as 64, 64 and 22.
        const uint32_t n = std::min(kRun, frames - at);
        for (uint32_t i = 0; i < n; ++i) {
            advance(phase, inc);
            const float m = manualSamples.step();
            delay[0][i] = sweepDelay(phase, m, oct, maxD);
            delay[1][i] = sweepDelay(phase + off, m, oct, maxD);
        }
        for (uint32_t i = 0; i < n; ++i) {
            // The feedback and mix smoothers step in this second loop and the manual one in the
            // first. They are independent and each still steps once a sample, so the split leaves
            // their values as they were.
            const float fb = feedbackGain.step();
            const float xL = left[at + i];
            const float xR = right[at + i];
            const float yL = sweepSide(0, xL, delay[0][i], fb, pushed);
            const float yR = sweepSide(1, xR, delay[1][i], fb, pushed);
            const float mx = mix.step();
            left[at + i] = mixOut(xL, yL, fb, mx);
            right[at + i] = mixOut(xR, yR, fb, mx);
        }
    }
    countZeroRun(zeroRun, pushed, frames);
}

bool Flanger::quiet() const { return lines[0].silentAfter(zeroRun) && lines[1].silentAfter(zeroRun); }

// Steps the phase and all three smoothers as often as process would for the same number of frames.
void Flanger::idle(uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
        advance(phase, inc);
        manualSamples.step();
        feedbackGain.step();
        mix.step();
    }
}

// ---------------------------------------------------------------------------
// Phaser

void Phaser::prepare(float sr) {
    sampleRate = sr;
    sine = lumbra::sinTable();
    mix.coef = smoothingCoef(0.02f, sr);
    snap = 1;
    reset();
}

// Clears the whole stage array, not just the stages the current setting runs, since quiet looks at
// all of it.
void Phaser::reset() {
    for (auto& side : stageState)
        for (float& st : side) st = 0.0f;
    fbState[0] = fbState[1] = 0.0f;
    phase = 0.0f;
}

void Phaser::setParams(const PhaserSettings& s) {
    settings = s;
    inc = std::max(s.rate, 0.01f) / sampleRate;
    mix.target = std::clamp(s.mix, 0.0f, 1.0f);
    if (snap) {
        snap = 0;
        mix.snap();
    }
}

// What a block reads of the settings: stages (4, 6 or 8), the sweep's depth
// in octaves, the feedback, the right side's phase offset and the centre.
Phaser::RunValues Phaser::runValues() const {
    const PhaserSettings& s = settings;
    // Counts between the allowed ones go down: 5 and 7 both run as 6. The centre is held between
    // 50 Hz and a fifth of the sample rate, 9600 Hz at 48000.
    return RunValues{s.stages <= 4 ? 4 : (s.stages < 8 ? 6 : 8), 2.0f * std::clamp(s.depth, 0.0f, 1.0f),
                     std::clamp(s.feedback, 0.0f, 0.95f), 0.25f * std::clamp(s.width, 0.0f, 1.0f),
                     s.centre < 50.0f ? 50.0f : std::min(s.centre, 0.2f * sampleRate)};
}

// The all-pass coefficient of the sweep at phase p (cycles).
[[gnu::always_inline]] inline float Phaser::sweepCoef(float p, float fc, float oct) const {
    const float sr = sampleRate;
    // The sine moves the frequency up and down in octaves about the centre: with oct = 2 it spans
    // a quarter to four times fc. The cap at 0.45 of the rate keeps the tangent below away from
    // its pole at half the rate.
    const float f = std::min(0.45f * sr, fc * std::exp2(lumbra::sineLookup(sine, p) * oct));
    const float t = std::tan(3.1415927f * f / sr);
    // A quarter of the sample rate gives t = 1 and a coefficient of 0; lower frequencies tend to
    // -1, and the cap gives about 0.73. It stays inside -1 to 1, as a stable stage requires.
    return (t - 1.0f) / (t + 1.0f);
}

// One sample of one side's n stages with coefficient a and feedback fbk;
// returns the output mixed by mx into xin.
[[gnu::always_inline]] inline float Phaser::runStages(int side, int n, float a, float fbk, float xin, float mx) {
    // The feedback is the last stage's output from the previous sample, so the loop has a
    // one-sample delay.
    float x = xin + fbk * fbState[side];
    float y = x;
    float* st = stageState[side];
    for (int k = 0; k < n; ++k) {
        // First-order all-pass: the output uses the old state, and the new state needs that
        // output, so the order of these lines matters. Each stage passes all frequencies at equal
        // level and shifts only their phase.
        y = a * x + st[k];
        st[k] = flush(x - a * y);
        x = y;
    }
    fbState[side] = y;
    // The wet signal is the average of input and shifted copy, so it cancels where the stages turn
    // the phase by half a cycle: xin = 1 with y = -1 gives 0 at full mix.
    return xin + ((y + xin) * 0.5f - xin) * mx;
}

void Phaser::processOneAtATime(float* left, float* right, uint32_t frames) {
    const auto [n, oct, fbk, off, fc] = runValues();
    for (uint32_t i = 0; i < frames; ++i) {
        advance(phase, inc);
        const float mx = mix.step();
        float* io[2] = {left + i, right + i};
        for (int side = 0; side < 2; ++side) {
            const float a = sweepCoef(side == 0 ? phase : phase + off, fc, oct);
            *io[side] = runStages(side, n, a, fbk, *io[side], mx);
        }
    }
}

// In runs of up to kRun samples: first every sample's all-pass coefficient
// of both sides (the sweep alone decides them, through exp2 and tan), then
// the stages, whose feedback makes them one long chain. The same operations
// as processOneAtATime on the same values, so the same samples.
void Phaser::process(float* left, float* right, uint32_t frames) {
    constexpr uint32_t kRun = 64;
    const auto [n, oct, fbk, off, fc] = runValues();
    float coef[2][kRun];
    for (uint32_t at = 0; at < frames; at += kRun) {
        const uint32_t m = std::min(kRun, frames - at);
        for (uint32_t i = 0; i < m; ++i) {
            // Both coefficients of a sample come from one advance of the phase, just as in the
            // one-at-a-time form.
            advance(phase, inc);
            for (int side = 0; side < 2; ++side) {
                coef[side][i] = sweepCoef(side == 0 ? phase : phase + off, fc, oct);
            }
        }
        for (uint32_t i = 0; i < m; ++i) {
            const float mx = mix.step();
            float* io[2] = {left + at + i, right + at + i};
            for (int side = 0; side < 2; ++side) *io[side] = runStages(side, n, coef[side][i], fbk, *io[side], mx);
        }
    }
}

// No lines: quiet while every all-pass and feedback state is +0.0.
bool Phaser::quiet() const {
    // Compares bits, not values, so a state of -0.0 still counts as active.
    uint32_t bits = floatBits(fbState[0]) | floatBits(fbState[1]);
    for (const auto& side : stageState)
        for (float st : side) bits |= floatBits(st);
    return bits == 0;
}

void Phaser::idle(uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
        advance(phase, inc);
        mix.step();
    }
}

// ---------------------------------------------------------------------------
// Widener

void Widener::prepare(float sr) {
    sampleRate = sr;
    for (int k = 0; k < 4; ++k)
        allpasses[k].allocate(lineEntries(double{allpassRead(k, sr)}), static_cast<uint64_t>(0.012f * sr) + 16);
    width.coef = smoothingCoef(0.02f, sr);
    spread.coef = smoothingCoef(0.02f, sr);
    spreadHp.design(250.0f, sr, kButterworthQ, false);  // held at 0.45 sr by design
    snap = 1;
    reset();
}

void Widener::release() {
    for (Delay& d : allpasses) d.release();
}

// The width and spread smoothers keep their values; only filters and lines are cleared.
void Widener::reset() {
    for (Delay& d : allpasses) d.clear();
    bassHp[0].clear();
    bassHp[1].clear();
    spreadHp.clear();
}

void Widener::setParams(const WidenerSettings& s) {
    settings = s;
    // Scales the side signal: 0 gives mono, 1 leaves the image as it is, and 2 doubles the
    // difference.
    width.target = std::clamp(s.width, 0.0f, 2.0f);
    spread.target = std::clamp(s.spread, 0.0f, 1.0f);
    // A setting of 20.5 or less turns the bass sections off; they are then neither designed nor
    // run.
    bassOn = s.bassMono > 20.5f ? 1 : 0;
    if (bassOn) {
        bassHp[0].design(s.bassMono, sampleRate, kButterworthQ, false);
        bassHp[1].design(s.bassMono, sampleRate, kButterworthQ, false);
    }
    if (snap) {
        snap = 0;
        width.snap();
        spread.snap();
    }
}

void Widener::process(float* left, float* right, uint32_t frames) {
    const float sr = sampleRate;
    // The reads are fixed for the whole block, from the same allpassRead that sized the lines.
    const float reads[4] = {allpassRead(0, sr), allpassRead(1, sr), allpassRead(2, sr), allpassRead(3, sr)};
    uint32_t pushed = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        const float xL = left[i];
        const float xR = right[i];
        // Mid and side: 1 and 0.5 become 0.75 and 0.25, and their sum and difference give the
        // inputs back at width 1 with no spread.
        const float mid = (xL + xR) / 2.0f;
        const float side = (xL - xR) / 2.0f * width.step();
        float x = mid;
        for (int k = 0; k < 4; ++k) {
            const float y = allpasses[k].readCubic(reads[k]);
            // All-pass around a delay, with the same 0.6 fed back here and forward below. An
            // impulse leaves first as -0.6 and then, when the delayed copy arrives, as 0.64. Four
            // in series smear the mid signal in time.
            const float v = x + 0.6f * y;
            allpasses[k].push(v);
            pushed |= floatBits(v);
            x = y - 0.6f * v;
        }
        // The smeared mid joins the side signal only. Its filter runs even at a spread of 0, so
        // its state is current when the spread is raised.
        float sd = 0.7f * spread.step() * spreadHp.process(x) + side;
        // Filters the difference between the channels alone; the mid signal keeps its bass.
        if (bassOn) sd = bassHp[1].process(bassHp[0].process(sd));
        // The side goes in with opposite signs, so left plus right is twice the mid whatever the
        // width and spread: a mono mix does not change.
        left[i] = mid + sd;
        right[i] = mid - sd;
    }
    countZeroRun(zeroRun, pushed, frames);
}

bool Widener::quiet() const {
    for (const Delay& d : allpasses)
        if (!d.silentAfter(zeroRun)) return false;
    // The bass sections are left alone while off.
    return spreadHp.quiet() && (!bassOn || (bassHp[0].quiet() && bassHp[1].quiet()));
}

// Wipes what little the filters may still hold, leaving the bass sections alone while off, just as
// quiet does. There is no sweep here, so only the two smoothers move on.
void Widener::idle(uint32_t frames) {
    spreadHp.clear();
    if (bassOn) {
        bassHp[0].clear();
        bassHp[1].clear();
    }
    for (uint32_t i = 0; i < frames; ++i) {
        width.step();
        spread.step();
    }
}

// ---------------------------------------------------------------------------
// Auto Pan

void AutoPan::prepare(float sr) {
    sampleRate = sr;
    sine = lumbra::sinTable();
    depth.coef = smoothingCoef(0.05f, sr);
    snap = 1;
    reset();
}

void AutoPan::reset() {
    // The same seed every time, so the drift repeats its path after a reset.
    rng.reseed(kSeed);
    phase = 0.0f;
    driftStart = 0.0f;
    driftPhase = 0.0f;
    // Drawn after the reseed, so the first drift segment, from 0 to this target, is the same after
    // each reset.
    driftTarget = rng.bipolar();
}

void AutoPan::setParams(const AutoPanSettings& s) {
    settings = s;
    // The drift uses the sweep's rate, so it picks one new target per cycle.
    inc = driftInc = std::max(s.rate, 0.005f) / sampleRate;
    depth.target = std::clamp(s.depth, 0.0f, 1.0f);
    if (snap) {
        snap = 0;
        depth.snap();
    }
}

void AutoPan::process(float* left, float* right, uint32_t frames) {
    const int shape = settings.shape;
    const float root2 = 1.4142135f;
    for (uint32_t i = 0; i < frames; ++i) {
        advance(phase, inc);
        float u;
        if (shape == 0) {
            u = lumbra::sineLookup(sine, phase);
        } else if (shape == 1) {
            u = triangle(phase);
        } else {
            // Moves only while this shape is chosen, whereas the main phase runs for every shape.
            driftPhase += driftInc;
            if (driftPhase >= 1.0f) {
                driftPhase -= 1.0f;
                // The old target becomes the new start, so the path has no jump where segments
                // join.
                driftStart = driftTarget;
                driftTarget = rng.bipolar();
            }
            // A raised cosine: the start at phase 0, midway at 0.5 and the target at 1, with no
            // slope at either end, so joins have no corner.
            u = driftStart +
                (driftTarget - driftStart) * (0.5f - 0.5f * std::cos(3.1415927f * driftPhase));
        }
        const float x = depth.step() * u;
        float gl, gr;
        if (x < -1.0f) {
            gl = root2;
            gr = 0.0f;
        } else if (x > 1.0f) {
            // Not quite 0 in float, but equal to what the formula below gives at x = 1, so the
            // gain does not step at the limit.
            gl = root2 * std::cos(1.5707964f);
            gr = root2;
        } else {
            // Maps -1 to 1 onto a quarter circle, so the squared gains add up to 2 at each
            // position. The centre gives both sides a gain of 1, and a full turn to one side gives
            // it root2.
            const float th = (x + 1.0f) * 0.78539819f;
            gl = root2 * std::cos(th);
            gr = root2 * std::sin(th);
        }
        left[i] *= gl;
        right[i] *= gr;
    }
}

// ---------------------------------------------------------------------------
// Settings from the effect rows

ChorusSettings ChorusSettings::fromReal(const double* r, double) {
    ChorusSettings c;
    c.rate = rowFloat(r[kFxChorusRate]);
    c.depth = rowFloat(r[kFxChorusDepth]);
    c.delayMs = rowFloat(r[kFxChorusDelay]);
    c.voices = rowWhole(r[kFxChorusVoices]);
    c.width = rowFloat(r[kFxChorusWidth]);
    c.mix = rowFloat(r[kFxChorusMix]);
    return c;
}

FlangerSettings FlangerSettings::fromReal(const double* r, double) {
    FlangerSettings fl;
    fl.rate = rowFloat(r[kFxFlangerRate]);
    fl.depth = rowFloat(r[kFxFlangerDepth]);
    fl.manualMs = rowFloat(r[kFxFlangerManual]);
    // Passed on unscaled: the factor of 0.95 is applied in setParams, unlike the phaser's, which
    // is applied here in fromReal.
    fl.feedback = rowFloat(r[kFxFlangerFeedback]);
    fl.width = rowFloat(r[kFxFlangerWidth]);
    fl.mix = rowFloat(r[kFxFlangerMix]);
    return fl;
}

PhaserSettings PhaserSettings::fromReal(const double* r, double) {
    PhaserSettings p;
    p.rate = rowFloat(r[kFxPhaserRate]);
    p.depth = rowFloat(r[kFxPhaserDepth]);
    p.centre = rowFloat(r[kFxPhaserCentre]);
    p.feedback = rowFloat(r[kFxPhaserFeedback]) * 0.95f;
    // The row counts in steps: 0, 1 and 2 give 4, 6 and 8 stages.
    p.stages = 4 + 2 * rowWhole(r[kFxPhaserStages]);
    p.width = rowFloat(r[kFxPhaserWidth]);
    p.mix = rowFloat(r[kFxPhaserMix]);
    return p;
}

WidenerSettings WidenerSettings::fromReal(const double* r, double) {
    WidenerSettings w;
    w.width = rowFloat(r[kFxWidenerWidth]);
    w.spread = rowFloat(r[kFxWidenerDecorrelation]);
    w.bassMono = rowFloat(r[kFxWidenerBassMono]);
    return w;
}

AutoPanSettings AutoPanSettings::fromReal(const double* r, double) {
    AutoPanSettings a;
    a.rate = rowFloat(r[kFxAutoPanRate]);
    a.depth = rowFloat(r[kFxAutoPanDepth]);
    a.shape = rowWhole(r[kFxAutoPanShape]);
    return a;
}

}  // namespace lumbrascene::fx
