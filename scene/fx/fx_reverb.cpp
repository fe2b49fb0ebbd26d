/*
 * Stereo input passes a predelay and four all-pass stages a side, then enters a tank of delay
 * lines that feed back into one another through a sum-and-difference mix; signed sums of the line
 * outputs become the wet signal. Settings arrive as glide targets, and the gliding size and freeze
 * values are turned into each line's read length, gain and damping. prepare must come before
 * setParams, which relies on its sample rate and modulation ratios. processOneAtATime spells the
 * algorithm out, while process hands the block to a vector form. On silent blocks quiet and idle
 * replace that work but keep phases and glides moving.
 */
#include "scene/fx/fx_reverb.h"

#include <algorithm>
#include <cmath>

#include "framework/dsp/dsp.h"
#include "framework/dsp/lane_kernels.h"

#include "scene/fx/fx_reverb_run.h"
#include "scene/tables/table.h"

namespace lumbrascene::fx {

namespace {

float frac(float x) { return x - std::floor(x); }

}  // namespace

// Sizes every line for the largest size factor, so later size changes only move the read points
// and never need memory.
void Reverb::prepare(float sr) {
    sampleRate = sr;
    sine = lumbra::sinTable();
    const double rate = sr;
    const double largest = sizeFactorOf(1.0f);
    for (Delay& d : predelay)
        d.allocate(lineEntries(double{kLongestPredelayMs} * 0.001 * rate), static_cast<uint64_t>(sr) + 16);
    for (int st = 0; st < 4; ++st) {
        const uint64_t entries = lineEntries(double{kStageSeconds[st]} * rate * std::sqrt(largest) * kRightStretch);
        diffusers[st].allocate(entries, static_cast<uint64_t>(0.04f * sr) + 16);
        diffusers[4 + st].allocate(entries, static_cast<uint64_t>(0.04f * sr) + 16);
    }
    for (int k = 0; k < kLines; ++k) {
        // The extra 0.5 leaves room for a frozen tank, whose lengths are rounded to whole samples
        // and can grow by up to half a sample.
        const double length = std::max(8.0, 0.001 * double{kLineMs[k]} * rate * largest + 0.5);
        lines[k].allocate(lineEntries(length + double{kDeepestModSeconds} * rate), static_cast<uint64_t>(0.26f * sr) + 16);
    }
    for (int k = 0; k < kLines; ++k)
        modRatio[k] = frac(static_cast<float>(k + 1) * 0.6180339f) + 0.6f;
    sizeFactor.coef = smoothingCoef(0.4f, sr);
    predelaySamples.coef = smoothingCoef(0.15f, sr);
    freezeAmount.coef = smoothingCoef(0.05f, sr);
    wet.coef = smoothingCoef(0.02f, sr);
    dry.coef = smoothingCoef(0.02f, sr);
    // Makes the next setParams jump to its values instead of gliding there from old ones.
    snap = 1;
    reset();
}

void Reverb::release() {
    for (Delay& d : predelay) d.release();
    for (Delay& d : diffusers) d.release();
    for (Delay& d : lines) d.release();
}

void Reverb::reset() {
    for (Delay& d : predelay) d.clear();
    for (Delay& d : diffusers) d.clear();
    for (Delay& d : lines) d.clear();
    for (int k = 0; k < kLines; ++k) {
        dampState[k] = 0.0f;
        mod[k].phase = frac(static_cast<float>(k) * 0.381966f);
    }
    for (CutSection& c : cuts) c.filter.clear();
}

void Reverb::setParams(const ReverbSettings& s) {
    settings = s;
    const float sr = sampleRate;
    sizeFactor.target = sizeFactorOf(within(s.size, 0.0f, 1.0f));
    predelaySamples.target = within(s.predelayMs, 0.0f, kLongestPredelayMs) * 0.001f * sr;
    freezeAmount.target = s.freeze ? 1.0f : 0.0f;
    // Sine and cosine give an equal-power crossfade before the wet trims: a mix of 0.5 gives 0.707
    // to both, and the 1.6 below lifts the wet one to 1.13. For a 32 s decay the tail factor is (2
    // / 32)^0.25 = 0.5.
    const float m = std::clamp(s.mix, 0.0f, 1.0f);
    float wetGain = std::sin(m * 1.5707964f);
    const float dryGain = std::cos(m * 1.5707964f);
    // A long tail builds up more energy; this keeps its loudness near that of
    // a 2 s one.
    if (s.decaySeconds > 2.0f) wetGain *= std::pow(2.0f / s.decaySeconds, 0.25f);
    wetGain *= 1.6f;
    wet.target = wetGain;
    dry.target = dryGain;
    cuts[0].setLowCut(s.lowCut, sr);
    cuts[1].setLowCut(s.lowCut, sr);
    cuts[2].setHighCut(s.highCut, sr);
    cuts[3].setHighCut(s.highCut, sr);
    const float rate = within(s.modRate, 0.01f, kFastestSweepHz);
    // The largest ratio stays below 1.6, so at 48 kHz even the 1000 Hz limit moves a phase by
    // about 0.033 cycle a sample, and one subtraction is enough to wrap it.
    for (int k = 0; k < kLines; ++k) mod[k].inc = modRatio[k] * rate / sr;
    modDepthSamples = kDeepestModSeconds * within(s.modDepth, 0.0f, 1.0f) * sr;
    if (snap) {
        snap = 0;
        sizeFactor.snap();
        predelaySamples.snap();
        freezeAmount.snap();
        wet.snap();
        dry.snap();
    }
    // The line values depend on decay, damping and modulation depth too, so they are stale even
    // when no glide moves.
    recompute = 1;
}

void Reverb::recomputeLines() {
    const ReverbSettings& s = settings;
    const float sr = sampleRate;
    const float fz = freezeAmount.cur;
    const float keep = 1.0f - fz;
    // Decay time in samples for a fall of 60 dB. A line of len samples needs the gain 10^(-3 len /
    // T): with a 2 s decay at 48 kHz, 4800 samples give 10^(-0.15) = 0.708, or -3 dB a pass.
    const float T = std::max(s.decaySeconds, 0.05f) * sr;
    const float r0 = 1.0f - 0.95f * std::clamp(s.damping, 0.0f, 1.0f);
    // The decay time at the damping frequency: full damping leaves 5 % of T, no damping leaves all
    // of it.
    const float Thi = r0 * T;
    const float fd = std::clamp(s.dampFreq, 100.0f, 0.45f * sr);
    const float cw = std::cos(6.2831855f * fd / sr);
    const float maxLen = 0.26f * sr - modDepthSamples - 8.0f;
    for (int k = 0; k < kLines; ++k) {
        const float len = std::min(0.001f * kLineMs[k] * sr * sizeFactor.cur, maxLen);
        float e;
        if (len > 8.0f) {
            // A frozen tank reads whole samples, so it keeps its pitch exactly.
            readLength[k] = len + (std::round(len) - len) * fz;
            e = -3.0f * len;
        } else {
            readLength[k] = 8.0f;
            e = -24.0f;
        }
        const float g = std::pow(10.0f, e / T);
        const float gHi = std::pow(10.0f, e / Thi);
        const float r = (gHi / g) * (gHi / g);
        // The one-pole y = (1 - a) g x + a y' has gain g at 0 Hz and gHi at fd.
        float a = 0.0f;
        // Without damping r is 1 and q would be 0, so the division is skipped and a stays 0.
        // Otherwise a is the smaller root of q a^2 - 2 p a + q = 0: r = 0.25 with cw = 0 gives p =
        // 1, q = 0.75 and a = 0.451.
        if (r < 0.999999f) {
            const float p = 1.0f - r * cw;
            const float q = 1.0f - r;
            const float disc = p * p - q * q;
            a = disc > 0.0f ? (p - std::sqrt(disc)) / q : p / q;
        }
        // Freezing fades the damping out and brings the gain to just under 1, so the tail is held
        // almost without loss yet cannot grow.
        dampCoef[k] = a * keep;
        lineGain[k] = g + (0.999995f - g) * fz;
    }
    recompute = 0;
}

Reverb::BlockValues Reverb::blockValues() const {
    const float sr = sampleRate;
    const float diff = std::clamp(settings.diffusion, 0.0f, 1.0f);
    // Gains below 1 keep the all-pass feedback stable. At zero diffusion the stages become plain
    // delays.
    const float g1 = 0.75f * diff;
    const float g2 = 0.625f * diff;
    return {std::clamp(settings.width, 0.0f, 1.0f),
            {kStageSeconds[0] * sr, kStageSeconds[1] * sr, kStageSeconds[2] * sr, kStageSeconds[3] * sr},
            {g1, g1, g2, g2}};
}

bool Reverb::quiet() const {
    for (const Delay& d : predelay)
        if (!d.silentAfter(zeroRun)) return false;
    for (const Delay& d : diffusers)
        if (!d.silentAfter(zeroRun)) return false;
    for (const Delay& d : lines)
        if (!d.silentAfter(zeroRun)) return false;
    // The damping states must be exactly +0.0, with no tolerance as for the filters, because idle
    // does not clear them.
    uint32_t bits = 0;
    for (float v : dampState) bits |= floatBits(v);
    // An inactive section is left alone, so its state does not matter.
    for (const CutSection& c : cuts)
        if (c.active && !c.filter.quiet()) return false;
    return bits == 0;
}

void Reverb::idle(uint32_t frames) {
    for (CutSection& c : cuts)
        if (c.active) c.filter.clear();
    // Exact comparison works because glideStep lands on its target instead of stalling beside it.
    const auto settled = [](const Smoothed& v) { return v.cur == v.target; };
    if (!recompute && settled(sizeFactor) && settled(freezeAmount) && settled(predelaySamples) && settled(wet) &&
        settled(dry)) {
        // Every glide would stay where it is: only the phases move, four
        // lines to a vector.
        F4 phase[kLines / 4], inc[kLines / 4];
        for (int g = 0; g < kLines / 4; ++g)
            for (int l = 0; l < 4; ++l) {
                phase[g][l] = mod[4 * g + l].phase;
                inc[g][l] = mod[4 * g + l].inc;
            }
        for (uint32_t i = 0; i < frames; ++i)
            for (int g = 0; g < kLines / 4; ++g) {
                const F4 ph = phase[g] + inc[g];
                phase[g] = ph >= 1.0f ? ph - 1.0f : ph;
            }
        for (int g = 0; g < kLines / 4; ++g)
            for (int l = 0; l < 4; ++l) mod[4 * g + l].phase = phase[g][l];
        return;
    }
    // While anything still glides or is stale, each step runs sample by sample, so the next
    // audible block starts from the values that processing would have reached.
    for (uint32_t i = 0; i < frames; ++i) {
        linelanes::stepTank(*this, i);
        predelaySamples.step();
        for (ModPhase& mp : mod) {
            mp.phase += mp.inc;
            if (mp.phase >= 1.0f) mp.phase -= 1.0f;
        }
        wet.step();
        dry.step();
    }
}

void Reverb::processOneAtATime(float* left, float* right, uint32_t frames) {
    zeroRun = 0;  // its pushes are not looked at
    if (frames == 0) return;
    const BlockValues bv = blockValues();
    for (uint32_t i = 0; i < frames; ++i) {
        linelanes::stepTank(*this, i);
        const float keep = 1.0f - freezeAmount.cur;

        predelaySamples.step();
        const float inL = left[i];
        const float inR = right[i];
        predelay[0].push(inL);
        predelay[1].push(inR);
        // At least one sample back, because below that the cubic read would take its newest point
        // from the line's oldest entry. A predelay of 0 therefore still delays by one sample.
        const float pd = std::max(predelaySamples.cur, 1.0f);
        float xl = predelay[0].readCubic(pd);
        float xr = predelay[1].readCubic(pd);

        // Diffuser times follow the square root of the size factor, as their allocation assumes,
        // so they change less than the tank's lengths.
        const float root = std::sqrt(sizeFactor.cur);
        for (int st = 0; st < 4; ++st) {
            const float t = bv.stageTime[st] * root;
            xl = allpassStage(diffusers[st], xl, t, bv.stageGain[st]);
            xr = allpassStage(diffusers[4 + st], xr, t * kRightStretch, bv.stageGain[st]);
        }
        // Freezing also shuts the input out, so new sound does not pile up on the held tail.
        const float dL = xl * keep;
        const float dR = xr * keep;

        float o[kLines];
        const float depth = modDepthSamples * keep;
        for (int k = 0; k < kLines; ++k) {
            ModPhase& mp = mod[k];
            mp.phase += mp.inc;
            if (mp.phase >= 1.0f) mp.phase -= 1.0f;
            const float L = readLength[k] + lumbra::sineLookup(sine, mp.phase) * depth;
            // The line is read before this sample is pushed, which adds one sample, so L - 1 gives
            // a delay of L.
            const float y = L > 2.0f ? lines[k].readCubic(L - 1.0f) : lines[k].tap(1);
            float v = y * (1.0f - dampCoef[k]) * lineGain[k] + dampCoef[k] * dampState[k];
            // Flushing tiny values keeps the feedback out of denormals and lets the state reach
            // the exact +0.0 that quiet asks for.
            if (std::fabs(v) < 1e-20f) v = 0.0f;
            dampState[k] = v;
            o[k] = v;
        }

        float sumL = 0.0f, sumR = 0.0f;
        for (int j = 0; j < kLines; ++j) {
            sumL += linelanes::kTapLeft[j] * o[j];
            sumR += linelanes::kTapRight[j] * o[j];
        }

        float h[kLines];
        for (int k = 0; k < kLines; ++k) h[k] = o[k];
        // A fast Hadamard transform: pairs at distance 1, 2, 4 and so on are replaced by sum and
        // difference, so every line ends up feeding every other. It needs a power-of-two line
        // count.
        for (int span = 1; span < kLines; span <<= 1) {
            for (int start = 0; start < kLines; start += 2 * span) {
                for (int j = start; j < start + span; ++j) {
                    const float a = h[j];
                    const float b = h[j + span];
                    h[j] = a + b;
                    h[j + span] = a - b;
                }
            }
        }
        // Pushes wait until all lines are read, since each one needs every output. 0.25 is 1 /
        // sqrt(16), which keeps the energy unchanged across sixteen lines. Even lines take the
        // left input, odd lines the right.
        for (int k = 0; k < kLines; ++k)
            lines[k].push(0.25f * h[k] + 0.35355338f * ((k & 1) ? dR : dL));

        linelanes::mixOut(*this, sumL, sumR, bv.width, left[i], right[i]);
    }
}

void Reverb::process(float* left, float* right, uint32_t frames) {
    // The flag alone is not enough: AVX2 instructions fault on a processor without them.
    if (wideForm && lumbra::wideLanesAvailable())
        linelanes::runReverbAvx2(*this, left, right, frames);
    else
        linelanes::runReverb<4>(*this, left, right, frames);
}

// ---------------------------------------------------------------------------
// Settings from the effect rows

ReverbSettings ReverbSettings::fromReal(const double* r, double) {
    ReverbSettings rv;
    rv.mix = rowFloat(r[kFxReverbMix]);
    rv.predelayMs = rowFloat(r[kFxReverbPredelay]);
    rv.size = rowFloat(r[kFxReverbSize]);
    // The row is in milliseconds, the field in seconds: 2500 becomes 2.5.
    rv.decaySeconds = rowFloat(r[kFxReverbDecay] * 0.001);
    rv.diffusion = rowFloat(r[kFxReverbDiffusion]);
    rv.damping = rowFloat(r[kFxReverbDamping]);
    rv.dampFreq = rowFloat(r[kFxReverbDampFreq]);
    rv.modDepth = rowFloat(r[kFxReverbModDepth]);
    rv.modRate = rowFloat(r[kFxReverbModRate]);
    rv.lowCut = rowFloat(r[kFxReverbLowCut]);
    rv.highCut = rowFloat(r[kFxReverbHighCut]);
    rv.width = rowFloat(r[kFxReverbWidth]);
    rv.freeze = r[kFxReverbFreeze] >= 0.5 ? 1 : 0;
    return rv;
}

}  // namespace lumbrascene::fx
