// Frog chorus, insects and the night bed of the night engine.
#include <algorithm>
#include <cmath>

#include "framework/noise.h"
#include "vesperhymn/night_engine.h"

namespace vesperhymn {

const CroakType kCroaks[8] = {
    {0.3251f, 9.8f, 4, 0.978f, 2168.8f, 1012.4f, 23.9f, 0.073f, 0.0336f, 119.0f},
    {0.2148f, 12.3f, 2, 0.991f, 2310.4f, 1202.8f, 30.6f, 0.0773f, 0.0499f, 148.2f},
    {0.192f, 13.4f, 2, 0.978f, 1529.3f, 1831.4f, 26.5f, 0.0589f, 0.0814f, 109.9f},
    {0.608f, 20.1f, 13, 0.96f, 1534.8f, 441.5f, 23.3f, 0.2839f, 0.1779f, 48.0f},
    {0.0427f, 33.5f, 8, 0.971f, 3298.8f, 1716.8f, 16.8f, 0.0139f, 0.0242f, 480.4f},
    {0.3733f, 48.5f, 18, 0.984f, 2016.4f, 955.4f, 10.0f, 0.1319f, 0.0925f, 119.4f},
    {0.3251f, 56.3f, 16, 0.972f, 1978.4f, 948.8f, 11.5f, 0.0367f, 0.0694f, 146.6f},
    {0.3715f, 68.9f, 25, 0.97f, 2108.9f, 1069.6f, 9.1f, 0.2178f, 0.087f, 123.4f},
};

const float kBedBandHz[kBedBands] = {63, 125, 250, 500, 1000, 2000, 4000, 8000};
const float kBedBandGain[kBedBands] = {0.9223f, 0.0946f, 0.6731f, 1.0f, 0.5341f, 0.172f, 0.0527f, 0.3191f};

namespace {

// The pond's shared period, seconds.
double sharedPeriod(float croakRate) {
    const double rate = static_cast<double>(croakRate) / 60.0;
    return rate < 0.01 ? 100.0 : rate > 40.0 ? 0.025 : 1.0 / rate;
}

float dampingOfQ(float q) { return q <= 0.5f ? 2.0f : std::max(0.02f, 1.0f / q); }

float widthOf(float width) { return width < 0.0f ? 0.0f : std::min(width, 1.0f); }

}  // namespace

void NightEngine::configureFrogs() {
    chorusReady = 1;
    const int n = std::clamp(params.frogs, 1, kFrogCount);
    frogCount = n;
    const uint32_t m = lowbias32(0x1D2C3B4Au + static_cast<uint32_t>(params.seed) * 0x9E3779B9u) + 1u;
    const int baseRow = params.croak < 0.0f       ? 0
                        : params.croak > 0.99999f ? 7
                                                  : std::clamp(static_cast<int>(std::floor(params.croak * 8.0f)), 0, 7);
    const float steps = std::floor(1.5f * params.chorusSpread) + 1.0f;
    const double period = sharedPeriod(params.croakRate);
    const int count = params.frogs <= 1 ? 1 : n;
    for (int i = 0; i < count; ++i) {
        const uint32_t mi = m + static_cast<uint32_t>(i) * 0x85EBCA6Bu;
        Frog& f = frogs[i];
        f.pitchFactor = std::exp2(hpm(mi) * 0.5f * params.chorusSpread);
        f.pan = params.frogs <= 1 ? 0.0f : hpm(mi + 1u);
        f.distance = h01(mi + 2u);
        f.rateFactor = std::exp2(hpm(mi + 3u) * 0.55f);
        f.level = std::exp2(h01(mi + 4u) * -0.8f);
        f.row = std::clamp(baseRow + static_cast<int>(std::round(hpm(mi + 5u) * steps)), 0, 7);
        f.phase = (hpm(mi + 6u) * 0.35f + static_cast<float>(i)) / static_cast<float>(n);
        f.nextTime = static_cast<double>(f.phase) * period + chorusClock;
    }
}

void NightEngine::scheduleChorus(float envelopeMax, double dt) {
    if (params.chorusLevel <= 1e-4f || params.croakRate <= 0.01f) return;
    if (!chorusReady) configureFrogs();
    chorusClock += dt;
    const double now = chorusClock;
    const double period = sharedPeriod(params.croakRate);
    const double h = std::clamp(params.regularity, 0.0f, 1.0f);
    const double wobble = (1.0 - 0.7 * h) * 0.25;
    for (int i = 0; i < frogCount; ++i) {
        Frog& f = frogs[i];
        if (now < f.nextTime) continue;
        const double rate = std::clamp(kCroaks[std::clamp(f.row, 0, 7)].perMinute / 121.4f * params.croakRate *
                                           f.rateFactor / 60.0f,
                                       0.01f, 40.0f);
        const double offset = static_cast<double>(f.phase) * period;
        const double slot = std::floor((now - offset) / period);
        const double positive = static_cast<double>((rng.next() >> 8) + 1u) * (1.0 / 16777216.0);
        const double jitter = static_cast<double>(rng.bipolar());
        double next = jitter * wobble * period + (now - std::log(positive) / rate) * (1.0 - h) +
                      ((slot + 1.0) * period + offset) * h;
        if (next <= now) next = now + 0.02 * period;
        f.nextTime = next;
        if (envelopeMax > 0.001f) spawnCroak(f);
    }
}

void NightEngine::spawnCroak(const Frog& frog) {
    const int slot = allocateCroak();
    if (slot < 0) return;
    Croak& c = croaks[slot];
    const float sr = static_cast<float>(sampleRate);
    const CroakType& row = kCroaks[std::clamp(frog.row, 0, 7)];
    const float f1 = std::clamp(row.res1 / 2062.6f * params.croakPitch * frog.pitchFactor, 80.0f, 0.45f * sr);
    const float f2 = std::clamp((row.res1 < 1.0f ? row.res2 : row.res2 / row.res1) * f1, 60.0f, 0.45f * sr);
    c.bodyLow.set(f1, dampingOfQ(row.q), sr);
    c.bodyHigh.set(f2, dampingOfQ(0.6f * row.q), sr);
    const float pulseRate = std::clamp(row.pulseHz / 26.8f * params.pulseRate, 2.0f, 400.0f);
    c.pulseStep = pulseRate / sr;
    c.pulsePhase = 0.999f;
    c.burstDecay = std::exp(-6.9077554f / ((1.0f / pulseRate) * (1.02f - std::clamp(row.sharpness, 0.0f, 1.0f)) * 3.0f * sr));
    // Croak length scales the pulse count, not the train's rate.
    const float a = params.croakLength / 0.3251f;
    const float pulses = std::round(static_cast<float>(params.pulses) * (row.pulses / 10.5f) * a);
    c.pulsesLeft = pulses < 1.0f ? 1 : pulses > 200.0f ? 200 : static_cast<int32_t>(pulses);
    c.attackCoef = 1.0f - std::exp(-1.0f / (std::max(row.attack * a, 0.002f) * sr));
    c.releaseMul = std::exp(-6.9077554f / (std::max(2.0f * row.release * a, 0.005f) * sr));
    const float d = std::clamp((0.9f * frog.distance + 0.4f) * params.distance, 0.0f, 1.0f);
    const float cutoff = std::clamp(20000.0f * std::pow(0.05f, (1.4f - 0.7f * params.air) * d), 400.0f, 20000.0f);
    c.airLow1.coef = c.airLow2.coef = lumbra::onePoleCoef(cutoff, sr);
    lumbra::equalPowerPan(std::clamp(frog.pan * widthOf(params.chorusWidth), -1.0f, 1.0f), c.gainLeft, c.gainRight);
    c.gain = frog.level * params.chorusLevel * envMax / (4.0f * d + 1.0f);
    c.noise = rng.next() | 1u;
    c.active = 1;
}

namespace {

// Four croaks side by side in the lanes of GCC vector types: every lane does
// exactly the scalar croak's arithmetic, in its order, so a croak renders the
// same whichever lane it lands in.
typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
typedef uint32_t U4 __attribute__((vector_size(16)));

struct CroakLanes {
    F4 pulsePhase, pulseStep, burst, burstDecay, envelope, attackCoef, releaseMul, gain, gainLeft, gainRight;
    F4 lowIc1, lowIc2, lowK, lowA1, lowA2, lowA3, highIc1, highIc2, highK, highA1, highA2, highA3;
    F4 air1, air1Coef, air2, air2Coef;
    I4 pulsesLeft, releasing, active;
    U4 noise;
};

void load(CroakLanes& g, int j, const Croak& c) {
    g.pulsePhase[j] = c.pulsePhase;
    g.pulseStep[j] = c.pulseStep;
    g.burst[j] = c.burst;
    g.burstDecay[j] = c.burstDecay;
    g.envelope[j] = c.envelope;
    g.attackCoef[j] = c.attackCoef;
    g.releaseMul[j] = c.releaseMul;
    g.gain[j] = c.gain;
    g.gainLeft[j] = c.gainLeft;
    g.gainRight[j] = c.gainRight;
    g.lowIc1[j] = c.bodyLow.ic1;
    g.lowIc2[j] = c.bodyLow.ic2;
    g.lowK[j] = c.bodyLow.k;
    g.lowA1[j] = c.bodyLow.a1;
    g.lowA2[j] = c.bodyLow.a2;
    g.lowA3[j] = c.bodyLow.a3;
    g.highIc1[j] = c.bodyHigh.ic1;
    g.highIc2[j] = c.bodyHigh.ic2;
    g.highK[j] = c.bodyHigh.k;
    g.highA1[j] = c.bodyHigh.a1;
    g.highA2[j] = c.bodyHigh.a2;
    g.highA3[j] = c.bodyHigh.a3;
    g.air1[j] = c.airLow1.state;
    g.air1Coef[j] = c.airLow1.coef;
    g.air2[j] = c.airLow2.state;
    g.air2Coef[j] = c.airLow2.coef;
    g.pulsesLeft[j] = c.pulsesLeft;
    g.releasing[j] = c.releasing ? -1 : 0;
    g.active[j] = c.active ? -1 : 0;
    g.noise[j] = c.noise;
}

void store(const CroakLanes& g, int j, Croak& c) {
    c.pulsePhase = g.pulsePhase[j];
    c.burst = g.burst[j];
    c.envelope = g.envelope[j];
    c.bodyLow.ic1 = g.lowIc1[j];
    c.bodyLow.ic2 = g.lowIc2[j];
    c.bodyHigh.ic1 = g.highIc1[j];
    c.bodyHigh.ic2 = g.highIc2[j];
    c.airLow1.state = g.air1[j];
    c.airLow2.state = g.air2[j];
    c.pulsesLeft = g.pulsesLeft[j];
    c.releasing = g.releasing[j] != 0 ? 1 : 0;
    c.active = g.active[j] != 0 ? 1 : 0;
    c.noise = g.noise[j];
}

}  // namespace

void NightEngine::processCroaks(float* left, float* right, uint32_t frames) {
    constexpr int kLanes = 4;
    int order[kCroakCount];
    int count = 0;
    for (int i = 0; i < kCroakCount; ++i)
        if (croaks[i].active) order[count++] = i;
    const F4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int first = 0; first < count; first += kLanes) {
        const int n = std::min(kLanes, count - first);
        CroakLanes g = {};
        for (int j = 0; j < n; ++j) load(g, j, croaks[order[first + j]]);
        for (uint32_t i = 0; i < frames; ++i) {
            g.pulsePhase += g.pulseStep;
            const I4 wrap = g.pulsePhase >= one;
            g.pulsePhase = wrap ? g.pulsePhase - one : g.pulsePhase;
            const I4 fire = wrap & (g.pulsesLeft >= 1);
            g.releasing |= wrap & (g.pulsesLeft < 1);
            g.pulsesLeft = fire ? g.pulsesLeft - 1 : g.pulsesLeft;
            g.burst = fire ? one : g.burst;
            g.burst *= g.burstDecay;
            g.noise ^= g.noise << 13;
            g.noise ^= g.noise >> 17;
            g.noise ^= g.noise << 5;
            const F4 x = (__builtin_convertvector((I4)(g.noise >> 8), F4) * (1.0f / 8388608.0f) - one) * g.burst;
            const F4 u1 = x - g.lowIc2;
            const F4 band1 = g.lowA1 * g.lowIc1 + g.lowA2 * u1;
            const F4 low1 = g.lowIc2 + g.lowA2 * g.lowIc1 + g.lowA3 * u1;
            g.lowIc1 = 2.0f * band1 - g.lowIc1;
            g.lowIc2 = 2.0f * low1 - g.lowIc2;
            const F4 u2 = x - g.highIc2;
            const F4 band2 = g.highA1 * g.highIc1 + g.highA2 * u2;
            const F4 low2 = g.highIc2 + g.highA2 * g.highIc1 + g.highA3 * u2;
            g.highIc1 = 2.0f * band2 - g.highIc1;
            g.highIc2 = 2.0f * low2 - g.highIc2;
            const F4 y = g.lowK * band1 + 0.55f * g.highK * band2;
            g.envelope = g.releasing ? g.envelope * g.releaseMul : g.envelope + (one - g.envelope) * g.attackCoef;
            g.air1 += (y - g.air1) * g.air1Coef;
            g.air2 += (g.air1 - g.air2) * g.air2Coef;
            const F4 out = g.envelope * g.air2 * g.gain * 9.8f;
            const F4 outL = g.gainLeft * out, outR = g.gainRight * out;
            float l = left[i], r = right[i];
            for (int j = 0; j < n; ++j) {
                if (!g.active[j]) continue;
                l += outL[j];
                r += outR[j];
            }
            left[i] = l;
            right[i] = r;
            // A croak ends after the sample its release falls below -80 dB.
            g.active &= ~(g.releasing & (g.envelope < 1e-4f));
        }
        for (int j = 0; j < n; ++j) store(g, j, croaks[order[first + j]]);
    }
}

