#include "framework/space.h"

#include <algorithm>
#include <cmath>

namespace lumbra {

namespace {

uint64_t clampDelay(uint64_t d, uint64_t ringLength) {
    const uint64_t hi = ringLength > 5 ? ringLength - 4 : 1;
    return std::clamp<uint64_t>(d, 1, hi);
}

uint64_t truncSamples(double v) { return v > 0.0 ? static_cast<uint64_t>(v) : 0; }

// sin(2*pi*f) for f in [0, 1) by folding into a quarter cycle and a short
// odd polynomial.
float modSine(float f) {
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
    uint64_t n = 16;
    while (n < minLength) n <<= 1;
    buffer.assign(n, 0.0f);
    mask = n - 1;
    writeIndex = 0;
}

void Space::Ring::clear() {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
}

void Space::prepare(float sr, float lowCut) {
    lowCutHz = lowCut;
    prepare(sr);
}

void Space::prepare(float sr) {
    sampleRate = sr;
    const double rate = sr;
    for (Ring& line : lines) line.allocate(truncSamples(0.3012 * rate) + 12);
    earlyL.allocate(truncSamples(0.3 * rate) + 12);
    earlyR.allocate(truncSamples(0.3 * rate) + 12);
    for (Allpass* ap : {&diffuseL2, &diffuseR2, &diffuseL1, &diffuseR1}) {
        ap->ring.allocate(truncSamples(0.03 * rate) + 12);
        ap->coef = 0.62f;
    }
    const float lowCutCoef = onePoleCoef(lowCutHz, sr);
    const float crossoverCoef = onePoleCoef(600.0f, sr);
    for (int i = 0; i < kLines; ++i) {
        lowCut[i].coef = lowCutCoef;
        crossover[i].coef = crossoverCoef;
    }
    clear();
    update();
}

void Space::clear() {
    for (Ring& line : lines) line.clear();
    earlyL.clear();
    earlyR.clear();
    diffuseL2.ring.clear();
    diffuseR2.ring.clear();
    diffuseL1.ring.clear();
    diffuseR1.ring.clear();
    for (int i = 0; i < kLines; ++i) {
        crossover[i].state = 0.0f;
        damp[i].state = 0.0f;
        lowCut[i].state = 0.0f;
        modPhase[i] = static_cast<float>(i) * 0.125f;
    }
    earlyToneL.state = 0.0f;
    earlyToneR.state = 0.0f;
}

void Space::update() {
    const float sr = sampleRate;
    const float D = damping;

    const float L = 3.0f * std::pow(30.0f, size);
    roomLength = L;
    rt60 = std::clamp(0.161f * L / ((std::pow(D, 1.5f) * 0.7f + 0.07f) * 6.0f), 0.08f, 20.0f);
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
        const float spread = (k % 2 == 0) ? 0.972f : 1.031f;
        tapL[k] = clampDelay(truncSamples(kTapFraction[k] * h), earlyLength);
        tapR[k] = clampDelay(truncSamples(kTapFraction[k] * h * spread), earlyLength);
        gainTapL[k] = kTapGainL[k] * r * e;
        gainTapR[k] = kTapGainR[k] * r * e;
    }
    preDelay = tapL[0];

    float toneHz = 16000.0f * std::pow(2.0f, -3.0f * D);
    if (toneHz < 800.0f) toneHz = 800.0f;
    if (toneHz > 0.45f * sr) toneHz = 0.45f * sr;
    earlyToneL.coef = onePoleCoef(toneHz, sr);
    earlyToneR.coef = earlyToneL.coef;

    const float k = std::min(0.06f * L + 0.5f, 2.5f);
    const auto diffuserDelay = [&](float ms, const Ring& ring) {
        return clampDelay(truncSamples(ms * 0.001f * sr), ring.length());
    };
    diffuseL1.delay = diffuserDelay(6.47f * k, diffuseL1.ring);
    diffuseL2.delay = diffuserDelay(5.31f * k, diffuseL2.ring);
    diffuseR1.delay = diffuserDelay(9.91f * k, diffuseR1.ring);
    diffuseR2.delay = diffuserDelay(8.73f * k, diffuseR2.ring);

