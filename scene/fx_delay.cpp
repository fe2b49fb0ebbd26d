/*
 * A stereo feedback delay that works in place on two channel buffers. prepare sizes the memory for
 * the sample rate and must run before applySettings, which turns a settings record into delay
 * times, increments and smoothing targets for process. For each sample, process moves the delay
 * times, reads both lines, smears the echoes through allpass stages, then filters and saturates
 * them back into the lines. The output mixes the smeared echoes, lowered while the input is loud,
 * with the dry signal.
 */
#include "scene/fx_delay.h"

#include <algorithm>
#include <cmath>

namespace lumbrascene::fx {

void StereoDelay::prepare(float sr) {
    sampleRate = sr;
    sine = lumbra::sinTable();
    // Room for the 8 s that applySettings allows, plus the wow's swing of up to 6 ms and a few
    // samples of margin.
    for (Delay& d : lines) d.allocate(static_cast<uint64_t>(8.1f * sr) + 24);
    for (Delay& d : diffusers) d.allocate(static_cast<uint64_t>(0.07f * sr) + 16);
    wet.coef = smoothingCoef(0.02f, sr);
    dry.coef = smoothingCoef(0.02f, sr);
    feedbackGain.coef = smoothingCoef(0.02f, sr);
    dc[0].coef = dc[1].coef = 1.0f - 31.4159279f / sr;  // 5 Hz
    // Makes the next applySettings jump to its times and gains instead of gliding there from stale
    // values.
    snap = 1;
    clear();
}

void StereoDelay::release() {
    for (Delay& d : lines) d.release();
    for (Delay& d : diffusers) d.release();
}

// Empties the sound and restarts the modulation but keeps the settings and delay times. A fadePos
// of 1 means no crossfade is running, and the reseed makes the drift repeat identically after each
// clear.
void StereoDelay::clear() {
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

void StereoDelay::applySettings(const DelaySettings& s) {
    settings = s;
    const float sr = sampleRate;
    const float maxTime = 8.0f * sr;
    const float timeL = std::clamp(s.timeMs * 0.001f * sr, 4.0f, maxTime);
    // The offset scales the right time by 0.5 to 1.5: 400 ms at offset 1 gives 600 ms on the
    // right.
    const float timeR =
        std::clamp(timeL * (1.0f + std::clamp(s.offset, -1.0f, 1.0f) / 2.0f), 4.0f, maxTime);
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
            // Exact comparison is enough, as the same settings at the same rate give the same
            // times.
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
            for (int side = 0; side < 2; ++side)
                if (!moved[side]) timeOld[side] = timeCur[side];
        }
    } else {
        // Only the target moves here; process slides timeCur towards it.
        for (int side = 0; side < 2; ++side) timeTarget[side] = times[side];
    }

    const float rate = std::max(s.wowRate, 0.01f);
    wowInc = rate / sr;
    driftInc = 0.37f * rate / sr;
    const float m = std::clamp(s.mix, 0.0f, 1.0f);
    // Sine and cosine of the same angle keep the summed power constant: a mix of 0.5 gives about
    // 0.707 for both.
    wet.target = std::sin(m * 1.5707964f);
    dry.target = std::cos(m * 1.5707964f);
    feedbackGain.target = std::clamp(s.feedback, 0.0f, 1.5f);
    // Time constants of 0.5 s when the delay gets shorter and 1 s when it gets longer.
    shortenCoef = 1.0f - std::exp(-1.0f / (0.5f * sr));
    lengthenCoef = 1.0f - std::exp(-1.0f / sr);
    // A crossfade lasts 40 ms, 1920 samples at 48 kHz.
    fadeInc = 1.0f / (0.04f * sr);
    if (snap) {
        snap = 0;
        wet.snap();
        dry.snap();
        feedbackGain.snap();
    }
}

namespace {

// Tape saturation: a rational tanh-like curve, exactly +-1 beyond +-3.
float saturate(float u) {
    if (u < -3.0f) return -1.0f;
    if (u > 3.0f) return 1.0f;
    const float u2 = u * u;
    // At u = 3 this is 3 * 36 / 108 = 1, so the curve meets the hard limits without a step.
    return u * (27.0f + u2) / (27.0f + 9.0f * u2);
}

// The line read p samples behind the write, before this sample's write.
float readLine(const Delay& line, float p) {
    // Very short delays fall back to tap(1). p can even be negative: a 4 sample delay less the 8
    // samples reserved for the diffusers gives -4.
    return p > 2.0f ? line.readCubic(p - 1.0f) : line.tap(1);
}

}  // namespace

