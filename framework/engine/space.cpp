/*
 * A reverb built from a tapped early-reflection ring and two allpass diffusers per side, feeding
 * eight damped delay lines that mix into one another. prepare sizes the rings for the sample rate;
 * update then derives delays, gains and filter coefficients from size, damping and early, and fits
 * the delays to those rings, so prepare has to come first. Audio enters through process or
 * mixInto. Both reach render, which looks for a run length the delays allow and processes whole
 * runs, or goes through tick sample by sample where a run does not fit. Both ways work on the same
 * rings and filter states.
 */
#include "framework/engine/space.h"

#include <algorithm>
#include <cmath>

#include "framework/dsp/lane_kernels.h"
#include "framework/engine/space_run.h"

namespace lumbra {

namespace {

// Holds a delay within 1 to ringLength - 4, which leaves room for reads beside it: a ring of 100
// allows 1 to 96, one of 5 or fewer just 1.
uint64_t clampDelay(uint64_t d, uint64_t ringLength) {
    const uint64_t hi = ringLength > 5 ? ringLength - 4 : 1;
    return std::clamp<uint64_t>(d, 1, hi);
}

// Converting a negative value to unsigned is undefined, and a NaN fails the comparison; both give
// 0, which clampDelay raises to 1.
uint64_t truncSamples(double v) { return v > 0.0 ? static_cast<uint64_t>(v) : 0; }

// sin(2*pi*f) for f in [0, 1) by folding into a quarter cycle and a short
// odd polynomial.
float modSine(float f) {
    // For f = 0.7, q is 0.2, the polynomial gives about 0.951 and the upper half of the cycle
    // turns it to -0.951.
    float q = f >= 0.5f ? f - 0.5f : f;
    if (q > 0.25f) q = 0.5f - q;
    const float x = 6.2831855f * q;
    const float x2 = x * x;
    const float p =
        x * (1.0f + x2 * (-0.16666667f + x2 * (0.008333334f + x2 * (-0.0001984127f + x2 * 2.7557319e-6f))));
    return f >= 0.5f ? -p : p;
}

}  // namespace

void Space::Ring::allocate(uint64_t minLength) {
    // At least 16 entries, so clampDelay's upper end is 12 or more.
    size = std::max<uint64_t>(minLength, 16);
    buffer.assign(size, 0.0f);
    writeIndex = 0;
}

void Space::Ring::clear() {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
}

void Space::prepare(float sr, float lowCut) {
    // Stored first, because prepare(sr) derives the low-cut coefficient from it.
    lowCutHz = lowCut;
    prepare(sr);
}

void Space::prepare(float sr) {
    sampleRate = sr;
    const double rate = sr;
    scratch.resize(1);
    // Each line holds its longest delay and its modulation (at most 0.6 ms);
    // the early rings the latest tap and a run past it, so that whole runs
    // fit (runFits), each diffuser its longest delay; a few entries more
    // for the reads beside a delay.
    for (int i = 0; i < kLines; ++i) lines[i].allocate(truncSamples((double{lineReach(i)} + 0.0006) * rate) + 12);
    earlyL.allocate(truncSamples(double{kLongestTap} * rate) + kRun + 12);
    earlyR.allocate(truncSamples(double{kLongestTap} * rate) + kRun + 12);
    // This order is that of kDiffuserMs and has to match the indices in update, or a diffuser's
    // delay is clamped to a ring sized for another.
    Allpass* const diffusers[4] = {&diffuseL1, &diffuseL2, &diffuseR1, &diffuseR2};
    for (int d = 0; d < 4; ++d) {
        diffusers[d]->ring.allocate(truncSamples(double{kDiffuserMs[d]} * kLongestStretch * 0.001 * rate) + 12);
        diffusers[d]->coef = 0.62f;
    }
    // Set here and not in update, since these two depend on the rate and the low cut, not on size
    // or damping.
    const float lowCutCoef = onePoleCoef(lowCutHz, sr);
    const float crossoverCoef = onePoleCoef(600.0f, sr);
    for (int i = 0; i < kLines; ++i) {
        lowCut[i].coef = lowCutCoef;
        crossover[i].coef = crossoverCoef;
    }
    rested = true;  // the rings were just zero-filled
    clear();
    // Comes last, because it clamps delays to the ring lengths set above.
    update();
}

void Space::clear() {
    // rested means the rings hold zeros already, so clearing twice in a row fills them once; the
    // small filter states are reset either way.
    if (!rested) {
        for (Ring& line : lines) line.clear();
        earlyL.clear();
        earlyR.clear();
        diffuseL2.ring.clear();
        diffuseR2.ring.clear();
        diffuseL1.ring.clear();
        diffuseR1.ring.clear();
        rested = true;
    }
    for (int i = 0; i < kLines; ++i) {
        crossover[i].state = 0.0f;
        damp[i].state = 0.0f;
        lowCut[i].state = 0.0f;
        modPhase[i] = static_cast<float>(i) * 0.125f;
    }
    earlyToneL.state = 0.0f;
    earlyToneR.state = 0.0f;
}

// Leaves the rings and filter states alone, so sound already in them carries on under the new
// settings.
void Space::update() {
    const float sr = sampleRate;
    const float D = damping;

    // The room's side in metres, growing exponentially: 3 at size 0, about 16.4 at 0.5 and 90 at
    // 1.
    const float L = 3.0f * std::pow(30.0f, size);
    roomLength = L;
    // Sabine's formula for a cube, whose volume over surface is L / 6. The absorption runs from
    // 0.07 at damping 0 to 0.77 at 1; L = 16.43 with damping 0.5 gives about 1.39 s.
    rt60 = std::clamp(0.161f * L / ((std::pow(D, 1.5f) * 0.7f + 0.07f) * 6.0f), 0.08f, 20.0f);
    // Highs die away in half of rt60 at damping 0 and a fifth of it at 1. rtX is shorter still and
    // serves to place the damping cutoff below.
    const float rtHigh = (0.5f - 0.3f * D) * rt60;
    const float rtX = 1.0f / (1.0f / rtHigh + 0.28333333f);

    const float h = L / 343.0f * sr;
    const float r = 1.0f - 0.45f * D;
    const float e = early;

    static constexpr float kTapFraction[kTaps] = {0.075f, 0.13f, 0.19f, 0.245f, 0.3f, 0.41f, 0.55f, 0.72f};
    static constexpr float kTapGainL[kTaps] = {0.55f, 0.36f, 0.42f, 0.28f, 0.5f, 0.3f, 0.24f, 0.17f};
    static constexpr float kTapGainR[kTaps] = {0.55f, 0.42f, 0.36f, 0.28f, 0.5f, 0.3f, 0.24f, 0.17f};
    const uint64_t earlyLength = earlyL.length();
    for (int k = 0; k < kTaps; ++k) {
        // Even right taps come 2.8 % earlier than the left ones and odd ones 3.1 % later, which
        // sets the sides apart. With L = 16.43 at 48 kHz, h is about 2299 and the first taps are
        // 172 and 167 samples.
        const float spread = (k % 2 == 0) ? 0.972f : 1.031f;
        tapL[k] = clampDelay(truncSamples(kTapFraction[k] * h), earlyLength);
        tapR[k] = clampDelay(truncSamples(kTapFraction[k] * h * spread), earlyLength);
        gainTapL[k] = kTapGainL[k] * r * e;
        gainTapR[k] = kTapGainR[k] * r * e;
    }
    preDelay = tapL[0];

    float toneHz = 16000.0f * std::pow(2.0f, -3.0f * D);
    if (toneHz < 800.0f) toneHz = 800.0f;
    // Checked last, so the limit set by the rate wins over the 800 Hz floor.
    if (toneHz > 0.45f * sr) toneHz = 0.45f * sr;
    earlyToneL.coef = onePoleCoef(toneHz, sr);
    earlyToneR.coef = earlyToneL.coef;

    // Larger rooms stretch the diffusers, up to the stretch their rings were sized for in prepare.
    const float k = std::min(0.06f * L + 0.5f, kLongestStretch);
    const auto diffuserDelay = [&](float ms, const Ring& ring) {
        return clampDelay(truncSamples(ms * 0.001f * sr), ring.length());
    };
    diffuseL1.delay = diffuserDelay(kDiffuserMs[0] * k, diffuseL1.ring);
    diffuseL2.delay = diffuserDelay(kDiffuserMs[1] * k, diffuseL2.ring);
    diffuseR1.delay = diffuserDelay(kDiffuserMs[2] * k, diffuseR1.ring);
    diffuseR2.delay = diffuserDelay(kDiffuserMs[3] * k, diffuseR2.ring);

    for (int i = 0; i < kLines; ++i) {
        float t = L * 0.6f / 343.0f * kLineRatio[i];
        float a;
        float depth;
        if (t < 0.002f) {
            t = 0.002f;
            a = -0.006f;
            depth = 0.00016f;
        } else if (!(t <= lineReach(i))) {  // a NaN size too: the lines stay inside their rings
            t = lineReach(i);
            a = -3.0f * t;
            depth = 0.0006f;
        } else {
            a = -3.0f * t;
            // The swing grows with the line and stops at 0.6 ms, the allowance prepare added to
            // each ring. At 48 kHz the shortest line, 2 ms, is 96 samples and swings by 7.68.
            depth = std::min(0.08f * t, 0.0006f);
        }
        modDepth[i] = kModRateHz[i] > 0.0f ? depth * sr : 0.0f;
        modInc[i] = sr > 0.0f ? kModRateHz[i] / sr : 0.0f;
        // Leaves 2 samples at the lowest point of the swing, so the truncated delay in tick stays
        // at 1 or more.
        lineDelay[i] = std::max(t * sr, 2.0f + modDepth[i]);
        // With a = -3t each pass loses its share of 60 dB: t = 0.05 s and rt60 = 1.5 s give about
        // 0.794, and the 30 passes in 1.5 s multiply to 0.001.
        gainLow[i] = std::pow(10.0f, a / rt60);
        gainHigh[i] = std::pow(10.0f, a / rtHigh);

        // What the damping filter still has to take off after gainHigh for the decay to follow
        // rtX; the floor on the divisor prevents a division by zero.
        const float ratio = std::pow(10.0f, a / rtX) / std::max(1e-6f, gainHigh[i]);
        float cutoff;
        if (ratio < 0.05f) {
            cutoff = 500.0f;
        } else if (ratio > 0.9999f) {
            cutoff = std::min(0.45f * sr, 424186.44f);
        } else {
            // Solves the one-pole response 1 / sqrt(1 + (6000 / cutoff)^2) = ratio for the cutoff:
            // a ratio of 0.8 gives 8000 Hz. The branch above keeps the root from reaching zero.
            cutoff = ratio * 6000.0f / std::sqrt(1.0f - ratio * ratio);
            cutoff = std::max(cutoff, 500.0f);
            cutoff = std::min(cutoff, 0.45f * sr);
        }
        damp[i].coef = onePoleCoef(cutoff, sr);
    }
}

void Space::tick(float inL, float inR, float& outL, float& outR) {
    rested = false;
    // Early reflections: read the taps before this sample is written.
    float sumL = 0.0f;
    float sumR = 0.0f;
    for (int k = 0; k < kTaps; ++k) {
        sumL += earlyL.read(tapL[k]) * gainTapL[k];
        sumR += earlyR.read(tapR[k]) * gainTapR[k];
    }
    const float dL = earlyL.read(preDelay);
    const float dR = earlyR.read(preDelay);
    earlyL.write(0.85f * inL + 0.15f * inR);
    earlyR.write(0.15f * inL + 0.85f * inR);
    const float eL = earlyToneL.lowpass(sumL);
    const float eR = earlyToneR.lowpass(sumR);

    const float A = diffuseL2.process(diffuseL1.process(0.6f * dL + 0.5f * eL));
    const float B = diffuseR2.process(diffuseR1.process(0.6f * dR + 0.5f * eR));

    float y[kLines];
    // Every line is read before any is written, because each one's input is a mix of all eight.
    for (int i = 0; i < kLines; ++i) {
        const Ring& ring = lines[i];
        if (modDepth[i] > 0.0f) {
            const float f = modPhase[i] - std::floor(modPhase[i]);
            float phase = modPhase[i] + modInc[i];
            if (phase >= 1.0f) phase -= 1.0f;
            modPhase[i] = phase;
            const float delay = lineDelay[i] + modSine(f) * modDepth[i];
            // Delays are positive and far below 2^31 samples.
            const int32_t n = static_cast<int32_t>(delay);
            const float y0 = ring.read(static_cast<uint64_t>(n));
            const float y1 = ring.read(static_cast<uint64_t>(n) + 1);
            // Interpolates between neighbouring entries: a delay of 100.25 takes three quarters of
            // entry 100 and a quarter of entry 101.
            y[i] = y0 + (y1 - y0) * (delay - static_cast<float>(n));
        } else {
            y[i] = ring.read(static_cast<uint64_t>(static_cast<int32_t>(lineDelay[i])));
        }
    }

    constexpr float z = 0.35355338f;
    const float S = y[0] + y[1], T = y[2] + y[3], U = y[4] + y[5], V = y[6] + y[7];
    const float P = y[0] - y[1], Q = y[2] - y[3], R = y[4] - y[5], W = y[6] - y[7];
    const float hm[kLines] = {(S + T + U + V) * z, (P + Q + R + W) * z, (S - T + U - V) * z,
                              (P - Q + R - W) * z, (S + T - U - V) * z, (P + Q - R - W) * z,
                              (S - T - U + V) * z, (P - Q - R + W) * z};

    for (int i = 0; i < kLines; ++i) {
        const float x = hm[i];
        const float hp = x - lowCut[i].lowpass(x);
        const float b = crossover[i].lowpass(hp);
        // Where the crossover passes the signal, b is close to hp and the gain is gainLow; well
        // above it b fades and gainHigh remains.
        const float g = gainHigh[i] * hp + (gainLow[i] - gainHigh[i]) * b;
        const float d = damp[i].lowpass(g);
        // Even lines take the left diffusers' output and odd ones the right's, the same split the
        // outputs below use.
        lines[i].write(d + ((i % 2 == 0) ? A : B));
    }

    outL = 0.35f * (y[0] + y[2] + y[4] + y[6]) + eL;
    outR = 0.35f * (y[1] + y[3] + y[5] + y[7]) + eR;
}


// Tells whether n samples can be processed as one block, stage by stage, with the present delays.
// It changes nothing.
bool Space::runFits(uint32_t n) const {
    for (const Ring& line : lines)
        if (line.buffer.size() != line.size) return false;
    // The tap test below uses one length for both sides, so the two rings have to agree.
    if (earlyL.size != earlyR.size || earlyL.writeIndex != earlyR.writeIndex) return false;
    if (earlyL.buffer.size() != earlyL.size || earlyR.buffer.size() != earlyR.size) return false;
    // Every tap and the pre-delay d in 1 .. earlyLength - n: d - 1 below
    // earlyLength - n, with d = 0 wrapping to the largest value.
    const uint64_t earlyLength = earlyL.size;
    // Without this the unsigned difference below would wrap to a huge value.
    if (earlyLength < n) return false;
    uint64_t longest = preDelay - 1;
    for (int k = 0; k < kTaps; ++k) longest = std::max({longest, tapL[k] - 1, tapR[k] - 1});
    if (longest >= earlyLength - n) return false;
    // The lines, four at a time (a comparison with a NaN fails, as it must).
    using F4 = Lanes<4>::F;
    using I4 = Lanes<4>::I;
    const float reach = static_cast<float>(n) + 1.0f;
    I4 fit = I4{} - 1;
    for (int i = 0; i < kLines; i += 4) {
        const F4 delay = loadLanes<4>(lineDelay + i), mod = loadLanes<4>(modDepth + i);
        const F4 ringEnd = {static_cast<float>(lines[i].size - 1), static_cast<float>(lines[i + 1].size - 1),
                            static_cast<float>(lines[i + 2].size - 1), static_cast<float>(lines[i + 3].size - 1)};
        // The modulation sine stays within +-1 up to its polynomial's error;
        // the margin covers that and the truncation.
        const F4 depth = mod > 0.0f ? mod * 1.001f : F4{};
        // A shortest delay of n + 1 makes every line read fall before the run, on samples that
        // exist already. A delay of 96 swinging by 7.68 goes down to about 88.3, which fits a run
        // of 64 (65 needed) but not one of 128.
        fit &= (delay - depth >= reach) & (delay + depth < 2.0e9f) & (delay + depth + 2.0f < ringEnd);
    }
    return !anyLane<4>(~fit);
}

void Space::process(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames) {
    render(inL, inR, outL, outR, frames, nullptr);
}

// Works in place: each buffer ends up as the reverb times wet plus its own input times dry.
void Space::mixInto(float* left, float* right, uint32_t frames, float wet, float dry) {
    const Blend blend = {wet, dry};
    render(left, right, left, right, frames, &blend);
}

void Space::render(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames,
                   const Blend* blend) {
    // Nothing runFits() looks at changes during the call, and a run fitting
    // means every shorter one fits too: find the longest run length that
    // fits (small rooms have short lines), once per call.
    uint32_t run = kRun;
    bool fits = runFits(run);
    while (run > 16 && !fits) fits = runFits(run /= 2);
    // Every run below is no longer than `run`: where it fits, they all do.
    const bool runsFit = fits;
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t n = frames - done < run ? frames - done : run;
        // If no length fitted, each piece is tested again, as a shorter last one may still fit.
        if (runsFit || runFits(n)) {
            processRun(inL + done, inR + done, outL + done, outR + done, n, blend);
        } else {
            for (uint32_t j = done; j < done + n; ++j) {
                // Saved before tick writes its output, because mixInto passes the same buffers in
                // and out.
                const float l = inL[j], r = inR[j];
                tick(l, r, outL[j], outR[j]);
                if (blend) {
                    outL[j] = outL[j] * blend->wet + l * blend->dry;
                    outR[j] = outR[j] * blend->wet + r * blend->dry;
                }
            }
        }
        done += n;
    }
}

void Space::processRun(const float* inL, const float* inR, float* outL, float* outR, uint32_t n,
                       const Blend* blend) {
    // Without this the next clear would skip the rings and leave old sound in them.
    rested = false;
    if (wideLanesAvailable())
        linelanes::runAvx2(*this, inL, inR, outL, outR, n, blend);
    else
        runStages<false>(*this, inL, inR, outL, outR, n, blend);
}

}  // namespace lumbra