    for (int i = 0; i < kLines; ++i) {
        float t = L * 0.6f / 343.0f * kLineRatio[i];
        float a;
        float depth;
        if (t < 0.002f) {
            t = 0.002f;
            a = -0.006f;
            depth = 0.00016f;
        } else if (t > 0.3f) {
            t = 0.3f;
            a = -0.9f;
            depth = 0.0006f;
        } else {
            a = -3.0f * t;
            depth = std::min(0.08f * t, 0.0006f);
        }
        modDepth[i] = kModRateHz[i] > 0.0f ? depth * sr : 0.0f;
        modInc[i] = sr > 0.0f ? kModRateHz[i] / sr : 0.0f;
        lineDelay[i] = std::max(t * sr, 2.0f + modDepth[i]);
        gainLow[i] = std::pow(10.0f, a / rt60);
        gainHigh[i] = std::pow(10.0f, a / rtHigh);

        const float ratio = std::pow(10.0f, a / rtX) / std::max(1e-6f, gainHigh[i]);
        float cutoff;
        if (ratio < 0.05f) {
            cutoff = 500.0f;
        } else if (ratio > 0.9999f) {
            cutoff = std::min(0.45f * sr, 424186.44f);
        } else {
            cutoff = ratio * 6000.0f / std::sqrt(1.0f - ratio * ratio);
            cutoff = std::max(cutoff, 500.0f);
            cutoff = std::min(cutoff, 0.45f * sr);
        }
        damp[i].coef = onePoleCoef(cutoff, sr);
    }
}

// Four-wide helpers for the runs below: the eight lines form two groups of
// four (lines 0..3 and 4..7) for the mixing matrix and the loop filters, and
// the modulated lines share one group for the modulation. Every value is
// computed with the same operations in the same order as tick(), so the
// result does not depend on the layout.
namespace {

typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
typedef uint32_t U4 __attribute__((vector_size(16)));

inline F4 loadF4(const float* p) {
    F4 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void storeF4(float* p, F4 v) { __builtin_memcpy(p, &v, sizeof v); }

// floor() for the lanes of a vector whose values lie well inside the int32 range.
inline F4 floorF4(F4 x) {
    const F4 t = __builtin_convertvector(__builtin_convertvector(x, I4), F4);
    return t > x ? t - 1.0f : t;
}

// sin(2*pi*f) for f in [0, 1) on four lanes, by folding into a quarter cycle
// and a short odd polynomial.
inline F4 modSine4(F4 f) {
    const I4 upper = f >= 0.5f;
    F4 q = upper ? f - 0.5f : f;
    q = q > 0.25f ? 0.5f - q : q;
    const F4 x = 6.2831855f * q;
    const F4 x2 = x * x;
    const F4 p =
        x * (1.0f + x2 * (-0.16666667f + x2 * (0.008333334f + x2 * (-0.0001984127f + x2 * 2.7557319e-6f))));
    return upper ? -p : p;
}

// The states (even entries) and coefficients (odd entries) of four one-pole
// records, split into two vectors, and joined back.
inline void splitPoles(const OnePole* p, F4& state, F4& coef) {
    const F4 lo = loadF4(&p[0].state);
    const F4 hi = loadF4(&p[2].state);
    state = __builtin_shuffle(lo, hi, I4{0, 2, 4, 6});
    coef = __builtin_shuffle(lo, hi, I4{1, 3, 5, 7});
}
inline void storeStates(OnePole* p, F4 state, F4 coef) {
    storeF4(&p[0].state, __builtin_shuffle(state, coef, I4{0, 4, 1, 5}));
    storeF4(&p[2].state, __builtin_shuffle(state, coef, I4{2, 6, 3, 7}));
}

static_assert(sizeof(OnePole) == 2 * sizeof(float), "one-pole records are two packed floats");

}  // namespace

void Space::tick(float inL, float inR, float& outL, float& outR) {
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
        const float g = gainHigh[i] * hp + (gainLow[i] - gainHigh[i]) * b;
        const float d = damp[i].lowpass(g);
        lines[i].write(d + ((i % 2 == 0) ? A : B));
    }