void StereoDelay::process(float* left, float* right, uint32_t frames) {
    if (frames == 0) return;
    const DelaySettings& s = settings;
    const float sr = sampleRate;
    const float drive = 1.0f + 3.0f * std::clamp(s.saturation, 0.0f, 1.0f);
    const float dif = std::clamp(s.diffusion, 0.0f, 1.0f);
    const float g = 0.62f * dif;
    const float wd = std::clamp(s.width, 0.0f, 1.0f);
    const float ww = std::clamp(s.wow, 0.0f, 1.0f);
    const float dk = std::clamp(s.ducking, 0.0f, 1.0f);
    const float attack = 1.0f - std::exp(-1.0f / (0.01f * sr));
    const float release = 1.0f - std::exp(-1.0f / (0.35f * sr));
    const float maxWow = 0.006f * sr;
    const float maxSmear = 0.04f * sr;
    const bool fade = s.glide == 1;
    static constexpr float kStage[4] = {0.153f, 0.237f, 0.271f, 0.339f};

    for (uint32_t i = 0; i < frames; ++i) {
        const float xL = left[i];
        const float xR = right[i];

        wowPhase += wowInc;
        if (wowPhase >= 1.0f) wowPhase -= 1.0f;
        driftPhase += driftInc;
        if (driftPhase >= 1.0f) {
            driftPhase -= 1.0f;
            driftTarget = rng.bipolar();
        }
        // Closes about 98% of the gap to the target in one drift cycle (1 - e^-4), so the random
        // steps come out smooth.
        driftCur += (driftTarget - driftCur) * 4.0f * driftInc;
        const float w = 0.7f * lumbra::sineLookup(sine, wowPhase) + 0.3f * driftCur;

        if (fade) {
            if (fadePos < 1.0f) fadePos = std::min(fadePos + fadeInc, 1.0f);
        } else {
            for (int side = 0; side < 2; ++side) {
                const float cur = timeCur[side];
                const float target = timeTarget[side];
                const float coef = cur > target ? shortenCoef : lengthenCoef;
                // Half a sample per sample at most, which holds the read speed between 0.5 and 1.5
                // times normal while the time slides.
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
        const bool crossfading = fade && fadePos < 1.0f;
        const float blend = crossfading ? 0.5f - 0.5f * std::cos(3.1415927f * fadePos) : 1.0f;

        float e[2];
        for (int side = 0; side < 2; ++side) {
            const float d = timeCur[side];
            // The two sides swing in opposite directions. The depth is 0.4% of the delay time and
            // reaches its 6 ms cap at 1.5 s.
            const float o = ww * std::min(0.004f * d, maxWow) * (side == 0 ? w : -w);
            // The smear is a sixth of the delay time, capped at 40 ms from 240 ms up. The kStage
            // shares add up to 1, so the stages together take D.
            const float D = dif * std::min(d / 6.0f, maxSmear);
            float t[4];
            float R = 0.0f;
            for (int st = 0; st < 4; ++st) {
                t[st] = kStage[st] * D;
                R += t[st] > 2.0f ? t[st] : 2.0f;
            }
            // R, the stages' summed delay with at least 2 samples counted for each, comes off the
            // read position so that diffusion does not make the echo late.
            float y = readLine(lines[side], d - R + o);
            if (crossfading) {
                const float yOld = readLine(lines[side], timeOld[side] - R + o);
                y = yOld + (y - yOld) * blend;
            }
            for (int st = 0; st < 4; ++st) y = allpassStage(diffusers[4 * side + st], y, t[st], g);
            e[side] = y;
        }

        feedbackGain.step();
        float k[2];
        for (int side = 0; side < 2; ++side) {
            const float f = cuts[2 + side].process(cuts[side].process(e[side]));
            DcBlocker& b = dc[side];
            // Blocks DC, which would otherwise build up as the signal goes round the loop.
            const float out = f - b.x1 + b.coef * b.y1;
            b.x1 = f;
            b.y1 = out;
            const float u = out * feedbackGain.cur * drive;
            // Dividing by the drive keeps quiet echoes at their level and lowers the ceiling
            // instead: at full saturation the feedback stops at 0.25.
            float kv = saturate(u) / drive;
            // Flushes a dying tail to zero before it decays into slow denormal numbers.
            if (std::fabs(kv) < 1e-20f) kv = 0.0f;
            k[side] = kv;
        }

        float eL = e[0];
        float eR = e[1];
        switch (s.mode) {
            case 0:
                lines[0].push((xL + xR) / 2.0f + k[0]);
                // Feeding silence keeps the unused line moving, so no old echoes wait there for a
                // change of mode.
                lines[1].push(0.0f);
                eR = eL;
                break;
            case 2:
                // Input enters the left line only, and each line's feedback goes to the other: the
                // first echo comes after the left time, the next after left plus right.
                lines[0].push((xL + xR) / 2.0f + k[1]);
                lines[1].push(k[0]);
                break;
            default:
                lines[0].push(xL + k[0]);
                lines[1].push(xR + k[1]);
                break;
        }

        const float peak = std::max(std::fabs(xL), std::fabs(xR));
        duckEnv += (peak - duckEnv) * (peak > duckEnv ? attack : release);

        const float mid = (eL + eR) / 2.0f;
        const float side = (eL - eR) / 2.0f * wd;
        wet.step();
        dry.step();
        // Ducking lowers only the output, not the loop. At full ducking an envelope of 0.5 divides
        // the wet gain by 33.
        const float gain = wet.cur / (1.0f + 64.0f * dk * duckEnv);
        left[i] = (mid + side) * gain + xL * dry.cur;
        right[i] = (mid - side) * gain + xR * dry.cur;
    }
}

}  // namespace lumbrascene::fx