void NightEngine::configureInsects() {
    const float sr = static_cast<float>(sampleRate);
    const float shimmer = std::clamp(params.shimmer, 0.0f, 1.0f);
    const float pitchDev = 0.06f * shimmer, trillDev = 0.35f * shimmer;
    const float q = std::clamp(35.83508f * std::exp2(2.0f * (0.35f - params.insectWidth)), 1.5f, 120.0f);
    const float k = std::max(0.02f, 1.0f / q);
    for (int j = 0; j < kInsectCount; ++j) {
        Insect& in = insects[j];
        const uint32_t o = lowbias32(0x2545F491u * static_cast<uint32_t>(j + 1) + static_cast<uint32_t>(params.seed) * 0x165667B1u);
        const float f = std::clamp(std::exp2(hpm(o + 1u) * pitchDev) * params.insectPitch, 200.0f, 0.45f * sr);
        in.filter.set(f, k, sr);
        in.trillStep = std::clamp(std::exp2(hpm(o + 2u) * trillDev) * params.trillRate, 0.5f, 200.0f) / sr;
        lumbra::equalPowerPan(std::clamp(hpm(o + 3u) * widthOf(params.width), -1.0f, 1.0f), in.gainLeft, in.gainRight);
        in.level = std::exp2(-h01(o + 4u));
    }
}