    outL = 0.35f * (y[0] + y[2] + y[4] + y[6]) + eL;
    outR = 0.35f * (y[1] + y[3] + y[5] + y[7]) + eR;
}

// ---------------------------------------------------------------------------
// Runs of samples. A run computes exactly what the same number of tick()
// calls would, stage by stage over the whole run: the early lines take the
// run's input first, then each tap adds its share to every sample of the run,
// the delay lines are read for the whole run, the early tone steps sample by
// sample, each diffuser takes the whole run in turn, the loop filters step
// sample by sample, and the outputs are summed last. This is
// only valid while no sample of the run reads what the same run writes: every
// line delay, tap and pre-delay must reach back at least the run's length.
// runFits() checks that; runs that do not fit go through tick().

namespace {

constexpr uint32_t kRun = 128;  // the longest run; shorter ones where the room's lines are short

// Calls body(position, offset, count) for the contiguous pieces of `count`
// ring entries starting at `start` (masked), in order.
template <typename Body>
inline void ringPieces(uint64_t start, uint32_t count, uint64_t mask, Body&& body) {
    uint64_t pos = start & mask;
    uint32_t offset = 0;
    while (offset < count) {
        const uint64_t room = mask + 1 - pos;
        const uint32_t len = room < count - offset ? static_cast<uint32_t>(room) : count - offset;
        body(pos, offset, len);
        offset += len;
        pos = 0;
    }
}

// sum[i] += src[i] * gain for i < n.
inline void addScaled(float* sum, const float* src, float gain, uint32_t n) {
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) storeF4(sum + i, loadF4(sum + i) + loadF4(src + i) * gain);
    for (; i < n; ++i) sum[i] += src[i] * gain;
}

// Runs `x[0..n)` through the diffuser in place. Where the delay reaches back
// at least the run's length, no sample reads what the run writes, so the
// whole run is read first and computed four samples at a time; otherwise
// sample by sample. Both give the same values as Allpass::process.
inline void diffuseRun(Space::Allpass& ap, float* x, uint32_t n) {
    Space::Ring& ring = ap.ring;
    float* buf = ring.buffer.data();
    const uint64_t mask = ring.mask;
    const uint64_t write = ring.writeIndex;
    const float c = ap.coef;
    if (ap.delay >= n) {
        alignas(16) float w[kRun];
        ringPieces(write - ap.delay, n, mask, [&](uint64_t pos, uint32_t j0, uint32_t len) {
            __builtin_memcpy(w + j0, buf + pos, len * sizeof(float));
        });
        alignas(16) float v[kRun];
        uint32_t j = 0;
        for (; j + 4 <= n; j += 4) {
            const F4 wj = loadF4(w + j);
            const F4 vj = loadF4(x + j) + c * wj;
            storeF4(v + j, vj);
            storeF4(x + j, wj - c * vj);
        }
        for (; j < n; ++j) {
            v[j] = x[j] + c * w[j];
            x[j] = w[j] - c * v[j];
        }
        ringPieces(write, n, mask, [&](uint64_t pos, uint32_t j0, uint32_t len) {
            __builtin_memcpy(buf + pos, v + j0, len * sizeof(float));
        });
        ring.writeIndex = (write + n) & mask;
    } else {
        for (uint32_t j = 0; j < n; ++j) x[j] = ap.process(x[j]);
    }
}

}  // namespace

bool Space::runFits(uint32_t n) const {
    const uint64_t lineMask = lines[0].mask, lineWrite = lines[0].writeIndex;
    for (const Ring& line : lines)
        if (line.mask != lineMask || line.writeIndex != lineWrite || line.buffer.size() != lineMask + 1) return false;
    if (earlyL.mask != earlyR.mask || earlyL.writeIndex != earlyR.writeIndex) return false;
    if (earlyL.buffer.size() != earlyL.mask + 1 || earlyR.buffer.size() != earlyR.mask + 1) return false;
    const uint64_t earlyLength = earlyL.mask + 1;
    const auto tapFits = [&](uint64_t d) { return d >= 1 && d <= earlyLength && earlyLength - d >= n; };
    if (!tapFits(preDelay)) return false;
    for (int k = 0; k < kTaps; ++k)
        if (!tapFits(tapL[k]) || !tapFits(tapR[k])) return false;
    const float reach = static_cast<float>(n) + 1.0f;
    for (int i = 0; i < kLines; ++i) {
        // The modulation sine stays within +-1 up to its polynomial's error;
        // the margin covers that and the truncation.
        const float depth = modDepth[i] > 0.0f ? modDepth[i] * 1.001f : 0.0f;
        if (!(lineDelay[i] - depth >= reach) || !(lineDelay[i] + depth < 2.0e9f)) return false;
        if (!(lineDelay[i] + depth + 2.0f < static_cast<float>(lineMask))) return false;
    }
    return true;
}

