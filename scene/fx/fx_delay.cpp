/*
 * Runs a stereo echo over audio blocks. Each side reads its delay line and passes the read through
 * four all-pass stages; the result goes to the output mix and also through cuts, DC blocker, gain
 * and saturation back into the lines. setParams turns settings into targets and coefficients,
 * stepMotion advances the times, wow and drift by one sample, and mixOut applies ducking, width
 * and mix. process and processOneAtATime do the same arithmetic on the same state, so a change to
 * one belongs in the other too. prepare comes first, then setParams, which needs the sample rate.
 */
#include "scene/fx/fx_delay.h"

#include <algorithm>
#include <cmath>

#include "scene/fx/fx_lanes.h"
#include "scene/tables/table.h"

namespace lumbrascene::fx {

void StereoDelay::prepare(float sr) {
    sampleRate = sr;
    sine = lumbra::sinTable();
    // A line reads at most the longest time plus the largest wow; stage st
    // of a side's diffusion at most its share of the largest smear.
    const double rate = sr;
    const double longestRead = (double{kLongestSeconds} + double{kLargestWowSeconds}) * rate;
    for (Delay& d : lines) d.allocate(lineEntries(longestRead), static_cast<uint64_t>(8.1f * sr) + 24);
    // All eight diffusers get the same second argument although their sizes differ by stage.
    // process keeps one fill count for the whole group and takes its limit from diffusers[0], so
    // these must stay equal.
    for (int side = 0; side < 2; ++side)
        for (int st = 0; st < 4; ++st)
            diffusers[4 * side + st].allocate(lineEntries(double{kStage[st]} * kLargestSmearSeconds * rate),
                                              static_cast<uint64_t>(0.07f * sr) + 16);
    wet.coef = smoothingCoef(0.02f, sr);
    dry.coef = smoothingCoef(0.02f, sr);
    feedbackGain.coef = smoothingCoef(0.02f, sr);
    dc[0].coef = dc[1].coef = 1.0f - 31.4159279f / sr;  // 5 Hz
    // Makes the next setParams take its times and gains at once, since there is no earlier sound
    // to slide or fade from.
    snap = 1;
    reset();
}

void StereoDelay::release() {
    for (Delay& d : lines) d.release();
    for (Delay& d : diffusers) d.release();
}

// Returns the signal state and the modulation to a fixed start; reseeding makes the drift repeat
// the same course after every reset. The delay times, the smoothed gains and the coefficients are
// kept.
void StereoDelay::reset() {
    for (Delay& d : lines) d.clear();
    for (Delay& d : diffusers) d.clear();
    for (CutSection& c : cuts) c.filter.clear();
    for (DcBlocker& d : dc) d.x1 = d.y1 = 0.0f;
    duckEnv = 0.0f;
    driftCur = driftTarget = driftPhase = 0.0f;
    wowPhase = 0.0f;
    fadePos = 1.0f;
    rng.reseed(kSeed);
}

void StereoDelay::setParams(const DelaySettings& s) {
    settings = s;
    const float sr = sampleRate;
    const float maxTime = kLongestSeconds * sr;
    // The right time derives from the already limited left one and is then limited again. At 48
    // kHz, 500 ms gives 24000 samples on the left, and an offset of 0.5 gives 24000 * 1.25 = 30000
    // on the right; offsets of -1 and 1 give half and one and a half times the left.
    const float timeL = within(s.timeMs * 0.001f * sr, 4.0f, maxTime);
    const float timeR = within(timeL * (1.0f + within(s.offset, -1.0f, 1.0f) / 2.0f), 4.0f, maxTime);
    const float times[2] = {timeL, timeR};

    cuts[0].setLowCut(s.lowCut, sr);
    cuts[2].setHighCut(s.highCut, sr);
    cuts[1].setLowCut(s.lowCut, sr);
    cuts[3].setHighCut(s.highCut, sr);

    if (snap) {
        for (int side = 0; side < 2; ++side)
            timeOld[side] = timeTarget[side] = timeCur[side] = times[side];
    } else if (s.glide == 1) {
        // Fade: a side whose time moves crossfades from the time in use. A
        // side still short of its target (a Tape slide cut off by the switch
        // to Fade) counts as moving. A side that does not move fades from
        // where it is, so it stays put.
        bool moved[2] = {false, false};
        bool started = false;
        for (int side = 0; side < 2; ++side) {
            const float t = times[side];
            // In Fade, timeCur jumps to the new time here and timeOld keeps the one being left;
            // the audible change comes from the blend between the two reads.
            if (t != timeTarget[side] || t != timeCur[side]) {
                timeOld[side] = timeCur[side];
                timeCur[side] = t;
                moved[side] = true;
                started = true;
            }
            timeTarget[side] = t;
        }
        if (started) {
            fadePos = 0.0f;
            // Both sides share one fadePos, so a side that did not move also runs through the
            // blend. With equal old and current times its two reads match; a timeOld left from an
            // earlier change would be heard again.
            for (int side = 0; side < 2; ++side)
                if (!moved[side]) timeOld[side] = timeCur[side];
        }
    } else {
        // Only the target changes in Tape; stepClocks then walks timeCur toward it sample by
        // sample.
        for (int side = 0; side < 2; ++side) timeTarget[side] = times[side];
    }

    const float rate = within(s.wowRate, 0.01f, kFastestSweepHz);
    // Phase increments are in cycles per sample. stepClocks subtracts 1 at most once per sample,
    // so they have to stay below 1.
    wowInc = rate / sr;
    driftInc = 0.37f * rate / sr;
    const float m = std::clamp(s.mix, 0.0f, 1.0f);
    // Sine and cosine of the same angle keep the sum of the squared gains at 1: a mix of 0.5 gives
    // about 0.707 for both.
    wet.target = std::sin(m * 1.5707964f);
    dry.target = std::cos(m * 1.5707964f);
    feedbackGain.target = std::clamp(s.feedback, 0.0f, 1.5f);
    // Time constants of half a second when the delay shortens and one second when it lengthens;
    // the fade lasts 40 ms, which is 1920 samples at 48 kHz.
    shortenCoef = 1.0f - std::exp(-1.0f / (0.5f * sr));
    lengthenCoef = 1.0f - std::exp(-1.0f / sr);
    fadeInc = 1.0f / (0.04f * sr);
    if (snap) {
        snap = 0;
        // The smoothers jump to their targets, so this has to follow the target assignments above.
        wet.snap();
        dry.snap();
        feedbackGain.snap();
    }
}

namespace {

// Tape saturation: a rational tanh-like curve, exactly +-1 beyond +-3.
float saturate(float u) {
    // The curve reaches 1 at the limit by itself, 3 * 36 / 108, so the clamp adds no step. Near
    // zero its slope is 1, which leaves quiet signals almost unchanged.
    if (u < -3.0f) return -1.0f;
    if (u > 3.0f) return 1.0f;
    const float u2 = u * u;
    return u * (27.0f + u2) / (27.0f + 9.0f * u2);
}

// The line read p samples behind the write, before this sample's write.
float readLine(const Delay& line, float p) {
    return p > 2.0f ? line.readCubic(p - 1.0f) : line.tap(1);
}

}  // namespace

// One sample's wow and drift, and its step of the time slide or crossfade.
[[gnu::always_inline]] inline void StereoDelay::stepClocks(bool fade) {
    wowPhase += wowInc;
    if (wowPhase >= 1.0f) wowPhase -= 1.0f;
    driftPhase += driftInc;
    if (driftPhase >= 1.0f) {
        driftPhase -= 1.0f;
        // A new random target is drawn once per drift cycle. With a wow rate of 0.6 Hz the drift
        // runs at 0.222 Hz, so this happens about every 4.5 seconds.
        driftTarget = rng.bipolar();
    }
    // The factor 4 lets the drift cover about 98 % of the way to its target within one cycle (1 -
    // e^-4), so it wanders smoothly and has nearly settled when the next target comes.
    driftCur += (driftTarget - driftCur) * 4.0f * driftInc;

    if (fade) {
        // The minimum makes the fade end on exactly 1, which is what motion tests to stop the
        // second line read.
        if (fadePos < 1.0f) fadePos = std::min(fadePos + fadeInc, 1.0f);
    } else {
        for (int side = 0; side < 2; ++side) {
            const float cur = timeCur[side];
            const float target = timeTarget[side];
            const float coef = cur > target ? shortenCoef : lengthenCoef;
            // The limit keeps the pitch bend between half and one and a half times normal speed,
            // as the read point moves by at most half a sample per sample. At 48 kHz it acts while
            // a shortening time is more than about 12000 samples from its target.
            const float step = std::clamp((target - cur) * coef, -0.5f, 0.5f);
            float next = cur + step;
            // In f32 the step rounds away some samples short of the
            // target (about 12 at a 250 ms time); from there the slide
            // goes on one unit in the last place per sample, so it still
            // arrives without a jump.
            if (next == cur && cur != target) next = std::nextafter(cur, target);
            timeCur[side] = next;
        }
    }
}

// The wow value and the crossfade's blend of the sample just stepped.
[[gnu::always_inline]] inline StereoDelay::Motion StereoDelay::motion(bool fade) const {
    const float w = 0.7f * lumbra::sineLookup(sine, wowPhase) + 0.3f * driftCur;
    const bool crossfading = fade && fadePos < 1.0f;
    // A raised cosine: 0 at the start, 0.5 halfway and 1 at the end, with a flat slope at both
    // ends.
    const float blend = crossfading ? 0.5f - 0.5f * std::cos(3.1415927f * fadePos) : 1.0f;
    return {w, crossfading, blend};
}

[[gnu::always_inline]] inline StereoDelay::Motion StereoDelay::stepMotion(bool fade) {
    stepClocks(fade);
    return motion(fade);
}

StereoDelay::BlockValues StereoDelay::blockValues() const {
    const DelaySettings& s = settings;
    const float sr = sampleRate;
    const float dif = within(s.diffusion, 0.0f, 1.0f);
    // The values are positional and must follow the field order of BlockValues. Drive runs from 1
    // to 4, and the all-pass gain stays at or below 0.62, under the 1 at which a stage would stop
    // decaying. The envelope times are 10 ms for attack and 350 ms for release.
    return {1.0f + 3.0f * std::clamp(s.saturation, 0.0f, 1.0f),
            dif,
            0.62f * dif,
            std::clamp(s.width, 0.0f, 1.0f),
            within(s.wow, 0.0f, 1.0f),
            std::clamp(s.ducking, 0.0f, 1.0f),
            1.0f - std::exp(-1.0f / (0.01f * sr)),
            1.0f - std::exp(-1.0f / (0.35f * sr)),
            kLargestWowSeconds * sr,
            kLargestSmearSeconds * sr,
            s.glide == 1};
}

// The duck envelope's step toward the input's peak.
[[gnu::always_inline]] inline void StereoDelay::stepDuck(const BlockValues& bv, float peak) {
    duckEnv += (peak - duckEnv) * (peak > duckEnv ? bv.attack : bv.release);
}

// The echoes e into the input sample, which they replace: ducking, width,
// the wet and dry glides.
[[gnu::always_inline]] inline void StereoDelay::mixOut(const BlockValues& bv, float eL, float eR, float& left,
                                                       float& right) {
    // The inputs are copied first because left and right are overwritten below while the dry part
    // is still needed.
    const float xL = left;
    const float xR = right;
    stepDuck(bv, std::max(std::fabs(xL), std::fabs(xR)));

    const float mid = (eL + eR) / 2.0f;
    const float side = (eL - eR) / 2.0f * bv.wd;
    wet.step();
    dry.step();
    // Ducking divides only the wet gain: with full ducking and an envelope of 0.25 the echoes drop
    // to 1/17 of their level, while the dry signal is untouched.
    const float gain = wet.cur / (1.0f + 64.0f * bv.dk * duckEnv);
    left = (mid + side) * gain + xL * dry.cur;
    right = (mid - side) * gain + xR * dry.cur;
}

bool StereoDelay::quiet() const {
    for (const Delay& d : lines)
        if (!d.silentAfter(zeroRun)) return false;
    for (const Delay& d : diffusers)
        if (!d.silentAfter(zeroRun)) return false;
    // An inactive section is left alone, so its state does not matter.
    for (const CutSection& c : cuts)
        if (c.active && !c.filter.quiet()) return false;
    for (const DcBlocker& b : dc)
        if (!quietState(b.x1) || !quietState(b.y1)) return false;
    return true;
}

void StereoDelay::idle(uint32_t frames) {
    // An empty block must change nothing, not even clear the filters, because process also returns
    // at once for zero frames.
    if (frames == 0) return;
    for (CutSection& c : cuts)
        if (c.active) c.filter.clear();
    for (DcBlocker& b : dc) b.x1 = b.y1 = 0.0f;
    const BlockValues bv = blockValues();
    // Steps every sample instead of jumping ahead, so that rounding and the random draws come out
    // as they would in process. The steps here and those in the process loop have to be kept
    // alike.
    for (uint32_t i = 0; i < frames; ++i) {
        stepClocks(bv.fade);
        feedbackGain.step();
        stepDuck(bv, 0.0f);
        wet.step();
        dry.step();
    }
}

void StereoDelay::processOneAtATime(float* left, float* right, uint32_t frames) {
    zeroRun = 0;  // its pushes are not looked at
    if (frames == 0) return;
    const BlockValues bv = blockValues();
    const DelaySettings& s = settings;

    for (uint32_t i = 0; i < frames; ++i) {
        const float xL = left[i];
        const float xR = right[i];

        const Motion mv = stepMotion(bv.fade);

        float e[2];
        // Both sides are read before either line is pushed. Ping-Pong feeds each side's result
        // into the other line, so pushing inside this loop would shift one side by a sample.
        for (int side = 0; side < 2; ++side) {
            const float d = timeCur[side];
            // Wow depth grows with the time up to a cap: 96 samples at a time of 24000, and 288
            // from 72000 upwards at 48 kHz. The sides get opposite signs, so one lengthens while
            // the other shortens.
            const float o = bv.ww * std::min(0.004f * d, bv.maxWow) * (side == 0 ? mv.wow : -mv.wow);
            const float D = bv.dif * std::min(d / 6.0f, bv.maxSmear);
            float t[4];
            float R = 0.0f;
            // R is the delay the stages add, each counted as at least 2 samples, and the line is
            // read that much earlier so the echo still lands at d. With full diffusion and d =
            // 24000 at 48 kHz, D is 1920, R is 1920 and the line is read at 22080. With no
            // diffusion R is 8.
            for (int st = 0; st < 4; ++st) {
                t[st] = kStage[st] * D;
                R += t[st] > 2.0f ? t[st] : 2.0f;
            }
            float y = readLine(lines[side], d - R + o);
            if (mv.crossfading) {
                // The old read uses the same R and wow as the new one, so the blended signal can
                // go through a single set of diffusers.
                const float yOld = readLine(lines[side], timeOld[side] - R + o);
                y = yOld + (y - yOld) * mv.blend;
            }
            for (int st = 0; st < 4; ++st) y = allpassStage(diffusers[4 * side + st], y, t[st], bv.g);
            e[side] = y;
        }

        feedbackGain.step();
        float k[2];
        for (int side = 0; side < 2; ++side) {
            // e goes to the output as it is; the cuts, DC blocker and saturation act only on what
            // is fed back. The first echo is therefore unfiltered, and each later one has passed
            // the loop once more.
            const float f = cuts[2 + side].process(cuts[side].process(e[side]));
            DcBlocker& b = dc[side];
            const float out = f - b.x1 + b.coef * b.y1;
            b.x1 = f;
            b.y1 = out;
            // Dividing by the drive again leaves the loop gain for quiet signals at the feedback
            // value and holds the result within 1 / drive. This keeps feedback above 1 from
            // growing without limit: out = 1, feedback 1 and drive 4 give u = 4, which saturates
            // to 1 and returns 0.25.
            const float u = out * feedbackGain.cur * bv.drive;
            float kv = saturate(u) / bv.drive;
            // Turns a fading tail, and also -0.0, into exact +0.0, which the silence check depends
            // on.
            if (std::fabs(kv) < 1e-20f) kv = 0.0f;
            k[side] = kv;
        }

        float eL = e[0];
        float eR = e[1];
        // In Mono the right line is still pushed with zero so both lines stay in step. In
        // Ping-Pong the input enters only the left line, whose loop feeds the right and the
        // reverse, so echoes come left after timeL, then right after timeL + timeR. Any other mode
        // value runs as Stereo.
        switch (s.mode) {
            case 0:
                lines[0].push((xL + xR) / 2.0f + k[0]);
                lines[1].push(0.0f);
                eR = eL;
                break;
            case 2:
                lines[0].push((xL + xR) / 2.0f + k[1]);
                lines[1].push(k[0]);
                break;
            default:
                lines[0].push(xL + k[0]);
                lines[1].push(xR + k[1]);
                break;
        }

        mixOut(bv, eL, eR, left[i], right[i]);
    }
}

namespace {

// saturate per lane, the same selects in the same order.
[[gnu::always_inline]] inline F4 saturateLanes(F4 u) {
    const F4 u2 = u * u;
    F4 y = u * (27.0f + u2) / (27.0f + 9.0f * u2);
    y = u > 3.0f ? F4{1.0f, 1.0f, 1.0f, 1.0f} : y;
    return u < -3.0f ? F4{-1.0f, -1.0f, -1.0f, -1.0f} : y;
}

[[gnu::always_inline]] inline F4 minLanes(F4 a, float b) {
    // The comparison has the operand order of std::min(a, b), so the result matches the scalar
    // form bit for bit.
    const F4 bv = {b, b, b, b};
    return bv < a ? bv : a;
}

// A cut section's step on both channels (lanes 0 and 1, repeated in 2 and
// 3) with the left section's coefficients, which the right one shares.
struct CutLanes {
    F4 b0, b1, b2, a1, a2, z1, z2;
    bool active;
    void load(const CutSection& l, const CutSection& r) {
        const Biquad2& f = l.filter;
        b0 = F4{} + f.b0;
        b1 = F4{} + f.b1;
        b2 = F4{} + f.b2;
        a1 = F4{} + f.a1;
        a2 = F4{} + f.a2;
        z1 = F4{f.z1, r.filter.z1, f.z1, r.filter.z1};
        z2 = F4{f.z2, r.filter.z2, f.z2, r.filter.z2};
        active = l.active != 0;
    }
    void store(CutSection& l, CutSection& r) const {
        // Lanes 2 and 3 only mirror 0 and 1, so two lanes hold the whole state.
        l.filter.z1 = z1[0];
        l.filter.z2 = z2[0];
        r.filter.z1 = z1[1];
        r.filter.z2 = z2[1];
    }
    [[gnu::always_inline]] F4 process(F4 x) {
        if (!active) return x;
        const F4 y = b0 * x + z1;
        // z1 needs the z2 of the previous sample, so it must be updated first.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

}  // namespace

// Both channels run side by side in lanes 0 and 1 of one vector (2 and 3
// repeat them), each lane exactly as processOneAtATime runs its side.
void StereoDelay::process(float* left, float* right, uint32_t frames) {
    // Positions, fill counts and filter states are worked on in local copies and written back
    // after the loop; an early exit in between would lose them.
    if (frames == 0) return;
    const BlockValues bv = blockValues();
    const DelaySettings& s = settings;

    // The two lines, and the eight diffusers, are pushed on every sample
    // and cleared together, so each group shares a fill count; the lines
    // share a size and position, and so do a stage's two diffusers. The
    // block runs in stretches in which no write crosses its line's end.
    float* line[4] = {lines[0].buffer.data(), lines[1].buffer.data(), lines[0].buffer.data(),
                      lines[1].buffer.data()};
    const int32_t lineSize = static_cast<int32_t>(lines[0].size);
    const uint32_t lineQuiet = static_cast<uint32_t>(lines[0].quietSpan);
    int32_t lineAt = static_cast<int32_t>(lines[0].write);
    uint32_t lineFilled = static_cast<uint32_t>(lines[0].filled);
    float* stage[4][4];
    int32_t difSize[4], difAt[4];
    for (int st = 0; st < 4; ++st) {
        stage[st][0] = stage[st][2] = diffusers[st].buffer.data();
        stage[st][1] = stage[st][3] = diffusers[4 + st].buffer.data();
        difSize[st] = static_cast<int32_t>(diffusers[st].size);
        difAt[st] = static_cast<int32_t>(diffusers[st].write);
    }
    const uint32_t difQuiet = static_cast<uint32_t>(diffusers[0].quietSpan);
    uint32_t difFilled = static_cast<uint32_t>(diffusers[0].filled);
    CutLanes low, high;
    low.load(cuts[0], cuts[1]);
    high.load(cuts[2], cuts[3]);
    F4 dcX = {dc[0].x1, dc[1].x1, dc[0].x1, dc[1].x1};
    F4 dcY = {dc[0].y1, dc[1].y1, dc[0].y1, dc[1].y1};
    const float dcCoef = dc[0].coef;
    // The OR of the bits of every push (zeroRun).
    uint32_t pushedLines = 0;
    U4 pushedStages = {};

    for (uint32_t i = 0; i < frames;) {
        lineAt = stretchStart(lineAt, lineSize);
        uint32_t room = pushesLeft(lineAt, lineSize);
        for (int st = 0; st < 4; ++st) {
            difAt[st] = stretchStart(difAt[st], difSize[st]);
            room = std::min(room, pushesLeft(difAt[st], difSize[st]));
        }
        // The stretch ends at the nearest end among the line and the four stage sizes, so the
        // inner loop can advance every position without a wrap test.
        const uint32_t end = i + std::min(frames - i, room);
        for (; i < end; ++i) {
            const float xL = left[i];
            const float xR = right[i];

            const Motion mv = stepMotion(bv.fade);

            const F4 d = {timeCur[0], timeCur[1], timeCur[0], timeCur[1]};
            const F4 o = bv.ww * minLanes(0.004f * d, bv.maxWow) * F4{mv.wow, -mv.wow, mv.wow, -mv.wow};
            const F4 D = bv.dif * minLanes(d / 6.0f, bv.maxSmear);
            F4 t[4];
            F4 R = {};
            for (int st = 0; st < 4; ++st) {
                t[st] = kStage[st] * D;
                R += t[st] > 2.0f ? t[st] : F4{2.0f, 2.0f, 2.0f, 2.0f};
            }
            const bool lineFull = lineFilled >= static_cast<uint32_t>(lineSize);
            F4 y = readBeforeWriteLanes(line, lineSize, lineAt, lineFilled, lineFull, d - R + o);
            if (mv.crossfading) {
                const F4 old = {timeOld[0], timeOld[1], timeOld[0], timeOld[1]};
                const F4 yOld = readBeforeWriteLanes(line, lineSize, lineAt, lineFilled, lineFull, old - R + o);
                y = yOld + (y - yOld) * mv.blend;
            }
            for (int st = 0; st < 4; ++st) {
                const F4 a = readBeforeWriteLanes(stage[st], difSize[st], difAt[st], difFilled,
                                                  difFilled >= static_cast<uint32_t>(difSize[st]), t[st]);
                // The stage is read before this write, and its output then uses the value just
                // written. With a gain of 0 it becomes a plain delay, which is why R still counts
                // it.
                const F4 v = y + bv.g * a;
                ++difAt[st];
                stage[st][0][difAt[st]] = v[0];
                stage[st][1][difAt[st]] = v[1];
                pushedStages |= reinterpret_cast<U4>(v);
                y = a - bv.g * v;
            }
            // Counted once after all four stages, as they share the count and each must see the
            // same value within a sample.
            if (difFilled < difQuiet) ++difFilled;
            const F4 e = y;

            feedbackGain.step();
            const F4 f = high.process(low.process(e));
            const F4 out = f - dcX + dcCoef * dcY;
            dcX = f;
            dcY = out;
            const F4 u = out * feedbackGain.cur * bv.drive;
            F4 k = saturateLanes(u) / bv.drive;
            k = (k < 1e-20f) & (k > -1e-20f) ? F4{} : k;

            float eL = e[0];
            float eR = e[1];
            float pushL, pushR;
            switch (s.mode) {
                case 0:
                    pushL = (xL + xR) / 2.0f + k[0];
                    pushR = 0.0f;
                    eR = eL;
                    break;
                case 2:
                    pushL = (xL + xR) / 2.0f + k[1];
                    pushR = k[0];
                    break;
                default:
                    pushL = xL + k[0];
                    pushR = xR + k[1];
                    break;
            }
            ++lineAt;
            line[0][lineAt] = pushL;
            line[1][lineAt] = pushR;
            // Bits are combined rather than values compared, so that -0.0, whose sign bit is set,
            // also counts as a push that is not +0.0.
            pushedLines |= floatBits(pushL) | floatBits(pushR);
            if (lineFilled < lineQuiet) ++lineFilled;

            mixOut(bv, eL, eR, left[i], right[i]);
        }
    }

    countZeroRun(zeroRun, pushedLines | pushedStages[0] | pushedStages[1] | pushedStages[2] | pushedStages[3], frames);
    // Both lines, and both diffusers of a stage, get the same position and count back. The next
    // block loads them from the left one alone, so they must not drift apart.
    for (Delay& l : lines) {
        l.write = static_cast<uint64_t>(lineAt);
        l.filled = lineFilled;
    }
    for (int st = 0; st < 4; ++st) {
        for (Delay* l : {&diffusers[st], &diffusers[4 + st]}) {
            l->write = static_cast<uint64_t>(difAt[st]);
            l->filled = difFilled;
        }
    }
    low.store(cuts[0], cuts[1]);
    high.store(cuts[2], cuts[3]);
    for (int side = 0; side < 2; ++side) {
        dc[side].x1 = dcX[side];
        dc[side].y1 = dcY[side];
    }
}

// ---------------------------------------------------------------------------
// Settings from the effect rows

DelaySettings DelaySettings::fromReal(const double* r, double tempo) {
    // Values are converted here without limits; setParams and blockValues apply the ranges.
    DelaySettings d;
    d.mode = rowWhole(r[kFxDelayMode]);
    d.glide = rowWhole(r[kFxDelayGlide]);
    // A synced time comes from the note length and tempo: one beat at 120 BPM is 60000 / 120 = 500
    // ms. The tempo is not used otherwise.
    d.timeMs = r[kFxDelaySync] >= 0.5
                   ? rowFloat(fxNoteBeats(rowWhole(r[kFxDelayNote])) * 60000.0 / tempo)
                   : rowFloat(r[kFxDelayTime]);
    d.offset = rowFloat(r[kFxDelayOffset]);
    d.feedback = rowFloat(r[kFxDelayFeedback]);
    d.lowCut = rowFloat(r[kFxDelayLowCut]);
    d.highCut = rowFloat(r[kFxDelayHighCut]);
    d.saturation = rowFloat(r[kFxDelaySaturation]);
    d.wow = rowFloat(r[kFxDelayWow]);
    d.wowRate = rowFloat(r[kFxDelayWowRate]);
    d.diffusion = rowFloat(r[kFxDelayDiffusion]);
    d.ducking = rowFloat(r[kFxDelayDucking]);
    d.width = rowFloat(r[kFxDelayWidth]);
    d.mix = rowFloat(r[kFxDelayMix]);
    return d;
}

}  // namespace lumbrascene::fx