void NightEngine::processBeds(float* left, float* right, uint32_t frames, float envelopeMax) {
    const float bedAmp = params.bedLevel * envelopeMax;
    const float insectAmp = params.insectLevel * envelopeMax;
    if (bedAmp <= 1e-5f && insectAmp <= 1e-5f) {
        // The motion tick keeps its place on the sample clock.
        motionCountdown = static_cast<uint32_t>(
            ((static_cast<int64_t>(motionCountdown) - frames) % kMotionPeriod + kMotionPeriod) % kMotionPeriod);
        return;
    }
    motionCoef = std::max(0.0f, 1.0f - std::exp(-1.0f / (static_cast<float>(sampleRate) / 64.0f * 3.0f)));
    const float h = std::clamp(params.bedMotion, 0.0f, 1.0f);
    const float depth = std::clamp(params.trillDepth, 0.0f, 1.0f);
    constexpr float kBedK = 0.70721364f;
    // The eight bands of each side in two vectors of four lanes; a band whose
    // gain is negligible runs with gain 0 and gets its state back afterwards,
    // so it is left out as if skipped. The sum takes the bands in order.
    F4 ic1[2][2], ic2[2][2], a1[2], a2[2], a3[2], gains[2];
    for (int b = 0; b < kBedBands; ++b) {
        const int v = b / 4, j = b % 4;
        ic1[0][v][j] = bedLeft[b].ic1;
        ic2[0][v][j] = bedLeft[b].ic2;
        ic1[1][v][j] = bedRight[b].ic1;
        ic2[1][v][j] = bedRight[b].ic2;
        a1[v][j] = bedLeft[b].a1;
        a2[v][j] = bedLeft[b].a2;
        a3[v][j] = bedLeft[b].a3;
        gains[v][j] = bandGains[b] > 1e-6f ? bandGains[b] * kBedK : 0.0f;
    }
    OnePole tone[8];
    std::copy(bedTone, bedTone + 8, tone);
    // The insects in two groups of four lanes (the last two lanes idle), each
    // lane the scalar insect's arithmetic in its order; the sums then take
    // the insects in order, as a loop over them would.
    constexpr int kBugGroups = (kInsectCount + 3) / 4;
    F4 trillPhase[kBugGroups] = {}, trillStep[kBugGroups] = {}, bugLeft[kBugGroups] = {}, bugRight[kBugGroups] = {};
    F4 bugLevel[kBugGroups] = {}, bugK[kBugGroups] = {}, bugA1[kBugGroups] = {}, bugA2[kBugGroups] = {};
    F4 bugA3[kBugGroups] = {}, bugIc1[kBugGroups] = {}, bugIc2[kBugGroups] = {};
    U4 bugNoise[kBugGroups] = {};
    for (int g = 0; g < kBugGroups; ++g) bugNoise[g] = U4{1u, 1u, 1u, 1u};
    for (int k = 0; k < kInsectCount; ++k) {
        const int g = k / 4, j = k % 4;
        const Insect& in = insects[k];
        trillPhase[g][j] = in.trillPhase;
        trillStep[g][j] = in.trillStep;
        bugLeft[g][j] = in.gainLeft;
        bugRight[g][j] = in.gainRight;
        bugLevel[g][j] = in.level;
        bugK[g][j] = in.filter.k;
        bugA1[g][j] = in.filter.a1;
        bugA2[g][j] = in.filter.a2;
        bugA3[g][j] = in.filter.a3;
        bugIc1[g][j] = in.filter.ic1;
        bugIc2[g][j] = in.filter.ic2;
        bugNoise[g][j] = in.noise;
    }
    const F4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t noise = noiseState;
    float state = motionState, value = motionValue;
    uint32_t countdown = motionCountdown;
    float breathe = std::exp2(1.2f * h * value);
    for (uint32_t i = 0; i < frames; ++i) {
        if (countdown == 0) {
            state += (lumbra::uniformBipolar(lumbra::xorshift(noise)) - state) * motionCoef;
            value = state;
            breathe = std::exp2(1.2f * h * value);
            countdown = kMotionPeriod;
        }
        countdown -= 1;
        if (bedAmp > 1e-5f) {
            const float nl = lumbra::uniformBipolar(lumbra::xorshift(noise));
            const float nr = lumbra::uniformBipolar(lumbra::xorshift(noise));
            float sums[2];
            const float in[2] = {nl, nr};
            for (int c = 0; c < 2; ++c) {
                float sum = 0.0f;
                for (int v = 0; v < 2; ++v) {
                    const F4 u = in[c] - ic2[c][v];
                    const F4 band = a1[v] * ic1[c][v] + a2[v] * u;
                    const F4 low = ic2[c][v] + a2[v] * ic1[c][v] + a3[v] * u;
                    ic1[c][v] = 2.0f * band - ic1[c][v];
                    ic2[c][v] = 2.0f * low - ic2[c][v];
                    const F4 part = band * gains[v];
                    for (int j = 0; j < 4; ++j) sum += part[j];
                }
                sums[c] = sum;
            }
            float sumL = sums[0], sumR = sums[1];
            sumL = tone[1].lowpass(tone[0].lowpass(sumL));
            sumR = tone[3].lowpass(tone[2].lowpass(sumR));
            sumL = tone[5].highpass(tone[4].highpass(sumL));
            sumR = tone[7].highpass(tone[6].highpass(sumR));
            left[i] += sumL * bedAmp * breathe * 1.09f;
            right[i] += sumR * bedAmp * breathe * 1.09f;
        }
        if (insectAmp > 1e-5f) {
            float sumL = 0.0f, sumR = 0.0f;
            for (int g = 0; g < kBugGroups; ++g) {
                trillPhase[g] += trillStep[g];
                trillPhase[g] = trillPhase[g] >= one ? trillPhase[g] - one : trillPhase[g];
                // sineLookup's read; the phase is never negative, so the
                // truncation is its floor.
                const F4 p = trillPhase[g] + 0.25f;
                const F4 whole = __builtin_convertvector(__builtin_convertvector(p, I4), F4);
                const F4 x = (p - whole) * static_cast<float>(lumbra::kSinTableSize);
                const I4 xi = __builtin_convertvector(x, I4);
                const F4 frac = x - __builtin_convertvector(xi, F4);
                const I4 at = xi & static_cast<int32_t>(lumbra::kSinTableSize - 1);
                F4 t0, t1;
                for (int j = 0; j < 4; ++j) {
                    t0[j] = sine[at[j]];
                    t1[j] = sine[at[j] + 1];
                }
                const F4 cs = t0 + (t1 - t0) * frac;
                U4& n = bugNoise[g];
                n ^= n << 13;
                n ^= n >> 17;
                n ^= n << 5;
                const F4 noiseIn = __builtin_convertvector((I4)(n >> 8), F4) * (1.0f / 8388608.0f) - one;
                const F4 u = noiseIn - bugIc2[g];
                const F4 band = bugA1[g] * bugIc1[g] + bugA2[g] * u;
                const F4 low = bugIc2[g] + bugA2[g] * bugIc1[g] + bugA3[g] * u;
                bugIc1[g] = 2.0f * band - bugIc1[g];
                bugIc2[g] = 2.0f * low - bugIc2[g];
                const F4 d = band * bugK[g] * bugLevel[g];
                const F4 trill = one - (one - cs) * 0.5f * depth;
                const F4 outL = bugLeft[g] * d * trill, outR = bugRight[g] * d * trill;
                for (int j = 0; j < 4 && g * 4 + j < kInsectCount; ++j) {
                    sumL += outL[j];
                    sumR += outR[j];
                }
            }
            left[i] += sumL * breathe * insectAmp * 4.4f;
            right[i] += sumR * breathe * insectAmp * 4.4f;
        }
    }
    for (int b = 0; b < kBedBands; ++b) {
        if (!(bandGains[b] > 1e-6f)) continue;
        bedLeft[b].ic1 = ic1[0][b / 4][b % 4];
        bedLeft[b].ic2 = ic2[0][b / 4][b % 4];
        bedRight[b].ic1 = ic1[1][b / 4][b % 4];
        bedRight[b].ic2 = ic2[1][b / 4][b % 4];
    }
    std::copy(tone, tone + 8, bedTone);
    for (int k = 0; k < kInsectCount; ++k) {
        const int g = k / 4, j = k % 4;
        Insect& in = insects[k];
        in.trillPhase = trillPhase[g][j];
        in.filter.ic1 = bugIc1[g][j];
        in.filter.ic2 = bugIc2[g][j];
        in.noise = bugNoise[g][j];
    }
    noiseState = noise;
    motionState = state;
    motionValue = value;
    motionCountdown = countdown;
}

}  // namespace vesperhymn