void Space::process(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames) {
    // Nothing runFits() looks at changes during the call, and a run fitting
    // means every shorter one fits too: find the longest run length that
    // fits (small rooms have short lines), once per call.
    uint32_t run = kRun;
    while (run > 16 && !runFits(run)) run /= 2;
    const bool runsFit = frames >= run && runFits(run);
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t n = frames - done < run ? frames - done : run;
        if (runsFit || runFits(n)) {
            processRun(inL + done, inR + done, outL + done, outR + done, n);
        } else {
            for (uint32_t j = done; j < done + n; ++j) {
                const float l = inL[j], r = inR[j];
                tick(l, r, outL[j], outR[j]);
            }
        }
        done += n;
    }
}

void Space::processRun(const float* inL, const float* inR, float* outL, float* outR, uint32_t n) {
    // Early lines: this run's input first, so that short taps find it.
    float* bufL = earlyL.buffer.data();
    float* bufR = earlyR.buffer.data();
    const uint64_t earlyMask = earlyL.mask;
    const uint64_t earlyWrite = earlyL.writeIndex;
    ringPieces(earlyWrite, n, earlyMask, [&](uint64_t pos, uint32_t j0, uint32_t len) {
        uint32_t i = 0;
        for (; i + 4 <= len; i += 4) {
            const F4 l = loadF4(inL + j0 + i), r = loadF4(inR + j0 + i);
            storeF4(bufL + pos + i, 0.85f * l + 0.15f * r);
            storeF4(bufR + pos + i, 0.15f * l + 0.85f * r);
        }
        for (; i < len; ++i) {
            const float l = inL[j0 + i], r = inR[j0 + i];
            bufL[pos + i] = 0.85f * l + 0.15f * r;
            bufR[pos + i] = 0.15f * l + 0.85f * r;
        }
    });

    // Tap sums, tap by tap in the order of a single sample's sum.
    alignas(16) float sumL[kRun] = {};
    alignas(16) float sumR[kRun] = {};
    alignas(16) float directL[kRun], directR[kRun];
    const uint32_t padded = (n + 3) & ~3u;
    const uint64_t earlyLength = earlyMask + 1;
    bool tapsWrap = false;
    for (int k = 0; k < kTaps; ++k) {
        tapsWrap |= ((earlyWrite - tapL[k]) & earlyMask) + padded > earlyLength;
        tapsWrap |= ((earlyWrite - tapR[k]) & earlyMask) + padded > earlyLength;
    }
    if (!tapsWrap) {
        // No tap crosses the end of its ring in this run (the usual case):
        // each group of four samples sums its taps in a register. The lanes
        // past the run's end read ring entries that are never used.
        const float* srcL[kTaps];
        const float* srcR[kTaps];
        for (int k = 0; k < kTaps; ++k) {
            srcL[k] = bufL + ((earlyWrite - tapL[k]) & earlyMask);
            srcR[k] = bufR + ((earlyWrite - tapR[k]) & earlyMask);
        }
        for (uint32_t j = 0; j < padded; j += 4) {
            F4 accL = {}, accR = {};
            #pragma GCC unroll 8
            for (int k = 0; k < kTaps; ++k) {
                accL = accL + loadF4(srcL[k] + j) * gainTapL[k];
                accR = accR + loadF4(srcR[k] + j) * gainTapR[k];
            }
            storeF4(sumL + j, accL);
            storeF4(sumR + j, accR);
        }
    }
    for (int k = 0; k < kTaps && tapsWrap; ++k) {
        const float gl = gainTapL[k], gr = gainTapR[k];
        ringPieces(earlyWrite - tapL[k], n, earlyMask,
                   [&](uint64_t pos, uint32_t j0, uint32_t len) { addScaled(sumL + j0, bufL + pos, gl, len); });
        ringPieces(earlyWrite - tapR[k], n, earlyMask,
                   [&](uint64_t pos, uint32_t j0, uint32_t len) { addScaled(sumR + j0, bufR + pos, gr, len); });
    }
    ringPieces(earlyWrite - preDelay, n, earlyMask, [&](uint64_t pos, uint32_t j0, uint32_t len) {
        for (uint32_t i = 0; i < len; ++i) {
            directL[j0 + i] = bufL[pos + i];
            directR[j0 + i] = bufR[pos + i];
        }
    });
    earlyL.writeIndex = earlyR.writeIndex = (earlyWrite + n) & earlyMask;
    for (uint32_t j = n; j < padded; ++j) directL[j] = directR[j] = 0.0f;

    // Delay line outputs for the whole run (none of them reaches into the
    // run), one row per line.
    const uint64_t lineMask = lines[0].mask;
    const uint64_t lineWrite = lines[0].writeIndex;
    float* lineBuf[kLines];
    for (int i = 0; i < kLines; ++i) lineBuf[i] = lines[i].buffer.data();
    alignas(16) float y[kLines][kRun];
    for (int i = 0; i < kLines; ++i)
        for (uint32_t j = n; j < padded; ++j) y[i][j] = 0.0f;

    int modLine[kLines];
    int modCount = 0;
    for (int i = 0; i < kLines; ++i) {
        if (modDepth[i] > 0.0f) {
            modLine[modCount++] = i;
        } else {
            const uint64_t delay = static_cast<uint64_t>(static_cast<int32_t>(lineDelay[i]));
            const float* buf = lineBuf[i];
            float* row = y[i];
            ringPieces(lineWrite - delay, n, lineMask, [&](uint64_t pos, uint32_t j0, uint32_t len) {
                __builtin_memcpy(row + j0, buf + pos, len * sizeof(float));
            });
        }
    }
    for (int g = 0; g < modCount; g += 4) {
        // Up to four modulated lines side by side; unused lanes stay idle.
        F4 phase = {}, inc = {}, depth = {}, base = {};
        const int lanes = modCount - g < 4 ? modCount - g : 4;
        for (int l = 0; l < lanes; ++l) {
            const int i = modLine[g + l];
            phase[l] = modPhase[i];
            inc[l] = modInc[i];
            depth[l] = modDepth[i];
            base[l] = lineDelay[i];
        }
        // Ring positions in 32 bits: the ring length divides 2^32, so the
        // wrapped differences come out the same as in 64 bits.
        alignas(16) uint32_t at0[kRun][4], at1[kRun][4];
        alignas(16) float frac[kRun][4];
        const U4 mask32 = U4{} + static_cast<uint32_t>(lineMask);
        U4 now = U4{} + static_cast<uint32_t>(lineWrite);
        for (uint32_t j = 0; j < n; ++j) {
            const F4 f = phase - floorF4(phase);
            const F4 next = phase + inc;
            phase = next >= 1.0f ? next - 1.0f : next;
            const F4 delay = base + modSine4(f) * depth;
            const I4 w = __builtin_convertvector(delay, I4);
            const U4 at = now - __builtin_convertvector(w, U4);
            const U4 a0 = at & mask32, a1 = (at - 1u) & mask32;
            __builtin_memcpy(at0[j], &a0, sizeof a0);
            __builtin_memcpy(at1[j], &a1, sizeof a1);
            const F4 part = delay - __builtin_convertvector(w, F4);
            storeF4(frac[j], part);
            now += 1u;
        }
        for (int l = 0; l < lanes; ++l) {
            const float* buf = lineBuf[modLine[g + l]];
            float* row = y[modLine[g + l]];
            #pragma GCC unroll 4
            for (uint32_t j = 0; j < n; ++j) {
                const float y0 = buf[at0[j][l]];
                const float y1 = buf[at1[j][l]];
                row[j] = y0 + (y1 - y0) * frac[j][l];
            }
            modPhase[modLine[g + l]] = phase[l];
        }
    }

    // Early tone: a recursion, so sample by sample, both sides in one pass.
    alignas(16) float toneOutL[kRun], toneOutR[kRun];
    {
        float toneL = earlyToneL.state, toneR = earlyToneR.state;
        const float coefL = earlyToneL.coef, coefR = earlyToneR.coef;
        for (uint32_t j = 0; j < n; ++j) {
            toneL += (sumL[j] - toneL) * coefL;
            toneR += (sumR[j] - toneR) * coefR;
            toneOutL[j] = toneL;
            toneOutR[j] = toneR;
        }
        for (uint32_t j = n; j < padded; ++j) toneOutL[j] = toneOutR[j] = 0.0f;
        earlyToneL.state = toneL;
        earlyToneR.state = toneR;
    }

    // Diffusers, one after the other over the whole run: the feedback of
    // each sits in its own ring, so a diffuser's run depends only on its
    // input run and its own past.
    alignas(16) float feedA[kRun], feedB[kRun];
    for (uint32_t j = 0; j < n; j += 4) {
        storeF4(feedA + j, 0.6f * loadF4(directL + j) + 0.5f * loadF4(toneOutL + j));
        storeF4(feedB + j, 0.6f * loadF4(directR + j) + 0.5f * loadF4(toneOutR + j));
    }
    diffuseRun(diffuseL1, feedA, n);
    diffuseRun(diffuseL2, feedA, n);
    diffuseRun(diffuseR1, feedB, n);
    diffuseRun(diffuseR2, feedB, n);

    // Early tone, diffusers, mixing matrix, loop filters and the feedback
    // writes, four samples at a time: the line outputs are turned from rows
    // (one per line) into columns (one per sample) and the feedback back.
    {
        alignas(16) float feedRow[kLines][kRun];
        F4 cutState[2], cutCoef[2], crossState[2], crossCoef[2], dampState[2], dampCoef[2], high[2], lowMinusHigh[2];
        for (int g = 0; g < 2; ++g) {
            splitPoles(lowCut + 4 * g, cutState[g], cutCoef[g]);
            splitPoles(crossover + 4 * g, crossState[g], crossCoef[g]);
            splitPoles(damp + 4 * g, dampState[g], dampCoef[g]);
            high[g] = loadF4(gainHigh + 4 * g);
            lowMinusHigh[g] = loadF4(gainLow + 4 * g) - high[g];
        }
        for (int i = 0; i < kLines; ++i)
            for (uint32_t j = n; j < padded; ++j) feedRow[i][j] = 0.0f;
        constexpr float z = 0.35355338f;
        const F4 flip = {1.0f, -1.0f, 1.0f, -1.0f};
        const F4 plusMinus = {1.0f, 1.0f, -1.0f, -1.0f};
        for (uint32_t j0 = 0; j0 < n; j0 += 4) {
            F4 col[2][4];
            for (int g = 0; g < 2; ++g) {
                const F4 r0 = loadF4(&y[4 * g][j0]), r1 = loadF4(&y[4 * g + 1][j0]);
                const F4 r2 = loadF4(&y[4 * g + 2][j0]), r3 = loadF4(&y[4 * g + 3][j0]);
                const F4 t0 = __builtin_shuffle(r0, r1, I4{0, 4, 1, 5});
                const F4 t1 = __builtin_shuffle(r2, r3, I4{0, 4, 1, 5});
                const F4 t2 = __builtin_shuffle(r0, r1, I4{2, 6, 3, 7});
                const F4 t3 = __builtin_shuffle(r2, r3, I4{2, 6, 3, 7});
                col[g][0] = __builtin_shuffle(t0, t1, I4{0, 1, 4, 5});
                col[g][1] = __builtin_shuffle(t0, t1, I4{2, 3, 6, 7});
                col[g][2] = __builtin_shuffle(t2, t3, I4{0, 1, 4, 5});
                col[g][3] = __builtin_shuffle(t2, t3, I4{2, 3, 6, 7});
            }
            const uint32_t count = n - j0 < 4 ? n - j0 : 4;
            #pragma GCC unroll 4
            for (uint32_t s = 0; s < count; ++s) {
                const uint32_t j = j0 + s;

                const F4 y0 = col[0][s];
                const F4 y1 = col[1][s];
                const F4 sptq = __builtin_shuffle(y0, I4{0, 0, 2, 2}) + __builtin_shuffle(y0, I4{1, 1, 3, 3}) * flip;
                const F4 urvw = __builtin_shuffle(y1, I4{0, 0, 2, 2}) + __builtin_shuffle(y1, I4{1, 1, 3, 3}) * flip;
                const F4 sp = __builtin_shuffle(sptq, I4{0, 1, 0, 1});
                const F4 tq = __builtin_shuffle(sptq, I4{2, 3, 2, 3});
                const F4 ur = __builtin_shuffle(urvw, I4{0, 1, 0, 1});
                const F4 vw = __builtin_shuffle(urvw, I4{2, 3, 2, 3});
                const F4 first = sp + tq * plusMinus;
                const F4 hm[2] = {((first + ur) + vw * plusMinus) * z, ((first - ur) - vw * plusMinus) * z};
                const F4 feed = {feedA[j], feedB[j], feedA[j], feedB[j]};
                #pragma GCC unroll 2
                for (int g = 0; g < 2; ++g) {
                    const F4 x = hm[g];
                    cutState[g] += (x - cutState[g]) * cutCoef[g];
                    const F4 hp = x - cutState[g];
                    crossState[g] += (hp - crossState[g]) * crossCoef[g];
                    const F4 gained = high[g] * hp + lowMinusHigh[g] * crossState[g];
                    dampState[g] += (gained - dampState[g]) * dampCoef[g];
                    col[g][s] = dampState[g] + feed;
                }
            }
            for (int g = 0; g < 2; ++g) {
                const F4 t0 = __builtin_shuffle(col[g][0], col[g][1], I4{0, 4, 1, 5});
                const F4 t1 = __builtin_shuffle(col[g][2], col[g][3], I4{0, 4, 1, 5});
                const F4 t2 = __builtin_shuffle(col[g][0], col[g][1], I4{2, 6, 3, 7});
                const F4 t3 = __builtin_shuffle(col[g][2], col[g][3], I4{2, 6, 3, 7});
                storeF4(&feedRow[4 * g][j0], __builtin_shuffle(t0, t1, I4{0, 1, 4, 5}));
                storeF4(&feedRow[4 * g + 1][j0], __builtin_shuffle(t0, t1, I4{2, 3, 6, 7}));
                storeF4(&feedRow[4 * g + 2][j0], __builtin_shuffle(t2, t3, I4{0, 1, 4, 5}));
                storeF4(&feedRow[4 * g + 3][j0], __builtin_shuffle(t2, t3, I4{2, 3, 6, 7}));
            }
        }
        for (int g = 0; g < 2; ++g) {
            storeStates(lowCut + 4 * g, cutState[g], cutCoef[g]);
            storeStates(crossover + 4 * g, crossState[g], crossCoef[g]);
            storeStates(damp + 4 * g, dampState[g], dampCoef[g]);
        }
        for (int i = 0; i < kLines; ++i) {
            float* buf = lineBuf[i];
            const float* row = feedRow[i];
            ringPieces(lineWrite, n, lineMask, [&](uint64_t pos, uint32_t j0, uint32_t len) {
                __builtin_memcpy(buf + pos, row + j0, len * sizeof(float));
            });
        }
        const uint64_t next = (lineWrite + n) & lineMask;
        for (Ring& line : lines) line.writeIndex = next;
    }

    for (uint32_t j = 0; j < n; j += 4) {
        const F4 left = 0.35f * (((loadF4(&y[0][j]) + loadF4(&y[2][j])) + loadF4(&y[4][j])) + loadF4(&y[6][j])) +
                        loadF4(toneOutL + j);
        const F4 right = 0.35f * (((loadF4(&y[1][j]) + loadF4(&y[3][j])) + loadF4(&y[5][j])) + loadF4(&y[7][j])) +
                         loadF4(toneOutR + j);
        if (n - j >= 4) {
            storeF4(outL + j, left);
            storeF4(outR + j, right);
        } else {
            for (uint32_t s = 0; s < n - j; ++s) {
                outL[j + s] = left[s];
                outR[j + s] = right[s];
            }
        }
    }
}

}  // namespace lumbra
